/*
 * Runs chain::StellwortWorker and its helper functions against a scripted HTTP peer and real git
 * repositories, then checks the requests sent, the lease file left behind and the error texts. The
 * fixture constructor scripts a server on which a whole launch succeeds, from finding the
 * specification to claiming, renewing and delivering. Tests replace single answers before they act
 * and read back what the peer recorded, clearing that record when only later requests matter. The
 * lease file, found by folder and repository, is the state that workers, the renewal thread and
 * spawned programs share, so an earlier lease decides what the next claim may do.
 */
#include "chain/server_worker.h"

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "chain/launch.h"
#include "chain/renewal.h"
#include "core/digest.h"
#include "git/runner.h"
#include "leases/coordination_peer.h"
#include "leases/leases_fixture.h"
#include "machine/preferences.h"
#include "platform/process.h"
#include "stellwort/bodies.h"
#include "stellwort/transport.h"
#include "tasks/instances.h"
#include "tasks/lease_peer.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace coordination;

// Goes into the setup as worker_id and into the scripted /workers/ routes. The two must agree, or
// registration and claim meet no scripted answer.
constexpr const char* kWorker = "tarnwick-0123456789abcdef";

// Git ends its output with a newline, while the hash is compared with lease fields and put into
// JSON bodies. Line ends are cut from the back only, so "abc\r\n" gives "abc" and an empty text
// stays empty.
std::string trimmed_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The expected texts are compared as whole messages, so they need the prefix that message() puts
// before this kind of error.
std::string io(const std::string& text) { return "io error: " + text; }

// Polls every 20 ms for up to 60 seconds and returns as soon as the condition holds, so a generous
// limit costs time only when a test fails. The condition runs many times and must bear repetition.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline counts a condition that came true during the final sleep.
    return done();
}

class ServerWorkerTest : public LeasesTest {
protected:
    // Scripts the answers of one successful launch. A later on() for the same route takes over,
    // which is how a test bends one step and keeps the rest.
    ServerWorkerTest() {
        init_repo(gov());
        // The claim names this hash as its base commit, and a base that the repository does not
        // have gets the claim refused, so it is read from the real repository.
        head_ = trimmed_line(git_ok(repo(), {"rev-parse", "HEAD"}));
        // The hash covers the body "B" and this criterion together. claim_json() repeats both, so
        // a change to one place alone turns every default claim into a fingerprint mismatch.
        const std::vector<stellwort::Criterion> criteria{{"c1", "first"}};
        hash_ = app::sha256_hex(stellwort::specification_projection_text("B", criteria));
        // The arguments are the id, whether it is archived, and the version number, where 0 means
        // that it has no version. Version 2 comes back in the task request and in the claim.
        peer_.on("GET /specifications", 200, page(json::array({specification("spec-1", false, 2)})));
        // With no queued tasks there are no leftovers to cancel, which keeps the request list of a
        // plain launch short.
        peer_.on("GET /tasks", 200, page(json::array()));
        peer_.on("POST /tasks", 201, task("task-1", "T-7 Title").dump());
        peer_.on("POST /runs", 201, run("run-1", "task-1").dump());
        peer_.on(std::string("PUT /workers/") + kWorker, 200, "{}");
        peer_.on(std::string("POST /workers/") + kWorker + "/claims", 200, claim_json().dump());
        // Five minutes later than the expiry in claim_json(), so the lease file tells whether a
        // claim or a renewal wrote it last.
        peer_.on("POST /claims/c1/renew", 200, R"({"leaseExpiresAt":"2026-01-01T00:10:00Z"})");
        peer_.on("POST /claims/c1/release", 204);
        peer_.on("POST /claims/c1/result", 201, "{}");
        peer_.on("POST /tasks/task-1/cancel", 200, "{}");
        peer_.on("POST /runs/run-1/close", 200, "{}");
    }

    fs::path gov() const { return work() / "gov"; }

    // Builds a fresh claim that passes the worker's checks: the task is the one just created, the
    // base exists and the hash fits the content. It is returned by value, so a test can spoil one
    // field without touching the next claim.
    json claim_json() const {
        return {{"id", "c1"},
                {"taskId", "task-1"},
                {"runId", "run-1"},
                {"leaseExpiresAt", "2026-01-01T00:05:00Z"},
                {"baseCommit", head_},
                {"version",
                 {{"number", 2},
                  {"body", "B"},
                  {"bodyHash", hash_},
                  {"criteria", {{{"id", "c1"}, {"text", "first"}}}}}}};
    }
    // The JSON is turned into text at the moment of the call. A test that edits its claim
    // afterwards has to call this again for the edit to be served.
    void answer_claim(const json& claim) {
        peer_.on(std::string("POST /workers/") + kWorker + "/claims", 200, claim.dump());
    }

