// The local work source's claim and delivery over real lease files, a real repository, real peers
// and the maker's tool stand-in: who may take a worktree, the role documents within the tool's time
// limit, and the one work report of a delivery.
#include <sys/types.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_fixture.h"
#include "chain/chain_test_support.h"
#include "leases/role_documents.h"
#include "leases/work_report.h"
#include "leases_fixture.h"
#include "projects/local_work_source.h"
#include "support/dispatcher.h"
#include "support/log_test_support.h"
#include "tasks/instances.h"
#include "tasks/lease_peer.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using projects::ClaimedLease;
using projects::LeaseHeld;

// Drives the local work source through claim and delivery on real files, then the work report
// writer and the worker commands built around the same leases. A claim looks at the lease file of
// its worktree: a live owner keeps it, a dead owner's lease is inherited, kept or released, and a
// new lease starts a run. Delivery takes the claimed lease and its key, writes a report under the
// governance root and removes the lease. The sources a test makes share one worker folder and
// worktree, so an earlier claim or planted lease decides what the next one meets.
class GitWorkerClaim : public LeasesTest {
protected:
    fs::path worktree() const { return work() / "wt"; }
    fs::path governance() const { return work() / "gov"; }
    // Each call gives a separate source over the same folder and worktree, so two calls with
    // different tasks compete for one lease.
    projects::LocalWorkSource source(const std::string& task = "T-7",
                                     std::vector<projects::ChainRole> roles = {}) {
        fs::create_directories(governance());
        return projects::LocalWorkSource(folder(),
                                         {.repository = repo(),
                                          .governed_repository = repo(),
                                          .worktree = worktree(),
                                          .task_id = task,
                                          .branch = "b",
                                          .governance_root = governance(),
                                          .roles = std::move(roles),
                                          .declared_spec = std::nullopt},
                                         [](const fs::path& root, const std::string& role) {
                                             return leases::fetch_role_document(root, role);
                                         });
    }
};

TEST_F(GitWorkerClaim, AFreshClaimWritesTheLeaseOfThisInstance) {
    auto work = source();
    auto answer = work.claim();
    ASSERT_TRUE(answer && std::holds_alternative<ClaimedLease>(*answer));
    const auto& claimed = std::get<ClaimedLease>(*answer);
    // Eight characters of hex digits or dashes, then a time stamp without colons, as in
    // 1a2b3c4d-2026-01-01T000000Z. Delivery uses this key as the report's file name.
    EXPECT_TRUE(
        std::regex_match(claimed.delivery_key, std::regex(R"(^[0-9a-f-]{8}-\d{4}-\d\d-\d\dT\d{6}Z$)")))
        << claimed.delivery_key;
    EXPECT_EQ(claimed.delivery_key.substr(0, 8), claimed.run_id.substr(0, 8));
    auto lease = tasks::read_lease_file(folder(), worktree());
    // Two levels: the outer result fails when the file cannot be read, the inner optional is empty
    // when there is no lease.
    ASSERT_TRUE(lease && *lease);
    EXPECT_EQ((*lease)->owner_instance, tasks::own_instance(folder() / "instances").name);
    EXPECT_EQ((*lease)->heartbeat, (*lease)->taken_at);
    // Git prints a newline after the commit id; the first 40 characters are the id alone.
    EXPECT_EQ((*lease)->base, git_ok(repo(), {"rev-parse", "HEAD"}).substr(0, 40));
    // A local lease carries no expiry. The start-up pass hands a lease that has one to the server
    // worker's callback, so setting it here would change who handles the lease.
    EXPECT_FALSE((*lease)->expires_at);
    // Held by this very instance: busy, without a record.
    auto again = source("T-8").claim();
    ASSERT_TRUE(again && std::holds_alternative<LeaseHeld>(*again));
    EXPECT_EQ(std::get<LeaseHeld>(*again).task, "T-7");
    EXPECT_FALSE(std::get<LeaseHeld>(*again).record);
}

