// A file name that is not UTF-8, carried from git to the page and back: listed, staged, committed,
// diffed and discarded by the name the page was given.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "git/git_fixture.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class VcsNames : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        project = work() / "project";
        repo = project / "repo";
        init_repo(repo);
        served_.state.vcs.host.window_project_root = [p = project](std::string_view) {
            return std::optional(p);
        };
    }
    // Through the wire text both ways, as the page sends and reads it.
    KeptReply::Answer send(const std::string& cmd, const json& args) {
        return dispatch_and_wait(served_.app, cmd, "main", json::parse(args.dump()));
    }
    json value(const std::string& cmd, const json& args) { return answer_value(send(cmd, args)); }
    // The status entry whose name comes back as `bytes`.
    json entry_named(const std::string& bytes) {
        auto status = value("vcs_status", json::object());
        for (const auto& entry : status["entries"])
            if (app::path_from_text(entry["relPath"].get<std::string>()) == bytes) return entry;
        ADD_FAILURE() << "no entry for the name in " << status.dump();
        return json();
    }

    // The text vcs_roots names the repository at `root` by; empty when it is not listed.
    std::string root_named(const fs::path& root) {
        for (const auto& listed : value("vcs_roots", json::object()))
            if (app::path_from_text(listed["root"].get<std::string>()) == root.string())
                return listed["root"];
        return {};
    }

    fs::path project, repo;
    ServedApp served_;
};

TEST_F(VcsNames, ANameThatIsNotUtf8IsStagedCommittedDiffedAndDiscarded) {
    const std::string bad = "\xff\xfe-bad.txt";
    write_file(repo / "kept.txt", "kept\n");
    write_file(repo / bad, "one\n");

    auto listed = entry_named(bad);
    ASSERT_TRUE(listed.is_object());
    EXPECT_EQ(listed["unstaged"], "untracked");
    const std::string path = listed["path"].get<std::string>();
    EXPECT_TRUE(app::is_valid_utf8(path));
    EXPECT_EQ(app::path_from_text(path), (repo / bad).string());

    // Staging a selection with it and another file stages both.
    ASSERT_TRUE(value("vcs_stage", {{"paths", {path, (repo / "kept.txt").string()}}}).is_null());
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only", "-z"}),
              "kept.txt" + std::string(1, '\0') + bad + '\0');
    EXPECT_EQ(entry_named(bad)["staged"], "added");

    // Unstaged again, then committed through the commit's own staging.
    ASSERT_TRUE(value("vcs_unstage", {{"paths", {path}}}).is_null());
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only", "-z"}), std::string("kept.txt") + '\0');
    value("vcs_commit", {{"message", "both"},
                         {"options", {{"amend", false}, {"signOff", false}, {"runHooks", true}}},
                         {"stage", {path}}});
    EXPECT_EQ(git_ok(repo, {"show", "--name-only", "-z", "--format=", "HEAD"}),
              "kept.txt" + std::string(1, '\0') + bad + '\0');
    auto files = value("vcs_commit_files", {{"commit", "HEAD"}});
    ASSERT_EQ(files.size(), 2u) << files.dump();
    EXPECT_EQ(app::path_from_text(files[1]["path"].get<std::string>()), bad);

    // Changed: its diff reads the committed side by the same name, and discard brings it back.
    write_file(repo / bad, "two\n");
    const std::string changed = entry_named(bad)["path"].get<std::string>();
    EXPECT_EQ(value("vcs_file_at", {{"path", changed}, {"rev", "HEAD"}}), "one\n");
    EXPECT_NE(value("vcs_diff_text", {{"path", changed}, {"staged", false}}).get<std::string>().find("+two"),
              std::string::npos);
    ASSERT_TRUE(value("vcs_discard", {{"paths", {changed}}}).is_null());
    EXPECT_EQ(read_file(repo / bad), "one\n");
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
}

TEST_F(VcsNames, DiscardingANameThatIsNowhereFails) {
    // The name as the page got it before: U+FFFD stands for the bytes, and no such file exists.
    const std::string lossy = app::to_valid_utf8("\xff\xfe-bad.txt");
    write_file(repo / "\xff\xfe-bad.txt", "changed\n");
    auto error = answer_error(send("vcs_discard", {{"paths", {(repo / lossy).string()}}}));
    EXPECT_NE(error.value("message", "").find("did not match any file"), std::string::npos) << error.dump();
    EXPECT_EQ(read_file(repo / "\xff\xfe-bad.txt"), "changed\n");
}

