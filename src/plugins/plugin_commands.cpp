#include "plugins/plugin_commands.h"

#include <atomic>
#include <chrono>
#include <variant>

#include "core/error.h"
#include "plugins/observe_hub.h"
#include "plugins/usage_events.h"
#include "core/wire.h"

namespace tarnwick::plugins {

namespace {

PluginError host_not_started() {
    return PluginError{.kind = PluginErrorKind::plugin_failed, .message = "the plugin host did not start"};
}

std::uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::uint64_t mono_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool is_observer(PluginEntry& entry) {
    std::lock_guard lock(entry.instance_mutex);
    return entry.instance && entry.instance->world == wasm::PluginWorld::observer;
}

// Hands the answer to an observing plugin on the blocking pool: the command never calls into it.
AnswerDelivery pool_delivery(PluginManager& manager, std::shared_ptr<PluginHost> host, app::Runtime& runtime,
                             std::shared_ptr<PluginManager> keep) {
    return [&manager, host, &runtime, keep](std::shared_ptr<PluginEntry> entry, wasm::UsageEvent event) {
        runtime.spawn_blocking([&manager, host, keep, entry = std::move(entry), event = std::move(event)] {
            std::optional<PluginHost::CallScope> scope;
            if (host) scope.emplace(*host, entry->id, PluginCallContext{});
            deliver_plugin_events(manager.runtime(), entry, {event});
        });
    };
}

template <class Map>
void erase_key(Map& map, std::string_view key) {
    if (auto it = map.find(key); it != map.end()) map.erase(it);
}

void answer_null(app::CommandCall& call, const PluginResult<void>& done) {
    if (!done) return call.reject_error(errors::plugin_failure(done.error()));
    call.resolve_text("null");
}

}  // namespace

std::expected<void, PluginError> check_hex_colour(std::string_view text) {
    const bool sized = text.size() == 4 || text.size() == 7 || text.size() == 9;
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

PluginResult<void> answer_plugin_question(PluginManager& manager, PluginHost& host, std::string_view plugin_id,
                                          std::string_view question_id, std::optional<std::uint32_t> option,
                                          const AnswerDelivery& deliver) {
    auto entry = get_plugin(manager, plugin_id);
    if (!entry) return std::unexpected(std::move(entry).error());
    auto& questions = host.hub()->questions();
    const auto taken = questions.plugin_question_take(plugin_id, question_id);
    if (!taken.taken)
        return std::unexpected(PluginError{.kind = PluginErrorKind::plugin_question_unknown,
                                           .message = "plugin " + std::string(plugin_id) + " has no question " +
                                                      std::string(question_id) + " in view",
                                           .id = std::string(plugin_id),
                                           .question = std::string(question_id)});
    wasm::UsageEvent event{.t = now_ms(), .mono = mono_ms(), .kind = "question.dismissed"};
    event.fields.emplace_back("question", std::string(question_id));
    if (option) {
        if (*option >= taken.option_count) {
            // Out of range: the question stays open for another answer.
            (void)questions.plugin_question_register(plugin_id, question_id, taken.option_count);
            const std::string message = "question " + std::string(question_id) + " has no such option";
            return std::unexpected(
                PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message});
        }
        event.kind = "question.answered";
        event.fields.emplace_back("option", std::to_string(*option));
    }
    // A plugin that does not observe has nowhere to take the answer; the command still succeeds.
    if (is_observer(**entry) && deliver) deliver(*entry, std::move(event));
    return {};
}

PluginResult<void> set_theme_frame(PluginManager& manager, const std::optional<std::string>& colour) {
    if (colour)
        if (auto checked = check_hex_colour(*colour); !checked) return checked;
    const auto current = manager.state().theme;
    if (!current || current->frame == colour) return {};
    manager.change_state([&](PersistedState& state) {
        if (state.theme) state.theme->frame = colour;
    });
    return {};
}

std::expected<std::optional<std::string>, PluginError> run_command_in_window(
    PluginManager& manager, PluginHost* host, std::string_view plugin_id, std::string_view command_id,
    const std::optional<std::string>& argument, const std::optional<std::string>& window, PluginCallContext context) {
    std::optional<PluginHost::CallScope> scope;
    if (host) scope.emplace(*host, plugin_id, std::move(context));
    auto answer = run_plugin_command(manager.runtime(), plugin_id, command_id, argument, window);
    scope.reset();
    if (host && host->take_contributions_changed(plugin_id))
        manager.runtime().emit(std::nullopt, commands_changed_event());
    return answer;
}

std::vector<wasm::UsageEvent> usage_events_for_observers(const nlohmann::json& events, std::uint32_t window,
                                                         std::uint64_t elapsed_ms) {
    static std::atomic<std::uint64_t> sequence{0};
    std::vector<wasm::UsageEvent> out;
    for (const auto& input : read_usage_batch(events, elapsed_ms)) {
        wasm::UsageEvent event{.seq = ++sequence, .t = now_ms(), .mono = mono_ms(), .window = window};
        std::visit(
            [&event](const auto& read) {
                using T = std::decay_t<decltype(read)>;
                if constexpr (std::is_same_v<T, ActionInvoked>) {
                    event.kind = "action.invoked";
                    event.fields = {{"id", read.id}, {"via", std::string(to_text(read.via))}};
                } else if constexpr (std::is_same_v<T, ToolwindowShown>) {
                    event.kind = "toolwindow.shown";
                    event.fields = {{"id", read.id}};
                } else if constexpr (std::is_same_v<T, ToolwindowHidden>) {
                    event.kind = "toolwindow.hidden";
                    event.fields = {{"id", read.id}};
                } else if constexpr (std::is_same_v<T, SettingsOpened>) {
                    event.kind = "settings.opened";
                    event.fields = {{"page", read.page}};
                } else {
                    event.kind = "app.lifecycle";
                    event.fields = {{"phase", "ready"}};
                    if (read.ms) event.fields.emplace_back("ms", std::to_string(*read.ms));
                }
            },
            input);
        out.push_back(std::move(event));
    }
    return out;
}

void plugins_window_destroyed(Plugins& plugins, std::string_view window) {
    {
        std::lock_guard lock(plugins.subscribers.mutex);
        erase_key(plugins.subscribers.channels, window);
    }
    std::lock_guard lock(plugins.active_files.mutex);
    erase_key(plugins.active_files.by_window, window);
}

void plugin_subscribe(app::CommandCall call, CommandsContext& ctx) {
    auto channel = TRY_ARG(call, required<app::Channel>("onEvent"));
    const std::string window = call.label();
    {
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
    call.resolve_text("null");
}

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
    answer_null(call, answer_plugin_question(*manager, *host, plugin_id, question, option,
                                             pool_delivery(*manager, host, ctx.runtime, manager)));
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
    const std::string window = call.label();
    PluginCallContext context{.window = window};
    if (ctx.call_context) context = ctx.call_context(window);
    ctx.runtime.spawn_blocking([call = std::move(call), manager, host = ctx.plugins.host(), plugin_id, command_id,
                                argument, window, context = std::move(context)]() mutable {
        auto answer =
            run_command_in_window(*manager, host.get(), plugin_id, command_id, argument, window, std::move(context));
        if (!answer) return call.reject_error(errors::plugin_failure(std::move(answer).error()));
        call.resolve_text(*answer ? nlohmann::json(**answer).dump() : "null");
    });
}

void usage_emit(app::CommandCall call, CommandsContext& ctx) {
    auto host = ctx.plugins.host();
    // Without a listener the events are dropped unread.
    if (!host || !host->hub()->usage().listening()) return call.resolve_text("null");
    auto events = TRY_ARG(call, required<nlohmann::json>("events"));
    if (!events.is_array()) return call.reject_text("invalid args `events` for command `usage_emit`: expected an array");
    const std::string window = call.label();
    const auto project = ctx.call_context && !window.empty() ? ctx.call_context(window).project_root : std::nullopt;
    observe_usage_events(*host->hub(), window, project, events);
    call.resolve_text("null");
}

}  // namespace tarnwick::plugins
