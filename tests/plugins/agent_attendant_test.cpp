// The attendant of the agents' plugin requests over a real request store and a real plugin manager
// with plugin folders on disk: the start-up sweep, questions routed to windows, requests about one
// plugin waiting behind its question, reloads that changed, answers given twice, and the exit.
#include "plugins/agent_attendant.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Windows as the attendant sees them: which listen, which shows which thread, which has the focus;
// every event sent and every run context asked for is kept.
struct SeenWindows {
    // Guards the fields below, because the router's callbacks may run on the attendant's own
    // thread while a test reads or changes the same lists.
    std::mutex mutex;
    std::vector<std::string> listening;
    std::map<std::string, std::string> thread_windows;
    std::optional<std::string> focused;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> sent;
    std::vector<std::string> contexts;

    // The callbacks capture this, so the struct must outlive the attendant that holds the router.
    // Each one takes the mutex itself, so a test must not hold it while calling into the
    // attendant.
    AgentDialogRouter router() {
        return AgentDialogRouter{
            .listening =
                [this] {
                    std::lock_guard lock(mutex);
                    return listening;
                },
            .emit =
                [this](const std::string& window, const PluginUiEventJson& event) {
                    std::lock_guard lock(mutex);
                    // An event for a window that does not listen is refused and not kept, so sent
                    // holds delivered events only and a test can tell a question that reached
                    // nobody from one that was shown.
                    if (std::ranges::find(listening, window) == listening.end()) return false;
                    sent.emplace_back(window, *event);
                    return true;
                },
            .window_of_thread = [this](std::string_view thread) -> std::optional<std::string> {
                std::lock_guard lock(mutex);
                // The map has the default comparator, which cannot look up a string_view, hence
                // the temporary string.
                const auto it = thread_windows.find(std::string(thread));
                if (it == thread_windows.end()) return std::nullopt;
                return it->second;
            },
            .focused =
                [this] {
                    std::lock_guard lock(mutex);
                    return focused;
                },
            .run_context =
                [this](const std::string& window) {
                    std::lock_guard lock(mutex);
                    contexts.push_back(window);
                    return PluginCallContext{.window = window};
                },
        };
    }
    // The windows the questions of a request went to, in order.
    std::vector<std::string> sent_to(const std::string& request) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        // Indexing a const json object by a missing key is undefined in nlohmann, so each event
        // kept here must carry a requestId. A window appears twice when the question was sent to
        // it twice.
        for (const auto& [window, event] : sent)
            if (event["requestId"] == request) out.push_back(window);
        return out;
    }
};

// The fixture leaves the attendant unstarted, so that a test can first put files into the store or
// set up the windows. Requests then go through the store's files: a test files one, calls
// attend_requests for a pass, and reads the outcome back from the same file.
class AgentAttendantSuite : public testing::TempHome {
protected:
    AgentAttendantSuite()
        : store_(data_dir() / "plugin-requests"),
          manager_(
              std::make_shared<PluginManager>(PluginRuntimeOptions{.plugins_folder = data_dir() / "plugins",
                                                                   .component_cache = root() / "cache",
                                                                   .log = [](std::string_view) {}})) {
        fs::create_directories(store_);
        manager_->runtime().mark_loaded();
    }

    // Separate from the constructor because the start-up sweep runs inside
    // RequestAttendant::start: whatever the sweep should find must be in the store before this
    // call. Without an argument, instance_gone is an empty function.
    void start(std::function<bool(std::string_view)> gone = {}) {
        auto started = RequestAttendant::start(AttendantOptions{.store = store_,
                                                                .manager = manager_,
                                                                .router = windows_.router(),
                                                                .instance = "this-instance",
                                                                .instance_gone = std::move(gone)});
        // ASSERT_TRUE returns from this helper only, not from the calling test, and attendant_
        // then stays null.
        ASSERT_TRUE(started) << started.error().message();
        attendant_ = *started;
    }

    // A package folder of a plugin without code.
    fs::path package(const std::string& id, const std::string& permissions,
                     const std::string& version = "1.0.0") {
        // The permissions are pasted into the TOML array as they are, so the caller supplies the
        // quotes: "\"project-read\"" gives one entry and an empty string gives an empty list.
        // There is no wasm key, which is what makes hasCode false in the questions.
        const fs::path folder = root() / "packages" / id;
        write_file(folder / "plugin.toml", "id = \"" + id + "\"\nname = \"" + id + " plugin\"\nversion = \"" +
                                               version + "\"\nvaldrune-api = \"0.1\"\npermissions = [" +
                                               permissions + "]\n");
        return folder;
    }

