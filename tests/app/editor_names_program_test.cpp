// A file name that is not UTF-8, in a folder whose name is not UTF-8 either, opened by the page from
// the real program: the tree lists it by a text that stands for its bytes, and the open of that text
// reads the file and answers the same text as its path.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/path_text.h"
#include "core/utf8.h"
#include "support/served_program.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class EditorNamesProgram : public TempHome {
protected:
    EditorNamesProgram() {
        worktree_ = home() / "src" / "work";
        fs::create_directories(worktree_ / folder_);
        write_file(worktree_ / folder_ / name_, "raw bytes\n");
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "names";
        thread.agent_profile_id = "claude";
        thread.created_at = "2026-01-01T00:00:00Z";
        thread.roots.push_back({worktree_.string(), worktree_.string(), threads::Role::governed});
        EXPECT_TRUE(threads::write_thread_record(quorrel_home() / "threads", thread.id, thread));
    }
    // The one entry of the listing, its path as the tree got it.
    static std::string only_path(const std::pair<bool, json>& listed) {
        EXPECT_TRUE(listed.first) << listed.second.dump();
        EXPECT_EQ(listed.second.size(), 1u) << listed.second.dump();
        if (!listed.first || listed.second.size() != 1) return {};
        return listed.second[0]["path"].get<std::string>();
    }

    fs::path worktree_;
    const std::string folder_ = "d\xe9j\xe0", name_ = "\xff\xfe-bad.txt";
};

TEST_F(EditorNamesProgram, ANameThatIsNotUtf8IsListedAndOpenedByTheTextItWasListedBy) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");

    const std::string folder = only_path(
        program.invoke("fs_list", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", ""}}));
    EXPECT_EQ(app::path_from_text(folder), folder_);
    const std::string file = only_path(
        program.invoke("fs_list", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", folder}}));
    EXPECT_TRUE(app::is_valid_utf8(file));
    EXPECT_EQ(app::path_from_text(file), folder_ + "/" + name_);

    auto [opened, view] =
        program.invoke("doc_open", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", file}});
    ASSERT_TRUE(opened) << view.dump();
    EXPECT_EQ(view["text"], "raw bytes\n");
    EXPECT_EQ(view["path"], app::path_to_text((worktree_ / folder_ / name_).native()));
}

TEST_F(EditorNamesProgram, TheNameShownWithTheReplacementCharacterOpensNothing) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    const std::string lossy = app::to_valid_utf8(folder_ + "/" + name_);
    auto [opened, error] =
        program.invoke("doc_open", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", lossy}});
    EXPECT_FALSE(opened) << error.dump();
}

}  // namespace
}  // namespace tarnwick::testing
