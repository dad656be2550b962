// Files compared with a real bare origin's integration branch after a fetch.
#include "publishing/integration_files.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/runner.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;

class IntegrationFiles : public tarnwick::testing::GitTest {
protected:
    // The order matters: the bare origin must exist before the push, and the push itself creates
    // refs/remotes/origin/main in the clone, which is why that ref is deleted last.
    void SetUp() override {
        fs::create_directories(work());
        // Naming the branch keeps the origin's HEAD on main whatever default the machine's git
        // configuration sets, so a later clone checks out main.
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
    // The result has one entry per request in the order given, so the same path can appear twice
    // with different answers. The comparison is by bytes: "\r\n" against "\n" is different. A path
    // the branch doesn't hold is unreadable, not different.
    auto states = check_files_on_integration_branch(repo, "main",
                                                    {{".github/workflows/job.yml", "name: job\n"},
                                                     {".github/workflows/job.yml", "name: job\r\n"},
                                                     {".github/stellwort/publish.py", "x"},
                                                     {"README.md", "other\n"}});
    ASSERT_TRUE(states) << states.error().message();
    EXPECT_EQ(*states, (std::vector<FileOnBranch>{{".github/workflows/job.yml", FileState::same},
                                                  {".github/workflows/job.yml", FileState::different},
                                                  {".github/stellwort/publish.py", FileState::unreadable},
                                                  {"README.md", FileState::different}}));
    // Nothing to compare is a success with an empty list.
    auto none = check_files_on_integration_branch(repo, "main", {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The reader fetches nothing: it reads origin/<branch> as the clone has it, one git run per file.
TEST_F(IntegrationFiles, TheReaderComparesWhatTheCloneHoldsInTheOrderGiven) {
    // An empty file that exists must be told from one that doesn't: below, both are expected to be
    // "", yet after the fetch empty.txt is same and publish.py unreadable.
    commit_file(repo, "empty.txt", "");
    git_ok(repo, {"push", "-q", "origin", "main"});
    // The push has just recreated the remote-tracking ref, so it is removed again to begin without
    // one.
    git_ok(repo, {"update-ref", "-d", "refs/remotes/origin/main"});
    const fs::path count = work() / "git-runs";
    const fs::path wrapper = work() / "counting-git";
    // The wrapper logs one line per start and then becomes the real git through exec, so output
    // and exit status pass through unchanged. The temporary stream closes at the end of this
    // statement, before the script is made executable and run.
    std::ofstream(wrapper) << "#!/bin/sh\necho run >> '" << count.string() << "'\nexec git \"$@\"\n";
    ::chmod(wrapper.c_str(), 0755);
    git::set_git_path_source([wrapper] { return std::optional<fs::path>(wrapper); });
    // The path source outlives this test, so the destructor resets it however the test ends; other
    // tests would otherwise be sent to a wrapper in this test's folder.
    struct Unbind {
        ~Unbind() { git::set_git_path_source({}); }
    } unbind;
    // Before the first run the count file doesn't exist; the unopened stream then yields no
    // characters and the count is 0.
    auto runs = [&] {
        std::ifstream in(count);
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    const std::vector<ExpectedFile> files{{".github/workflows/job.yml", "name: job\n"},
                                          {".github/workflows/job.yml", "name: job"},
                                          {".github/stellwort/publish.py", ""},
                                          {"empty.txt", ""}};
    EXPECT_TRUE(compare_with_integration_branch(repo, "main", {}).empty());
    EXPECT_EQ(runs(), 0) << "an empty list starts no git";
    // No remote-tracking branch yet: every file is unreadable.
    EXPECT_EQ(compare_with_integration_branch(repo, "main", files),
              (std::vector<FileOnBranch>{{".github/workflows/job.yml", FileState::unreadable},
                                         {".github/workflows/job.yml", FileState::unreadable},
                                         {".github/stellwort/publish.py", FileState::unreadable},
                                         {"empty.txt", FileState::unreadable}}));
    // Four files cost four runs even though the ref is missing: there is no early stop, and the
    // repeated path is read twice.
    EXPECT_EQ(runs(), 4);
    // Fetching a named branch also updates origin/main, because adding the remote configured its
    // default refspec. The same request list now gets real answers.
    git_ok(repo, {"fetch", "-q", "origin", "main"});
    EXPECT_EQ(compare_with_integration_branch(repo, "main", files),
              (std::vector<FileOnBranch>{{".github/workflows/job.yml", FileState::same},
                                         {".github/workflows/job.yml", FileState::different},
                                         {".github/stellwort/publish.py", FileState::unreadable},
                                         {"empty.txt", FileState::same}}));
    EXPECT_EQ(compare_with_integration_branch(repo, "develop", {files[0]}),
              (std::vector<FileOnBranch>{{".github/workflows/job.yml", FileState::unreadable}}))
        << "no remote-tracking branch of that name";
}

TEST_F(IntegrationFiles, AFetchThatFailsAndNamesGitMustNotReadAreTheAnswer) {
    // The name is well formed but the origin has no such branch, so the failure comes from the
    // fetch. Only the prefix is compared, since the rest depends on the cause.
    auto missing = check_files_on_integration_branch(repo, "develop", {{"README.md", ""}});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("git error: fetching the integration branch: "))
        << missing.error().message();
    // Each name would mean something else to git or isn't a valid ref: a leading hyphen reads as
    // an option, a colon makes a refspec, and ".." is forbidden in ref names. The file list is
    // empty, so the name must be checked before an empty list can count as success.
    for (const std::string name : {"-x", "--upload-pack=touch x", "a..b", "main:refs/heads/evil", ""}) {
        auto refused = check_files_on_integration_branch(repo, name, {});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(),
                  "'" + name + "' is not a branch name git accepts for the integration branch");
    }
}

// A governance folder whose `.git` file names another clone's git folder: the fetch would write
// that clone's origin/main.
TEST_F(IntegrationFiles, AFolderWhoseGitFileLeadsIntoAnotherCloneFetchesNothingThere) {
    const fs::path victim = work() / "victim";
    git_ok(work(), {"clone", "-q", origin.string(), victim.string()});
    // With the ref gone, a fetch that reached this clone would recreate it and change the state
    // compared at the end.
    git_ok(victim, {"update-ref", "-d", "refs/remotes/origin/main"});
    const fs::path decoy = work() / "decoy";
    tarnwick::testing::write_file(decoy / ".git", "gitdir: " + (victim / ".git").string() + "\n");
    // Taken after the setup is complete, so a difference later can only come from the call under
    // test.
    const std::string before = tarnwick::testing::repository_state(victim);

    auto refused = check_files_on_integration_branch(decoy, "main", {{"README.md", "hello\n"}});
    ASSERT_FALSE(refused);
    // The refusal carries the same prefix as a failed fetch, but names the folder and where its
    // .git file leads.
    EXPECT_EQ(refused.error().message(), "git error: fetching the integration branch: the git folder of " +
                                             decoy.string() + " is " + (victim / ".git").string() +
                                             " (its .git file), outside it");
    EXPECT_EQ(tarnwick::testing::repository_state(victim), before);
}

}  // namespace
}  // namespace tarnwick::publishing