    // The client and the transport carry different tokens, so the recorded authorization shows
    // which one made a request: "client-token" creates the task, while "worker-token" registers
    // the worker.
    chain::StellwortWorkerSetup setup(chain::LaunchArtefact artefact) const {
        // A ready client needs no credential file. The test of the credential itself passes null
        // here and goes through the file instead.
        auto client = std::make_shared<const stellwort::HttpsTransport>(
            stellwort::stellwort_client_new(peer_.url(), "client-token"));
        return {.worker_id = kWorker,
                .domains = {"web", "api"},
                .governance_root = gov(),
                .repository = repo(),
                .worker_folder = folder(),
                .worktree = repo(),
                .server = {.client = {.ready = client, .base_url = "", .credential_path = ""},
                           .governance =
                               [](const fs::path&) {
                                   // This stub fixes two values seen in the requests: "gov-repo"
                                   // in the specification query and "web" as the domain of the
                                   // task. The worker itself serves "web" and "api".
                                   return std::optional(chain::GovernanceTarget{"gov-repo", "web"});
                               }},
                .transport = std::make_shared<const stellwort::HttpsTransport>(
                    stellwort::stellwort_client_new(peer_.url(), "worker-token")),
                .artefact = std::move(artefact)};
    }
    // The spaces around the key are deliberate input: the summary sent must read "T-7 Title", so
    // the key has to be trimmed first.
    static chain::LaunchArtefact task_artefact() {
        return {
            .label = "Title", .task_key = " T-7 ", .spec_path = "specs/a.md", .feature_folder = std::nullopt};
    }
    // Shared ownership lets a LeaseRenewal hold the worker too. Each call makes a new worker on
    // the same folder and repository, so a second worker meets the lease file of the first.
    std::shared_ptr<chain::StellwortWorker> worker(chain::LaunchArtefact artefact = task_artefact()) const {
        return std::make_shared<chain::StellwortWorker>(setup(std::move(artefact)));
    }
    // A claim can miss in two ways, by an error or by a LeaseHeld answer, and both fail the test
    // here. The checks are non-fatal because gtest's ASSERT macros cannot be used in a function
    // that returns a value, so an empty lease is returned.
    projects::ClaimedLease claimed(chain::StellwortWorker& w) {
        auto answer = w.claim();
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
        if (!answer || !std::holds_alternative<projects::ClaimedLease>(*answer)) {
            ADD_FAILURE() << "no claim";
            return {};
        }
        return std::get<projects::ClaimedLease>(*answer);
    }
    // Two layers are unpacked: a failed read fails the test, while a successful read without a
    // lease gives nullopt. Tests use the latter as proof that the lease is gone.
    std::optional<tasks::LeaseFile> lease() const {
        auto read = tasks::read_lease_file(folder(), repo());
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
    // Returns the first recorded request with this method and target, or null. The pointer leads
    // into a per-thread copy that the next find() on that thread replaces, so finish with one
    // result before asking for another.
    const Seen* find(const std::string& line) const {
        static thread_local std::vector<Seen> kept;
        kept = peer_.seen();
        for (const auto& each : kept)
            if (each.line() == line) return &each;
        return nullptr;
    }

    Peer peer_;
    std::string head_;
    std::string hash_;
};

// Follows one launch from claim to delivery, with the lease file checked after the claim, after
// the renewals and after the delivery.
TEST_F(ServerWorkerTest, ClaimLaunchesFromTheCommitAndClaimsExactlyThatTask) {
    auto w = worker();
    const auto lease_in_hand = claimed(*w);
    EXPECT_EQ(lease_in_hand.lease_id, "c1");
    // The delivery key is built from the lease id: "c1" gives "stellwort-c1". A release adds
    // "-release" to it, so a repeated request can be recognised by its key.
    EXPECT_EQ(lease_in_hand.delivery_key, "stellwort-c1");
    EXPECT_EQ(lease_in_hand.base, head_);
    // Body and criteria arrive as two documents named after version 2, and a criterion becomes a
    // line of the form "- id: text".
    ASSERT_EQ(lease_in_hand.specs.size(), 2u);
    EXPECT_EQ(lease_in_hand.specs[0].name, "spec-v2.md");
    EXPECT_EQ(lease_in_hand.specs[1].name, "spec-v2-criteria.md");
    EXPECT_EQ(lease_in_hand.specs[1].text, "- c1: first");

    const std::string workers = std::string("/workers/") + kWorker;
    // The whole list is compared, so an extra request fails as well as a missing one. The order
    // carries data: the run needs the id of the task, and the claim asks for exactly that task.
    EXPECT_EQ(peer_.lines(), (std::vector<std::string>{
                                 "GET /specifications?repository=gov-repo&path=specs%2Fa.md",
                                 "GET /tasks?domain=web&state=QUEUED",
                                 "POST /tasks",
                                 "POST /runs",
                                 "PUT " + workers,
                                 "POST " + workers + "/claims",
                             }));
    // The indices below follow the list above, from 0 for the specification query to 5 for the
    // claim.
    const auto seen = peer_.seen();
    // Bodies are compared as text, so the order of the members matters too.
    EXPECT_EQ(seen[2].body,
              R"({"specificationId":"spec-1","versionNumber":2,"domain":"web","summary":"T-7 Title"})");
    EXPECT_EQ(seen[3].body, R"({"taskId":"task-1","baseCommit":")" + head_ + "\"}");
    EXPECT_EQ(seen[4].body, R"({"domains":["web","api"]})");
    EXPECT_EQ(seen[4].authorization, "Bearer worker-token");
    EXPECT_EQ(seen[2].authorization, "Bearer client-token");
    EXPECT_EQ(seen[5].body, R"({"domains":["web","api"],"taskId":"task-1"})");
    // The key differs on each run, so only its shape is checked: "claim-" and a version 4 UUID,
    // whose third group starts with 4 and whose fourth starts with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        seen[5].key, std::regex("claim-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << seen[5].key;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i].key, "") << seen[i].line();

