// The workbench's side of the agents' plugin requests: it takes the requests `tarnwick_mcp` files in
// the request store, asks the user where a request would bring code or permissions nobody approved
// (and before every run of a plugin command the user did not allow for good), carries them out
// through the plugin manager and writes each outcome back into the request's file. Requests about
// one plugin wait behind a question about it. At start-up it settles what an earlier run left; at
// exit an open question is rejected and a queued request fails as `appClosed`, so no agent waits
// for an answer that never comes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/error.h"
#include "platform/watched_folder.h"
#include "plugins/agent_requests.h"
#include "plugins/host_functions.h"
#include "plugins/install.h"
#include "plugins/manager.h"
#include "plugins/manager_commands.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

// The window side, given by the assembly.
struct AgentDialogRouter {
    // The windows that listen for plugin events.
    std::function<std::vector<std::string>()> listening;
    // True when the event reached the window.
    std::function<bool(const std::string& window, const PluginUiEventJson& event)> emit;
    std::function<std::optional<std::string>(std::string_view thread)> window_of_thread;
    std::function<std::optional<std::string>()> focused;
    // What a plugin command run for that window receives (its project, its editor).
    std::function<PluginCallContext(const std::string& window)> run_context;
};

// The router over the subscribed windows of `subscribers`: listening windows are its channels, and
// an event counts as delivered when the window's channel took it.
AgentDialogRouter subscribers_router(PluginUiSubscribers& subscribers);

struct AttendantOptions {
    fs::path store;
    std::shared_ptr<PluginManager> manager;
    std::shared_ptr<PluginHost> host;  // may be none
    AgentDialogRouter router;
    // This process's instance name, written into "taken".
    std::string instance;
    // Whether the instance that took a request is gone for certain (its lock is free).
    std::function<bool(std::string_view instance)> instance_gone;
    std::function<std::int64_t()> clock = &request_clock_now;
    std::function<void(std::string_view)> log;
};

struct InstallPackage {
    std::string path;  // as the request gave it
    InstallSource source;
    PluginManifest manifest;
    // Removes the unpacked copy of an archive once the last copy of the request goes.
    std::shared_ptr<void> unpacked;
};
struct ReloadPlugin {
    std::string plugin_id;
};
struct RunPluginCommand {
    std::string plugin_id;
    std::string command_id;
    std::optional<std::string> arg;
};

// A taken request. The key is the plugin it concerns.
struct AgentPluginRequest {
    std::string id;
    std::optional<std::string> thread;
    std::string key;
    std::variant<InstallPackage, ReloadPlugin, RunPluginCommand> op;
};

// What accepting a question grants; the window that answered gives a run its context.
struct AgentAnswer {
    std::optional<PluginApproval> approval;
    bool always = false;
    std::optional<std::string> window;
};

class RequestAttendant : public std::enable_shared_from_this<RequestAttendant> {
public:
    // Settles what an earlier run left in the store, then starts "plugin-agent", which waits for the
    // first loading of the plugins and makes one pass over the store per batch of signals.
    static Result<std::shared_ptr<RequestAttendant>> start(AttendantOptions options);
    ~RequestAttendant();

    // The store changed.
    void signal();
    // At exit: open questions are rejected, queued requests fail as appClosed, nothing more is taken.
    void close();
    // A window stopped listening: its questions go to another window.
    void reroute_dialogs_of_window(const std::string& window);
    // A window started listening (again): the questions shown nowhere or in it are sent to it.
    void show_dialogs_in_window(const std::string& window);
    // The user's answer from `window`; pluginRequestUnknown when the request waits for none.
    PluginResult<void> answer(std::string_view request_id, bool accept, bool always,
                              const std::string& window);

    // One pass over the store (the thread's; tests call it too).
    void attend_requests();
    // The questions waiting for an answer, by request id.
    std::vector<std::string> pending_ids() const;

    struct Dialog;

private:
    explicit RequestAttendant(AttendantOptions options);
    void sweep_at_start();
    void run_thread(std::stop_token stop);
    std::variant<RequestOutcome, std::shared_ptr<Dialog>> carry_out(const AgentPluginRequest& request,
                                                                    const std::optional<AgentAnswer>& answer);
    bool process(AgentPluginRequest request);
    void finish_answered(const std::shared_ptr<Dialog>& dialog, std::uint8_t answer);
    void serve_queue(const std::string& key);
    void route(const std::shared_ptr<Dialog>& dialog, bool with_thread);
    std::optional<std::string> route_target(const std::optional<std::string>& thread);
    void write_result(const std::string& id, const RequestOutcome& outcome);
    void log_store_error(const std::error_code& error);
    std::optional<AgentPluginRequest> read_request(const PluginRequestRecord& record);

    AttendantOptions options_;
    // The routing lock, then the state lock.
    std::mutex routing_mutex_;
    mutable std::mutex state_mutex_;
    bool closed_ = false;
    std::map<std::string, std::shared_ptr<Dialog>, std::less<>> pending_;
    std::map<std::string, std::deque<AgentPluginRequest>, std::less<>> queues_;

    std::mutex signal_mutex_;
    std::condition_variable_any signalled_;
    std::uint64_t signals_ = 0;
    std::jthread thread_;
};

// The one live watch of the request store.
using WatchedPluginRequests = platform::WatchedFolder;

// Start-up: creates the store folder, starts the attendant (its sweep first) and sets it on
// `plugins`, then watches the store, every batch of changes one signal. Nothing without a manager.
void watch_plugin_requests(WatchedPluginRequests& watched, Plugins& plugins, AttendantOptions options,
                           platform::WatchTiming timing = {});

// On a short thread of its own ("plugin-agent-route"), so window events never wait for the
// attendant: a window that started listening gets its questions, one that went passes them on.
void route_agent_dialogs(Plugins& plugins, const std::string& window, bool window_gone);

// {requestId, accept, always?}: null. `always` (with `accept`) lets the agent run that plugin's
// command again without asking.
void plugin_agent_answer(app::CommandCall call, Context& ctx);

inline constexpr auto kAgentRequestCommands = std::to_array<app::CommandRow<Context>>({
    {"plugin_agent_answer", app::CommandMode::synchronous, &plugin_agent_answer},
});

}  // namespace tarnwick::plugins
