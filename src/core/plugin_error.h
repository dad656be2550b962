// The plugin manager's own failure, as the application error carries it: its class, its ready
// message and the values behind the data members of that class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::plugins {

// In the order the front end knows them; the JSON kind is the camelCase name.
enum class PluginErrorKind : std::uint8_t {
    plugin_not_found,
    plugin_invalid,
    plugin_unavailable,
    plugin_failed,
    plugin_command_failed,
    editor_io,
    plugin_setting_invalid,
    plugin_question_unknown,
    plugin_request_unknown,
};

// The camelCase name, e.g. "pluginNotFound"; editor_io is "editorIo" as for the editor.
std::string_view plugin_error_kind_name(PluginErrorKind kind);

struct PluginError {
    PluginErrorKind kind = PluginErrorKind::plugin_failed;
    // The user message, shown as it is; pluginCommandFailed also gives it as its `message` member.
    std::string message;
    // Values behind the data members; each class reads only its own.
    std::string id;
    std::string reason;
    std::string status;
    std::string command;
    std::string path;
    std::string key;
    std::string question;
    std::string request_id;
};

// The data object of the failure: the members of its class, ordered by name.
nlohmann::json plugin_error_data(const PluginError& error);

}  // namespace tarnwick::plugins
