// The store shared by two programs, as the workbench and the MCP server share it: a second process
// asks, answers, withdraws and waits; the first settling line in a file wins a race; the start-up
// sweep withdraws what an earlier run left open; and every change reaches the page's event stream.
#include <chrono>
#include <thread>

#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "core/events.h"
#include "fixture.h"
#include "support/log_test_support.h"
#include "support/window_stream.h"

namespace tarnwick::questions::testing {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Runs the application's "[questions]" start-up steps: the sweep, then the watch.
void run_question_startup(app::App& app) {
    for (const auto& step : app::startup_steps())
        if (step.name == "[questions]") step.run(app);
}

TEST_F(QuestionsTest, AQuestionFromAnotherProgramIsListedAndAnsweredHere) {
    const auto id = peer({"ask", "dev", "th", "Which branch?", "main", "next"});
    ASSERT_EQ(id.size(), 36u) << id;
    const auto listed = value("questions_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["by"], "agent");
    EXPECT_EQ(listed[0]["threadId"], "th");
    EXPECT_EQ(listed[0]["options"], json({"main", "next"}));

    // The other program waits for the answer while the workbench gives it.
    std::string waited;
    const fs::path waiting = root() / "waiting";
    std::thread waiter([&] {
        waited = peer({"wait", id, "120"},
                      platform::ChildEnv{.set = {{"QUESTION_PEER_WAITING", waiting.string()}}});
    });
    ASSERT_TRUE(tarnwick::testing::wait_until([&] { return fs::exists(waiting); }))
        << "the wait did not start";
    EXPECT_EQ(value("question_answer", {{"id", id}, {"text", "go"}, {"choice", 1}}), json());
    waiter.join();
    EXPECT_EQ(waited, "answered:go:1");
    EXPECT_EQ(value("questions_list"), json::array());

    // The other way round: asked here, answered there.
    const auto mine = value("question_create_for_run",
                            {{"developmentId", "dev"}, {"threadId", "th"}, {"ordinal", 2}, {"outcome", 14}})
                          .get<std::string>();
    EXPECT_EQ(peer({"answer", mine, ""}), "ok");
    EXPECT_EQ(peer({"state", mine}), "answered:");
    EXPECT_EQ(failure("question_answer", {{"id", mine}, {"text", "late"}})["kind"], "questionSettled");
}

TEST_F(QuestionsTest, WhenProgramsRaceTheFirstSettlingLineWins) {
    for (int round = 0; round < 3; ++round) {
        const auto id = peer({"ask", "dev", "-", "Race?"});
        const fs::path start = root() / ("start-" + std::to_string(round));
        const fs::path ready = root() / ("ready-" + std::to_string(round));
        fs::create_directories(ready);
        platform::ChildEnv env{
            .set = {{"QUESTION_PEER_START", start.string()}, {"QUESTION_PEER_READY", ready.string()}}};
        std::vector<std::string> outputs(8);
        std::vector<std::thread> racers;
        for (int i = 0; i < 8; ++i)
            racers.emplace_back([&, i] {
                outputs[i] = i % 2 == 0 || round == 0
                                 ? peer({"answer", id, "answer " + std::to_string(i)}, env)
                                 : peer({"withdraw", id, "session_ended"}, env);
            });
        // All eight are up and held, so they race from one start.
        ASSERT_TRUE(tarnwick::testing::wait_until(
            [&] { return std::distance(fs::directory_iterator(ready), fs::directory_iterator()) == 8; }));
        write_file(start, "");
        for (auto& racer : racers) racer.join();

        // Every line is whole; the state is the one the first settling line gives.
        const std::string text = read_file(file_of(id));
        ASSERT_TRUE(text.ends_with('\n'));
        std::vector<json> lines;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(json::parse(text.substr(at, end - at), nullptr, false));
            ASSERT_TRUE(lines.back().is_object()) << text;
        }
        ASSERT_GE(lines.size(), 2u);
        const json& first = lines[1];
        const auto state = peer({"state", id});
        if (first["op"] == "answer")
            EXPECT_EQ(state, "answered:" + first["text"].get<std::string>());
        else
            EXPECT_EQ(state, "withdrawn:session_ended");
        // A writer that found the question settled wrote nothing.
        std::size_t wrote = 0;
        for (const auto& out : outputs) {
            EXPECT_TRUE(out == "ok" || out == "1" || out == "0" ||
                        out.find("questionSettled") != std::string::npos)
                << out;
            if (out == "ok" || out == "1") ++wrote;
        }
        EXPECT_EQ(wrote, lines.size() - 1) << text;
    }
}

TEST_F(QuestionsTest, TheStartUpSweepWithdrawsWhatAnEarlierRunLeftOpen) {
    const auto left = peer({"ask", "dev", "th", "Still there?"});
    const auto answered = peer({"ask", "dev", "th", "Done?"});
    ASSERT_EQ(peer({"answer", answered, "yes"}), "ok");

    ::testing::internal::CaptureStderr();
    run_question_startup(app_);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[questions] withdrew 1 left pending by an earlier run\n"), std::string::npos)
        << said;
    EXPECT_TRUE(state_.watched_questions.watching());
    EXPECT_EQ(peer({"wait", left, "1"}), "withdrawn:app_closed");
    EXPECT_EQ(peer({"state", answered}), "answered:yes");
    EXPECT_EQ(value("questions_list"), json::array());

    // Nothing open: nothing said.
    ::testing::internal::CaptureStderr();
    run_question_startup(app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("withdrew"), std::string::npos);
    state_.watched_questions.stop();
}

// The application over a started loopback shell, so a page's event stream can be read.
class QuestionsOnAPage : public QuestionsTest {
protected:
    QuestionsOnAPage() {
        shell_.set_command_handler([this](shell::Invocation&& invocation) {
            return app::dispatch_command(app_, app::CommandCall(std::move(invocation)));
        });
        auto started = shell_.start();
        EXPECT_TRUE(started) << (started ? "" : started.error());
        app::events::install_shell(&shell_);
        loop_ = std::thread([this] { shell_.run(); });
    }
    ~QuestionsOnAPage() override {
        state_.watched_questions.stop();
        shell_.exit(0);
        loop_.join();
        runtime_.shutdown();
        app::events::install_shell(nullptr);
    }

    std::thread loop_;
};

TEST_F(QuestionsOnAPage, EveryChangeToTheStoreReachesThePage) {
    tarnwick::testing::WindowStream page(shell_.port(), shell_.token(), "main");
    for (int i = 0; i < 2000 && std::ranges::count(shell_.window_labels(), "main") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    run_question_startup(app_);
    ASSERT_TRUE(state_.watched_questions.watching());

    // Asked by the other program.
    const auto id = peer({"ask", "dev", "th", "Seen?"});
    auto events = page.wait_events("questions_changed", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].is_null()) << events[0].dump();
    // Every batch of the ask is out.
    ASSERT_TRUE(tarnwick::testing::wait_until([&] { return state_.watched_questions.caught_up(); }));

    // Answered here, through the command, which itself emits nothing.
    const auto before = page.wait_events("questions_changed", 1).size();
    EXPECT_EQ(value("question_answer", {{"id", id}, {"text", "yes"}}), json());
    EXPECT_EQ(page.wait_events("questions_changed", before + 1).size(), before + 1);
}

}  // namespace
}  // namespace tarnwick::questions::testing
