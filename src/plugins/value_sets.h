// The closed value sets plugin records carry, each written as one fixed JSON string. The
// permissions and the setting types are the manifest's (plugins/manifest.h); the repository role is
// the thread records' (threads/record.h); the agent request operation is the request store's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::plugins {

enum class PluginSource : std::uint8_t { installed };
enum class PluginStatus : std::uint8_t { active, static_, disabled, failed };
enum class ThemeKind : std::uint8_t { dark, light };
enum class NotificationLevel : std::uint8_t { info, warning, error };

std::string_view source_name(PluginSource source);
std::string_view status_name(PluginStatus status);
std::string_view theme_kind_name(ThemeKind kind);
std::string_view notification_level_name(NotificationLevel level);

// The text form writes the name straight into the JSON text being made; the tree form is a JSON
// string value.
inline void write_json_name(std::string_view name, std::string& out) {
    out += '"';
    out += name;
    out += '"';
}
inline nlohmann::json json_name(std::string_view name) { return nlohmann::json(name); }

}  // namespace tarnwick::plugins
