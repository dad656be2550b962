// An agent's run of a plugin command, with a real component in the real host process: the user is
// asked in the window the request routes to, the command gets the context of the window where the
// user answered, and "always" lets that one command run again without asking. The component is
// built from tests/plugins_runtime/fixtures/plugin.js by jco; its "hello" answers "hello <arg>".
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/agent_attendant.h"
#include "wasm/component_suite.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;

class AgentRunSuite : public wasm::fixtures::ComponentSuite<AgentRunSuite> {
protected:
    // Runs once for the whole suite, before the first test, so the component is not built again
    // for each test.
    static void SetUpTestSuite() {
        const auto& d = components();
        wasm::fixtures::build_printing_plugin(d);
    }

    void SetUp() override {
        // The base goes first because engine_ and cache_, used just below, belong to it.
        ComponentSuite::SetUp();
        manager_ =
            std::make_shared<PluginManager>(PluginRuntimeOptions{.plugins_folder = dir_.path() / "plugins",
                                                                 .component_cache = cache_.path(),
                                                                 .engine = engine_,
                                                                 .log = [](std::string_view) {}});
        manager_->runtime().mark_loaded();
        // No focused callback is given, so a request without a known thread goes to the first
        // listening window, w1, and only thread t2 leads to w2.
        AgentDialogRouter router{
            .listening =
                [] {
                    return std::vector<std::string>{"w1", "w2"};
                },
            .emit =
                [this](const std::string& window, const PluginUiEventJson& event) {
                    std::lock_guard lock(mutex_);
                    asked_.emplace_back(window, *event);
                    return true;
                },
            .window_of_thread = [](std::string_view thread) -> std::optional<std::string> {
                if (thread == "t2") return "w2";
                return std::nullopt;
            },
            .run_context =
                [this](const std::string& window) {
                    std::lock_guard lock(mutex_);
                    // Noting each window a context was asked for shows both where a command ran
                    // and that no context was requested before the answer.
                    contexts_.push_back(window);
                    return PluginCallContext{.window = window};
                },
        };
        auto started = RequestAttendant::start(AttendantOptions{
            .store = store_, .manager = manager_, .router = std::move(router), .instance = "me"});
        ASSERT_TRUE(started) << started.error().message();
        attendant_ = *started;
    }
    // Closes the attendant while the fixture is still whole. The router's callbacks use mutex_,
    // asked_ and contexts_, which are declared after attendant_ and so are destroyed before it.
    void TearDown() override { attendant_->close(); }

