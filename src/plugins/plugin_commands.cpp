/*
 * Serves the page's plugin commands. A handler reads its arguments with TRY_ARG, fetches the
 * manager or host from the context, and mostly passes them to a plain function that does the work
 * on references; the outcome is then resolved as JSON text or rejected as a plugin failure. The
 * chosen theme and the stored settings live in the manager's state, while channels and active
 * files sit in maps keyed by window label, each under its own mutex.
 */
#include "plugins/plugin_commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <variant>

#include "core/error.h"
#include "core/wire.h"
#include "plugins/agent_attendant.h"
#include "plugins/observe_hub.h"
#include "plugins/usage_events.h"

namespace tarnwick::plugins {

namespace {

PluginError host_not_started() {
    return PluginError{.kind = PluginErrorKind::plugin_failed, .message = "the plugin host did not start"};
}

// Looks up with the string_view itself, so the map's find must accept one. A missing key is no
// error.
template <class Map>
void erase_key(Map& map, std::string_view key) {
    if (auto it = map.find(key); it != map.end()) map.erase(it);
}

void answer_null(app::CommandCall& call, const PluginResult<void>& done) {
    if (!done) return call.reject_error(errors::plugin_failure(done.error()));
    call.resolve_text("null");
}

}  // namespace

// "#1a2b3c" has size 7 and passes; "#12g" has an allowed size but stops at "g"; "#abcd" has size 5
// and is refused although its digits are hexadecimal.
Expected<void, PluginError> check_hex_colour(std::string_view text) {
    const bool sized = text.size() == 4 || text.size() == 7 || text.size() == 9;
    // The size test must come first: front() on an empty text is undefined.
    bool ok = sized && text.front() == '#';
    for (std::size_t i = 1; ok && i < text.size(); ++i) {
        const char c = text[i];
        ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (ok) return {};
    const std::string message = "not a hex colour: " + std::string(text);
    return std::unexpected(
        PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message});
}

// An unknown plugin is refused before the hub is asked. The three delivery outcomes map to
// success, plugin_question_unknown and plugin_invalid, the last being built after the switch.
PluginResult<void> answer_plugin_question(PluginManager& manager, PluginHost& host,
                                          std::string_view plugin_id, std::string_view question_id,
                                          std::optional<std::uint32_t> option) {
    auto entry = get_plugin(manager, plugin_id);
    if (!entry) return std::unexpected(std::move(entry).error());
    // A plugin without a subscription has nowhere to take the answer; the command still succeeds.
    switch (deliver_question_event(*host.hub(), plugin_id, question_id, option)) {
        case QuestionDelivery::handled:
            return {};
        case QuestionDelivery::unknown:
            return std::unexpected(PluginError{.kind = PluginErrorKind::plugin_question_unknown,
                                               .message = "plugin " + std::string(plugin_id) +
                                                          " has no question " + std::string(question_id) +
                                                          " in view",
                                               .id = std::string(plugin_id),
                                               .question = std::string(question_id)});
        case QuestionDelivery::invalid_option:
            break;
    }
    const std::string message = "question " + std::string(question_id) + " has no such option";
    return std::unexpected(
        PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message});
}

// Both ids are needed to choose a theme; if one is missing, choice stays empty and the saved theme
// is cleared. An unknown plugin or theme returns before change_state, so a failed call leaves the
// earlier choice in place.
PluginResult<std::optional<nlohmann::ordered_json>> choose_plugin_theme(
    PluginManager& manager, const std::optional<std::string>& plugin_id,
    const std::optional<std::string>& theme_id) {
    std::optional<ThemeRef> choice;
    if (plugin_id && theme_id) {
        auto entry = get_plugin(manager, *plugin_id);
        if (!entry) return std::unexpected(std::move(entry).error());
        const auto themes = current_themes(**entry);
        if (std::none_of(themes.begin(), themes.end(),
                         [&](const ThemeDef& theme) { return theme.id == *theme_id; }))
            return std::unexpected(
                PluginError{.kind = PluginErrorKind::plugin_not_found,
                            .message = "plugin " + *plugin_id + " has no theme " + *theme_id,
                            .id = *plugin_id});
        // frame is left unset, and the whole record replaces the saved one, which is how an
        // earlier frame colour goes away.
        choice = ThemeRef{.plugin = *plugin_id, .theme = *theme_id};
    }
    manager.change_state([&](PersistedState& state) { state.theme = choice; });
    // Resolved from the manager alone, so the new choice has to be in its state by now.
    auto active = resolve_active_theme(manager);
    manager.runtime().emit(std::nullopt, theme_changed_event(active));
    return active;
}

