// The merge, rebase and operation commands through the real dispatcher and the real loopback shell:
// the command convention's refusals, git's lines on the page's channel, and editor_cancel answered
// while git runs (one runtime worker only: the git work must not hold it).
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/application.h"
#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "core/events.h"
#include "git/git_fixture.h"
#include "shell/http/loopback_shell.h"
#include "support/window_stream.h"
#include "vcs/recording_git.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class VcsOperationDispatch : public GitTest {
protected:
    ~VcsOperationDispatch() override { vcs::set_git_executable(std::nullopt); }

    // The window "main" shows the project holding "repo" (on main, one commit); git is the stand-in.
    void SetUp() override {
        GitTest::SetUp();
        project = work() / "project";
        repo = project / "repo";
        init_repo(repo);
        recorder.emplace(work(), "cherry-pick");
        state_.vcs.host.window_project_root = [p = project](std::string_view) { return std::optional(p); };
        state_.vcs.host.configured_git_path = [p = recorder->program()] {
            return std::optional<fs::path>(p);
        };
    }

    // Sent as the shell hands arguments over: through their wire text.
    std::shared_ptr<KeptReply> send(std::string cmd, const json& args) {
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_,
            app::CommandCall(shell::Invocation{std::move(cmd), "main", json::parse(args.dump()), reply})));
        return reply;
    }

    ServedApp served_{app::Runtime::Options{.workers = 1, .blocking = 2}};
    shell::http::LoopbackShell& shell_ = served_.shell;
    app::AppState& state_ = served_.state;
    app::App& app_ = served_.app;
    fs::path project;
    fs::path repo;
    std::optional<vcs::RecordingGit> recorder;
};

TEST_F(VcsOperationDispatch, ConventionRefusalsNameTheKeyAndTheCommand) {
    const json reset = {{"op", "reset"}, {"commit", "HEAD"}, {"mode", "hard"}};
    const json channel = {{"__channel", 3}};
    const std::vector<RefusedArgs> cases = {
        {"vcs_operation", json::object(), "request", "command vcs_operation missing required key request"},
        {"vcs_operation", {{"request", nullptr}}, "request", "invalid type: null, expected u32"},
        {"vcs_operation", {{"request", "1"}}, "request", "invalid type: string \"1\", expected u32"},
        {"vcs_operation",
         {{"request", 4294967296LL}},
         "request",
         "invalid value: integer `4294967296`, expected u32"},
        {"vcs_operation", {{"request", -1}}, "request", "invalid value: integer `-1`, expected u32"},
        {"vcs_operation", {{"request", 1}}, "op", "command vcs_operation missing required key op"},
        {"vcs_operation",
         {{"request", 1}, {"op", nullptr}},
         "op",
         "invalid type: null, expected internally tagged enum GitOperation"},
        {"vcs_operation",
         {{"request", 1}, {"op", {{"op", "Continue"}}}},
         "op",
         "unknown variant `Continue`, expected one of `continue`, `abort`, `skip`, `cherryPick`, `revert`, "
         "`reset`, `interactiveRebase`"},
        {"vcs_operation",
         {{"request", 1}, {"op", {{"op", "reset"}, {"commit", "HEAD"}}}},
         "op",
         "missing field `mode`"},
        {"vcs_operation",
         {{"request", 1}, {"op", {{"op", "interactiveRebase"}}}},
         "op",
         "missing field `entries`"},
        {"vcs_operation",
         {{"request", 1}, {"op", reset}},
         "onOutput",
         "command vcs_operation missing required key onOutput"},
        {"vcs_operation",
         {{"request", 1}, {"op", reset}, {"onOutput", "__CHANNEL__:5"}},
         "onOutput",
         "invalid type: string \"__CHANNEL__:5\", expected a channel"},
        {"vcs_operation",
         {{"repo", 7}, {"request", 1}, {"op", reset}, {"onOutput", channel}},
         "repo",
         "invalid type: integer `7`, expected a string"},
        {"vcs_merge", json::object(), "branch", "command vcs_merge missing required key branch"},
        {"vcs_merge", {{"branch", nullptr}}, "branch", "invalid type: null, expected a string"},
        {"vcs_rebase", {{"onto", 3}}, "onto", "invalid type: integer `3`, expected a string"},
        {"vcs_merge_with",
         {{"branches", {"a"}}},
         "options",
         "command vcs_merge_with missing required key options"},
        {"vcs_merge_with",
         {{"branches", "a"}, {"options", json::object()}},
         "branches",
         "invalid type: string \"a\", expected a sequence"},
        {"vcs_merge_with",
         {{"branches", {"a"}}, {"options", {{"squash", nullptr}}}},
         "options",
         "invalid type: null, expected a boolean"},
        {"vcs_rebase_with",
         {{"upstream", "main"}, {"options", json::array({nullptr, false, false, false})}},
         "options",
         "invalid length 4, expected struct RebaseOptions with 3 elements"},
        {"vcs_rebase_with",
         {{"options", json::object()}},
         "upstream",
         "command vcs_rebase_with missing required key upstream"},
    };
    for (const auto& c : cases) expect_refused_args(send(c.command, c.args)->wait(), c);
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{});
    // Read well, the largest request number and the array form of the options reach the work.
    auto largest =
        send("vcs_operation", {{"request", 4294967295LL}, {"op", {{"op", "abort"}}}, {"onOutput", channel}})
            ->wait();
    EXPECT_EQ(answer_error(largest)["message"],
              "git error: no merge, rebase, cherry-pick or revert is in progress");
    auto array_form =
        send("vcs_merge_with", {{"branches", {"main"}}, {"options", json::array({true})}})->wait();
    EXPECT_TRUE(array_form.ok) << array_form.json_text;
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{"merge|--autostash|--no-ff|--no-edit|main|"});
}

TEST_F(VcsOperationDispatch, GitsLinesReachThePagesChannelAndCancelFindsAWorker) {
    WindowStream page(shell_.port(), shell_.token(), "main");
    for (int i = 0; i < 2000 && std::ranges::count(shell_.window_labels(), "main") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    git_ok(repo, {"checkout", "-q", "-b", "side"});
    const auto side = commit_file(repo, "s.txt", "s\n");
    git_ok(repo, {"checkout", "-q", "main"});

    auto reverted = send("vcs_operation", {{"request", 5},
                                           {"op", {{"op", "revert"}, {"commits", {"HEAD"}}}},
                                           {"onOutput", {{"__channel", 9}}}})
                        ->wait(30s);
    EXPECT_TRUE(reverted.ok) << reverted.json_text;
    EXPECT_EQ(reverted.json_text, "null");
    EXPECT_NE(page.wait_channel_text(9, "Revert \"first\"").find("Revert \"first\""), std::string::npos);
    EXPECT_TRUE(page.wait_channel_end(9));

    // The cherry-pick's git sleeps; the cancel is answered at once and stops it.
    auto picking = send("vcs_operation", {{"request", 6},
                                          {"op", {{"op", "cherryPick"}, {"commits", {side}}}},
                                          {"onOutput", {{"__channel", 10}}}});
    for (int i = 0; i < 2000 && !recorder->sleeper(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(recorder->sleeper());
    auto cancelled = send("editor_cancel", {{"request", 6}})->wait(5s);
    EXPECT_TRUE(cancelled.ok) << cancelled.json_text;
    auto answer = answer_error(picking->wait(20s));
    EXPECT_EQ(answer["kind"], "editorCancelled");
    EXPECT_EQ(answer["message"], "the request was cancelled");
    EXPECT_FALSE(fs::exists(repo / "s.txt"));
}

}  // namespace
}  // namespace tarnwick::testing
