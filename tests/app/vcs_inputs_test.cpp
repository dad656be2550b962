// Version-control input from the page that git would misread: each refused with a clear error
// before git runs, and nothing is created.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "git/git_fixture.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class VcsInputs : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        project = work() / "project";
        repo = project / "repo";
        init_repo(repo);
        outside = work() / "outside";
        init_repo(outside);
        write_file(repo / "a.txt", "a\n");
        served_.state.vcs.host.window_project_root = [p = project](std::string_view) {
            return std::optional(p);
        };
    }
    KeptReply::Answer send(const std::string& cmd, const json& args) {
        // Through the wire text, as the page sends it.
        return dispatch_and_wait(served_.app, cmd, "main", json::parse(args.dump()));
    }
    // What the repositories hold: refs, index, worktrees, the folders beside them.
    std::string footprint() {
        std::string text;
        for (const auto& folder : {repo, outside}) {
            text += git_ok(folder, {"for-each-ref", "--format=%(refname)"});
            text += git_ok(folder, {"ls-files", "--stage"});
            text += git_ok(folder, {"worktree", "list", "--porcelain"});
        }
        for (const auto& entry : fs::directory_iterator(work())) text += entry.path().string() + "\n";
        for (const auto& entry : fs::directory_iterator(repo)) text += entry.path().string() + "\n";
        return text;
    }

    fs::path project, repo, outside;
    ServedApp served_;
};

TEST_F(VcsInputs, RefusedWithAClearErrorAndNothingCreated) {
    struct Case {
        std::string command;
        json args;
        std::string kind;
        std::string says;
    };
    const std::string nul_path = (repo / "a.txt").string() + "\0.txt"s;
    const std::vector<Case> cases = {
        {"vcs_create_branch",
         {{"name", "refs/heads/main"}, {"checkout", false}},
         "gitError",
         "'refs/heads/main' is not a valid branch name"},
        {"vcs_create_branch",
         {{"name", "@"}, {"checkout", true}},
         "gitError",
         "'@' is not a valid branch name"},
        {"vcs_create_branch",
         {{"name", "cut\0here"s}, {"checkout", false}},
         "gitError",
         "is not a valid branch name"},
        {"vcs_stage", {{"paths", {nul_path}}}, "gitError", "holds a NUL character"},
        {"vcs_discard", {{"paths", {nul_path}}}, "gitError", "holds a NUL character"},
        {"vcs_add_worktree",
         {{"path", "wt"}, {"commitish", "HEAD"}},
         "gitError",
         "the worktree folder must be an absolute path: 'wt'"},
        {"vcs_add_worktree",
         {{"path", (repo / "inside").string()}, {"commitish", "HEAD"}},
         "gitError",
         "lies inside the checkout"},
        {"git_diff_file",
         {{"root", "repo"}, {"path", "a.txt"}, {"staged", false}},
         "editorOutsideRoots",
         "repo is not inside a root of an open Thread or project"},
        {"git_diff_file",
         {{"root", (repo / ".." / ".." / "outside").string()}, {"path", "README.md"}, {"staged", true}},
         "editorOutsideRoots",
         "is not inside a root"},
        {"git_file_at",
         {{"root", outside.string()}, {"path", "README.md"}, {"rev", "HEAD"}},
         "editorOutsideRoots",
         "is not inside a root"},
        {"git_commit_diff",
         {{"root", outside.string()}, {"sha", "abcd"}},
         "editorOutsideRoots",
         "is not inside a root"},
    };
    const std::string before = footprint();
    for (const auto& c : cases) {
        auto error = answer_error(send(c.command, c.args));
        EXPECT_EQ(error["kind"], c.kind) << c.command << " " << c.args.dump();
        EXPECT_NE(error.value("message", "").find(c.says), std::string::npos)
            << c.command << ": " << error.dump();
        EXPECT_EQ(footprint(), before) << c.command << " " << c.args.dump();
    }
}

TEST_F(VcsInputs, APasswordInARemoteUrlStaysInTheRepository) {
    git_ok(repo, {"remote", "add", "origin", "https://me:s3cret@example.invalid/r.git"});
    auto remotes = answer_value(send("vcs_remotes", json::object()));
    ASSERT_EQ(remotes.size(), 1u) << remotes.dump();
    EXPECT_EQ(remotes[0]["url"], "https://me:***@example.invalid/r.git");
    EXPECT_EQ(remotes.dump().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::testing