TEST_F(GitWorkerClaim, ADeadOwnersLeaseIsInheritedByItsTaskAndKeptFromAnotherWhileItHasARecord) {
    LeasePeer crashed(folder());
    // The peer is killed before the lease is written, so the lease names an owner that is already
    // gone when the first claim reads it.
    crashed.kill();
    put_lease(lease_of("T-7", crashed.name(), worktree(), repo()));
    const auto record = record_in(worktree());

    // Another task: the record keeps the lease, and nothing changes on disk.
    const auto before = read_file(tasks::lease_file_path(folder(), worktree()));
    auto other = source("T-9").claim();
    ASSERT_TRUE(other && std::holds_alternative<LeaseHeld>(*other));
    EXPECT_EQ(std::get<LeaseHeld>(*other).task, "T-7");
    EXPECT_EQ(std::get<LeaseHeld>(*other).record, record);
    EXPECT_EQ(read_file(tasks::lease_file_path(folder(), worktree())), before);

    // The same task takes it over, record or not.
    Result<projects::ClaimAnswer> inherited;
    const auto lines = logged_lines([&] { inherited = source("T-7").claim(); });
    ASSERT_TRUE(inherited && std::holds_alternative<ClaimedLease>(*inherited));
    EXPECT_TRUE(
        has_line(lines, "[worker] lease inherited from a dead instance: task 'T-7', previous instance '" +
                            crashed.name() + "', previous run 'run-T-7'"))
        << ::testing::PrintToString(lines);
    // Inheriting takes over the lease but starts a new run; the dead owner's run id is not carried
    // on.
    EXPECT_NE((*tasks::read_lease_file(folder(), worktree()))->run_id, "run-T-7");

    // Without a record a dead lease of another task is released on the way.
    put_lease(lease_of("T-1", crashed.name(), worktree(), repo()));
    // Removing the engine's folder takes the record with it, and the record was the one thing that
    // kept this lease from another task.
    fs::remove_all(worktree() / ".drovik");
    Result<projects::ClaimAnswer> taken;
    const auto released = logged_lines([&] { taken = source("T-7").claim(); });
    ASSERT_TRUE(taken && std::holds_alternative<ClaimedLease>(*taken));
    EXPECT_TRUE(
        has_line(released, "[worker] a prior lease with no record was released: task 'T-1', run 'run-T-1'"));

    // An unreadable lease blocks the worktree and is left as it is.
    write_file(tasks::lease_file_path(folder(), worktree()), "{\"leaseId\":");
    auto blocked = source().claim();
    // The claim fails outright instead of answering LeaseHeld, because a lease that cannot be
    // parsed names no task to report as the holder.
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message().find("cannot be read, so it is not safe to claim"),
              std::string::npos);
    EXPECT_EQ(read_file(tasks::lease_file_path(folder(), worktree())), "{\"leaseId\":");
}

TEST_F(GitWorkerClaim, RoleDocumentsComeFromTheToolAndAMissingOneIsADegradation) {
    write_file(answers() / "dev.md", "# for the developer\n");
    write_file(answers() / "rev.md", "");
    // The first name of a role is what the tool is asked for, the second names the document: "dev"
    // is fetched and becomes developer.md.
    auto work = source("T-7", {{"dev", "developer"}, {"rev", "reviewer"}});
    auto answer = work.claim();
    ASSERT_TRUE(answer && std::holds_alternative<ClaimedLease>(*answer));
    const auto& documents = std::get<ClaimedLease>(*answer).role_documents;
    ASSERT_EQ(documents.size(), 1u) << "an empty document is served and left out";
    EXPECT_EQ(documents[0], (leases::RoleDocument{"developer", "developer.md", "# for the developer\n",
                                                  tasks::text_digest("# for the developer\n")}));
    EXPECT_EQ(read_file(answers() / "argv"), "skills --for dev -d " + governance().string() +
                                                 "\nskills --for rev -d " + governance().string() + "\n");
    // An empty document does not count as a failure, so the list holds just the three limits of
    // local work.
    EXPECT_EQ(work.degradations(), (std::vector<std::string>{"noConcurrency", "noAutomaticMachineRecovery",
                                                             "noSharedVisibility"}));

    // The tool failing for a role, or missing from the PATH.
    ASSERT_TRUE(tasks::remove_lease_file(folder(), worktree()));
    write_file(answers() / "rev.exit", "4");
    write_file(answers() / "rev.err", "  no such role \n");
    Result<projects::ClaimAnswer> failing;
    const auto lines = logged_lines([&] { failing = work.claim(); });
    ASSERT_TRUE(failing && std::holds_alternative<ClaimedLease>(*failing));
    EXPECT_TRUE(has_line(
        lines, "[worker] the engine does not serve the instruction document of 'rev': no such role"));
    // Read from the same source object as before: the failed fetch during claim() adds the entry
    // at the end.
    EXPECT_EQ(work.degradations().back(), "noRoleInstructions");
    ASSERT_TRUE(tasks::remove_lease_file(folder(), worktree()));
    ScopedEnv no_tool("PATH", "/usr/bin:/bin");
    auto bare = source("T-7", {{"dev", "developer"}});
    auto without = bare.claim();
    ASSERT_TRUE(without && std::holds_alternative<ClaimedLease>(*without));
    EXPECT_TRUE(std::get<ClaimedLease>(*without).role_documents.empty());
    EXPECT_EQ(bare.degradations().size(), 4u);
    EXPECT_EQ(bare.degradations().back(), "noRoleInstructions");
}