    // Files the request and starts a pass at once, so the tests here do not call attend_requests
    // themselves.
    std::string filed(RequestOp op, const json& args, std::optional<std::string> thread = std::nullopt) {
        const auto id = write_plugin_request(store_, op, args, thread).value();
        attendant_->attend_requests();
        return id;
    }
    // The question the request put to a window: (window, event), once it came; empty when none came
    // before the request had its outcome. The attendant asks on a thread of its own.
    std::pair<std::string, nlohmann::ordered_json> question(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            {
                // The lock ends with this block, so the attendant can record its question while
                // the loop reads the store and sleeps.
                std::lock_guard lock(mutex_);
                for (const auto& each : asked_)
                    if (each.second["requestId"] == id) return each;
            }
            auto record = read_plugin_request(store_, id);
            // An outcome ends the wait early, so a request that finishes without a question
            // returns an empty pair at once instead of after 60 s.
            if ((record && *record && (*record)->outcome) || std::chrono::steady_clock::now() > deadline)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    RequestOutcome outcome(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            auto record = read_plugin_request(store_, id);
            if (record && *record && (*record)->outcome) return *(*record)->outcome;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // ASSERT macros need a void function, so the failure is added by hand and a placeholder
        // outcome is returned.
        ADD_FAILURE() << "no outcome for " << id;
        return OutcomeExpired{};
    }
    std::vector<std::string> contexts() {
        std::lock_guard lock(mutex_);
        return contexts_;
    }

    testing::TempDir dir_;
    // Built from dir_, which therefore has to be declared before it.
    fs::path store_ = dir_.path() / "plugin-requests";
    std::shared_ptr<PluginManager> manager_;
    std::shared_ptr<RequestAttendant> attendant_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> asked_;
    std::vector<std::string> contexts_;
};

TEST_F(AgentRunSuite, ARunAsksUnlessTheUserAllowedThatCommandForGood) {
    const fs::path package = dir_.path() / "package";
    fs::create_directories(package / "bin");
    // The stream is a temporary that closes at the end of the statement, so the manifest is
    // complete on disk before the install reads it. It has no permissions entry, but names a
    // component and two commands.
    std::ofstream(package / "plugin.toml")
        << "id = \"runner\"\nname = \"Runner\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\nwasm = "
           "\"bin/plugin.wasm\"\n"
        << "[[contributes.commands]]\nid = \"hello\"\ntitle = \"Hello\"\n"
        << "[[contributes.commands]]\nid = \"refuse\"\ntitle = \"Refuse\"\n";
    fs::copy_file(components() / "good.wasm", package / "bin/plugin.wasm");
    const auto install = filed(RequestOp::install, {{"path", package.string()}});
    // The plugin requests no permissions and the user is asked all the same, because it brings
    // code.
    ASSERT_EQ(question(install).second["plugin"]["hasCode"], true);
    ASSERT_TRUE(attendant_->answer(install, true, false, "w1"));
    const auto installed = std::get<OutcomeDone>(outcome(install));
    ASSERT_EQ(installed.info["status"], "active") << installed.info.dump();

    // The thread's window is asked; the command runs with the context of the window that answered.
    const auto first =
        filed(RequestOp::run, {{"plugin_id", "runner"}, {"command_id", "hello"}, {"arg", "x"}}, "t2");
    const auto [window, event] = question(first);
    EXPECT_EQ(window, "w2");
    EXPECT_EQ(event["op"], "run");
    EXPECT_EQ(event["command"].dump(), R"({"id":"hello","arg":"x"})");
    // The question is already out and still no context was requested: the context belongs to the
    // window that answers, which is not known until then.
    EXPECT_TRUE(contexts().empty());
    // The second true allows this command for good. It is stored under the plugin's id with the
    // command's id, so the permission does not extend to refuse.
    ASSERT_TRUE(attendant_->answer(first, true, true, "w2"));
    const auto ran = std::get<OutcomeDone>(outcome(first));
    EXPECT_EQ(ran.output, "hello x");
    EXPECT_TRUE(ran.info.is_null());
    EXPECT_EQ(contexts(), std::vector<std::string>{"w2"});
    EXPECT_EQ(manager_->state().always_run.at("runner"), (std::set<std::string, std::less<>>{"hello"}));
    std::ifstream saved(manager_->state_file());
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    // Compares the saved text with its line breaks and indentation, so a change in how the state
    // file is laid out fails here even when the data is the same.
    EXPECT_NE(text.find("\"alwaysRun\": {\n    \"runner\": [\n      \"hello\"\n    ]\n  }"),
              std::string::npos)
        << text;
    EXPECT_EQ(read_persisted_state(text).value().always_run, manager_->state().always_run);

    // Allowed for good: no question, the window the request routes to.
    const auto again = filed(RequestOp::run, {{"plugin_id", "runner"}, {"command_id", "hello"}});
    // No arg is sent, for which the component answers "hello nobody". Waiting for the outcome
    // first also lets the next line find the missing question without a delay.
    EXPECT_EQ(std::get<OutcomeDone>(outcome(again)).output, "hello nobody");
    EXPECT_TRUE(question(again).first.empty());
    EXPECT_EQ(contexts(), (std::vector<std::string>{"w2", "w1"}));

    // Another command of the plugin still asks; declined, it does not run.
    const auto other = filed(RequestOp::run, {{"plugin_id", "runner"}, {"command_id", "refuse"}}, "t2");
    EXPECT_EQ(question(other).first, "w2");
    // Declined with the always flag set. The flag must have no effect without approval, hence the
    // count of one allowed command below.
    ASSERT_TRUE(attendant_->answer(other, false, true, "w2"));
    EXPECT_TRUE(std::holds_alternative<OutcomeRejected>(outcome(other)));
    EXPECT_EQ(manager_->state().always_run.at("runner").size(), 1u);
    const auto accepted = filed(RequestOp::run, {{"plugin_id", "runner"}, {"command_id", "refuse"}});
    ASSERT_TRUE(attendant_->answer(accepted, true, false, "w1"));
    // The user agreed and the command ran, but the component itself refused, which is reported as
    // a failure and not as a rejection.
    const auto refused = std::get<OutcomeFailed>(outcome(accepted));
    EXPECT_EQ(refused.kind, "pluginCommandFailed");
}

}  // namespace
}  // namespace tarnwick::plugins
