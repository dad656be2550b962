// A retake from retake_start to its end over real repositories, the question store and the chain
// start: the states it announces, the questions it waits on, the journal lines it writes, and the
// retakes it refuses.
#include "retakes/worker.h"

#include <gtest/gtest.h>

#include "core/wire.h"
#include "retake_fixture.h"
#include "retakes/commands.h"
#include "retakes/journal.h"
#include "support/kept_reply.h"
#include "tasks/lease_file.h"

namespace tarnwick::retakes::testing {
namespace {

class RetakeWorkerTest : public RetakeTest {
protected:
    // Runs a command as the program would and waits up to 60 seconds for its reply. The first
    // value tells whether it succeeded; the second is the parsed result or, on failure, the error
    // object with its `kind` and `message`.
    std::pair<bool, json> call(void (*command)(app::CommandCall, Context&), json args, Context& ctx) {
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        command(app::CommandCall(app::Invocation{"cmd", "main", std::move(args), reply}), ctx);
        auto got = reply->wait(std::chrono::seconds(60));
        return {got.ok, json::parse(got.json_text)};
    }
    // Polls, because a retake goes on after retake_start has answered. The whole list must match,
    // so an extra, missing or reordered state fails.
    bool states_are(const std::vector<std::string>& expected) {
        return eventually([&] { return states() == expected; });
    }
    // Two counted retakes of T-7 put it at the cap, so a pilot's next retake stops to ask. The
    // project name is the one the fixture's journal path is built from.
    void count_twice() {
        ASSERT_TRUE(append_retake_entry("no-project", "T-7", false, 1));
        ASSERT_TRUE(append_retake_entry("no-project", "T-7", false, 1));
    }
    // Ends the relaunched run and waits until it gave its lease and claim back.
    void end_relaunch() {
        ASSERT_TRUE(registry_.kill("t1", runs::RunKind::drovik));
        // The lease file and the launch claim may be given back only after the kill has returned,
        // so both are polled for.
        EXPECT_TRUE(eventually([&] {
            return tasks::list_lease_files(work_folder()).empty() && !launches_->contains({task_id_, "T-7"});
        }));
    }
};

// A pilot's id is the development it acts for: `d` comes back as the question's development. A
// gesture carries no id.
const json kPilot = {{"kind", "pilot"}, {"id", "d"}};
const json kGesture = {{"kind", "gesture"}};

TEST_F(RetakeWorkerTest, APilotAtTheCapStopsAndLeavingItAbandonsWithoutAJournalLine) {
    count_twice();
    // Taken after the two counted lines, so the comparison at the end shows that this retake added
    // nothing.
    const auto before = read_file(journal());
    const auto ordinal = ended_run(record(json::array()));
    auto ctx = retakes();
    auto [ok, started] = call(retake_start, {{"ordinal", ordinal}, {"origin", kPilot}}, ctx);
    ASSERT_TRUE(ok) << started;
    // The reply already holds the first state; the later ones arrive only as events.
    EXPECT_EQ(started["state"], "reparando");
    // 36 characters is the length of a UUID in its usual text form.
    EXPECT_EQ(started["id"].get<std::string>().size(), 36u);
    ASSERT_TRUE(states_are({"reparando", "parada_por_tope"})) << json(states());
    auto question = open_question();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "retake.question.atTheCap");
    EXPECT_EQ(question->options,
              (std::vector<std::string>{"retake.option.retakeAgain", "retake.option.leaveIt"}));
    EXPECT_EQ(question->by, "pilot");
    EXPECT_EQ(question->run, ordinal);
    EXPECT_EQ(question->development, "d");
    // Choice 1 is `retake.option.leaveIt`. The text "no" is not an option key, so the index is
    // what selects it.
    auto [answered, nothing] =
        call(retake_answer, {{"id", question->id}, {"text", "no"}, {"choice", 1}}, ctx);
    ASSERT_TRUE(answered) << nothing;
    EXPECT_EQ(nothing, nullptr);
    ASSERT_TRUE(states_are({"reparando", "parada_por_tope", "abandonada"})) << json(states());
    // Events are tied to the retake by the id retake_start answered, and since nothing was
    // launched none of them has a run.
    for (const auto& change : changes()) {
        EXPECT_EQ(change["id"], started["id"]);
        EXPECT_FALSE(change.contains("run"));
    }
    EXPECT_TRUE(eventually([&] { return retakes_->size() == 0; })) << "the task is free again";
    EXPECT_EQ(read_file(journal()), before);
}

TEST_F(RetakeWorkerTest, RetakingAgainAtTheCapResetsTheCountAndGoesOn) {
    count_twice();
    ASSERT_TRUE(launches_->insert({task_id_, "T-7"}));  // the relaunch is refused: the end is near
    const auto ordinal = ended_run(record(json::array()));
    auto ctx = retakes();
    // Starts the retake directly, without the command, from the same origin a pilot would give.
    ASSERT_TRUE(start_retake(ctx, ordinal, Origin{Origin::Kind::pilot, "d"}, std::string("p1")));
    auto question = open_question();
    ASSERT_TRUE(question);
    // The answer goes straight into the question store, not through retake_answer, and the waiting
    // retake must still notice it.
    ASSERT_TRUE(questions::question_answer(question->id, "again", 0));
    // The answer sends the retake back to `reparando` before the relaunch, and the claim inserted
    // above then makes it end as `abandonada`.
    EXPECT_TRUE(states_are({"reparando", "parada_por_tope", "reparando", "abandonada"})) << json(states());
    const auto lines = chain::launching::lines_of(journal());
    // Two lines come from count_twice, then a reset and the retake's own line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(json::parse(lines[2])["kind"], "reset");
    EXPECT_EQ(json::parse(lines[3])["kind"], "auto");
    // Counting begins again after the last reset, so the result is 1 although the journal holds
    // three counted retakes.
    EXPECT_EQ(count_auto_retakes("no-project", "T-7").value(), 1u);
    // The test inserted this claim itself, so it also removes it.
    launches_->erase({task_id_, "T-7"});
}

TEST_F(RetakeWorkerTest, AnApprovedRetakeCountsItselfOnceAndRelaunchesTheChain) {
    // A blocker of class `specification_defect` is what makes the retake stop for approval; with
    // no findings, as in the other tests, it goes on without this question.
    const json findings = json::array({{{"id", "F-1"},
                                        {"severity", "blocker"},
                                        {"class", "specification_defect"},
                                        {"criterion", "AC-3"},
                                        {"summary", "contradicts AC-1"}}});
    const auto ordinal = ended_run(record(findings));
    auto ctx = retakes();
    auto [ok, started] =
        call(retake_start, {{"ordinal", ordinal}, {"origin", kPilot}, {"profile", "p1"}}, ctx);
    ASSERT_TRUE(ok) << started;
    // M-3 made the task's worktree, the proposals found no session (logged), then the approval.
    ASSERT_TRUE(states_are({"reparando", "esperando_aprobacion"})) << json(states());
    // The fixture leaves this worktree missing, so its presence shows that the repair ran before
    // the question was asked.
    EXPECT_TRUE(fs::is_directory(ws() / ".worktrees" / "app" / "T-7"));
    auto question = open_question();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "retake.question.blockingProposal");

