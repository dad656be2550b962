// What installing a plugin package and keeping the plugins' state need around the manifest: a
// private folder to unpack into, the faults of a bad archive, the folders an archive may hold the
// plugin in, the approval and theme records of the state file, and the settings with their values.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/plugin_error.h"
#include "plugins/manifest.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

// A new empty folder "tarnwick-plugin-XXXXXX" (mode 0700, made by mkdtemp) under $XDG_RUNTIME_DIR,
// else under the user's own folder: never in the shared temporary folder, where another user could
// make the folder first and plant files in it. editorIo naming the folder's parent on failure.
Expected<fs::path, PluginError> plugin_temp_dir();

// pluginInvalid: "<path> is not a valid plugin archive: <detail>".
PluginError invalid_plugin_archive(const fs::path& archive, std::string_view detail);
// editorIo for the path: "<path>: <system message>".
PluginError io_error_with_path(const fs::path& path, const std::error_code& error);

// The unpacked archive's sub-folders that may hold the plugin, in directory order: folders whose
// name begins with neither "." nor is "__MACOSX".
std::vector<fs::path> archive_top_folders(const fs::path& unpacked);

struct PluginApproval {
    bool code = false;
    std::vector<Permission> permissions;
    // The SHA-256 of the plugin.toml and of the component the user approved: other files under the
    // same id ask again.
    std::string manifest_sha256;
    std::optional<std::string> component_sha256;
    bool operator==(const PluginApproval&) const = default;
};
struct ThemeRef {
    std::string plugin;
    std::string theme;
    std::optional<std::string> frame;
};

// {"code", "permissions", "manifestSha256", "componentSha256"}, the digests left out when none.
nlohmann::ordered_json to_json(const PluginApproval& approval);
// "frame" left out when none is chosen.
nlohmann::ordered_json to_json(const ThemeRef& ref);

struct SettingValue {
    const SettingDecl* setting;
    std::optional<nlohmann::json> value;
};

// Each declared setting with its effective value: a "status" setting the plugin's status text, else
// its default; "excluded-projects" the stored value, else []; any other the stored value, else its
// default.
std::vector<SettingValue> plugin_setting_values(
    const std::vector<SettingDecl>& settings,
    const std::map<std::string, nlohmann::json, std::less<>>& stored,
    const std::optional<std::string>& status_text);

}  // namespace tarnwick::plugins