    const auto kept = lease();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->lease_id, "c1");
    EXPECT_EQ(kept->task_id, "task-1");
    EXPECT_EQ(kept->run_id, "run-1");
    EXPECT_EQ(kept->delivery_key, "stellwort-c1");
    EXPECT_EQ(kept->base, head_);
    EXPECT_EQ(kept->repo, repo().string());
    // The owner is the instance of this test process, which is alive, so another claim on the
    // repository would find it held.
    EXPECT_EQ(kept->owner_instance, tasks::own_instance(folder() / "instances").name);
    EXPECT_EQ(kept->expires_at, "2026-01-01T00:05:00Z");
    EXPECT_EQ(kept->spec_hash, hash_);
    ASSERT_TRUE(w->launch());
    EXPECT_EQ(w->launch()->run_id, "run-1");

    // Renewed every (shortened) interval on the run's renewal thread, which is stopped and joined
    // before the delivery, so nothing writes the lease back after the delivery removed it.
    {
        chain::LeaseRenewal renewal(w, "c1", std::chrono::milliseconds(200));
        // Two requests show that the interval repeats; a single renewal would satisfy a count of
        // one.
        ASSERT_TRUE(eventually([&] { return peer_.count("POST /claims/c1/renew") >= 2; }));
        renewal.stop();
    }
    // The claim wrote 00:05, so 00:10 can only come from the renewal answer.
    EXPECT_EQ(lease()->expires_at, "2026-01-01T00:10:00Z");
    // Counted after stop() has joined the thread, so the same number after the delivery shows that
    // no renewal followed.
    const auto renewals = peer_.count("POST /claims/c1/renew");
    auto delivered =
        w->deliver("c1", {.outcome = projects::RunOutcome::approved, .delivery_key = "stellwort-c1"});
    ASSERT_TRUE(delivered) << delivered.error().message();
    const auto* result = find("POST /claims/c1/result");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->key, "stellwort-c1");
    EXPECT_EQ(result->body, R"({"commits":[],"outcome":"APPROVED"})");
    EXPECT_FALSE(lease());
    EXPECT_EQ(peer_.count("POST /claims/c1/renew"), renewals);
    EXPECT_TRUE(fs::exists(gov() / "work-reports"));
}

// A renewal still running while the delivery removes the lease (its answer held until the delivery
// waits for it) never writes the lease back.
TEST_F(ServerWorkerTest, ADeliveryRacingARenewalLeavesNoLease) {
    auto w = worker();
    claimed(*w);
    // The baseline is taken before the renewal starts, so that a later rise in the counter can be
    // put down to the delivery waiting for the lock.
    const auto waits = w->lease_lock_waits();
    // Holds the renewal's answer until someone waits for the lease lock. The renewal keeps the
    // lock meanwhile, the delivery runs into it, the counter rises and the answer goes out, so the
    // overlap is forced and not left to timing.
    peer_.on("POST /claims/c1/renew", [&w, waits](const httplib::Request&) {
        EXPECT_TRUE(eventually([&] { return w->lease_lock_waits() > waits; }));
        return Reply{200, R"({"leaseExpiresAt":"2026-01-01T00:10:00Z"})"};
    });
    chain::LeaseRenewal renewal(w, "c1", std::chrono::milliseconds(100));
    // Once the request has been counted, a renewal is in flight and the delivery can start against
    // it.
    ASSERT_TRUE(eventually([&] { return peer_.count("POST /claims/c1/renew") >= 1; }));
    auto delivered =
        w->deliver("c1", {.outcome = projects::RunOutcome::approved, .delivery_key = "stellwort-c1"});
    ASSERT_TRUE(delivered) << delivered.error().message();
    EXPECT_GT(w->lease_lock_waits(), waits);
    // After the delivery the renewal thread goes on. One of the next two rounds may already have
    // been under way, but the second must have begun after the lease was removed, so it shows that
    // a late round does not bring the file back.
    const auto renewals = renewal.renewals();
    ASSERT_TRUE(eventually([&] { return renewal.renewals() >= renewals + 2; }));
    renewal.stop();
    EXPECT_FALSE(lease());
}

