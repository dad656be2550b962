// Diagnosis attempts over a real bound run folder, a run registry and the private store on disk, with
// the profiles, the recipe and the agent run injected.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/shared_ops.h"
#include "core/wire.h"
#include "rundiagnosis/binding.h"
#include "rundiagnosis/registry.h"
#include "support/temp_home.h"

namespace tarnwick::rundiagnosis {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

// Serves the profiles the fixture puts in `all`. An unknown id gives profileNotFound, which a
// start passes on to its caller unchanged.
class Profiles final : public ProfileSource {
public:
    std::vector<profiles::AgentProfile> all;
    Result<profiles::AgentProfile> load(std::string_view id) override {
        for (const auto& p : all)
            if (p.id == id) return p;
        return std::unexpected(diagnosis_error("profileNotFound", "no such profile"));
    }
    Result<std::vector<profiles::AgentProfile>> list() override { return all; }
};

// Passes any profile, so that an attempt can get as far as the runner. Without a recipe set, a
// start is refused before any agent run.
class Accepting final : public ReadOnlyRecipe {
public:
    Result<void> check(const profiles::AgentProfile&) override { return {}; }
};

// Answers what the test set, once the test lets it go (or at once); optionally waits for the flag.
class Scripted final : public DiagnosisRunner {
public:
    // A plain member read on the worker's thread: set it before the start, or before `hold` is
    // cleared, since the atomic store and load then order the two. The initial value ends an
    // attempt as failed, so a test that needs an answer has to set one.
    AgentOutcome outcome = agent::NotStarted{"unset"};
    std::atomic<bool> hold{false};
    bool honour_cancel = true;
    // Counted on entry, so a test can wait until the worker is really inside run() before it stops
    // the attempt.
    std::atomic<int> runs{0};
    AgentOutcome run(const AgentRequest& request) override {
        ++runs;
        instruction = request.instruction;
        while (hold.load()) {
            // The flag is looked at only while the run is held. A run that is not held returns
            // `outcome` even if a cancel was asked for.
            if (honour_cancel && request.cancel->load()) return agent::Cancelled{};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return outcome;
    }
    std::string instruction;
};

// An answer that is accepted as an Analysis; the tests use it wherever an attempt has to complete.
constexpr std::string_view kValid =
    R"({"sufficiency":"insufficient","missingInformation":["the reviewer's log was not kept"]})";

class DiagnosisAttempts : public ::testing::Test {
protected:
    DiagnosisAttempts() {
        // The folder must match what add_run binds: `/m/1` is among the context roots, and record
        // and state agree on the run id and the outcome. The binding result is dereferenced
        // unchecked there, so these files have to exist before the first bound run is added.
        write_file(
            run_folder() / "record.json",
            R"({"schema_version":10,"run_id":"run-7","outcome":"NO_CONVERGENCE","context_roots":["/m/1"],"shape":"duo"})");
        write_file(run_folder() / "state.json",
                   R"({"run_id":"run-7","outcome":"NO_CONVERGENCE","iteration":2})");
        write_file(run_folder() / "1-developer/stdout.log", "never copied");
        profiles::AgentProfile analyst;
        analyst.id = "analyst";
        analyst.name = "Analyst";
        analyst.command = "agent";
        analyst.one_shot = profiles::OneShot{{"-p", "{prompt}"}};
        // The same profile without its one-shot form, which the run view must list as not capable.
        profiles::AgentProfile plain = analyst;
        plain.id = "plain";
        plain.one_shot.reset();
        profiles_->all = {analyst, plain};
        ordinal_ = add_run(11, true);
    }
    fs::path root() const { return dir_.path() / "work"; }
    fs::path run_folder() const { return root() / ".drovik/runs/run-7"; }
    fs::path store() const { return dir_.path() / "store"; }