    // While it waits, the same task cannot be retaken again.
    auto [busy, refused] = call(retake_start, {{"ordinal", ordinal}, {"origin", kGesture}}, ctx);
    EXPECT_FALSE(busy);
    // No run is live yet, so the refusal comes from the waiting retake. Once the relaunch is
    // running, the kind is `retakeLiveRun` instead.
    EXPECT_EQ(refused["kind"], "retakeBusy");

    // Choice 0 is `retake.option.approvedRelaunch`.
    ASSERT_TRUE(call(retake_answer, {{"id", question->id}, {"text", "ok"}, {"choice", 0}}, ctx).first);
    ASSERT_TRUE(states_are({"reparando", "esperando_aprobacion", "lanzada"})) << json(states());
    const auto launched = changes().back();
    ASSERT_TRUE(launched.contains("run"));
    EXPECT_EQ(launched["run"]["identifier"], "T-7");
    // The relaunch is registered as a new run with its own ordinal; the ended run keeps its old
    // one.
    EXPECT_NE(launched["run"]["ordinal"], ordinal);
    EXPECT_FALSE(launched["run"].contains("dossierBinding"));

    // A pilot's retake below the cap adds its one line to the journal.
    const auto lines = chain::launching::lines_of(journal());
    // The journal did not exist before, and a pilot below the cap writes no reset, so its own line
    // is the only one.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json::parse(lines[0])["kind"], "auto");
    EXPECT_EQ(json::parse(lines[0])["task"], "T-7");
    // The line names the run being resumed, not the one just launched.
    EXPECT_EQ(json::parse(lines[0])["run_ordinal"], ordinal);

    // The relaunched run is live: the earlier one is not retaken while it runs.
    EXPECT_TRUE(eventually([&] { return retakes_->size() == 0; }));
    // The retake had to leave the registry first; otherwise this call could be refused as busy and
    // would not show the check for a live run.
    auto [live, why] = call(retake_start, {{"ordinal", ordinal}, {"origin", kGesture}}, ctx);
    EXPECT_FALSE(live);
    EXPECT_EQ(why["kind"], "retakeLiveRun");
    // The relaunched process is still running, so it is ended before the fixture is torn down.
    end_relaunch();
}