    // Only writes the request. Nothing picks it up until attend_requests is called or a watcher
    // notices the new file. A failed write is reported and yields an empty id instead of throwing.
    std::string file(RequestOp op, const json& args, std::optional<std::string> thread = std::nullopt) {
        auto id = write_plugin_request(store_, op, args, thread);
        EXPECT_TRUE(id);
        return id.value_or("");
    }

    // The request's outcome, waiting up to 30 s for one.
    std::optional<RequestOutcome> outcome(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Polled because the attendant may finish a request on another thread, after answer or
            // attend_requests has returned. The three conditions are separate cases: the read
            // succeeded, the request exists, and it has an outcome by now.
            auto record = read_plugin_request(store_, id);
            if (record && *record && (*record)->outcome) return (*record)->outcome;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // Flattens an outcome to one string so that a failed comparison shows the kind and message at
    // once; "none" means that the wait ran out.
    std::string outcome_name(const std::string& id) {
        const auto got = outcome(id);
        if (!got) return "none";
        // The value lookup throws unless info is an object. That fits installs and reloads, whose
        // info describes the plugin, but not a finished run, whose info is null.
        if (const auto* done = std::get_if<OutcomeDone>(&*got)) return "done " + done->info.value("id", "");
        if (const auto* failed = std::get_if<OutcomeFailed>(&*got))
            return failed->kind + ": " + failed->message;
        return std::holds_alternative<OutcomeRejected>(*got) ? "rejected" : "expired";
    }
    // Reads once without waiting, and the request must exist: an empty optional is dereferenced
    // here. Use outcome for results that are still on their way.
    PluginRequestRecord record(const std::string& id) { return *read_plugin_request(store_, id).value(); }

    // The order of the members matters: they are destroyed from the last to the first, so
    // attendant_ lets go of its attendant while windows_, which the router's callbacks point into,
    // still exists.
    fs::path store_;
    std::shared_ptr<PluginManager> manager_;
    SeenWindows windows_;
    std::shared_ptr<RequestAttendant> attendant_;
};

TEST_F(AgentAttendantSuite, TheStartUpSweepSettlesWhatAnEarlierRunLeft) {
    // Writes the lines by hand to reproduce states that another run would have left. The request
    // is stamped with the current time, so its age cannot be what settles it in the sweep.
    const auto filed = [&](const std::string& id, const std::string& extra) {
        write_file(store_ / (id + ".jsonl"), json{{"at", request_stamp(request_clock_now())},
                                                  {"event", "request"},
                                                  {"op", "reload"},
                                                  {"args", {{"id", "p"}}}}
                                                     .dump() +
                                                 "\n" + extra);
    };
    // The names must be UUIDs, since files with other names are not listed as requests.
    const std::string fresh = "00000000-0000-4000-8000-000000000001",
                      orphan = "00000000-0000-4000-8000-000000000002",
                      dead = "00000000-0000-4000-8000-000000000003",
                      alive = "00000000-0000-4000-8000-000000000004",
                      settled = "00000000-0000-4000-8000-000000000005";
    filed(fresh, "");
    // Taken, but without the name of an instance, so there is nobody to ask about; the sweep
    // treats it like a request whose instance is gone.
    filed(orphan, R"({"at":"x","event":"taken"})"
                  "\n");
    filed(dead, R"({"at":"x","event":"taken","instance":"gone-one"})"
                "\n");
    filed(alive, R"({"at":"x","event":"taken","instance":"live-one"})"
                 "\n");
    filed(settled, R"({"at":"x","event":"result","outcome":"rejected"})"
                   "\n");
    // Both files are read before the start, since the sweep may write to the store. Comparing the
    // bytes afterwards shows that not even a line was appended.
    const std::string alive_before = read_file(store_ / (alive + ".jsonl"));
    const std::string settled_before = read_file(store_ / (settled + ".jsonl"));
    start([](std::string_view name) { return name == "gone-one"; });
    // Read without waiting: the sweep has to be complete when start returns. The request was filed
    // a moment ago and still expires, so the sweep does not wait for the sixty seconds that
    // normally apply.
    EXPECT_TRUE(std::holds_alternative<OutcomeExpired>(*record(fresh).outcome));
    for (const auto& id : {orphan, dead}) {
        const auto failed = std::get<OutcomeFailed>(*record(id).outcome);
        EXPECT_EQ(failed.kind, "appClosed");
        EXPECT_EQ(failed.message, "the application closed before it finished this request");
    }
    // The callback answers false for live-one, so its request still belongs to a running instance
    // and must be left for that instance to finish.
    EXPECT_EQ(read_file(store_ / (alive + ".jsonl")), alive_before);
    EXPECT_EQ(read_file(store_ / (settled + ".jsonl")), settled_before);
}

TEST_F(AgentAttendantSuite, AnInstallAsksInTheWindowOfItsThreadAndRequestsForThatPluginWait) {
    // The first window, the thread's window and the focused window are all different, so the
    // window that gets a question tells which routing rule was used.
    windows_.listening = {"w1", "w2", "w3"};
    windows_.thread_windows = {{"t2", "w2"}};
    windows_.focused = "w3";
    start();
    const auto folder = package("greeter", "\"project-read\"");
    const std::string first = file(RequestOp::install, {{"path", folder.string()}}, "t2");
    attendant_->attend_requests();
    ASSERT_EQ(windows_.sent_to(first), std::vector<std::string>{"w2"});
    // Built as ordered_json and compared as text below, so the order of the keys is checked along
    // with the values. A new key in the event, or a moved one, breaks this comparison.
    const auto expected = nlohmann::ordered_json{{"type", "agentRequest"},
                                                 {"requestId", first},
                                                 {"op", "install"},
                                                 {"path", folder.string()},
                                                 {"plugin",
                                                  {{"id", "greeter"},
                                                   {"name", "greeter plugin"},
                                                   {"version", "1.0.0"},
                                                   {"hasCode", false},
                                                   {"permissions", {"project-read"}}}},
                                                 {"thread", "t2"}};
    EXPECT_EQ(windows_.sent[0].second.dump(), expected.dump());
    EXPECT_TRUE(record(first).asked);

    // Behind the open question: a reload of the same plugin; and one of an unknown thread, which
    // goes to the focused window.
    const std::string queued = file(RequestOp::reload, {{"id", "greeter"}});
    const auto other = package("other", "\"editor-read\"");
    const std::string elsewhere = file(RequestOp::install, {{"path", other.string()}}, "t9");
    attendant_->attend_requests();
    // Taken without being asked: the attendant has claimed the reload, so it cannot expire as
    // untaken, but holds it back while the question about greeter is open. The install of the
    // other plugin is asked in the same pass, so the waiting is per plugin.
    EXPECT_TRUE(record(queued).taken);
    EXPECT_FALSE(record(queued).asked);
    EXPECT_EQ(windows_.sent_to(elsewhere), std::vector<std::string>{"w3"});

    // The arguments after the id are the approval, the wish to always allow, and the answering
    // window. The result is not ready on return, which is why the next lines wait for the outcome.
    ASSERT_TRUE(attendant_->answer(first, true, false, "w2"));
    EXPECT_EQ(outcome_name(first), "done greeter");
    // The queued reload is covered by the approval just given.
    EXPECT_EQ(outcome_name(queued), "done greeter");
    EXPECT_EQ(std::get<OutcomeDone>(*outcome(first)).info["status"], "static");

    // The question is closed by its first answer, so a second one gets the same kind of error as
    // an id that was never waiting.
    EXPECT_EQ(attendant_->answer(first, true, false, "w2").error().kind,
              PluginErrorKind::plugin_request_unknown);
    EXPECT_EQ(attendant_->answer("not-waiting", false, false, "w2").error().message,
              "request not-waiting is not waiting for an answer");
    ASSERT_TRUE(attendant_->answer(elsewhere, false, false, "w3"));
    EXPECT_EQ(outcome_name(elsewhere), "rejected");
    EXPECT_FALSE(get_plugin(*manager_, "other"));
    // Installed again unchanged: nothing to ask.
    const std::string again = file(RequestOp::install, {{"path", folder.string()}});
    attendant_->attend_requests();
    // No answer is given here, so reaching done at all proves that the approval of the first
    // install still covers the same package.
    EXPECT_EQ(outcome_name(again), "done greeter");
}

TEST_F(AgentAttendantSuite, BadRequestsFailWithTheirReason) {
    start();
    fs::create_directories(root() / "real");
    package("linked", "");
    // The link and the path with .. both lead to an existing, valid package. Only the form of the
    // path can therefore be the reason for the refusal, not a missing folder.
    fs::create_directory_symlink(root() / "packages", root() / "link");
    struct Case {
        RequestOp op;
        json args;
        std::string expected;
    };
    // A value of the wrong type, such as the number 7 for path, is reported like a missing one.
    // For a run, plugin_id is given so that the missing command_id is what gets reported.
    for (const auto& [op, args, expected] : std::vector<Case>{
             {RequestOp::install, {{"path", 7}}, "pluginInvalid: the request has no `path`"},
             {RequestOp::reload, json::object(), "pluginInvalid: the request has no `id`"},
             {RequestOp::run, {{"plugin_id", "p"}}, "pluginInvalid: the request has no `command_id`"},
             {RequestOp::reload, {{"id", "nobody"}}, "pluginNotFound: no plugin nobody"},
             {RequestOp::run,
              {{"plugin_id", "nobody"}, {"command_id", "c"}},
              "pluginNotFound: no plugin nobody"},
             {RequestOp::install,
              {{"path", (root() / "link" / "linked").string()}},
              "pluginInvalid: the package path must be absolute, without `..` or links: " +
                  (root() / "link" / "linked").string()},
             {RequestOp::install,
              {{"path", (root() / "real" / ".." / "packages" / "linked").string()}},
              "pluginInvalid: the package path must be absolute, without `..` or links: " +
                  (root() / "real" / ".." / "packages" / "linked").string()},
             {RequestOp::install,
              {{"path", "packages/linked"}},
              "pluginInvalid: the package path must be absolute, without `..` or links: packages/linked"},
         }) {
        const std::string id = file(op, args);
        // Each request is settled before the next is filed. No window listens in this test, so a
        // request that led to a question would stay open and its outcome would be "none" after the
        // wait.
        attendant_->attend_requests();
        EXPECT_EQ(outcome_name(id), expected) << args.dump();
    }
    EXPECT_TRUE(attendant_->pending_ids().empty());
}

TEST_F(AgentAttendantSuite, AReloadThatGainedAPermissionAsksAndAChangeWhileAskingFails) {
    windows_.listening = {"main"};
    start();
    const auto folder = package("grower", "");
    const std::string install = file(RequestOp::install, {{"path", folder.string()}});
    attendant_->attend_requests();
    // A package with neither permissions nor code installs without a question, and this leaves an
    // approval with an empty permission list, against which the reload below is measured.
    ASSERT_EQ(outcome_name(install), "done grower");
    const fs::path installed = data_dir() / "plugins" / "grower";
    // The installed copy is edited, not the package folder, because a reload reads the plugin from
    // where it is installed. Going from no permissions to project-read exceeds the approval, so
    // the reload has to ask.
    write_file(installed / "plugin.toml",
               "id = \"grower\"\nname = \"grower plugin\"\nversion = \"1.1.0\"\nvaldrune-api = \"0.1\"\n"
               "permissions = [\"project-read\"]\n");
    const std::string reload = file(RequestOp::reload, {{"id", "grower"}});
    attendant_->attend_requests();
    ASSERT_EQ(windows_.sent_to(reload), std::vector<std::string>{"main"});
    EXPECT_EQ(windows_.sent.back().second["op"], "reload");
    EXPECT_EQ(windows_.sent.back().second["path"], installed.string());
    EXPECT_EQ(windows_.sent.back().second["plugin"]["version"], "1.1.0");
    // Changed again while the user reads the question.
    write_file(installed / "plugin.toml",
               "id = \"grower\"\nname = \"grower plugin\"\nversion = \"1.2.0\"\nvaldrune-api = \"0.1\"\n"
               "permissions = [\"project-read\", \"editor-read\"]\n");
    // The answer itself is accepted, since the question was open; the failure shows up in the
    // request's outcome. The user agreed to 1.1.0 with one permission, and the folder now holds
    // 1.2.0 with two.
    ASSERT_TRUE(attendant_->answer(reload, true, false, "main"));
    EXPECT_EQ(outcome_name(reload),
              "pluginInvalid: the plugin changed while the user was answering; ask for the reload again");
    // The failed reload leaves the version from the install in place, neither the one asked about
    // nor the one now on disk.
    EXPECT_EQ(plugin_info(*manager_, *get_plugin(*manager_, "grower").value())["version"], "1.0.0");

    const std::string asked_again = file(RequestOp::reload, {{"id", "grower"}});
    attendant_->attend_requests();
    // Asked once the plugin's earlier request has ended, on the attendant's own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends on the deadline too, so that a question that never comes fails the assertion below
    // instead of hanging the test.
    while (windows_.sent_to(asked_again).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(windows_.sent_to(asked_again), std::vector<std::string>{"main"});
    ASSERT_TRUE(attendant_->answer(asked_again, true, false, "main"));
    EXPECT_EQ(outcome_name(asked_again), "done grower");
    EXPECT_EQ(plugin_info(*manager_, *get_plugin(*manager_, "grower").value())["version"], "1.2.0");
    // The new approval holds both permissions, though the question that was approved before the
    // second edit named only project-read; that earlier answer left no approval for 1.1.0 behind.
    EXPECT_EQ(manager_->approval_for("grower")->permissions,
              (std::vector<Permission>{Permission::project_read, Permission::editor_read}));
}

TEST_F(AgentAttendantSuite, QuestionsFollowTheWindowsThatListen) {
    start();
    const std::string id =
        file(RequestOp::install, {{"path", package("shy", "\"project-read\"").string()}}, "t1");
    attendant_->attend_requests();
    EXPECT_TRUE(windows_.sent.empty());  // nobody listens yet
    {
        // The block ends before the attendant is called: its callbacks lock this same mutex, which
        // is not recursive, so holding it longer would deadlock.
        std::lock_guard lock(windows_.mutex);
        windows_.listening = {"b", "a"};
        windows_.thread_windows = {{"t1", "b"}};
    }
    // Window a reports that it can show dialogs, yet the waiting question goes to b, the window of
    // thread t1. The call makes the attendant route the question afresh rather than hand it to the
    // caller.
    attendant_->show_dialogs_in_window("a");
    EXPECT_EQ(windows_.sent_to(id), std::vector<std::string>{"b"});
    attendant_->show_dialogs_in_window("b");  // the page of b was reloaded
    EXPECT_EQ(windows_.sent_to(id), (std::vector<std::string>{"b", "b"}));
    {
        std::lock_guard lock(windows_.mutex);
        // The thread still maps to b, but b no longer listens and no window has the focus, so the
        // question falls to the first listening window, a.
        windows_.listening = {"a", "c"};
    }
    attendant_->reroute_dialogs_of_window("b");
    EXPECT_EQ(windows_.sent_to(id), (std::vector<std::string>{"b", "b", "a"}));
    ASSERT_TRUE(attendant_->answer(id, false, false, "a"));
    EXPECT_EQ(outcome_name(id), "rejected");
}

TEST_F(AgentAttendantSuite, ClosingRejectsTheOpenQuestionAndFailsWhatWaitsBehindIt) {
    windows_.listening = {"main"};
    start();
    const auto folder = package("late", "\"project-read\"");
    const std::string open = file(RequestOp::install, {{"path", folder.string()}});
    attendant_->attend_requests();
    const std::string queued = file(RequestOp::reload, {{"id", "late"}});
    attendant_->attend_requests();
    // Only the request with an open question counts as pending; the reload queued behind it was
    // taken but is not listed.
    ASSERT_EQ(attendant_->pending_ids(), std::vector<std::string>{open});
    attendant_->close();
    EXPECT_EQ(outcome_name(open), "rejected");
    // The two end differently: the open question counts as declined, while the queued request
    // never reached the user and fails with the message that the start-up sweep also uses.
    EXPECT_EQ(outcome_name(queued), "appClosed: the application closed before it finished this request");
    EXPECT_EQ(attendant_->answer(open, true, false, "main").error().kind,
              PluginErrorKind::plugin_request_unknown);
    // Nothing more is taken.
    const std::string after = file(RequestOp::reload, {{"id", "late"}});
    // A closed attendant ignores the pass and leaves the request untaken in the store.
    attendant_->attend_requests();
    EXPECT_FALSE(record(after).taken);
}

TEST_F(AgentAttendantSuite, AChangeInTheWatchedStoreStartsAPass) {
    windows_.listening = {"main"};
    auto plugins = std::make_unique<Plugins>();
    ASSERT_TRUE(plugins->set_manager(manager_));
    WatchedPluginRequests watched;
    // Starts the attendant and hands it to plugins, so this test does not call the fixture's
    // start. The short quiet time keeps the wait after a file change small.
    watch_plugin_requests(
        watched, *plugins,
        AttendantOptions{
            .store = store_, .manager = manager_, .router = windows_.router(), .instance = "this-instance"},
        platform::WatchTiming{.quiet = std::chrono::milliseconds(20)});
    ASSERT_TRUE(watched.watching());
    ASSERT_TRUE(plugins->attendant());
    // There is no call to attend_requests here, so only the watcher can have started the pass. The
    // package asks for no permissions, which lets the install finish without an answer.
    const std::string id = file(RequestOp::install, {{"path", package("watched", "").string()}});
    EXPECT_EQ(outcome_name(id), "done watched");
    // The watcher stops first, so that a late change in the store does not start a pass while the
    // attendant closes.
    watched.stop();
    plugins->attendant()->close();
}

}  // namespace
}  // namespace tarnwick::plugins