    // Registers a run and ends it with `code`. The dossier is bound with exit code 11 whatever
    // `code` is, so add_run(2, true) gives a run that has a dossier and is still not eligible.
    std::uint64_t add_run(std::int32_t code, bool bound, runs::RunKind kind = runs::RunKind::drovik) {
        auto ordinal =
            runs_.register_run({.thread_id = "t1", .kind = kind, .root = root(), .started_at = "s"});
        EXPECT_TRUE(ordinal);
        runs_.mark_exited(*ordinal, code);
        if (bound) runs_.set_dossier(*ordinal, *bind_run_dossier(root(), "/m/1", kNoConvergence, true, 11));
        return *ordinal;
    }
    // Each call opens another registry over the same store folder, as a restarted program would,
    // while the profiles, the runner and the list of changes stay shared. `accepting` false leaves
    // the recipe unset.
    std::shared_ptr<Registry> open(bool accepting = true) {
        RegistryOptions options;
        options.store_folder = store();
        options.profiles = profiles_;
        if (accepting) options.recipe = std::make_shared<Accepting>();
        options.runner = runner_;
        // The clock reads the fixture's `now_` through `this`, so the fixture must outlive every
        // registry opened here; the destructor waits for that.
        options.clock = [this] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(now_.load()));
        };
        // Taken over when the registry opens. A test that wants a shorter deadline must change the
        // member before calling open().
        options.stop_deadline = stop_deadline_;
        options.stop_poll = std::chrono::milliseconds(5);
        auto registry = Registry::open(std::move(options));
        // The listener holds the list by shared pointer, not through `this`, so a late
        // announcement still has somewhere to go.
        registry->set_diagnosis_listener([changes = changes_](const DiagnosisChange& change) {
            std::lock_guard lock(changes->mutex);
            changes->list.push_back(change);
        });
        // Kept weakly: a strong pointer here would hold the registry open, and the wait in the
        // destructor could not tell when the workers are done.
        opened_.push_back(registry);
        return registry;
    }
    // Workers hold their registry until they have announced their last change.
    ~DiagnosisAttempts() override {
        // Released first, because a worker whose runner ignores the cancel flag would otherwise
        // loop until the wait below runs out. The test's own registry pointers are gone by now, so
        // what remains alive is held by workers.
        runner_->hold = false;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (const auto& registry : opened_)
            while (!registry.expired() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Diagnosis attempt(Registry& registry, const std::string& id) {
        // Works on a copy of the state. For an unknown id it records a failure and returns an
        // empty Diagnosis, so the test goes on and its later checks fail too.
        auto state = registry.snapshot().value();
        for (const auto& d : state.diagnoses)
            if (d.id == id) return d;
        ADD_FAILURE() << "no attempt " << id;
        return {};
    }
    // Waits for the attempt to reach a final phase.
    Diagnosis finished(Registry& registry, const std::string& id) {
        // Polls, because the worker ends the attempt on its own thread. The bound turns a hang
        // into a reported failure.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            auto d = attempt(registry, id);
            if (!is_active(d.phase)) return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "attempt " << id << " never finished";
        return attempt(registry, id);
    }
    // The revisions announced for the attempt, once the last one is `last`.
    std::vector<std::uint64_t> revisions_of(const std::string& id, std::uint64_t last) {
        // An attempt's final phase can be seen in the registry before its announcement has reached
        // the list, so this waits for `last`. On a timeout it returns what has come so far, and
        // the caller's comparison shows what is missing.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::vector<std::uint64_t> out;
        while (Clock::now() < deadline) {
            out.clear();
            {
                // The lock covers the copying alone; held during the sleep, it would keep the
                // listener from adding the change being waited for.
                std::lock_guard lock(changes_->mutex);
                for (const auto& c : changes_->list)
                    if (c.id == id) out.push_back(c.revision);
            }
            if (!out.empty() && out.back() == last) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }

    TempDir dir_;
    runs::RunRegistry runs_{
        runs::RegistryOptions{.runs_file = {}, .bindings_folder = {}, .keep_awake = [](bool) {}}};
    std::shared_ptr<Profiles> profiles_ = std::make_shared<Profiles>();
    std::shared_ptr<Scripted> runner_ = std::make_shared<Scripted>();
    // Seconds since the epoch, moved by hand. Atomic because the registry may ask for the time on
    // a worker's thread while a test changes it.
    std::atomic<std::int64_t> now_{1'800'000'000};
    std::chrono::steady_clock::duration stop_deadline_ = std::chrono::seconds(60);
    std::uint64_t ordinal_ = 0;
    // The list and its lock live together behind a shared pointer, since changes are added from
    // worker threads.
    struct Changes {
        std::mutex mutex;
        std::vector<DiagnosisChange> list;
    };
    std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
    std::vector<std::weak_ptr<Registry>> opened_;
};

TEST_F(DiagnosisAttempts, AStartCreatesOnceAndLaterStartsReuseIt) {
    // Holding the agent keeps the attempt active, so the starts below meet it unfinished.
    runner_->hold = true;
    auto registry = open();
    auto first = start_diagnosis(registry, runs_, ordinal_, "analyst", "req-1");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_FALSE(first->reused);
    // The returned attempt is the one just created, in revision 1 and without evidence, however
    // far the worker has got since.
    EXPECT_EQ(first->diagnosis.revision, 1u);
    EXPECT_EQ(first->diagnosis.phase, DiagnosisPhase::preparing);
    EXPECT_TRUE(first->diagnosis.evidence.empty());
    EXPECT_EQ(first->diagnosis.drovik_run_id, "run-7");
    EXPECT_EQ(first->diagnosis.profile_sha256, profile_digest(profiles_->all[0]));
    const std::string id = first->diagnosis.id;

    // Counts the noted request ids: req-1 makes one, its repeat adds none, req-2 makes two, and an
    // empty id is answered without being noted.
    const auto requests = [&] { return registry->snapshot()->requests.size(); };
    auto again = start_diagnosis(registry, runs_, ordinal_, "analyst", "req-1");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->reused);
    EXPECT_EQ(again->diagnosis.id, id);
    EXPECT_EQ(requests(), 1u);
    // Another request, even for another profile, is answered with the active attempt and noted.
    auto other = start_diagnosis(registry, runs_, ordinal_, "plain", "req-2");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->reused);
    EXPECT_EQ(other->diagnosis.id, id);
    EXPECT_EQ(requests(), 2u);
    ASSERT_TRUE(start_diagnosis(registry, runs_, ordinal_, "analyst", ""));
    EXPECT_EQ(requests(), 2u);

    // The outcome goes in before the hold is lifted; the other way round, the runner could return
    // the old one.
    runner_->outcome = agent::Answered{std::string(kValid)};
    runner_->hold = false;
    const Diagnosis done = finished(*registry, id);
    EXPECT_EQ(done.phase, DiagnosisPhase::completed);
    ASSERT_TRUE(done.analysis);
    EXPECT_EQ(done.analysis->missing_information[0], "the reviewer's log was not kept");
    EXPECT_FALSE(done.evidence.empty());
    // created 1, evidence 2, running 3, completed 4: each announced once.
    EXPECT_EQ(revisions_of(id, 4), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_NE(runner_->instruction.find("=== EVIDENCE"), std::string::npos);
    // A finished attempt still answers its own request id.
    auto later = start_diagnosis(registry, runs_, ordinal_, "analyst", "req-1");
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->reused);
    EXPECT_EQ(later->diagnosis.id, id);
    // What the store holds reads back as it was.
    auto stored = read_store_text(read_file(store() / "index.json"));
    ASSERT_TRUE(stored) << stored.error().message();
    // Compares the whole attempt, so the final state must be on disk by the time it is visible in
    // the registry.
    EXPECT_EQ(stored->diagnoses[0], done);
}

TEST_F(DiagnosisAttempts, StartsThatAreRefused) {
    auto registry = open();
    // Gives "started" or the error's kind and message as one string. The request id is empty, so
    // no call can be answered through an earlier request.
    auto code = [&](std::uint64_t ordinal, std::string_view profile = "analyst",
                    std::shared_ptr<Registry> with = nullptr) -> std::string {
        auto started = start_diagnosis(with ? with : registry, runs_, ordinal, profile, "");
        if (started) return "started";
        return std::string(started.error().kind_name()) + ": " + started.error().message();
    };
    EXPECT_EQ(code(999), "unknownRun: the registry does not name that run");
    // This run has the wrong exit code and no dossier, and the exit code is reported: eligibility
    // is checked before the binding.
    EXPECT_EQ(code(add_run(1, false)),
              "diagnosisNotEligible: the run is not an DROVIK run that ended in NO_CONVERGENCE");
    // Exit code 11 and a dossier are not enough; the kind of the run counts too.
    EXPECT_EQ(code(add_run(11, true, runs::RunKind::test)),
              "diagnosisNotEligible: the run is not an DROVIK run that ended in NO_CONVERGENCE");
    EXPECT_EQ(code(add_run(11, false)),
              "diagnosisRunUnbound: the run has no proven link to its DROVIK dossier");
    EXPECT_EQ(code(ordinal_, "nobody"), "profileNotFound: no such profile");
    // This build's recipe accredits nothing.
    EXPECT_EQ(code(ordinal_, "analyst", open(false)),
              "diagnosisReadOnlyUnavailable: the recipe is only accredited on macOS ARM64");
    // A store that cannot be written keeps neither the attempt nor its request.
    fs::remove_all(store());
    // With a plain file at that path, the store folder cannot be created.
    write_file(store(), "a file where the folder goes");
    auto failed = start_diagnosis(registry, runs_, ordinal_, "analyst", "req");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "the private store could not be created");
    EXPECT_TRUE(registry->snapshot()->diagnoses.empty());
    EXPECT_TRUE(registry->snapshot()->requests.empty());
}

TEST_F(DiagnosisAttempts, EachAgentOutcomeEndsTheAttemptAsItShould) {
    // One byte and 2000 two-byte letters make 4001 bytes. The failure detail is expected as
    // substr(1): the last 4000 bytes are kept and the front is cut, here exactly between two
    // characters.
    std::string long_detail = "x";
    for (int i = 0; i < 2000; ++i) long_detail += "\u00e9";
    struct Case {
        AgentOutcome outcome;
        DiagnosisPhase phase;
        std::optional<AttemptFailure> error;
    };
    // NotStarted and Rejected put their text in the message, while TimedOut, Failed and
    // OutputTooLarge have a fixed message and put theirs in the last field. A cancelled run ends
    // in its own phase but carries the diagnosisNotStarted kind.
    const std::vector<Case> cases{
        {agent::Answered{std::string(kValid)}, DiagnosisPhase::completed, std::nullopt},
        {agent::Answered{"not json"}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisInvalidAnswer", "the answer is not a valid Analysis object", {}, {}}},
        {agent::NotStarted{"no agent"}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisNotStarted", "no agent", {}, {}}},
        {agent::Cancelled{}, DiagnosisPhase::cancelled,
         AttemptFailure{"diagnosisNotStarted", "the agent did not produce an answer", {}, {}}},
        {agent::TimedOut{"slow"}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisTimedOut", "the agent exceeded its ceiling", {}, "slow"}},
        {agent::Failed{long_detail, 3}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisFailed", "the agent ended in failure", 3, long_detail.substr(1)}},
        {agent::Failed{"d", std::nullopt}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisFailed", "the agent ended in failure", {}, "d"}},
        {agent::OutputTooLarge{"big"}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisFailed", "the agent's output exceeded its bound", {}, "big"}},
        {agent::Rejected{"no object"}, DiagnosisPhase::failed,
         AttemptFailure{"diagnosisInvalidAnswer", "no object", {}, {}}},
    };
    // One registry serves all cases. A new attempt can start each time because the one before has
    // finished, and the empty request id keeps a finished attempt from being returned instead.
    auto registry = open();
    for (const auto& c : cases) {
        runner_->outcome = c.outcome;
        auto started = start_diagnosis(registry, runs_, ordinal_, "analyst", "");
        ASSERT_TRUE(started) << started.error().message();
        const Diagnosis done = finished(*registry, started->diagnosis.id);
        // The variant index names the failing case; the two Failed cases print the same one.
        EXPECT_EQ(done.phase, c.phase) << c.outcome.index();
        EXPECT_EQ(done.error, c.error) << c.outcome.index();
        // Each outcome passes through the same steps: created, evidence, running, ended. That
        // holds for NotStarted as well.
        EXPECT_EQ(done.revision, 4u);
        EXPECT_TRUE(done.finished_at);
    }
}

TEST_F(DiagnosisAttempts, StoppingWaitsForTheWorkerOrGivesUpAtTheDeadline) {
    runner_->hold = true;
    auto registry = open();
    auto started = start_diagnosis(registry, runs_, ordinal_, "analyst", "");
    ASSERT_TRUE(started);
    const std::string id = started->diagnosis.id;
    while (runner_->runs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The runner has counted its run, so it is in its hold loop and the cancel flag is what ends
    // it. The call returns the attempt in its final phase, with no further waiting needed here.
    auto stopped = stop_diagnosis(*registry, id);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->phase, DiagnosisPhase::cancelled);
    EXPECT_EQ(stopped->error->message, "the agent did not produce an answer");
    // A finished attempt is answered as it is; an unknown id is refused.
    EXPECT_EQ(stop_diagnosis(*registry, id).value(), *stopped);
    EXPECT_EQ(stop_diagnosis(*registry, "nope").error().kind_name(), "diagnosisUnknownAttempt");

    // A worker that ignores the flag: failed at the (shortened) deadline, one revision more.
    stop_deadline_ = std::chrono::milliseconds(200);
    // Changed after the first worker has left run(), since this is a plain bool that a held runner
    // reads.
    runner_->honour_cancel = false;
    // A second registry is needed for the shorter deadline; the first one still has sixty seconds.
    auto stubborn = open();
    auto second = start_diagnosis(stubborn, runs_, ordinal_, "analyst", "");
    ASSERT_TRUE(second);
    while (runner_->runs.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto timed_out = stop_diagnosis(*stubborn, second->diagnosis.id);
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->phase, DiagnosisPhase::failed);
    EXPECT_EQ(timed_out->error, (AttemptFailure{"diagnosisTimedOut", "the attempt did not finish", {}, {}}));
    // Created, evidence and running make three revisions; giving up adds the fourth without the
    // worker's help.
    EXPECT_EQ(timed_out->revision, 4u);
    // The second worker is still looping. Letting it go allows it to return and drop its registry.
    runner_->hold = false;
}

TEST_F(DiagnosisAttempts, AttemptsSurviveARestartAndExpireIntoTombstones) {
    runner_->outcome = agent::Answered{std::string(kValid)};
    auto registry = open();
    auto started = start_diagnosis(registry, runs_, ordinal_, "analyst", "");
    ASSERT_TRUE(started);
    const Diagnosis done = finished(*registry, started->diagnosis.id);
    const std::string evidence_id = done.evidence[0].id;
    auto item = diagnosis_evidence(*registry, done.id, evidence_id);
    ASSERT_TRUE(item) << item.error().message();
    EXPECT_TRUE(item->text);
    // The wire text must begin with the `ref` member, so the order of members is part of the
    // check.
    EXPECT_EQ(app::to_wire(to_json(*item)).find("{\"ref\":{"), 0u);
    EXPECT_EQ(diagnosis_evidence(*registry, done.id, "nope").error().kind_name(), "diagnosisUnknownEvidence");

    // Kept at exactly thirty days, a tombstone one second later.
    now_ += kRetentionSeconds;
    // The clock has stood still since the attempt finished, so its age is now exactly the
    // retention time and it is still served.
    ASSERT_TRUE(diagnosis_evidence(*registry, done.id, evidence_id));
    now_ += 1;
    auto expired = diagnosis_evidence(*registry, done.id, evidence_id);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind_name(), "diagnosisExpired");
    EXPECT_EQ(expired.error().message(), "the attempt was retained for thirty days and then removed");
    // The two calls differ on an expired attempt: asking for evidence says it has expired,
    // stopping it says it is unknown.
    EXPECT_EQ(stop_diagnosis(*registry, done.id).error().kind_name(), "diagnosisUnknownAttempt");
    EXPECT_FALSE(fs::exists(store() / done.run_key / done.id));
    // Expiry is announced as one more revision: the attempt ended at 4, so 5 is awaited.
    EXPECT_EQ(revisions_of(done.id, done.revision + 1).back(), done.revision + 1);
    auto view = run_diagnosis_view(*registry, runs_, ordinal_);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->expired.size(), 1u);
    EXPECT_TRUE(view->attempts.empty());

    // An attempt left running by an earlier program is cancelled when the store opens.
    auto state = registry->snapshot().value();
    // Made from the finished attempt, so that everything but the id, the phase and the results is
    // realistic.
    Diagnosis left = done;
    left.id = "left";
    left.phase = DiagnosisPhase::running;
    left.finished_at.reset();
    left.analysis.reset();
    state.diagnoses.push_back(left);
    // Written while the first registry is still open; it is the one opened next that reads this
    // text.
    write_file(store() / "index.json", app::to_wire(to_json(state)));
    auto reopened = open();
    // The repair is part of opening: the attempt is already cancelled in the first snapshot,
    // without any worker.
    const Diagnosis cancelled = attempt(*reopened, "left");
    EXPECT_EQ(cancelled.phase, DiagnosisPhase::cancelled);
    EXPECT_EQ(cancelled.error, (AttemptFailure{"diagnosisNotStarted", "applicationInterrupted", {}, {}}));
    EXPECT_EQ(cancelled.revision, left.revision + 1);
    // The repaired state is also on disk at once, not just in memory.
    EXPECT_EQ(read_store_text(read_file(store() / "index.json"))->diagnoses.back(), cancelled);

    // An unreadable store starts empty and is kept aside at the next save, not overwritten.
    write_file(store() / "index.json", "{not json");
    auto fresh = open();
    EXPECT_TRUE(fresh->snapshot()->diagnoses.empty());
    // This start causes the first save, and that is when the unreadable text is moved aside.
    ASSERT_TRUE(start_diagnosis(fresh, runs_, ordinal_, "analyst", ""));
    bool aside = false;
    // Found by prefix and content, because the rest of the name is not fixed by this test.
    for (const auto& entry : fs::directory_iterator(store()))
        aside = aside || (entry.path().filename().string().starts_with("index.unreadable.") &&
                          read_file(entry.path()) == "{not json");
    EXPECT_TRUE(aside);
}

TEST_F(DiagnosisAttempts, TheStoreLoadsAsTheLastProgramLeftIt) {
    runner_->outcome = agent::Answered{std::string(kValid)};
    Diagnosis done;
    {
        auto registry = open();
        auto started = start_diagnosis(registry, runs_, ordinal_, "analyst", "");
        ASSERT_TRUE(started);
        done = finished(*registry, started->diagnosis.id);
    }
    // `analysis` is kept here, unlike in the test before, so the check below shows that cancelling
    // an interrupted attempt also removes it.
    Diagnosis left = done;
    left.id = "left";
    left.phase = DiagnosisPhase::running;
    left.finished_at.reset();
    StoreState both, finished_only;
    both.diagnoses = {left, done};
    finished_only.diagnoses = {done};

    // `rewritten` says whether opening alone changes index.json.
    struct Case {
        const char* name;
        std::string text;
        std::size_t attempts;
        bool rewritten;
    };
    // Only the store with a running attempt has something to repair. The others must keep their
    // text byte for byte, and that includes the text that cannot be read.
    const std::vector<Case> cases{
        {"one running and one completed", app::to_wire(to_json(both)), 2, true},
        {"only finished attempts", app::to_wire(to_json(finished_only)), 1, false},
        {"the object with an empty list", R"({"diagnoses":[]})", 0, false},
        {"the array form", "[]", 0, false},
        {"text that is not JSON", "not json", 0, false},
    };
    // Moves the clock on, so the stamps of a repaired attempt can be told from those it was saved
    // with: they must come from the time of opening.
    now_ += 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(store() / "index.json", c.text);
        auto registry = open();
        const auto state = registry->snapshot().value();
        ASSERT_EQ(state.diagnoses.size(), c.attempts);
        EXPECT_EQ(read_file(store() / "index.json") != c.text, c.rewritten);
        for (const auto& d : state.diagnoses) {
            // A finished attempt passes through loading unchanged, revision included, even beside
            // one that is repaired.
            if (d.id != "left") {
                EXPECT_EQ(d, done);
                continue;
            }
            EXPECT_EQ(d.phase, DiagnosisPhase::cancelled);
            EXPECT_FALSE(d.analysis);
            EXPECT_EQ(d.error, (AttemptFailure{"diagnosisNotStarted", "applicationInterrupted", {}, {}}));
            EXPECT_EQ(d.finished_at, app::utc_stamp_of_seconds(now_));
            EXPECT_EQ(d.updated_at, app::utc_stamp_of_seconds(now_));
            EXPECT_EQ(d.revision, left.revision + 1);
        }
    }

    // Without a data folder there is no store, and none in the temporary folder either.
    const fs::path temporary = fs::temp_directory_path() / "drovik-diagnoses";
    // An earlier run may have left such a folder on this machine, so the test compares before and
    // after instead of demanding that it be absent.
    const bool was_there = fs::exists(temporary);
    RegistryOptions options;
    options.profiles = profiles_;
    options.recipe = std::make_shared<Accepting>();
    options.runner = runner_;
    // Opening succeeds without a store folder; the refusal comes with the first start. No worker
    // is created, so this registry need not be among those the fixture waits for.
    auto homeless = Registry::open(std::move(options));
    auto refused = start_diagnosis(homeless, runs_, ordinal_, "analyst", "");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("the data folder is not available"), std::string::npos);
    EXPECT_EQ(fs::exists(temporary), was_there);
}

TEST_F(DiagnosisAttempts, TheRunViewListsProfilesAttemptsAndReasons) {
    auto registry = open();
    auto view = run_diagnosis_view(*registry, runs_, ordinal_).value();
    EXPECT_TRUE(view.eligible);
    EXPECT_FALSE(view.reason);
    ASSERT_EQ(view.profiles.size(), 2u);
    EXPECT_TRUE(view.profiles[0].capable);
    // A profile without a one-shot form is never capable, though a start would let it through.
    EXPECT_FALSE(view.profiles[1].capable);
    EXPECT_EQ(view.profiles[1].reason, "diagnosisReadOnlyUnavailable");
    // With no active attempt the member is left out, not written as null.
    EXPECT_EQ(app::to_wire(to_json(view)).find("activeId"), std::string::npos);

    // The registry lives until the end of this statement, which is enough because the view is a
    // value of its own.
    auto refused = run_diagnosis_view(*open(false), runs_, ordinal_).value();
    EXPECT_EQ(refused.reason, "diagnosisReadOnlyUnavailable");
    EXPECT_FALSE(refused.profiles[0].capable);

    // Bound, but ended with code 2. An ineligible run gets no profile list at all, while the
    // unbound one below still lists profiles, each with the run's reason.
    auto other = run_diagnosis_view(*registry, runs_, add_run(2, true)).value();
    EXPECT_FALSE(other.eligible);
    EXPECT_EQ(other.reason, "diagnosisNotEligible");
    EXPECT_TRUE(other.profiles.empty());
    EXPECT_EQ(run_diagnosis_view(*registry, runs_, 999).error().kind_name(), "unknownRun");

    auto unbound = run_diagnosis_view(*registry, runs_, add_run(11, false)).value();
    EXPECT_EQ(unbound.reason, "diagnosisRunUnbound");
    EXPECT_EQ(unbound.profiles[0].reason, "diagnosisRunUnbound");

    // Held, so that the attempt is still active when the view is taken and when the stop comes.
    runner_->hold = true;
    auto started = start_diagnosis(registry, runs_, ordinal_, "analyst", "");
    ASSERT_TRUE(started);
    auto active = run_diagnosis_view(*registry, runs_, ordinal_).value();
    EXPECT_EQ(active.active_id, started->diagnosis.id);
    // A thread's attempts end before its worktrees go.
    stop_diagnoses_under_root(*registry, started->diagnosis.run_key);
    // Checked without waiting: the stop returns once the attempts it matches have ended. The
    // runner honours the flag, so the hold need not be lifted first.
    EXPECT_EQ(attempt(*registry, started->diagnosis.id).phase, DiagnosisPhase::cancelled);
    shutdown_diagnoses(*registry);  // nothing active: at once
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
