// Files compared with a real bare origin's integration branch after a fetch.
#include "publishing/integration_files.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;

class IntegrationFiles : public tarnwick::testing::GitTest {
protected:
    void SetUp() override {
        fs::create_directories(work());
        git_ok(work(), {"init", "-q", "--bare", "-b", "main", origin.string()});
        tarnwick::testing::init_repo(repo);
        git_ok(repo, {"remote", "add", "origin", origin.string()});
        commit_file(repo, ".github/workflows/job.yml", "name: job\n");
        git_ok(repo, {"push", "-q", "origin", "main"});
        // The clone's own view of the branch is behind: the check fetches before it compares.
        git_ok(repo, {"update-ref", "-d", "refs/remotes/origin/main"});
    }
    fs::path origin = work() / "origin.git";
    fs::path repo = work() / "gov";
};

TEST_F(IntegrationFiles, EachFileIsSameDifferentOrUnreadable) {
    auto states = check_files_on_integration_branch(repo, "main",
                                                    {{".github/workflows/job.yml", "name: job\n"},
                                                     {".github/workflows/job.yml", "name: job\r\n"},
                                                     {".github/stellwort/publish.py", "x"},
                                                     {"README.md", "other\n"}});
    ASSERT_TRUE(states) << states.error();
    EXPECT_EQ(*states, (std::vector<FileOnBranch>{{".github/workflows/job.yml", FileState::same},
                                                  {".github/workflows/job.yml", FileState::different},
                                                  {".github/stellwort/publish.py", FileState::unreadable},
                                                  {"README.md", FileState::different}}));
    auto none = check_files_on_integration_branch(repo, "main", {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(IntegrationFiles, AFetchThatFailsAndNamesGitMustNotReadAreTheAnswer) {
    auto missing = check_files_on_integration_branch(repo, "develop", {{"README.md", ""}});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("git error: fetching the integration branch: ")) << missing.error();
    for (const std::string name : {"-x", "--upload-pack=touch x", "a..b", "main:refs/heads/evil", ""}) {
        auto refused = check_files_on_integration_branch(repo, name, {});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), "'" + name + "' is not a branch name git accepts for the integration branch");
    }
}

}  // namespace
}  // namespace tarnwick::publishing
