// Run viewers in the plugin runtime: the functions of `tarnwick:drovik/runs` (under "drovik-read")
// and `tarnwick:drovik/view` (under "tool-window") a plugin's instance is linked with, its
// subscription to run changes once it is active, the calls of `on-run-changed` and `on-view-shown`
// (a failing viewer is disabled and unsubscribed, the others keep receiving), and the page's notices
// that a viewer's tool window is shown or hidden.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/plugin_error.h"
#include "plugins/host_functions.h"
#include "plugins/runtime.h"
#include "plugins/runviewer/run_watch.h"
#include "wasm/engine.h"

namespace tarnwick::plugins::runviewer {

// A viewer's calls go through these: the hub, and the plugin host whose call context is emptied
// around each call (none: no host functions beyond the run viewer's).
struct ViewerHost {
    std::shared_ptr<RunHub> hub;
    std::shared_ptr<PluginHost> host;
};

// Nothing, or why the call must end: "permission denied: add …" without the permission, "this plugin
// is not of the drovik-viewer world" for a plugin of another world.
std::optional<std::string> run_viewer_refusal(const PluginEntry& entry, Permission permission);

// Adds the run viewer's functions for the plugin; its views' events go to `ui`.
void add_run_viewer_functions(wasm::HostFunctions& functions, const std::shared_ptr<RunHub>& hub,
                              PluginUiSink ui, const std::shared_ptr<PluginEntry>& entry);

// The plugin's `on-run-changed` (`on-view-shown`) under its instance lock: true when it ran and
// returned. A plugin that is gone or has no instance answers false; one that fails is disabled and
// unsubscribed.
bool call_on_run_changed(PluginRuntime& runtime, const ViewerHost& viewer,
                         const std::weak_ptr<PluginEntry>& plugin, const std::vector<RunChange>& changes);
bool call_on_view_shown(PluginRuntime& runtime, const ViewerHost& viewer,
                        const std::shared_ptr<PluginEntry>& entry, const std::string& view_id);

// For PluginRuntimeOptions::started and ::stopped: an active plugin granted "drovik-read" gets its
// mailbox and delivery thread (replacing an earlier one); a stopped one loses them. The hub must end
// before the runtime it delivers into.
void run_viewer_started(PluginRuntime& runtime, const ViewerHost& viewer,
                        const std::shared_ptr<PluginEntry>& entry);
void run_viewer_stopped(RunHub& hub, const std::string& plugin_id);

// "<window>:<plugin>:<tool window>"
std::string plugin_view_id(const std::string& window, const std::string& plugin_id,
                           const std::string& tool_window);

// The page shows one of the plugin's tool windows: the view is recorded and, the first time, the
// plugin is told on a thread of its own ("plugin-drovik-view-" and the id). pluginNotFound for an
// unknown plugin, a tool window it does not declare, or a plugin that is not active. Answers the view id.
Expected<std::string, PluginError> notify_view_shown(PluginRuntime& runtime, const ViewerHost& viewer,
                                                     const std::string& window, const std::string& plugin_id,
                                                     const std::string& tool_window);

}  // namespace tarnwick::plugins::runviewer