TEST_F(GitWorkerClaim, AHungToolIsStoppedAfterItsTimeLimitWithItsChild) {
    write_file(answers() / "dev.hang", "");
    auto work = source("T-7", {{"dev", "developer"}});
    // The claim goes on without the document once the limit passes; how close to its 10 seconds
    // is git_worker_hang_bench's.
    Result<projects::ClaimAnswer> answer;
    const auto lines = logged_lines([&] { answer = work.claim(); });
    ASSERT_TRUE(answer && std::holds_alternative<ClaimedLease>(*answer));
    EXPECT_TRUE(has_line(lines, "[worker] the engine did not answer about 'dev' in 10 seconds"));
    EXPECT_EQ(work.degradations().back(), "noRoleInstructions");
    const auto child = std::stoi(read_file(answers() / "dev.child"));
    // Guards the /proc check below: process 1 always exists, so the wait would run out, and
    // /proc/0 never does, so it would pass without proving anything.
    ASSERT_GT(child, 1);
    // Killed with the tool's group, and reaped by whoever inherited it.
    EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(child)); }));
}

TEST_F(GitWorkerClaim, ADeliveryLeavesOneWorkReportInTheGovernanceRoot) {
    auto work = source();
    auto answer = work.claim();
    ASSERT_TRUE(answer && std::holds_alternative<ClaimedLease>(*answer));
    const auto claimed = std::get<ClaimedLease>(*answer);
    fs::create_directories(worktree());
    // git worktree add accepts an existing directory only while it is empty, so the commit and the
    // run record have to come after it.
    git_ok(repo(), {"worktree", "add", "-q", "-b", "task", worktree().string()});
    const auto made = commit_file(worktree(), "made.txt", "x\n");
    const auto run = record_in(worktree());
    // The record says APPROVED while the delivery below says escalated, so the test can tell which
    // of the two the report's state comes from.
    write_file(run / "record.json", R"({"conclusion":{"outcome":"APPROVED"},"iterations_consumed":2})");
    auto delivered = work.deliver(claimed.lease_id, {projects::RunOutcome::escalated, claimed.delivery_key});
    ASSERT_TRUE(delivered) << delivered.error().message();
    EXPECT_TRUE(delivered->written);
    // The outer read succeeds and the inner optional is empty: delivering has removed the lease.
    EXPECT_FALSE(*tasks::read_lease_file(folder(), worktree()));
    const auto file = governance() / "work-reports" / (claimed.delivery_key + ".json");
    const std::string text = read_file(file);
    EXPECT_TRUE(text.ends_with("}\n"));
    // ordered_json keeps the keys in file order; plain json would sort them and the order check
    // below would prove nothing.
    auto report = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"task", "run", "deliveredAt", "state", "base", "produced",
                                              "spec", "findings", "degradations", "attribution", "conclusion",
                                              "iterations", "attempts", "record", "context"}));
    // The state follows the outcome passed to deliver(), escalated, and not the record's APPROVED.
    EXPECT_EQ(report["state"], "handedToHuman");
    // The claim fixed the base at the repository's HEAD and one commit was made in the worktree
    // since, so exactly one is listed.
    EXPECT_EQ(report["produced"].size(), 1u);
    EXPECT_EQ(report["produced"][0], git_ok(worktree(), {"rev-parse", "HEAD"}).substr(0, 40));
    (void)made;
    EXPECT_EQ(report["record"], "read");
    // Taken from iterations_consumed in the run's record.json.
    EXPECT_EQ(report["iterations"], 2);
    EXPECT_EQ(report["context"], nullptr);
    EXPECT_EQ(report["degradations"][0], json({{"id", "noConcurrency"}}));
}

