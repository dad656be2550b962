// The push that publishes a run's branch before the run starts, in a worktree whose `.git` file now
// leads into another clone: refused, nothing pushed from there nor set up in its configuration.
#include <gmock/gmock.h>

#include "git/git_fixture.h"
#include "runs/start.h"

namespace tarnwick::runs {
namespace {

using tarnwick::testing::git_ok;
using ::testing::HasSubstr;

using RunBranch = tarnwick::testing::GitTest;

TEST_F(RunBranch, AWorktreeWhoseGitFileLeadsIntoAnotherCloneIsNotPublishedFromThere) {
    const fs::path seed = work() / "seed";
    tarnwick::testing::init_repo(seed);
    const tarnwick::testing::AnotherClone victim(work(), seed);
    git_ok(victim.clone, {"checkout", "-q", "-b", "feat"});
    const fs::path wt = work() / "wt";
    git_ok(seed, {"worktree", "add", "-q", "-b", "feat", wt.string()});
    tarnwick::testing::lead_checkout_into(wt, wt / ".fake", victim.clone);
    const std::string before = victim.state();

    auto refused = check_run_branch(wt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "drovikBranchUnpublished");
    EXPECT_THAT(refused.error().message(), HasSubstr("the common git folder of " + wt.string() + " is " +
                                                     (victim.clone / ".git").string() + ", outside it"));
    EXPECT_EQ(victim.state(), before);
}

}  // namespace
}  // namespace tarnwick::runs
