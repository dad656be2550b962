// The local work source over real lease files and a real repository: the claim, the identity check
// of renew, release and deliver, and the delivery record gathered from the engine's run folder.
#include "projects/local_work_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "git/git_fixture.h"
#include "tasks/instances.h"
#include "tasks/lease_file.h"

namespace tarnwick::projects {
namespace {

using nlohmann::json;
using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

class LocalWork : public ProjectsTest {
protected:
    // Claims record the repository's HEAD as their base, so a repository has to exist before any
    // test runs.
    LocalWork() { tarnwick::testing::init_repo(repo()); }
    fs::path repo() const { return work() / "app"; }
    fs::path worktree() const { return work() / "wt"; }
    fs::path folder() const { return data_dir() / "work"; }
    // Repository, governed repository and governance root are all the same folder here, which is
    // why the delivery record later turns up inside that repository.
    LocalWorkSource source() {
        return LocalWorkSource(folder(),
                               {.repository = repo(),
                                .governed_repository = repo(),
                                .worktree = worktree(),
                                .task_id = "T-7",
                                .branch = "b",
                                .governance_root = repo(),
                                .roles = {},
                                .declared_spec = std::nullopt},
                               {});
    }
    // Claims and returns the lease id. If the claim gave another kind of answer, std::get throws
    // and ends the test there.
    std::string claimed(LocalWorkSource& from) {
        auto answer = from.claim();
        EXPECT_TRUE(answer && std::holds_alternative<ClaimedLease>(*answer));
        return std::get<ClaimedLease>(*answer).lease_id;
    }
};

TEST_F(LocalWork, OnlyTheLeaseInHandIsRenewedReleasedOrDelivered) {
    auto work = source();
    const auto lease = claimed(work);
    // The lease is looked up by folder and worktree, not by its id.
    auto file = tasks::read_lease_file(folder(), worktree());
    ASSERT_TRUE(file && *file);
    EXPECT_EQ((*file)->lease_id, lease);
    EXPECT_EQ((*file)->owner_instance, tasks::own_instance(folder() / "instances").name);
    // A full commit id in a SHA-1 repository has 40 hexadecimal digits.
    EXPECT_EQ((*file)->base.size(), 40u) << "the repository's HEAD";
    EXPECT_TRUE(std::holds_alternative<LeaseHeld>(*work.claim())) << "a live lease is held";

    // All three are tried while the real lease is live. The successful renewal right after shows
    // that a wrong id does not disturb it.
    for (auto message :
         {work.renew("other").error().message(),
          work.release("other", ReleaseReason::requested).error().message(),
          work.deliver("other", {RunOutcome::approved, (*file)->delivery_key}).error().message()})
        EXPECT_EQ(message, "io error: that lease is not the one in flight");
    EXPECT_EQ(work.renew(lease).value(), lease);
    ASSERT_TRUE(work.release(lease, ReleaseReason::requested));
    // The star opens the result; what is tested is the optional inside it, empty once the lease
    // file is gone.
    EXPECT_FALSE(*tasks::read_lease_file(folder(), worktree()));
    // After a release the three calls part ways: renewing and delivering are errors, while
    // releasing again succeeds, so a caller may release without checking first.
    EXPECT_EQ(work.renew(lease).error().message(), "io error: there is no lease to renew");
    EXPECT_TRUE(work.release(lease, ReleaseReason::requested)) << "nothing to release is no error";
    EXPECT_EQ(work.deliver(lease, {RunOutcome::approved, "k"}).error().message(),
              "io error: there is no lease to deliver against");
}

TEST_F(LocalWork, ADeliveryGathersTheRunsFindingsAndRecord) {
    auto work = source();
    const auto lease = claimed(work);
    const auto run = worktree() / ".drovik" / "runs" / "r1";
    write_file(run / "state.json", "{}");
    write_file(
        run / "2-developer.1" / "verdict.json",
        R"({"findings":[{"summary":"a","line":12.5},"plain",{"summary":3,"line":4294967301,"file":"f"}]})");
    // Lies one folder deeper, so the search for verdicts has to descend. Its finding comes last,
    // without the negative line.
    write_file(run / "2-developer.1" / "deep" / "verdict.json",
               R"({"findings":[{"summary":"b","line":-3}]})");
    // The empty version turns into null, the role without a model gets a null model, and the entry
    // without a role name is left out. In the attempts, `role` becomes `phase` and the absent
    // cause becomes null.
    write_file(
        run / "record.json",
        R"({"attribution":{"adapter":{"id":"x","version":""},"roles":[{"role":"developer"},{"model":"m"}]},)"
        R"("conclusion":{"outcome":"APPROVED"},"iterations_consumed":2,)"
        R"("attempts":[{"role":"developer","iteration":1,"attempt":1}]})");
    // Read before the delivery, because delivering removes the lease file that holds the key.
    const auto key = (*tasks::read_lease_file(folder(), worktree()))->delivery_key;
    // The outcome passed here decides the record's state, notConverged, even though the run's own
    // conclusion says APPROVED; both are kept side by side.
    auto delivered = work.deliver(lease, {RunOutcome::no_convergence, key});
    ASSERT_TRUE(delivered) << delivered.error().message();
    EXPECT_FALSE(*tasks::read_lease_file(folder(), worktree())) << "the lease is given up";
    // The delivery key is the file's name, so the record can be found from the lease alone.
    auto record = json::parse(read_file(repo() / "work-reports" / (key + ".json")));
    EXPECT_EQ(record["task"], "T-7");
    EXPECT_EQ(record["state"], "notConverged");
    const auto& produced = record;
    EXPECT_EQ(produced["findings"],
              json::parse(R"([{"class":"undeclared","summary":"a"},{"class":"undeclared","summary":""},)"
                          R"({"class":"undeclared","file":"f","line":5,"summary":""},)"
                          R"({"class":"undeclared","summary":"b"}])"));
    EXPECT_EQ(
        produced["attribution"],
        json::parse(R"({"adapter":"x","adapterVersion":null,"models":[{"role":"developer","model":null}],)"
                    R"("instructions":[]})"));
    EXPECT_EQ(produced["conclusion"], json::parse(R"({"outcome":"APPROVED","cause":null})"));
    EXPECT_EQ(produced["iterations"], 2);
    EXPECT_EQ(produced["attempts"],
              json::parse(R"([{"phase":"developer","iteration":1,"attempt":1,"cause":null}])"));
    EXPECT_EQ(produced["record"], "read");
    EXPECT_EQ(produced["degradations"].size(), 3u) << "a run without roles misses no instructions";

    leases::WorkReport gathered;
    // The worktree outlives the delivery, so the gathering step can be repeated on it directly. A
    // record that does not parse is told apart from one that is absent, and neither stops the
    // gathering.
    write_file(run / "record.json", "not json");
    fill_report_from_run(worktree(), gathered);
    EXPECT_EQ(gathered.record, "unreadable");
    fs::remove(run / "record.json");
    fill_report_from_run(worktree(), gathered);
    EXPECT_EQ(gathered.record, "missing");
    EXPECT_TRUE(gathered.attempts.is_null());
}

// A key becomes part of a file name, so a separator or a parent step would lead out of the reports
// folder. The names `.` and `..` are refused even though dots are accepted inside a key.
TEST(DeliveryKeys, OnlyPlainNamesNameAFile) {
    for (const char* good : {"2026-01-01T000000Z-abcdef12", "stellwort-42", "a.b_c"})
        EXPECT_TRUE(is_plain_key(good));
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a b", "é"}) EXPECT_FALSE(is_plain_key(bad)) << bad;
    // The longest accepted key is 64 characters; 65 is one too many.
    EXPECT_FALSE(is_plain_key(std::string(65, 'a')));
    EXPECT_TRUE(is_plain_key(std::string(64, 'a')));
}

}  // namespace
}  // namespace tarnwick::projects