TEST_F(ServerWorkerTest, FeatureListsPickTheFirstPublishedSpecification) {
    struct Case {
        std::string yaml;
        std::vector<std::string> references;
    };
    // The cases cover an inline list with quotes and a trailing comma, a block list that ends at
    // the next key so z is left out, Windows line ends with single quotes and no final newline,
    // and lists outside `references:`, which count for nothing.
    const std::vector<Case> cases{
        {"references:\n  specs: [specs/x.md, \"specs/y.md\", ]\n", {"specs/x.md", "specs/y.md"}},
        {"references:\n  specs:\n    - specs/x.md\n  other: x\n    - specs/z.md\n", {"specs/x.md"}},
        {"references:\r\n  specs:\r\n    - 'specs/x.md'\r\n    - specs/y.md", {"specs/x.md", "specs/y.md"}},
        {"specs: [specs/x.md]\nnotes:\n  specs: [specs/y.md]\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(chain::feature_spec_references(c.yaml), c.references) << c.yaml;

    // x has only an archived one and one without a version; y has a published one.
    write_file(gov() / "features/f/feature.yaml", cases[0].yaml);
    // The handler compares the decoded parameter, hence the plain slash, while the recorded target
    // further down keeps it as %2F.
    peer_.on("GET /specifications", [](const httplib::Request& request) {
        if (request.get_param_value("path") == "specs/x.md")
            return Reply{
                200, page(json::array({specification("old", true, 3), specification("draft", false, 0)}))};
        return Reply{200, page(json::array({specification("spec-y", false, 4)}))};
    });
    // Without a path of its own, the artefact leaves the choice to the references in the
    // feature.yaml of its feature folder.
    auto w = worker(
        {.label = "Title", .task_key = "T-7", .spec_path = std::nullopt, .feature_folder = "features/f"});
    claimed(*w);
    const auto seen = peer_.seen();
    // References are tried in file order: x yields nothing usable, so y is asked next and its
    // version 4 goes into the task.
    EXPECT_EQ(seen[0].target, "/specifications?repository=gov-repo&path=specs%2Fx.md");
    EXPECT_EQ(seen[1].target, "/specifications?repository=gov-repo&path=specs%2Fy.md");
    EXPECT_EQ(find("POST /tasks")->body,
              R"({"specificationId":"spec-y","versionNumber":4,"domain":"web","summary":"T-7 Title"})");

    // The block list stops at `other:`, so only x is a candidate, and it has none.
    ASSERT_TRUE(
        w->deliver("c1", {.outcome = projects::RunOutcome::approved, .delivery_key = "stellwort-c1"}));
    // The same worker claims again, so the changed list counts only if the file is read afresh.
    // The delivery before it had to free the repository, or the answer would be LeaseHeld and not
    // this error.
    write_file(gov() / "features/f/feature.yaml", cases[1].yaml);
    auto none = w->claim();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              io("none of the specifications this launch could be fixed to is on the server: specs/x.md"));
    auto without =
        worker(
            {.label = "Title", .task_key = "T-7", .spec_path = std::nullopt, .feature_folder = std::nullopt})
            ->claim();
    ASSERT_FALSE(without);
    EXPECT_TRUE(without.error().message().ends_with(
        "this task artefact declares none and its feature references none"));
    // A key of blanks is empty once trimmed, so the artefact does not count as a task even though
    // it names a specification.
    auto blank = worker(
        {.label = "Title", .task_key = "  ", .spec_path = "specs/a.md", .feature_folder = std::nullopt});
    // Cleared so that the empty record at the end shows that the refusal came before any request.
    peer_.clear();
    auto refused = blank->claim();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), io("with stellwort residence only a task can be launched"));
    EXPECT_TRUE(peer_.seen().empty());
}

TEST_F(ServerWorkerTest, LeftoversOfEarlierLaunchesAreCancelledWithTheirRuns) {
    // The first page holds one leftover and three tasks to leave alone: "T-70 b" merely starts
    // with the same characters as T-7, "busy" is already running and "bare" has no summary.
    peer_.on("GET /tasks", [](const httplib::Request& request) {
        if (!request.has_param("cursor"))
            return Reply{200, page(json::array({task("old-1", "T-7 a"), task("near", "T-70 b"),
                                                task("busy", "T-7 c", "RUNNING"), task("bare", nullptr)}),
                                   "p2")};
        // The same cursor again: the walk stops here.
        return Reply{200, page(json::array({task("old-2", "T-7 d")}), "p2")};
    });
    // Run rc belongs to a task that is not cancelled here, so it must stay open.
    peer_.on("GET /runs", 200, page(json::array({run("ra", "old-1"), run("rb", "old-2"), run("rc", "zzz")})));
    for (const auto* id : {"old-1", "old-2"})
        peer_.on(std::string("POST /tasks/") + id + "/cancel", 200, "{}");
    for (const auto* id : {"ra", "rb"}) peer_.on(std::string("POST /runs/") + id + "/close", 200, "{}");
    auto w = worker();
    claimed(*w);
    auto lines = peer_.lines();
    // Only the clean-up and the first step of the new launch matter. Should fewer than nine
    // requests exist, resize() pads with empty strings and the comparison fails in an orderly way.
    lines.resize(9);
    // Each page is dealt with before the next is fetched, the runs are fetched once and used for
    // both tasks, and the new task is created after the last leftover is gone.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GET /specifications?repository=gov-repo&path=specs%2Fa.md",
                         "GET /tasks?domain=web&state=QUEUED",
                         "POST /tasks/old-1/cancel",
                         "GET /runs?active=true&domain=web",
                         "POST /runs/ra/close",
                         "GET /tasks?domain=web&state=QUEUED&cursor=p2",
                         "POST /tasks/old-2/cancel",
                         "POST /runs/rb/close",
                         "POST /tasks",
                     }));
    EXPECT_EQ(find("POST /runs/rb/close")->body, R"({"state":"INFRA_FAILURE"})");
}

// The base commit is read between creating the task and creating the run, so a failure there
// leaves a task to cancel and no run to close.
TEST_F(ServerWorkerTest, ANonGitWorktreeCancelsTheNewTask) {
    auto plain = root() / "plain";
    fs::create_directories(plain);
    // The worktree is swapped in the setup before the worker is built from it.
    auto s = setup(task_artefact());
    s.worktree = plain;
    chain::StellwortWorker w(std::move(s));
    auto answer = w.claim();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind_name(), "gitError");
    EXPECT_TRUE(find("POST /tasks/task-1/cancel"));
    EXPECT_FALSE(find("POST /runs"));
    EXPECT_FALSE(lease());
}

