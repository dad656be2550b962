// The windows subscribed to the interface events plugins cause: one channel per subscriber. A
// subscriber whose channel fails is forgotten; the window subscribes again when it wants events.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/error.h"
#include "plugins/value_sets.h"

namespace tarnwick::plugins {

struct PluginUiSubscribers {
    std::mutex mutex;
    std::map<std::string, app::Channel, std::less<>> channels;
};

// The event's JSON form, "type" first; the failure when it has none.
using PluginUiEventJson = Result<nlohmann::ordered_json>;

// {"type":"commandsChanged"}
PluginUiEventJson commands_changed_event();
// {"type":"notification","pluginId","level","title","body"}
PluginUiEventJson notification_event(std::string_view plugin_id, NotificationLevel level,
                                     std::string_view title, std::string_view body);

// To one subscriber (dropped when unknown) or, without an id, to all of them.
void send_plugin_ui_event(PluginUiSubscribers& table, const std::optional<std::string>& subscriber,
                          const PluginUiEventJson& event);
// To every subscriber in the table's order; the table must be locked by the caller.
void broadcast_plugin_ui_event(std::map<std::string, app::Channel, std::less<>>& channels,
                               const PluginUiEventJson& event);

}  // namespace tarnwick::plugins
