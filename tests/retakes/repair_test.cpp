// The bundle repair over a real repository: a fast-forward of the task's branch, work the branch
// already holds, and bundles that are corrupt or linked from outside the run folder, which change
// nothing.
#include <gtest/gtest.h>

#include "git/queries.h"
#include "retake_fixture.h"
#include "retakes/worker.h"

namespace tarnwick::retakes::testing {
namespace {

class RetakeRepairTest : public RetakeTest {
protected:
    // With `--verify --quiet` a missing branch makes the git command fail, which is answered as no
    // tip. On success the output ends in a newline, hence the trimming before it is compared with
    // a commit id.
    std::optional<std::string> branch_tip() {
        auto tip = git::run_git_args(app(), {"rev-parse", "--verify", "--quiet", "refs/heads/T-7"}, "tip");
        if (!tip) return std::nullopt;
        return app::trimmed(*tip);
    }
    // Each call diagnoses the run anew, so a test can call it again after a repair and see what
    // that repair changed.
    std::pair<RetakeDiagnosis, RetakePlan> diagnosed(std::uint64_t ordinal) {
        auto d = diagnose_retake(registry_, threads_, ordinal);
        EXPECT_TRUE(d) << (d ? "" : d.error().message());
        return *d;
    }
};

TEST_F(RetakeRepairTest, TheBundleFastForwardsTheTasksBranchAndThenIsAlreadyThere) {
    const auto ordinal = ended_run(record(json::array()));
    // Not being ahead, the clone adds only the work commit on top of a main that "app" already
    // has. The bundle's one prerequisite is therefore present.
    const auto tip = bundle(run_folder() / "3-developer" / "work.bundle", "T-7", false);
    auto [d, plan] = diagnosed(ordinal);
    EXPECT_EQ(d.repairs, (std::vector<std::string>{"M-3", "M-4"})) << "the bundle verifies: no fetch";
    EXPECT_FALSE(d.work.not_carried);
    auto ctx = retakes();
    ASSERT_TRUE(run_repair(ctx, "M-4", plan, d));
    EXPECT_EQ(branch_tip(), tip);

    // Diagnosed again, the work is on the branch already, and carrying it again changes nothing.
    auto [again, again_plan] = diagnosed(ordinal);
    // The bundle helper makes a single commit on the branch, so the list holds exactly the tip.
    EXPECT_EQ(again.work.branch_commits, std::vector<std::string>{tip});
    ASSERT_TRUE(run_repair(ctx, "M-4", again_plan, again));
    EXPECT_EQ(branch_tip(), tip);
}

TEST_F(RetakeRepairTest, ACorruptOrOutsideBundleChangesNothing) {
    const auto ordinal = ended_run(record(json::array()));
    const auto outside = work() / "outside" / "work.bundle";
    // The bundle itself is valid, so the linked case can only fail because of where the link
    // leads.
    const auto tip = bundle(outside, "T-7", false);
    auto ctx = retakes();
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    // The first case has a bundle's header line and no usable content; the second is a link inside
    // the phase folder to the good bundle outside it.
    for (const auto& c : std::vector<Case>{
             {"bad.bundle", [](const fs::path& p) { write_file(p, "# v2 git bundle\nnot really\n"); },
              "BaseMissing"},
             {"linked.bundle", [&](const fs::path& p) { fs::create_symlink(outside, p); }, "BaseMissing"}}) {
        const fs::path phase = run_folder() / "5-developer";
        // Both cases use the same phase folder, so it is emptied first; otherwise the second
        // diagnosis would also meet the first case's file.
        fs::remove_all(phase);
        fs::create_directories(phase);
        c.make(phase / c.name);
        auto [d, plan] = diagnosed(ordinal);
        EXPECT_FALSE(d.work.bundle) << c.name;
        EXPECT_EQ(d.work.not_carried, git::NotCarried::no_branch_in_bundle) << c.name;
        // Even a record that names it is not carried.
        d.work.bundle = git::RetakeBundle{c.name, "5-developer", "refs/heads/T-7", tip};
        // The bundle was put into the diagnosis by hand, so this refusal comes from the repair's
        // own check and not from the diagnosis having left it out.
        auto carried = run_repair(ctx, "M-4", plan, d);
        ASSERT_FALSE(carried) << c.name;
        EXPECT_EQ(carried.error().kind_name(), "retakeWorkNotCarried");
        EXPECT_NE(carried.error().message().find(c.reason), std::string::npos) << carried.error().message();
        // The branch did not exist beforehand, and a refused repair must not leave it behind.
        EXPECT_FALSE(branch_tip()) << c.name;
    }
}

TEST_F(RetakeRepairTest, MissingNeedsAreNotImplementedYet) {
    const auto ordinal = ended_run(record(json::array()));
    auto [d, plan] = diagnosed(ordinal);
    auto ctx = retakes();
    // One need is removed at a time. The repository goes last, so the first three refusals are
    // about the worktree, the bundle and the profiles.
    plan.worktree.reset();
    EXPECT_EQ(run_repair(ctx, "M-3", plan, d).error().message(),
              "not implemented yet: there is nowhere to put the worktree");
    EXPECT_EQ(run_repair(ctx, "M-4", plan, d).error().message(),
              "not implemented yet: there is no bundle to carry");
    // The fixture's context has an empty shipped_agents, which is what this repair lacks.
    EXPECT_EQ(run_repair(ctx, "M-5", plan, d).error().message(),
              "not implemented yet: no shipped profile directory was found");
    plan.repository.reset();
    EXPECT_EQ(run_repair(ctx, "M-2", plan, d).error().message(),
              "not implemented yet: the task declares no repository to repair in");
}

}  // namespace
}  // namespace tarnwick::retakes::testing
