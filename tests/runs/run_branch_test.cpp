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
    const fs::path victim_origin = work() / "victim.git";
    git_ok(work(), {"clone", "-q", "--bare", seed.string(), victim_origin.string()});
    const fs::path victim = work() / "victim";
    git_ok(work(), {"clone", "-q", victim_origin.string(), victim.string()});
    git_ok(victim, {"checkout", "-q", "-b", "feat"});
    const fs::path wt = work() / "wt";
    git_ok(seed, {"worktree", "add", "-q", "-b", "feat", wt.string()});
    tarnwick::testing::lead_checkout_into(wt, wt / ".fake", victim);
    const auto victim_state = [&] {
        return tarnwick::testing::repository_state(victim) +
               git_ok(victim_origin, {"for-each-ref", "--format=%(refname)"});
    };
    const std::string before = victim_state();

    auto refused = check_run_branch(wt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "drovikBranchUnpublished");
    EXPECT_THAT(refused.error().message(), HasSubstr("the common git folder of " + wt.string() + " is " +
                                                     (victim / ".git").string() + ", outside it"));
    EXPECT_EQ(victim_state(), before);
}

}  // namespace
}  // namespace tarnwick::runs
