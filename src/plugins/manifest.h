// A plugin folder's `plugin.toml`: the manifest record, its declarations, and the strict reading
// and checking that gives either a record or exactly one fault (the first, in a fixed order): the
// plugin's pluginInvalid, its text both the message and the reason.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_limits.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

enum class Permission : std::uint8_t {
    project_read,
    editor_read,
    editor_write,
    observe_usage,
    plugin_data,
    folder_read,
    window_capture,
    ask_user,
    drovik_read,
    tool_window,
};
enum class SettingType : std::uint8_t { toggle, number, choice, folder, action, status };
enum class ToolWindowAnchor : std::uint8_t { left, right, bottom };

std::string_view permission_name(Permission permission);
std::string_view setting_type_name(SettingType type);
std::string_view anchor_name(ToolWindowAnchor anchor);

struct CommandDecl {
    std::string id;
    std::string title;
    std::optional<std::string> category;
    bool operator==(const CommandDecl&) const = default;
};

struct SettingDecl {
    std::string key;
    SettingType type = SettingType::toggle;
    std::string title;
    std::optional<nlohmann::json> default_value;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::vector<std::string>> options;
    bool operator==(const SettingDecl&) const = default;
};

struct ToolWindowDecl {
    std::string id;
    std::string title;
    std::string icon;
    ToolWindowAnchor anchor = ToolWindowAnchor::left;
    bool operator==(const ToolWindowDecl&) const = default;
};

struct FileDecl {
    fs::path path;
    bool operator==(const FileDecl&) const = default;
};

struct ThemeDecl {
    fs::path path;
    std::optional<fs::path> editor_scheme;
    bool operator==(const ThemeDecl&) const = default;
};

struct Contributions {
    std::vector<CommandDecl> commands;
    std::vector<FileDecl> languages;
    std::vector<ThemeDecl> themes;
    std::vector<SettingDecl> settings;
    std::vector<ToolWindowDecl> tool_windows;
    bool operator==(const Contributions&) const = default;
};

struct PluginManifest {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::vector<std::string> authors;
    std::optional<std::string> homepage;
    std::optional<std::string> change_notes;
    std::string valdrune_api;
    std::optional<std::string> tarnwick_api;
    std::optional<std::string> tarnwick_world;
    std::optional<fs::path> wasm;
    std::vector<Permission> permissions;  // as written, repeats kept
    Contributions contributes;
    bool operator==(const PluginManifest&) const = default;
};

// The one API level both plugin interfaces are implemented at.
inline constexpr std::string_view kPluginApiLevel = "0.1";

// The declaration readers, each over one value of the converted TOML tree.
Result<CommandDecl> read_command_decl(const nlohmann::json& value);
Result<SettingDecl> read_setting_decl(const nlohmann::json& value);
Result<ToolWindowDecl> read_tool_window_decl(const nlohmann::json& value);
Result<FileDecl> read_file_decl(const nlohmann::json& value);
Result<ThemeDecl> read_theme_decl(const nlohmann::json& value);
Result<Permission> read_permission(const nlohmann::json& value);
Result<SettingType> read_setting_type(const nlohmann::json& value);
Result<ToolWindowAnchor> read_anchor(const nlohmann::json& value);

// The record from the whole tree by the shape rules alone (no validation).
Result<PluginManifest> read_manifest_value(const nlohmann::json& value);

// TOML text to the tree every plugin reader reads (keys sorted, non-finite floats dropped,
// date-times as their TOML text); the TOML reader's message with line and column on a syntax error.
Result<nlohmann::json> toml_to_json_value(std::string_view text);

// Nothing, or "invalid {what} \"{value}\": use {set}, starting with a letter or digit (max 64)".
std::optional<std::string> check_plugin_identifier(std::string_view value, std::string_view what, bool dots);
// Text only, "\" and "/" alike: nothing, or "{what} \"{path}\" must be a relative path inside the plugin".
std::optional<std::string> check_plugin_relative_path(std::string_view what, std::string_view path);

std::optional<std::string> validate_plugin_manifest(const PluginManifest& manifest);
Result<PluginManifest> parse_plugin_manifest(std::string_view text);
// "<folder>/plugin.toml: " before every fault; the file is read with the stored-file limit.
Result<PluginManifest> read_plugin_manifest(const fs::path& folder);

// The wasm path, each language file, then each theme and its editor scheme, as written.
std::vector<const fs::path*> manifest_file_refs(const PluginManifest& manifest);

// A file the manifest names, read from the plugin folder: every component is looked at with lstat,
// and a link that leaves the folder is refused as a path outside it; the read itself is made below the
// folder (core/store.h, read_rooted_file), of a regular file only, and larger than `limit` is a fault
// of its own. A fault is "<relative>: <cause>" or the path refusal.
Result<std::string> read_plugin_file(const fs::path& folder, const fs::path& relative, std::string_view what,
                                     std::uint64_t limit = app::kStoredFileLimits.max_bytes);

// The front end's forms of a command and a tool window.
nlohmann::ordered_json to_json(const CommandDecl& command);
nlohmann::ordered_json to_json(const ToolWindowDecl& window);
void write_json(const CommandDecl& command, std::string& out);
void write_json(const ToolWindowDecl& window, std::string& out);

}  // namespace tarnwick::plugins