TEST_F(ServerWorkerTest, FailedClaimsUndoTheLaunchAndLeaveNoLease) {
    const fs::path recorder = root() / "git-recorder";
    write_file(recorder, "#!/bin/sh\necho \"$@\" >> '" + (root() / "git-calls").string() +
                             "'\nexec /usr/bin/git \"$@\"\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(recorder, fs::perms::owner_all);
    // The source applies to the whole process and not to one worker, so it is set back after the
    // loop.
    git::set_git_path_source([recorder] { return std::optional(recorder); });
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        int status;
        std::string error;
        // Whether a release must be sent. With a 204 the server handed out nothing, so there is no
        // claim to give back; in the other cases the claim exists and has to be returned.
        bool released;
    };
    // As long as a real SHA-256 in hex, so the comparison with the content is what fails and not
    // the shape of the value.
    const std::string wrong_hash(64, 'a');
    // As long as a full SHA-1 commit name, so git is really asked for it; the recorded calls
    // confirm that.
    const std::string absent(40, '0');
    const std::vector<Case> cases{
        {"nothing handed out", [](json&) {}, 204,
         "the server handed out no task although this launch had just created 'task-1', so nothing was "
         "started",
         false},
        {"another task", [](json& c) { c["taskId"] = "task-9"; }, 200,
         "the server handed out task 'task-9' instead of the one this launch created, 'task-1', so nothing "
         "was started",
         true},
        {"fingerprint", [&](json& c) { c["version"]["bodyHash"] = wrong_hash; }, 200,
         "what the server sent does not match the fingerprint it declares for it: it says " + wrong_hash +
             " and the bytes are " + hash_,
         true},
        {"missing base", [&](json& c) { c["baseCommit"] = absent; }, 200,
         "the base commit '" + absent +
             "' the server named is not in this repository; bring it up to date and claim again",
         true},
        {"option as base", [](json& c) { c["baseCommit"] = "--upload-pack=x"; }, 200,
         "the base commit '--upload-pack=x' the server named is not in this repository; bring it up to date "
         "and claim "
         "again",
         true},
        {"git without reference", [](json& c) { c["version"]["residence"] = "GIT"; }, 200,
         "the claim says its specification lives in git and carries no usable reference: repository, commit "
         "and path "
         "are the three, and the three are required",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the recorded requests and keeps the routes, so find() cannot pick up a request of
        // the previous case.
        peer_.clear();
        auto body = claim_json();
        // The change is applied to a new default claim, so the cases do not build on one another.
        c.change(body);
        peer_.on(std::string("POST /workers/") + kWorker + "/claims", c.status,
                 c.status == 204 ? "" : body.dump());
        auto answer = worker()->claim();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), io(c.error));
        const auto* released = find("POST /claims/c1/release");
        EXPECT_EQ(released != nullptr, c.released);
        if (released) {
            EXPECT_EQ(released->key, "stellwort-c1-release");
        }
        // The run is closed and the task cancelled in all the cases, even where no claim was
        // handed out, because both were created before the claim was asked for.
        const auto* closed = find("POST /runs/run-1/close");
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->body, R"({"state":"INFRA_FAILURE"})");
        EXPECT_TRUE(find("POST /tasks/task-1/cancel"));
        EXPECT_FALSE(lease());
    }
    // An empty source brings back the usual lookup of git for the tests that follow.
    git::set_git_path_source([] { return std::optional<fs::path>(); });
    const auto calls = read_file(root() / "git-calls");
    // These two hits show that the recorder was in use. Without them, the missing "upload-pack"
    // would prove nothing.
    EXPECT_TRUE(calls.contains("rev-parse HEAD"));
    EXPECT_TRUE(calls.contains(absent));
    // A base that starts with dashes would be read by git as an option, so it must be refused
    // before it reaches a command line.
    EXPECT_FALSE(calls.contains("upload-pack")) << calls;
}

TEST_F(ServerWorkerTest, ASpecificationInGitIsReadFromTheGovernanceClone) {
    const auto commit = commit_file(gov(), "specs/a.md", "# A\n\nThe text.\n");
    auto claim = claim_json();
    // This version carries a reference in place of a body. Its hash is taken over the committed
    // text with no criteria, so the text read from git has to match byte for byte.
    claim["version"] = {
        {"number", 3},
        {"residence", "Git"},
        {"reference", {{"repository", ""}, {"commit", commit}, {"path", "specs/a.md"}}},
        {"bodyHash", app::sha256_hex(stellwort::specification_projection_text("# A\n\nThe text.\n", {}))}};
    answer_claim(claim);
    auto w = worker();
    const auto got = claimed(*w);
    // Without criteria there is no second document, and the name is the last part of the path.
    ASSERT_EQ(got.specs.size(), 1u);
    EXPECT_EQ(got.specs[0].name, "a.md");
    EXPECT_EQ(got.specs[0].text, "# A\n\nThe text.\n");
    // The lease keeps the reference, so the exact commit that the work was based on can be read
    // back from the file.
    ASSERT_TRUE(lease()->spec_ref);
    EXPECT_EQ(lease()->spec_ref->commit, commit);
}

