// The page's plugin commands beside the manager's: a window's event channel and its active file,
// the answer to a plugin's question, the frame colour of the chosen theme, and running one of a
// plugin's commands with the calling window's context around the call.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/expected.h"
#include "core/runtime.h"
#include "plugins/manager_commands.h"

namespace tarnwick::plugins {

struct CommandsContext {
    Plugins& plugins;
    app::Runtime& runtime;
    // What a plugin sees of the window whose call it serves (its project, the editor's texts).
    std::function<PluginCallContext(const std::string& window)> call_context;
    // Drops a run viewer's shown view (plugin_view_hidden); unset while no viewer hub is held.
    std::function<void(const std::string& view_id)> forget_view;
};

// "#" and 3, 6 or 8 hexadecimal digits; else pluginInvalid "not a hex colour: <text>".
Expected<void, PluginError> check_hex_colour(std::string_view text);

// The answer to the plugin's open question, queued for the plugin's own observation as
// "question.answered" (with an option) or "question.dismissed" (without); its delivery thread
// hands it over, so the command never calls into the plugin.
PluginResult<void> answer_plugin_question(PluginManager& manager, PluginHost& host,
                                          std::string_view plugin_id, std::string_view question_id,
                                          std::optional<std::uint32_t> option);

// The frame colour of the chosen theme: saved only when a theme is chosen and the colour changes.
PluginResult<void> set_theme_frame(PluginManager& manager, const std::optional<std::string>& colour);

// The workbench's plugin theme: without either id the plugin theme is cleared. A new choice drops
// an earlier frame colour; the choice is saved, told to every window as themeChanged, and the
// active theme (or none) answered.
PluginResult<std::optional<nlohmann::ordered_json>> choose_plugin_theme(
    PluginManager& manager, const std::optional<std::string>& plugin_id,
    const std::optional<std::string>& theme_id);

// After a call into the plugin: commandsChanged when it changed its commands or languages, and
// themeChanged when it registered the chosen theme again.
void apply_call_effects(PluginManager& manager, PluginHost& host, std::string_view plugin_id);

// [{key, value}…] of the plugin's settings, the built-in one last: a status line as the plugin
// wrote it, else its default; "excluded-projects" as stored, else []; any other as stored, else
// its default, else null. Empty for a plugin without settings.
PluginResult<nlohmann::ordered_json> plugin_settings(PluginManager& manager, const ObserveHub* hub,
                                                     std::string_view plugin_id);

// The value a plugin reads of its declared setting: stored, else its default; none for a key it
// does not declare.
std::optional<nlohmann::json> plugin_setting_value(PluginManager& manager, const PluginEntry& entry,
                                                   std::string_view key);
// The folder of the plugin's first setting of type folder, when it holds an absolute path.
std::optional<fs::path> plugin_granted_folder(PluginManager& manager, const PluginEntry& entry);

// The plugin's command with the window's context set around the call; commandsChanged goes out
// when the call changed what the plugin contributes.
Expected<std::optional<std::string>, PluginError> run_command_in_window(
    PluginManager& manager, PluginHost* host, std::string_view plugin_id, std::string_view command_id,
    const std::optional<std::string>& argument, const std::optional<std::string>& window,
    PluginCallContext context);

// A window closed: its channel and its active file are forgotten, and the open questions shown
// only there are shown again in the focused window (in every window when none has the focus).
void plugins_window_destroyed(Plugins& plugins, std::string_view window);

// {id}: the plugin's settings with their values.
void plugin_settings_get(app::CommandCall call, CommandsContext& ctx);
// {pluginId?, themeId?}: the active theme or null.
void plugin_set_theme(app::CommandCall call, CommandsContext& ctx);
// {viewId}: null.
void plugin_view_hidden(app::CommandCall call, CommandsContext& ctx);
// {onEvent}: null.
void plugin_subscribe(app::CommandCall call, CommandsContext& ctx);
// {path?}: null.
void plugin_set_active_file(app::CommandCall call, CommandsContext& ctx);
// {pluginId, question, option?}: null.
void plugin_answer(app::CommandCall call, CommandsContext& ctx);
// {color?}: null.
void plugin_set_theme_frame(app::CommandCall call, CommandsContext& ctx);
// {pluginId, commandId, arg?}: the command's text or null.
void plugin_run_command(app::CommandCall call, CommandsContext& ctx);
// {events}: null; the events go to the running plugins that observe usage.
void usage_emit(app::CommandCall call, CommandsContext& ctx);

inline constexpr auto kPluginCommands = std::to_array<app::CommandRow<CommandsContext>>({
    {"plugin_settings_get", app::CommandMode::synchronous, &plugin_settings_get},
    {"plugin_set_theme", app::CommandMode::synchronous, &plugin_set_theme},
    {"plugin_view_hidden", app::CommandMode::synchronous, &plugin_view_hidden},
    {"plugin_subscribe", app::CommandMode::synchronous, &plugin_subscribe},
    {"plugin_set_active_file", app::CommandMode::synchronous, &plugin_set_active_file},
    {"plugin_answer", app::CommandMode::synchronous, &plugin_answer},
    {"plugin_set_theme_frame", app::CommandMode::synchronous, &plugin_set_theme_frame},
    {"plugin_run_command", app::CommandMode::asynchronous, &plugin_run_command},
    {"usage_emit", app::CommandMode::asynchronous, &usage_emit},
});

}  // namespace tarnwick::plugins
