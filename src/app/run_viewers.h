// The run viewers in the assembly: what they see of the application (its engine runs, the project a
// window shows, the threads of a project), and how the plugin runtime links and follows them.
#pragma once

#include "plugins/runtime.h"
#include "plugins/runviewer/viewer_plugins.h"

namespace tarnwick::app {

struct App;

plugins::runviewer::RunsSource run_viewers_source(App& app);

// The runtime's host functions with the run viewer's added, and its started and stopped hooks bound
// to the hub.
void link_run_viewers(plugins::PluginRuntimeOptions& options, const plugins::runviewer::ViewerHost& viewer);

}  // namespace tarnwick::app
