/*
 * Builds plugin events as JSON and sends them to subscribed channels. A send that answers false
 * costs the subscriber its table entry.
 */
#include "plugins/ui_events.h"

namespace tarnwick::plugins {

namespace {

// A failed event answers false without touching the channel. Both callers erase the entry on
// false.
bool deliver(app::Channel& channel, const PluginUiEventJson& event) { return event && channel.send(*event); }

}  // namespace

PluginUiEventJson commands_changed_event() { return nlohmann::ordered_json{{"type", "commandsChanged"}}; }

PluginUiEventJson notification_event(std::string_view plugin_id, NotificationLevel level,
                                     std::string_view title, std::string_view body) {
    // The ordered object keeps insertion order, so these assignments fix the order on the wire,
    // with "type" first.
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = "notification";
    event["pluginId"] = plugin_id;
    event["level"] = notification_level_name(level);
    event["title"] = title;
    event["body"] = body;
    return event;
}

void broadcast_plugin_ui_event(std::map<std::string, app::Channel, std::less<>>& channels,
                               const PluginUiEventJson& event) {
    // erase returns the next iterator, so dropping an entry does not break the walk.
    for (auto it = channels.begin(); it != channels.end();)
        it = deliver(it->second, PluginUiEventJson(event)) ? std::next(it) : channels.erase(it);
}

void send_plugin_ui_event(PluginUiSubscribers& table, const std::optional<std::string>& subscriber,
                          const PluginUiEventJson& event) {
    // Held through the send and the erase. The broadcast below relies on this lock and takes none
    // itself, as std::mutex is not recursive.
    std::lock_guard lock(table.mutex);
    if (!subscriber) return broadcast_plugin_ui_event(table.channels, event);
    const auto it = table.channels.find(*subscriber);
    if (it == table.channels.end()) return;
    if (!deliver(it->second, event)) table.channels.erase(it);
}

}  // namespace tarnwick::plugins