// A commit only its origin has is fetched into the governance clone and read from there.
TEST_F(ServerWorkerTest, ASpecificationCommitOnlyOnOriginIsFetched) {
    const auto origin = work() / "origin.git";
    git_ok(work(), {"init", "-q", "--bare", origin.string()});
    git_ok(gov(), {"remote", "add", "origin", origin.string()});
    // The origin first gets the history of the governance clone, so the second clone builds on the
    // same main branch.
    git_ok(gov(), {"push", "-q", "origin", "main"});
    const auto other = work() / "other";
    git_ok(work(), {"clone", "-q", "-b", "main", origin.string(), other.string()});
    // Git needs a name and an email to commit, and a new clone has neither in its own
    // configuration.
    git_ok(other, {"config", "user.name", "Other"});
    git_ok(other, {"config", "user.email", "other@example.invalid"});
    const auto commit = commit_file(other, "specs/b.md", "B text\n");
    // The commit reaches the origin only. Nothing here fetches it into the governance clone, so a
    // successful claim shows that the worker did.
    git_ok(other, {"push", "-q", "origin", "HEAD:main"});
    auto claim = claim_json();
    // No bodyHash is declared here, and the claim is still accepted: the fingerprint is compared
    // only when the server sends one.
    claim["version"] = {{"number", 1},
                        {"residence", "git"},
                        {"reference", {{"repository", "gov"}, {"commit", commit}, {"path", "specs/b.md"}}}};
    answer_claim(claim);
    auto w = worker();
    const auto got = claimed(*w);
    ASSERT_EQ(got.specs.size(), 1u);
    EXPECT_EQ(got.specs[0].text, "B text\n");

    // One the origin does not have either is refused with the clone to bring up to date.
    ASSERT_TRUE(w->release("c1", projects::ReleaseReason::requested));
    const std::string absent(40, 'e');
    claim["version"]["reference"]["commit"] = absent;
    answer_claim(claim);
    auto refused = w->claim();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              io("the specification the claim names is not in this governance clone: commit '" + absent +
                 "', path 'specs/b.md'. Bring the clone up to date and claim again."));
    EXPECT_FALSE(lease());
}

TEST_F(ServerWorkerTest, ACancelledRunIsReleasedAndClosedAsCancelled) {
    auto w = worker();
    claimed(*w);
    peer_.clear();
    // The outcome `other` sends no result: the claim is released, the task cancelled and the run
    // closed, in that order, and the lease file goes as with a normal delivery.
    auto delivered =
        w->deliver("c1", {.outcome = projects::RunOutcome::other, .delivery_key = "stellwort-c1"});
    ASSERT_TRUE(delivered) << delivered.error().message();
    EXPECT_EQ(peer_.lines(), (std::vector<std::string>{"POST /claims/c1/release", "POST /tasks/task-1/cancel",
                                                       "POST /runs/run-1/close"}));
    EXPECT_EQ(find("POST /claims/c1/release")->key, "stellwort-c1-release");
    // A cancelled run ends as ESCALATED with a summary, unlike a launch that failed, which is
    // closed as INFRA_FAILURE without one.
    EXPECT_EQ(find("POST /runs/run-1/close")->body,
              R"({"state":"ESCALATED","summary":"cancelled by the user"})");
    EXPECT_FALSE(lease());
}

TEST_F(ServerWorkerTest, ARefusedReleaseStillRemovesTheLeaseAndAForeignOneIsKept) {
    auto w = worker();
    claimed(*w);
    // The server answers the release with a conflict. The caller gets that as an error, yet the
    // local lease is removed, so a refusal does not block the repository.
    peer_.on("POST /claims/c1/release", 409, R"({"type":"about:blank","title":"conflict","status":409})");
    auto released = w->release("c1", projects::ReleaseReason::requested);
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().message(),
              io("the server refused: the lease or the idempotency key is in conflict"));
    EXPECT_FALSE(lease());

    // A lease with another id but owned by this live instance. The worker must compare the id
    // before acting, since deliver and release for "c1" may neither send anything nor remove this
    // file.
    auto other = lease_of("t", tasks::own_instance(folder() / "instances").name, repo(), repo());
    other.lease_id = "c9";
    ASSERT_TRUE(tasks::write_lease_file(folder(), repo(), other));
    peer_.clear();
    for (auto answer :
         {w->deliver("c1", {.outcome = projects::RunOutcome::approved, .delivery_key = "k"}).error(),
          w->release("c1", projects::ReleaseReason::requested).error()})
        EXPECT_EQ(answer.message(), io("that claim is not the one in flight"));
    EXPECT_TRUE(peer_.seen().empty());
    EXPECT_TRUE(lease());
    // A live owner's lease holds the repository: nothing is sent.
    auto held = w->claim();
    // A held repository is an answer and not an error: the call succeeds and the variant names the
    // task of the lease in place.
    ASSERT_TRUE(held);
    ASSERT_TRUE(std::holds_alternative<projects::LeaseHeld>(*held));
    EXPECT_EQ(std::get<projects::LeaseHeld>(*held).task, "t");
    EXPECT_TRUE(peer_.seen().empty());
}