void apply_call_effects(PluginManager& manager, PluginHost& host, std::string_view plugin_id) {
    if (host.take_contributions_changed(plugin_id))
        manager.runtime().emit(std::nullopt, commands_changed_event());
    // Taken before the checks below, so the list is collected even when no theme, or another
    // plugin's theme, is chosen.
    const auto registered = host.take_registered_themes(plugin_id);
    const auto chosen = manager.state().theme;
    // Registering a theme that isn't the chosen one changes nothing on screen, so no event goes
    // out for it.
    if (!chosen || chosen->plugin != plugin_id ||
        std::find(registered.begin(), registered.end(), chosen->theme) == registered.end())
        return;
    manager.runtime().emit(std::nullopt, theme_changed_event(resolve_active_theme(manager)));
}

// Reads the stored values once and then walks the declarations in order. With a null hub a status
// setting shows its default.
PluginResult<nlohmann::ordered_json> plugin_settings(PluginManager& manager, const ObserveHub* hub,
                                                     std::string_view plugin_id) {
    auto entry = get_plugin(manager, plugin_id);
    if (!entry) return std::unexpected(std::move(entry).error());
    auto out = nlohmann::ordered_json::array();
    const auto& manifest = (*entry)->manifest;
    if (!plugin_has_settings(manifest)) return out;
    // A local copy: the iterator taken from it below stays valid through the loop whatever happens
    // to the manager's state.
    const auto state = manager.state();
    const auto stored = state.settings.find(plugin_id);
    for (const auto& setting : plugin_setting_decls(manifest)) {
        std::optional<nlohmann::json> value;
        if (stored != state.settings.end())
            if (const auto it = stored->second.find(setting.key); it != stored->second.end())
                value = it->second;
        // Overwrites what was read from the store, so a status setting never shows a stored value.
        if (setting.type == SettingType::status) {
            value = hub ? hub->status_line(plugin_id) : std::nullopt;
            if (!value) value = setting.default_value;
        } else if (setting.key == "excluded-projects") {
            // A declared default for this key is not used.
            if (!value) value = nlohmann::json::array();
        } else if (!value) {
            value = setting.default_value;
        }
        out.push_back({{"key", setting.key},
                       {"value", value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json()}});
    }
    return out;
}

// Searches only the settings the manifest declares itself, and a stored value under an undeclared
// key is not returned. Unlike plugin_settings it has no special case for status settings or
// "excluded-projects".
std::optional<nlohmann::json> plugin_setting_value(PluginManager& manager, const PluginEntry& entry,
                                                   std::string_view key) {
    const auto& declared = entry.manifest.contributes.settings;
    const auto setting =
        std::find_if(declared.begin(), declared.end(), [&](const auto& s) { return s.key == key; });
    if (setting == declared.end()) return std::nullopt;
    const auto state = manager.state();
    if (const auto values = state.settings.find(entry.id); values != state.settings.end())
        if (const auto it = values->second.find(key); it != values->second.end()) return it->second;
    return setting->default_value;
}

// The first folder setting decides alone: if its value is missing, not a string, empty or
// relative, the result is none and later folder settings are not tried.
std::optional<fs::path> plugin_granted_folder(PluginManager& manager, const PluginEntry& entry) {
    const auto& declared = entry.manifest.contributes.settings;
    const auto setting = std::find_if(declared.begin(), declared.end(),
                                      [](const auto& s) { return s.type == SettingType::folder; });
    if (setting == declared.end()) return std::nullopt;
    const auto value = plugin_setting_value(manager, entry, setting->key);
    // The stored value is free JSON, and get<std::string>() throws on anything but a string.
    if (!value || !value->is_string()) return std::nullopt;
    // A relative folder would be read against wherever the program was started.
    fs::path folder(value->get<std::string>());
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    return folder;
}

