// The page's notice that a run viewer's tool window is shown in the calling window: the plugin is
// told the first time (plugin_view_hidden, among the plugin commands, lets the next showing tell it
// again).
#pragma once

#include <array>
#include <functional>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"
#include "plugins/manager_commands.h"
#include "plugins/runviewer/viewer_plugins.h"

namespace tarnwick::plugins::runviewer {

struct Context {
    Plugins& plugins;
    app::Runtime& runtime;
    std::shared_ptr<RunHub> hub;
};

// {pluginId, toolWindow}: null; pluginNotFound when the plugin has no such active tool window.
void plugin_view_shown(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"plugin_view_shown", app::CommandMode::asynchronous, &plugin_view_shown},
});

}  // namespace tarnwick::plugins::runviewer
