// The diagnosis commands through the real dispatcher, over this build's registry (which accredits
// no recipe) and over one that does, with the change event on a window's stream.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "rundiagnosis/binding.h"
#include "rundiagnosis/commands.h"
#include "support/window_stream.h"

namespace tarnwick::rundiagnosis {
namespace {

using nlohmann::json;
using tarnwick::testing::answer_error;
using tarnwick::testing::answer_value;
using tarnwick::testing::write_file;

// Its check succeeds for whichever profile it is given, so a registry opened with it accepts a
// start. That is all it grants: the attempt still ends as failed later on.
class AcceptingRecipe final : public ReadOnlyRecipe {
public:
    Result<void> check(const profiles::AgentProfile&) override { return {}; }
};

// Each test starts from one finished run, run-7, described the same way on disk and in the run
// registry: its files lie under the work folder that is registered as the run's root.
class DiagnosisCommands : public tarnwick::testing::TempHome {
protected:
    // The run is registered first because mark_exited and set_dossier need the ordinal that this
    // returns. The dossier is bound to the same context root, /m/1, that record.json lists, and to
    // the same exit code, 11, that the run is marked with, so files and registry agree.
    DiagnosisCommands() {
        write_file(
            run_folder() / "record.json",
            R"({"schema_version":10,"run_id":"run-7","outcome":"NO_CONVERGENCE","context_roots":["/m/1"]})");
        write_file(run_folder() / "state.json", R"({"run_id":"run-7","outcome":"NO_CONVERGENCE"})");
        auto& runs = served_.state.runs;
        ordinal_ =
            runs.register_run(
                    {.thread_id = "t1", .kind = runs::RunKind::drovik, .root = work(), .started_at = "s"})
                .value();
        runs.mark_exited(ordinal_, 11);
        runs.set_dossier(ordinal_, *bind_run_dossier(work(), "/m/1", kNoConvergence, true, 11));
    }
    fs::path work() const { return root() / "work"; }
    fs::path run_folder() const { return work() / ".drovik/runs/run-7"; }
    // Dispatches as the window "main" and blocks until the reply is there, so a test can rely on
    // the command's answer before its next step.
    tarnwick::testing::KeptReply::Answer call(std::string cmd, json args) {
        return tarnwick::testing::dispatch_and_wait(served_.app, std::move(cmd), "main", std::move(args));
    }