// No colour removes the frame. A bad colour is refused even when no theme is chosen, because the
// check runs first.
PluginResult<void> set_theme_frame(PluginManager& manager, const std::optional<std::string>& colour) {
    if (colour)
        if (auto checked = check_hex_colour(*colour); !checked) return checked;
    const auto current = manager.state().theme;
    // Comparing the optionals also covers "none set, none asked", so repeating a call does not
    // save again.
    if (!current || current->frame == colour) return {};
    manager.change_state([&](PersistedState& state) {
        // Tested again because the theme may have been cleared since the copy above was taken.
        if (state.theme) state.theme->frame = colour;
    });
    return {};
}

// Works without a host too, but then no call context is set and no events follow. The effects are
// applied whether the command succeeded or failed, since a failing command may have changed its
// contributions first.
Expected<std::optional<std::string>, PluginError> run_command_in_window(
    PluginManager& manager, PluginHost* host, std::string_view plugin_id, std::string_view command_id,
    const std::optional<std::string>& argument, const std::optional<std::string>& window,
    PluginCallContext context) {
    std::optional<PluginHost::CallScope> scope;
    if (host) scope.emplace(*host, plugin_id, std::move(context));
    auto answer = run_plugin_command(manager.runtime(), plugin_id, command_id, argument, window);
    // Ends the call context before the effects are applied, so it covers the plugin's command and
    // nothing else.
    scope.reset();
    if (host) apply_call_effects(manager, *host, plugin_id);
    return answer;
}

// The channel goes first, so that the questions sent again at the end are not offered to the
// closed window. Each map has its own short lock, and neither is held while the hub is used.
void plugins_window_destroyed(Plugins& plugins, std::string_view window) {
    {
        std::lock_guard lock(plugins.subscribers.mutex);
        erase_key(plugins.subscribers.channels, window);
    }
    {
        std::lock_guard lock(plugins.active_files.mutex);
        erase_key(plugins.active_files.by_window, window);
    }
    const auto host = plugins.host();
    if (!host) return;
    auto target = host->hub()->current_window();
    // The hub may still name the closing window as current; an empty target then stands for no
    // focused window.
    if (target == window) target.reset();
    for (const auto& shown : plugins.question_routes.reroute(window, target, host->hub()->questions()))
        send_plugin_ui_event(plugins.subscribers, shown.window, shown.event);
}

void plugin_settings_get(app::CommandCall call, CommandsContext& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto manager = ctx.plugins.manager();
    if (!manager) return call.reject_error(errors::plugin_failure(host_not_started()));
    const auto host = ctx.plugins.host();
    // The host is optional here: settings can be read while none is running, with status lines at
    // their defaults.
    auto settings = plugin_settings(*manager, host ? host->hub().get() : nullptr, id);
    if (!settings) return call.reject_error(errors::plugin_failure(std::move(settings).error()));
    call.resolve_text(settings->dump());
}

void plugin_set_theme(app::CommandCall call, CommandsContext& ctx) {
    auto plugin_id = TRY_ARG(call, optional<std::string>("pluginId"));
    auto theme_id = TRY_ARG(call, optional<std::string>("themeId"));
    auto manager = ctx.plugins.manager();
    if (!manager) return call.reject_error(errors::plugin_failure(host_not_started()));
    auto active = choose_plugin_theme(*manager, plugin_id, theme_id);
    if (!active) return call.reject_error(errors::plugin_failure(std::move(active).error()));
    call.resolve_text(*active ? (*active)->dump() : "null");
}

// Answers null whether or not a view was dropped; the callback may be unset, and calling an empty
// std::function throws.
void plugin_view_hidden(app::CommandCall call, CommandsContext& ctx) {
    auto view_id = TRY_ARG(call, required<std::string>("viewId"));
    if (ctx.plugins.manager() && ctx.forget_view) ctx.forget_view(view_id);
    call.resolve_text("null");
}

void plugin_subscribe(app::CommandCall call, CommandsContext& ctx) {
    auto channel = TRY_ARG(call, required<app::Channel>("onEvent"));
    const std::string window = call.label();
    {
        // The channel must be stored before the listening event below is sent, since that send
        // looks to the subscribers for this window. A second subscription from the same window
        // replaces the first.
        std::lock_guard lock(ctx.plugins.subscribers.mutex);
        ctx.plugins.subscribers.channels.insert_or_assign(window, std::move(channel));
    }
    if (auto host = ctx.plugins.host()) {
        host->hub()->register_window(window);
        // A window that comes late still learns whether anybody listens.
        host->hub()->usage().tell_listening([&](bool listening) {
            send_plugin_ui_event(ctx.plugins.subscribers, window, usage_listening_event(listening));
        });
    }
    // Outside the host check, so it also runs when no host is there.
    route_agent_dialogs(ctx.plugins, window, false);
    call.resolve_text("null");
}