TEST(WorkReports, AReportIsWrittenOnceAndItsBytesStay) {
    TempDir dir;
    leases::WorkReport report;
    report.task = "T-1";
    report.spec.push_back({.name = "a.md",
                           .digest = "d",
                           .commit = std::nullopt,
                           .from_working_tree = true,
                           .path = std::nullopt,
                           .repository = std::nullopt});
    auto first = leases::write_work_report(dir.path(), "k1", report);
    // The outer value says the call worked, the inner one whether this call wrote the file.
    ASSERT_TRUE(first && *first);
    const auto file = dir.path() / "work-reports" / "k1.json";
    const std::string bytes = read_file(file);
    // Inside a spec entry, fields without a value are left out: commit, path and repository do not
    // appear.
    EXPECT_NE(bytes.find(R"("spec": [
    {
      "name": "a.md",
      "digest": "d",
      "fromWorkingTree": true
    }
  ],)"),
              std::string::npos)
        << bytes;
    // At the top level it is the other way round: fields without a value are written as null, so a
    // reader finds the same keys in each report.
    EXPECT_NE(bytes.find("\"attribution\": null,\n  \"conclusion\": null,\n  \"iterations\": null,\n"
                         "  \"attempts\": null,\n  \"record\": \"notRead\",\n  \"context\": null\n}\n"),
              std::string::npos)
        << bytes;
    report.task = "T-2";
    // Same key, different task: the call succeeds with false and the file keeps the bytes for T-1,
    // so repeating a delivery cannot replace its report.
    auto second = leases::write_work_report(dir.path(), "k1", report);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(read_file(file), bytes);
    // Counts directory entries, so a temporary file left behind by either write would fail this
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "work-reports"), fs::directory_iterator()),
              1);
    // A key with a path in it is an error, not a false: "../x" would name a file outside
    // work-reports.
    EXPECT_FALSE(leases::write_work_report(dir.path(), "../x", report));
}

// Sends the commands by name through the app's dispatcher, so argument checks and the JSON form of
// errors are covered along with the lease logic.
class WorkerCommands : public tarnwick::testing::Dispatching<LeasesTest> {};

TEST_F(WorkerCommands, ALiveLeaseIsNotReleasedAndTheDegradationsFollowTheResidence) {
    LeasePeer live(folder());
    const auto held = work() / "held";
    put_lease(lease_of("T-1", live.name(), held, repo()));
    const auto refused =
        answer_error(dispatch_and_wait(app_, "worker_lease_release", "main", {{"worktree", held.string()}}));
    EXPECT_EQ(refused["kind"], "chainLeaseLive");
    EXPECT_TRUE(fs::exists(tasks::lease_file_path(folder(), held)));
    live.kill();
    // The same request as above now succeeds because its owner is dead; a release answers with
    // JSON null.
    EXPECT_EQ(
        answer_value(dispatch_and_wait(app_, "worker_lease_release", "main", {{"worktree", held.string()}})),
        json());
    EXPECT_FALSE(fs::exists(tasks::lease_file_path(folder(), held)));
    const auto relative = dispatch_and_wait(app_, "worker_lease_release", "main", {{"worktree", "rel"}});
    EXPECT_FALSE(relative.ok);
    EXPECT_NE(relative.json_text.find("worktree"), std::string::npos) << relative.json_text;

    const json local = {"noConcurrency", "noAutomaticMachineRecovery", "noSharedVisibility"};
    EXPECT_EQ(answer_value(dispatch_and_wait(app_, "worker_degradations", "main", json::object())), local);
    EXPECT_EQ(answer_value(dispatch_and_wait(app_, "worker_degradations", "main",
                                             {{"governance", ""}, {"thread", ""}})),
              local);
    // The residence declared in this file picks the list: stellwort gives the server's limits. The
    // trailing YAML comment must not become part of the value.
    write_file(repo() / "topology.yaml", "residence: stellwort # on the server\n");
    EXPECT_EQ(answer_value(
                  dispatch_and_wait(app_, "worker_degradations", "main", {{"governance", repo().string()}})),
              json({"noServerNoWork", "specificationLivesOnTheServer", "retryFromScratch",
                    "undeclaredFindingsStayLocal", "noRoleInstructions"}));
    write_file(repo() / "topology.yaml", "residence: github\n");
    EXPECT_EQ(
        answer_value(dispatch_and_wait(app_, "worker_degradations", "main",
                                       {{"governance", repo().string()}, {"thread", "no-such-thread"}})),
        local)
        << "a thread of no development has no roles to serve";
}

}  // namespace
}  // namespace tarnwick::testing