    // Polls every 10 ms until the shell lists the "main" window, for 60 seconds at most. The
    // steady clock keeps a change of the system time from moving the deadline. The function
    // returns void because a fatal assertion needs that, and such an assertion leaves this helper
    // only.
    void wait_for_main_stream() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::ranges::count(served_.shell.window_labels(), "main") == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // As a member it is built after the TempHome base and destroyed before it, so the app runs
    // entirely within the lifetime of the temporary home. It already exists when the constructor
    // body registers the run.
    tarnwick::testing::ServedApp served_;
    std::uint64_t ordinal_ = 0;
};

// Eligibility and reason are separate answers: the run itself qualifies (eligible is true), while
// the reason tells that no read-only recipe can be used, which also leaves each listed profile not
// capable.
TEST_F(DiagnosisCommands, ThisBuildListsTheRunAndRefusesToStart) {
    auto view = answer_value(call("drovik_diagnosis_get", {{"ordinal", ordinal_}}));
    EXPECT_EQ(view["eligible"], true);
    EXPECT_EQ(view["reason"], "diagnosisReadOnlyUnavailable");
    EXPECT_EQ(view["attempts"], json::array());
    for (const auto& profile : view["profiles"]) EXPECT_EQ(profile["capable"], false);

    // The arguments have the right shape, so the refusal must come from a later check than
    // argument decoding, even with an empty request id.
    auto refused = answer_error(
        call("drovik_diagnosis_start", {{"ordinal", ordinal_}, {"profileId", "x"}, {"requestId", ""}}));
    EXPECT_NE(refused["kind"], "invalidArgs");
    auto unknown = answer_error(call("drovik_diagnosis_get", {{"ordinal", 999}}));
    EXPECT_EQ(unknown["kind"], "unknownRun");
    EXPECT_EQ(unknown["message"], "the registry does not name that run");
    // Both commands that take a diagnosis id report an unknown one with the same kind. For
    // evidence, the unknown attempt is what gets reported, not the evidence id.
    auto stop = answer_error(call("drovik_diagnosis_stop", {{"diagnosisId", "nope"}}));
    EXPECT_EQ(stop["kind"], "diagnosisUnknownAttempt");
    EXPECT_EQ(stop["message"], "there is no attempt with that id");
    auto evidence =
        answer_error(call("drovik_diagnosis_evidence", {{"diagnosisId", "nope"}, {"evidenceId", "e"}}));
    EXPECT_EQ(evidence["kind"], "diagnosisUnknownAttempt");
}

TEST_F(DiagnosisCommands, AnAcceptedStartIsAnnouncedToTheWindowsAndStopped) {
    tarnwick::testing::WindowStream stream(served_.shell.port(), served_.shell.token(), "main");
    // Events sent before the stream is there are not kept for it.
    wait_for_main_stream();
    write_file(
        quorrel_home() / "agents/analyst.json",
        R"({"id":"analyst","name":"Analyst","command":"agent","resume":{"kind":"none"},"oneShot":{"args":["-p","{prompt}"]}})");
    // The new registry is a separate object, so the listener has to be set on it, and before the
    // start; a change made earlier would not reach the stream.
    RegistryOptions options;
    options.store_folder = data_dir() / "drovik-diagnoses";
    options.recipe = std::make_shared<AcceptingRecipe>();
    served_.state.diagnoses = Registry::open(std::move(options));
    served_.state.diagnoses->set_diagnosis_listener(&emit_diagnosis_changed);

    auto started = answer_value(call("drovik_diagnosis_start",
                                     {{"ordinal", ordinal_}, {"profileId", "analyst"}, {"requestId", "r1"}}));
    ASSERT_TRUE(started.contains("diagnosis")) << started.dump();
    EXPECT_EQ(started["reused"], false);
    const std::string id = started["diagnosis"]["id"];
    // This build's runner starts no agent: the attempt ends failed, each change announced in order.
    auto changes = stream.wait_events("drovik_diagnosis_changed", 4);
    ASSERT_EQ(changes.size(), 4u);
    // Revisions must read 1, 2, 3, 4 in order of arrival: a lost, repeated or swapped change
    // breaks the match with i + 1.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i]["id"], id);
        EXPECT_EQ(changes[i]["revision"], i + 1);
    }
    // Stopping an attempt that has already ended is answered with the attempt as it stands: it
    // stays failed and keeps its error.
    auto stopped = answer_value(call("drovik_diagnosis_stop", {{"diagnosisId", id}}));
    EXPECT_EQ(stopped["phase"], "failed");
    EXPECT_EQ(stopped["error"]["code"], "diagnosisNotStarted");
    EXPECT_EQ(stopped["error"]["message"], "the recipe is only accredited on macOS ARM64");
    auto view = answer_value(call("drovik_diagnosis_get", {{"ordinal", ordinal_}}));
    EXPECT_FALSE(view.contains("reason")) << view.dump();
    EXPECT_FALSE(view.contains("activeId"));
    ASSERT_EQ(view["attempts"].size(), 1u);
    // The evidence was gathered although no agent started, so its text can still be fetched. The
    // id is taken from the view because it is not known beforehand.
    const std::string evidence_id = view["attempts"][0]["evidence"][0]["id"];
    auto item =
        answer_value(call("drovik_diagnosis_evidence", {{"diagnosisId", id}, {"evidenceId", evidence_id}}));
    EXPECT_EQ(item["ref"]["source"], "state.json");
    EXPECT_TRUE(item.contains("text"));
}

TEST_F(DiagnosisCommands, AListenerThatThrowsDoesNotSilenceTheNextChange) {
    tarnwick::testing::WindowStream stream(served_.shell.port(), served_.shell.token(), "main");
    wait_for_main_stream();
    // Replaced before any change: the first listener is let go and hears nothing.
    auto first = std::make_shared<int>(0);
    // The weak pointer sees when the listener's copy is destroyed. Once the test drops its own
    // reference, the capture alone keeps the integer alive, so expiry proves that the replaced
    // listener is gone.
    std::weak_ptr<int> first_held = first;
    served_.state.diagnoses->set_diagnosis_listener([first](const DiagnosisChange&) { ++*first; });
    first.reset();
    auto calls = std::make_shared<int>(0);
    served_.state.diagnoses->set_diagnosis_listener([calls](const DiagnosisChange& change) {
        // The counter goes up before the throw, so the first call throws with the count at 1 and
        // the second goes on to emit.
        if ((*calls)++ == 0) throw std::runtime_error("listener broke");
        emit_diagnosis_changed(change);
    });
    EXPECT_TRUE(first_held.expired());
    // The exception must not leave the first announcement, or the test would end here. Revision 1
    // is never emitted, so the single event awaited below has to be revision 2.
    served_.state.diagnoses->announce_diagnosis_change({"d-1", "run-key", 1});
    served_.state.diagnoses->announce_diagnosis_change({"d-1", "run-key", 2});
    auto changes = stream.wait_events("drovik_diagnosis_changed", 1);
    ASSERT_EQ(changes.size(), 1u);
    // Comparing the dumped text also fixes the member order: id, runKey, revision.
    EXPECT_EQ(changes[0].dump(), R"({"id":"d-1","runKey":"run-key","revision":2})");
    EXPECT_EQ(*calls, 2);
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