TEST_F(ServerWorkerTest, ADeadOwnersServerLeaseIsReleasedThereBeforeTheClaim) {
    // No running instance has this owner name, so the lease counts as abandoned. The slash in its
    // id checks that the id stays one path segment.
    auto dead = lease_of("old", "0000dead", repo(), repo());
    dead.lease_id = "old/1";
    dead.delivery_key = "stellwort-old";
    dead.expires_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(tasks::write_lease_file(folder(), repo(), dead));
    // Scripted in encoded and decoded form, so the answer does not depend on which one the peer
    // matches. The raw target is checked separately below.
    for (const auto* route : {"POST /claims/old%2F1/release", "POST /claims/old/1/release"})
        peer_.on(route, 204);
    auto w = worker();
    claimed(*w);
    const auto seen = peer_.seen();
    // At index 0, so the old claim is given back before the new launch sends anything. The key
    // comes from the stored delivery key "stellwort-old" and not from the lease id.
    EXPECT_EQ(seen[0].target, "/claims/old%2F1/release");
    EXPECT_EQ(seen[0].key, "stellwort-old-release");
    EXPECT_EQ(lease()->lease_id, "c1");
}

TEST_F(ServerWorkerTest, OnlyImplementationDefectsArePublished) {
    // Only the first and the last entry have the class that is published; the last has an empty
    // summary to exercise the replacement text.
    const json findings = json::array({{{"class", "implementationDefect"}, {"summary", "a"}},
                                       {{"class", "specificationDefect"}, {"summary", "b"}},
                                       {{"class", "undeclared"}, {"summary", "c"}},
                                       {{"class", "implementationDefect"}, {"summary", ""}}});
    for (const auto* route : {"POST /runs/run 1/findings", "POST /runs/run%201/findings"})
        peer_.on(route, 201, "{}");
    stellwort::HttpsTransport transport(stellwort::stellwort_client_new(peer_.url(), "worker-token"));
    chain::publish_findings(transport, "run 1", "k", nlohmann::ordered_json(findings));
    const auto seen = peer_.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/runs/run%201/findings");
    // The number in the key is the position in the full list, so the two requests carry 0 and 3.
    // Skipped findings leave gaps and do not shift the keys of the others.
    EXPECT_EQ(seen[0].key, "k-finding-0");
    EXPECT_EQ(seen[0].body, R"({"category":"IMPLEMENTATION_DEFECT","summary":"a"})");
    EXPECT_EQ(seen[1].key, "k-finding-3");
    // The expected text contains a closing bracket followed by a quote, which would end a plain
    // raw string, hence the delimiter j.
    EXPECT_EQ(seen[1].body, R"j({"category":"IMPLEMENTATION_DEFECT","summary":"(no summary)"})j");
}

// A chain of a project whose work lives on the server opens the server's worker, with the worker
// credential of this installation.
TEST_F(ServerWorkerTest, AChainOfAServerProjectOpensTheServersWorker) {
    write_file(gov() / "topology.yaml", "residence: stellwort\n");
    write_file(root() / "worker-token", "worker-token\n");
    machine::Preferences preferences;
    preferences.stellwort_url = peer_.url();
    preferences.stellwort_token_path = (root() / "worker-token").string();
    // The server address and the path of the worker token are taken from the saved preferences, so
    // they must be stored before the work source is opened.
    ASSERT_TRUE(machine::save_preferences(preferences));
    auto opened = chain::project_work_source(gov())(projects::ChainWork{
        .repository = repo(), .worktree = repo(), .task_id = "T-7", .governance_root = gov()});
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ((*opened)->degradations(),
              (std::vector<std::string>{"noServerNoWork", "specificationLivesOnTheServer", "retryFromScratch",
                                        "undeclaredFindingsStayLocal", "noRoleInstructions"}));
    // The source is returned through a base type, so the cast shows which kind of worker was
    // opened.
    EXPECT_TRUE(dynamic_cast<chain::StellwortWorker*>(opened->get()));
}

TEST_F(ServerWorkerTest, TheClientCredentialIsReadAgainOnEveryUse) {
    const auto file = root() / "client-token";
    struct Case {
        std::string path;
        std::optional<std::string> content;
        std::string error;  // empty: a client
    };
    // The order matters: the second case and the last use the same path, first with only a newline
    // and then with a token. The last one succeeds only if the earlier refusal was not remembered.
    // A path of blanks counts as no credential declared.
    const std::vector<Case> cases{
        {"   ", std::nullopt,
         "this project declares that its work lives on the server, and this installation has no client "
         "credential "
         "declared"},
        {file.string(), "\n", "the client credential at " + file.string() + " is empty"},
        {(root() / "missing").string(), std::nullopt,
         "the client credential at " + (root() / "missing").string() + " cannot be read: "},
        {file.string(), "client-token\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.content) write_file(file, *c.content);
        // With no ready client the credential file has to be read. The slash at the end of the
        // address must not show up doubled in the recorded target.
        auto client = chain::worker_client(
            {.ready = nullptr, .base_url = peer_.url() + "/", .credential_path = c.path});
        if (!c.error.empty()) {
            ASSERT_FALSE(client);
            // Only the start is compared, because the reason given by the system follows "cannot
            // be read: ".
            EXPECT_TRUE(client.error().message().starts_with(io(c.error))) << client.error().message();
            continue;
        }
        ASSERT_TRUE(client);
        peer_.clear();
        // A run id with a slash stays one path segment; no summary, no member.
        for (const auto* route : {"POST /runs/r%2F1/close", "POST /runs/r/1/close"})
            peer_.on(route, 200, "{}");
        EXPECT_TRUE(chain::close_run(**client, "r/1", "INFRA_FAILURE", std::nullopt));
        const auto seen = peer_.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, "/runs/r%2F1/close");
        EXPECT_EQ(seen[0].body, R"({"state":"INFRA_FAILURE"})");
        // The file ends with a newline, which must not reach the header.
        EXPECT_EQ(seen[0].authorization, "Bearer client-token");
    }
}

