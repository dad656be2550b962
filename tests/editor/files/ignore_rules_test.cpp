// The ignore rules the file operations and the folder comparison read: a repository's .gitignore
// that is a link to /dev/zero, a FIFO or a huge file is passed over, promptly and in bounded memory.
#include "editor/files/ignore.h"

#include <gtest/gtest.h>

#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace tarnwick::editor::files {
namespace {

TEST(IgnoreRulesRead, AHostileIgnoreFileIsPassedOverPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        tarnwick::testing::TempDir dir;
        tarnwick::testing::plant_hostile(dir.path() / ".gitignore", kind);
        tarnwick::testing::write_file(dir.path() / "sub" / ".gitignore", "*.log\n");
        auto run = tarnwick::testing::run_bounded([&] {
            IgnoreRules rules(dir.path(), {});
            return std::string(rules.ignored("a.txt", false) ? "ignored" : "kept") + " " +
                   (rules.ignored("sub/b.log", false) ? "ignored" : "kept");
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        EXPECT_EQ(run.answer, "kept ignored");
    }
}

}  // namespace
}  // namespace tarnwick::editor::files
