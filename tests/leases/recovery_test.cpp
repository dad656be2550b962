// The start-up pass over the leases other instances left, against real peers (one alive, one
// killed), and the user's release of a kept lease.
#include "leases/recovery.h"

#include <gtest/gtest.h>

#include "chain/chain_test_support.h"
#include "leases_fixture.h"
#include "tasks/instances.h"
#include "tasks/lease_peer.h"

namespace tarnwick::testing {
namespace {

using leases::PriorLeaseOutcome;

// Checks what happens to leases whose owners are gone, first in the start-up pass over a whole
// worker folder, then in the user's release of a single lease. Both tests plant leases owned by
// real peer processes and kill some of them, since the outcome turns on whether the owner still
// lives. The start-up pass also depends on a run record in the worktree: with one a dead owner's
// lease is kept, without one it is released. Results are compared three ways, by return value, log
// lines and files left on disk.
class LeaseRecovery : public LeasesTest {};

TEST_F(LeaseRecovery, DeadOwnersLeasesAreKeptWithARecordAndReleasedWithoutOne) {
    LeasePeer live(folder());
    LeasePeer crashed(folder());
    crashed.kill();
    struct Case {
        std::string task;
        std::string owner;
        bool record;
        std::optional<PriorLeaseOutcome::Kind> outcome;  // none: untouched
    };
    // Owner and record together decide the outcome. A live owner's lease is untouched with or
    // without a record, and so is one whose owner, like "../x", is no proper instance name and
    // would point outside the instances folder.
    const std::vector<Case> cases = {
        {"T-kept", crashed.name(), true, PriorLeaseOutcome::Kind::kept},
        {"T-released", crashed.name(), false, PriorLeaseOutcome::Kind::released},
        {"T-live", live.name(), true, std::nullopt},
        {"T-live-bare", live.name(), false, std::nullopt},
        {"T-odd-owner", "../x", false, std::nullopt},
    };
    std::map<std::string, fs::path> records;
    for (const auto& c : cases) {
        const auto worktree = work() / ("wt-" + c.task);
        fs::create_directories(worktree);
        if (c.record) records[c.task] = record_in(worktree);
        put_lease(lease_of(c.task, c.owner, worktree, repo() / c.task));
    }
    auto server = lease_of("T-server", crashed.name(), work() / "wt-server", repo());
    // The expiry is what marks this as a server lease. Its owner is dead and it has no record, so
    // as a local lease it would have been released.
    server.expires_at = "2026-01-01T00:01:00Z";
    put_lease(server);
    // Half a JSON object: the pass must report it, leave it in place and still go on to the other
    // leases.
    write_file(folder() / "0000000000000000.json", "{ half a lease");

    std::vector<std::string> handed;
    Result<std::vector<PriorLeaseOutcome>> outcomes;
    const auto lines = logged_lines([&] {
        outcomes = leases::resolve_prior_leases(
            folder(),
            [&](const fs::path&, const tasks::LeaseFile& lease) { handed.push_back(lease.task_id); });
    });
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    std::vector<PriorLeaseOutcome> want;
    for (const auto& c : cases) {
        if (c.outcome) want.push_back({*c.outcome, c.task});
        // Untouched and kept leases both leave their file in place; just a released one loses it.
        const bool stays = !c.outcome || *c.outcome == PriorLeaseOutcome::Kind::kept;
        EXPECT_EQ(fs::exists(tasks::lease_file_path(folder(), work() / ("wt-" + c.task))), stays) << c.task;
    }
    // Both lists are sorted by task because the order in which the pass visits the files is not
    // part of what is checked.
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.task_id < b.task_id; });
    auto got = *outcomes;
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.task_id < b.task_id; });
    EXPECT_EQ(got, want);
    EXPECT_TRUE(has_line(lines, "[worker] a prior lease with a record was kept: task 'T-kept', record '" +
                                    records["T-kept"].string() + "'"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines,
                         "[worker] a prior lease with no record was released: task 'T-released', "
                         "run 'run-T-released'"));
    const auto unreadable = "[worker] a prior lease cannot be read, so it is kept: " +
                            (folder() / "0000000000000000.json").string() + ": ";
    // Only the start of the line is compared, as the reason after the colon is the reader's own
    // text. The count of 1 also rules out a repeated report.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(unreadable); }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(fs::exists(folder() / "0000000000000000.json"));
    EXPECT_EQ(handed, std::vector<std::string>{"T-server"}) << "a server lease is the server worker's";
    EXPECT_TRUE(fs::exists(tasks::lease_file_path(folder(), work() / "wt-server")));
    // The killed peer's lock file went; the live one's stays.
    EXPECT_FALSE(fs::exists(folder() / "instances" / (crashed.name() + ".lock")));
    EXPECT_TRUE(fs::exists(folder() / "instances" / (live.name() + ".lock")));

    // The kept lease stays kept at every start-up, until its record goes.
    ASSERT_EQ(leases::resolve_prior_leases(folder()).value(),
              (std::vector<PriorLeaseOutcome>{{PriorLeaseOutcome::Kind::kept, "T-kept"}}));
    fs::remove_all(work() / "wt-T-kept" / ".drovik");
    ASSERT_EQ(leases::resolve_prior_leases(folder()).value(),
              (std::vector<PriorLeaseOutcome>{{PriorLeaseOutcome::Kind::released, "T-kept"}}));
    // A worker folder that does not exist yields an empty list, not an error; value() would throw
    // on one.
    EXPECT_TRUE(leases::resolve_prior_leases(root() / "no-work-folder").value().empty());
}

TEST_F(LeaseRecovery, OnlyADeadOwnersLeaseIsReleasedByTheUser) {
    LeasePeer live(folder());
    const auto held = work() / "held";
    put_lease(lease_of("T-1", live.name(), held, repo()));
    auto refused = leases::release_kept_lease(folder(), held);
    ASSERT_FALSE(refused);
    // The kind is what the worker_lease_release command passes on to its caller, so it has to stay
    // stable along with the message.
    EXPECT_EQ(refused.error().kind_name(), "chainLeaseLive");
    EXPECT_EQ(refused.error().message(), "T-1 is running in the working tree at " + held.string() +
                                             " right now, so the chain did not start.");
    EXPECT_TRUE(fs::exists(tasks::lease_file_path(folder(), held)));

    live.kill();
    // The record is added after the refusal, so the release below has one to return. Unlike the
    // start-up pass, the user's release removes a lease that has a record.
    const auto record = record_in(held);
    Result<leases::KeptLeaseRelease> released;
    const auto lines = logged_lines([&] { released = leases::release_kept_lease(folder(), held); });
    ASSERT_TRUE(released) << released.error().message();
    EXPECT_EQ(released->task_id, "T-1");
    EXPECT_EQ(released->record, record);
    EXPECT_FALSE(fs::exists(tasks::lease_file_path(folder(), held)));
    EXPECT_TRUE(has_line(lines, "[worker] a kept lease was released by the user: task 'T-1', record '" +
                                    record.string() + "'"));
    std::vector<std::string> quiet;
    Result<leases::KeptLeaseRelease> nothing;
    // Releasing again finds no lease: the call succeeds without a task and logs nothing, so a
    // repeated request does no harm.
    quiet = logged_lines([&] { nothing = leases::release_kept_lease(folder(), held); });
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->task_id);
    EXPECT_TRUE(quiet.empty());
}

}  // namespace
}  // namespace tarnwick::testing