// The real program: one instance holds a server lease and is killed; the next one, at its start,
// gives the lease back on the server with its delivery key and removes it, and the repository can
// be claimed again.
TEST_F(ServerWorkerTest, AKilledProgramsServerLeaseIsReleasedAtTheNextStart) {
    peer_.on("POST /claims/c-left/release", 204);
    peer_.on("POST /claims/c-warm/release", 204);
    write_file(root() / "worker-token", "worker-token\n");
    machine::Preferences preferences;
    preferences.stellwort_url = peer_.url();
    preferences.stellwort_token_path = (root() / "worker-token").string();
    ASSERT_TRUE(machine::save_preferences(preferences));
    const auto serve = [] {
        auto spawned = platform::spawn_process(
            {.argv = {std::string(TARNWICK_BINARY_DIR) + "/programs/tarnwick", "--serve"},
             .env = {},
             .cwd = std::nullopt,
             .in = platform::Stdio::null,
             .out = platform::Stdio::null,
             .err = platform::Stdio::null});
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message());
        return spawned ? std::optional(std::move(*spawned)) : std::nullopt;
    };
    // SIGKILL cannot be caught, so the program gets no chance to tidy up its lease. The check on
    // the pid matters because POSIX group signals give 0 and -1 wider meanings: the caller's own
    // group and every process it may signal. wait() then collects the child.
    const auto end = [](std::optional<platform::Process>& process) {
        if (process && process->pid() > 1) {
            process->child()->signal_group(SIGKILL);
            (void)process->wait();
        }
        process.reset();
    };
    // Writes a lease whose ids derive from one another: "c-left" gives the delivery key
    // "stellwort-c-left" and so the release key "stellwort-c-left-release". Its early expiry does
    // not decide the outcome, since the claim below still finds it held by a live owner.
    const auto lease_at = [&](const fs::path& key, const std::string& owner, const std::string& id) {
        auto left = lease_of("T-" + id, owner, key, key);
        left.lease_id = id;
        left.delivery_key = "stellwort-" + id;
        left.expires_at = "2026-01-01T00:00:00Z";
        ASSERT_TRUE(tasks::write_lease_file(folder(), key, left));
    };
    // A dead peer's lease makes the first program ask about liveness, so it takes its own lock.
    LeasePeer gone(folder());
    gone.kill();
    const auto warm = work() / "warm";
    fs::create_directories(warm);
    lease_at(warm, gone.name(), "c-warm");
    const auto& own = tasks::own_instance(folder() / "instances");
    // Taken after this process and the dead peer have their entries, so what appears later belongs
    // to the program about to start.
    const auto before = std::set<fs::path>(fs::directory_iterator(folder() / "instances"), {});
    auto first = serve();
    // The removal of the warm lease is the sign that the first program has done its work on leases
    // at start and can be looked for among the instances.
    ASSERT_TRUE(eventually([&] { return !fs::exists(tasks::lease_file_path(folder(), warm)); }));
    std::string holder;
    // The file stem is the instance name. New entries are also checked for being alive, so an
    // unrelated or stale file is not taken for the program.
    for (const auto& entry : fs::directory_iterator(folder() / "instances"))
        if (!before.contains(entry.path()) && entry.path().stem() != own.name &&
            tasks::instance_liveness(folder(), entry.path().stem().string()) ==
                tasks::InstanceLiveness::alive)
            holder = entry.path().stem().string();
    ASSERT_FALSE(holder.empty());
    // The first program holds the repository's server lease, mid-run, and is killed.
    lease_at(repo(), holder, "c-left");
    // Shows that the lease is respected while its owner lives, so the release after the kill is
    // due to the death of the owner.
    auto held = worker()->claim();
    ASSERT_TRUE(held && std::holds_alternative<projects::LeaseHeld>(*held));
    end(first);

    auto second = serve();
    // The result is kept and the second program ended before the assertion, because a failing
    // ASSERT leaves the test at once and would leave the program running.
    const bool released = eventually([&] { return !fs::exists(tasks::lease_file_path(folder(), repo())); });
    end(second);
    ASSERT_TRUE(released);
    const auto* release = find("POST /claims/c-left/release");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->key, "stellwort-c-left-release");
    EXPECT_EQ(release->authorization, "Bearer worker-token");
    // A fresh worker gets the default claim, so the repository is free again and not merely
    // without its old file.
    EXPECT_EQ(claimed(*worker()).lease_id, "c1");
    // The dead peer's lease went the same way at the first start.
    const auto* warm_release = find("POST /claims/c-warm/release");
    ASSERT_TRUE(warm_release);
    EXPECT_EQ(warm_release->key, "stellwort-c-warm-release");
}

}  // namespace
}  // namespace tarnwick::testing
