/*
 * Answers the page's notice that a tool window is shown: both arguments and the plugin manager are
 * checked on the calling thread, then notify_view_shown runs on a blocking task and settles the
 * call.
 */
#include "plugins/runviewer/view_commands.h"

#include "core/error.h"

namespace tarnwick::plugins::runviewer {

void plugin_view_shown(app::CommandCall call, Context& ctx) {
    auto plugin_id = TRY_ARG(call, required<std::string>("pluginId"));
    auto tool_window = TRY_ARG(call, required<std::string>("toolWindow"));
    auto manager = ctx.plugins.manager();
    if (!manager)
        return call.reject_error(errors::plugin_failure(
            PluginError{.kind = PluginErrorKind::plugin_failed, .message = "the plugin host did not start"}));
    const ViewerHost viewer{.hub = ctx.hub, .host = ctx.plugins.host()};
    // The task owns all it uses, the hub and host through shared pointers, so nothing refers back
    // to ctx.
    ctx.runtime.spawn_blocking([call = std::move(call), manager, viewer, plugin_id = std::move(plugin_id),
                                tool_window = std::move(tool_window)]() mutable {
        auto done = notify_view_shown(manager->runtime(), viewer, call.label(), plugin_id, tool_window);
        if (!done) return call.reject_error(errors::plugin_failure(std::move(done).error()));
        call.resolve_text("null");
    });
}

}  // namespace tarnwick::plugins::runviewer
