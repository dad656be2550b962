// Which local-history entries a listing covers, by the entry's path text.
#include <gtest/gtest.h>

#include "editor/history/store.h"

namespace tarnwick::editor::history {
namespace {

TEST(HistoryKeyFilter, APathCoversItselfAndAFolderWhatLiesBelowIt) {
    using enum KeyFilter::Kind;
    // A folder key matches at a segment boundary and in exact case: "src" covers "src/x/b.rs" at
    // depth but not "srcx/a.rs", "Src/a.rs" or an entry named just "src". A file key needs the
    // whole path to be equal, so "src/a.rs/b" is not covered.
    const struct {
        KeyFilter filter;
        std::string_view path;
        bool covered;
    } cases[] = {
        {{folder, "src"}, "src/a.rs", true},
        {{folder, "src"}, "src/x/b.rs", true},
        {{folder, "src"}, "src", false},
        {{folder, "src"}, "srcx/a.rs", false},
        {{folder, "src"}, "Src/a.rs", false},
        {{folder, ""}, "any/path.txt", true},
        {{folder, ""}, "", true},
        {{file, "src/a.rs"}, "src/a.rs", true},
        {{file, "src/a.rs"}, "src/a.rsx", false},
        {{file, "src/a.rs"}, "src/a.rs/b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.matches(c.path), c.covered) << c.filter.key << " / " << c.path;
}

}  // namespace
}  // namespace tarnwick::editor::history