TEST_F(VcsNames, APartialCommitOfANameThatIsNotUtf8TakesOnlyTheChosenChange) {
    const std::string bad = "\xff\xfe-bad.txt";
    write_file(repo / bad, "a\nb\nc\nd\ne\n");
    git_ok(repo, {"add", "-A"});
    git_ok(repo, {"commit", "-q", "-m", "first"});
    write_file(repo / bad, "A\nb\nc\nd\nE\n");
    const std::string path = entry_named(bad)["path"].get<std::string>();

    // The first of its two changes, lines counted from 0.
    value("vcs_commit",
          {{"message", "the first line"},
           {"options",
            {{"amend", false},
             {"signOff", false},
             {"runHooks", true},
             {"partial",
              {{{"path", path},
                {"hunks", {{{"start", 0}, {"lines", 1}, {"oldStart", 0}, {"oldLines", 1}}}}}}}}}});
    EXPECT_EQ(git_ok(repo, {"show", "HEAD:" + bad}), "A\nb\nc\nd\ne\n");
    EXPECT_EQ(read_file(repo / bad), "A\nb\nc\nd\nE\n");
}

TEST_F(VcsNames, ARepositoryWhoseFolderIsNotUtf8IsNamedByATextThatFindsItAgain) {
    const fs::path other = project / "r\xe9po";
    init_repo(other);
    const std::string named = root_named(other);
    ASSERT_FALSE(named.empty());
    EXPECT_TRUE(app::is_valid_utf8(named));
    // A command given that root works on that repository.
    auto lock = send("vcs_index_lock", {{"repo", named}});
    EXPECT_TRUE(answer_value(lock).is_null());
}

// The shelves and remotes of a repository whose folder is not UTF-8, named by the text vcs_roots
// gave: its remotes listed and edited, its changes shelved, listed under it and unshelved, a patch
// made of its changes and applied to it, a patch imported as its shelf.
TEST_F(VcsNames, TheShelvesAndRemotesOfARepositoryWhoseFolderIsNotUtf8AreFoundByItsName) {
    const fs::path other = project / "r\xe9po";
    init_repo(other);
    const std::string named = root_named(other);
    ASSERT_FALSE(named.empty());

    ASSERT_TRUE(value("vcs_edit_remote",
                      {{"repo", named},
                       {"edit", {{"op", "add"}, {"name", "up"}, {"url", "https://h.invalid/r.git"}}}})
                    .is_null());
    EXPECT_EQ(git_ok(other, {"remote", "get-url", "up"}), "https://h.invalid/r.git\n");
    EXPECT_EQ(value("vcs_remotes", {{"repo", named}}),
              json::parse(R"([{"name":"up","url":"https://h.invalid/r.git"}])"));

    write_file(other / "README.md", "changed\n");
    // The only change of the window's repositories.
    const std::string file = entry_named("README.md").value("path", "");
    ASSERT_EQ(app::path_from_text(file), (other / "README.md").string());

    // A patch of the change, applied again once the change is gone.
    const auto patch =
        value("vcs_create_patch",
              {{"repo", named}, {"source", {{"from", "changes"}, {"paths", {file}}, {"reverse", false}}}});
    ASSERT_TRUE(patch.is_string()) << patch.dump();
    EXPECT_NE(patch.get<std::string>().find("+changed"), std::string::npos);
    git_ok(other, {"checkout", "--", "README.md"});
    EXPECT_EQ(value("vcs_patch_preview", {{"repo", named}, {"patch", patch}})[0]["applies"], true);
    value("vcs_apply_patch", {{"repo", named}, {"patch", patch}});
    EXPECT_EQ(read_file(other / "README.md"), "changed\n");

    // Shelved, listed under the repository's name, and brought back.
    auto shelf = value("vcs_shelve", {{"name", "kept aside"}, {"paths", {file}}});
    EXPECT_EQ(shelf["repo"], named);
    EXPECT_EQ(read_file(other / "README.md"), "hello\n");
    auto listed = value("vcs_shelves", json::object());
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["repo"], named);
    value("vcs_unshelve", {{"id", shelf["id"]}, {"remove", true}});
    EXPECT_EQ(read_file(other / "README.md"), "changed\n");

    ASSERT_TRUE(
        value("vcs_shelf_import", {{"repo", named}, {"name", "imported"}, {"patch", patch}}).is_null());
    listed = value("vcs_shelves", json::object());
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["repo"], named);
}

}  // namespace
}  // namespace tarnwick::testing
