// Records the real program finds cut or named by bytes that are not UTF-8 at its next start, after a
// kill: a project open before is open again, and a thread made in such a folder is whole.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/path_text.h"
#include "git/git_fixture.h"
#include "support/served_program.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class CutRecordsProgram : public TempHome {
protected:
    // The listing's entry of the project, or null.
    static json listed_project(ServedProgram& program, const std::string& id) {
        auto [ok, projects] = program.invoke("projects_list", json::object());
        EXPECT_TRUE(ok) << projects.dump();
        for (const auto& project : projects)
            if (project.value("id", "") == id) return project;
        return nullptr;
    }
};

TEST_F(CutRecordsProgram, AnOpenProjectWhoseRecordIsCutBeforeItsFolderIsOpenAgain) {
    const fs::path project = home() / "src" / "shop";
    write_file(project / ".tarnwick" / "project.json", R"({"id": "shop", "name": "Shop"})");
    {
        ServedProgram first(root() / "first.err");
        ASSERT_NE(first.port(), 0) << read_file(root() / "first.err");
        auto [opened, answer] =
            first.invoke("window_open_project", {{"root", project.string()}, {"newWindow", false}});
        ASSERT_TRUE(opened) << answer.dump();
        first.kill();
    }
    ASSERT_TRUE(data_lock_free());
    // The record cut before anything but its id: neither its folder nor its open flag is left.
    write_file(data_dir() / "projects" / "shop.json", "{\n  \"id\": \"shop\",\n  \"ro");

    ServedProgram second(root() / "second.err");
    ASSERT_NE(second.port(), 0) << read_file(root() / "second.err");
    const json shown = listed_project(second, "shop");
    ASSERT_FALSE(shown.is_null()) << read_file(root() / "second.err");
    EXPECT_EQ(shown["root"], project.string());
    EXPECT_EQ(shown["open"], true);
    EXPECT_NE(read_file(root() / "second.err").find("shop.json could not be read"), std::string::npos);
}

TEST_F(CutRecordsProgram, AThreadInAFolderWhoseNameIsNotUtf8IsWholeAfterAKill) {
    const fs::path repo = home() / "src" / "app\xff\xfe";
    init_repo(repo);
    json roots;
    {
        ServedProgram first(root() / "first.err");
        ASSERT_NE(first.port(), 0) << read_file(root() / "first.err");
        // The page names the folder by the path text the back end gave it.
        auto [created, record] = first.invoke(
            "thread_create",
            {{"name", "Odd"},
             {"description", ""},
             {"agentProfileId", "claude"},
             {"repos", json::array({json::array({app::path_to_text(repo.string()), "governed"})})}});
        ASSERT_TRUE(created) << record.dump();
        roots = record["roots"];
        first.kill();
    }
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["repo"], app::path_to_text(repo.string()));
    const fs::path worktree = app::path_from_text(roots[0]["worktree"].get<std::string>());
    EXPECT_EQ(git_ok(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}), "odd\n");
    ASSERT_TRUE(data_lock_free());

    ServedProgram second(root() / "second.err");
    ASSERT_NE(second.port(), 0) << read_file(root() / "second.err");
    auto [ok, threads] = second.invoke("threads_list", json::object());
    ASSERT_TRUE(ok) << threads.dump();
    ASSERT_EQ(threads.size(), 1u) << threads.dump();
    EXPECT_EQ(threads[0]["roots"], roots);
    // The worktree's text lists its files.
    auto [listed, entries] = second.invoke(
        "fs_list", {{"threadId", threads[0]["id"]}, {"root", roots[0]["worktree"]}, {"path", ""}});
    ASSERT_TRUE(listed) << entries.dump();
    EXPECT_FALSE(entries.empty());
}

}  // namespace
}  // namespace tarnwick::testing