// A call without a path removes the window's entry. Without a manager nothing is recorded, yet the
// answer is still null.
void plugin_set_active_file(app::CommandCall call, CommandsContext& ctx) {
    auto path = TRY_ARG(call, optional<std::string>("path"));
    if (ctx.plugins.manager()) {
        std::lock_guard lock(ctx.plugins.active_files.mutex);
        if (path)
            ctx.plugins.active_files.by_window.insert_or_assign(call.label(), std::move(*path));
        else
            erase_key(ctx.plugins.active_files.by_window, call.label());
    }
    call.resolve_text("null");
}

void plugin_answer(app::CommandCall call, CommandsContext& ctx) {
    auto plugin_id = TRY_ARG(call, required<std::string>("pluginId"));
    auto question = TRY_ARG(call, required<std::string>("question"));
    auto option = TRY_ARG(call, optional<std::uint32_t>("option"));
    auto manager = ctx.plugins.manager();
    auto host = ctx.plugins.host();
    if (!manager || !host) return call.reject_error(errors::plugin_failure(host_not_started()));
    auto answered = answer_plugin_question(*manager, *host, plugin_id, question, option);
    // Only after a successful answer: a refused one, such as an option that doesn't exist, keeps
    // the question's route so that it can be answered again.
    if (answered) ctx.plugins.question_routes.forget(plugin_id);
    answer_null(call, answered);
}

void plugin_set_theme_frame(app::CommandCall call, CommandsContext& ctx) {
    auto colour = TRY_ARG(call, optional<std::string>("color"));
    auto manager = ctx.plugins.manager();
    if (!manager) return call.reject_error(errors::plugin_failure(host_not_started()));
    answer_null(call, set_theme_frame(*manager, colour));
}

void plugin_run_command(app::CommandCall call, CommandsContext& ctx) {
    auto plugin_id = TRY_ARG(call, required<std::string>("pluginId"));
    auto command_id = TRY_ARG(call, required<std::string>("commandId"));
    auto argument = TRY_ARG(call, optional<std::string>("arg"));
    auto manager = ctx.plugins.manager();
    if (!manager) return call.reject_error(errors::plugin_failure(host_not_started()));
    // The label is copied and the context built before the call is moved into the task below.
    const std::string window = call.label();
    PluginCallContext context{.window = window};
    if (ctx.call_context) context = ctx.call_context(window);
    // The task holds its own manager and host handles and copies of the arguments, because it may
    // run after this function has returned. It refers to nothing in ctx.
    ctx.runtime.spawn_blocking([call = std::move(call), manager, host = ctx.plugins.host(), plugin_id,
                                command_id, argument, window, context = std::move(context)]() mutable {
        auto answer = run_command_in_window(*manager, host.get(), plugin_id, command_id, argument, window,
                                            std::move(context));
        if (!answer) return call.reject_error(errors::plugin_failure(std::move(answer).error()));
        // The text is encoded as a JSON string, so a command that answers with an empty text gives
        // "" and one without an answer gives null.
        call.resolve_text(*answer ? nlohmann::json(**answer).dump() : "null");
    });
}

void usage_emit(app::CommandCall call, CommandsContext& ctx) {
    auto host = ctx.plugins.host();
    // Without a listener the events are dropped unread.
    if (!host || !host->hub()->usage().listening()) return call.resolve_text("null");
    auto events = TRY_ARG(call, required<nlohmann::json>("events"));
    if (!events.is_array())
        return call.reject_text("invalid args `events` for command `usage_emit`: expected an array");
    const std::string window = call.label();
    // Without a context callback or a window label the events are passed on with no project.
    const auto project =
        ctx.call_context && !window.empty() ? ctx.call_context(window).project_root : std::nullopt;
    observe_usage_events(*host->hub(), window, project, events);
    call.resolve_text("null");
}

}  // namespace tarnwick::plugins