TEST_F(RetakeWorkerTest, ARelaunchThatCannotStartAbandonsOnceCounted) {
    // Another launch of the same task is in flight, so the chain start refuses the relaunch.
    ASSERT_TRUE(launches_->insert({task_id_, "T-7"}));
    const auto ordinal = ended_run(record(json::array()));
    auto ctx = retakes();
    ::testing::internal::CaptureStderr();
    // A gesture with no findings asks no question, so nothing has to be answered on the way to the
    // relaunch.
    ASSERT_TRUE(start_retake(ctx, ordinal, Origin{Origin::Kind::gesture, {}}, std::string("p1")));
    EXPECT_TRUE(states_are({"reparando", "abandonada"})) << json(states());
    EXPECT_TRUE(eventually([&] { return retakes_->size() == 0; }));
    // Read only once the retake has left the registry, so that the line about the failed start has
    // been written. This call also ends the capture.
    const auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[retake] the run of T-7 did not start: "), std::string::npos) << logged;
    // The count was written before the relaunch was tried: a reset for the gesture, then its retake.
    const auto lines = chain::launching::lines_of(journal());
    // A gesture writes its reset even though there was nothing to clear, and the retake stays
    // counted although no run started.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["kind"], "reset");
    EXPECT_EQ(json::parse(lines[1])["kind"], "auto");
    launches_->erase({task_id_, "T-7"});
}

TEST_F(RetakeWorkerTest, ARunTheEngineCallsApprovedIsNotRetakeable) {
    const auto ordinal = ended_run(record(json::array()));
    // The run folder's record still says NO_CONVERGENCE, so the refusal shows that the engine's
    // own answer takes precedence.
    write_file(engine_answers() / "show.out", R"({"outcome":"APPROVED","iterations":3})");
    auto ctx = retakes();
    auto [ok, refused] = call(retake_start, {{"ordinal", ordinal}, {"origin", kGesture}}, ctx);
    EXPECT_FALSE(ok);
    EXPECT_EQ(refused["kind"], "retakeNotRetakeable");
    EXPECT_EQ(refused["message"],
              "the run " + std::to_string(ordinal) + " is not retakeable: it ended approved.");
    // The refusal comes before any state is announced, and the task is not left held in the
    // registry.
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(retakes_->size(), 0u);
}

TEST_F(RetakeWorkerTest, TheProgramsExitEndsAQuestionsWaitAtOnce) {
    count_twice();
    const auto ordinal = ended_run(record(json::array()));
    auto ctx = retakes();
    // With an hour to answer, the question's own time limit cannot be what ends the wait during
    // the test.
    ctx.question_limit = std::chrono::hours(1);
    ASSERT_TRUE(start_retake(ctx, ordinal, Origin{Origin::Kind::pilot, "d"}, std::nullopt));
    // Waiting for the question makes sure the shutdown meets a retake that is already waiting for
    // its answer.
    ASSERT_TRUE(open_question());
    const auto asked = std::chrono::steady_clock::now();
    retakes_->shutdown(std::chrono::seconds(60));
    // The shutdown may take up to 60 seconds, so finishing in under 30 shows that the wait was cut
    // short and not merely abandoned at that limit.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30));
    // The retake still announces its end while shutting down.
    EXPECT_EQ(states().back(), "abandonada");
    EXPECT_FALSE(start_retake(ctx, ordinal, Origin{}, std::nullopt))
        << "nothing starts once the program stops";
}

TEST_F(RetakeWorkerTest, AnAnswerLongerThanTheLimitIsRefused) {
    auto ctx = retakes();
    // The question is asked directly, with no retake behind it, since only the checks on the
    // answer matter here.
    auto id = questions::question_ask({.text = "q", .development = "", .pilot = true});
    ASSERT_TRUE(id);
    std::string at_limit;
    // Each character takes two bytes in UTF-8, so the text is 32000 characters but 64000 bytes. It
    // passes only if the limit counts characters.
    for (int i = 0; i < 32000; ++i) at_limit += "\xc3\xa9";
    auto [over, refused] = call(retake_answer, {{"id", *id}, {"text", at_limit + "x"}}, ctx);
    EXPECT_FALSE(over);
    EXPECT_EQ(refused["kind"], "questionInvalid");
    EXPECT_EQ(refused["message"], "answer must be at most 32000 characters (got 32001)");
    // The refused answer left the question open, so a text of exactly the limit is still accepted.
    EXPECT_TRUE(call(retake_answer, {{"id", *id}, {"text", at_limit}}, ctx).first);
    // The question now has its answer, and a second one is refused, not written over the first.
    auto [again, settled] = call(retake_answer, {{"id", *id}, {"text", "x"}}, ctx);
    EXPECT_EQ(settled["kind"], "questionSettled");
    auto [unknown, none] = call(retake_answer, {{"id", "nope"}, {"text", "x"}}, ctx);
    EXPECT_EQ(none["kind"], "questionUnknown");
}

}  // namespace
}  // namespace tarnwick::retakes::testing
