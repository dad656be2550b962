/*
 * Makes the temporary folder an archive is unpacked into, builds the errors for bad archives and
 * failed file calls, and turns saved approvals, theme choices and settings into JSON or effective
 * values. The functions keep no shared state. File-system failures come back as values:
 * plugin_temp_dir wraps them with io_error_with_path, while the other probes take an error_code
 * and treat a failure as "no".
 */
#include "plugins/package.h"
#include "core/expected.h"

#include <cerrno>
#include <cstdlib>

#include "core/folders.h"

namespace tarnwick::plugins {

namespace {

// Unset, empty, relative or not an existing folder all give none, which sends plugin_temp_dir to
// the profile folder. A relative value would depend on the working directory.
std::optional<fs::path> runtime_dir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || !*value) return std::nullopt;
    fs::path dir(value);
    std::error_code ec;
    if (!dir.is_absolute() || !fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

}  // namespace

Expected<fs::path, PluginError> plugin_temp_dir() {
    fs::path parent;
    if (auto runtime = runtime_dir()) {
        parent = *runtime;
    } else {
        auto home = app::profile_dir();
        if (!home)
            return std::unexpected(
                PluginError{.kind = PluginErrorKind::editor_io,
                            .message = "no home folder for the plugin's temporary folder"});
        parent = *home;
    }
    // mkdtemp overwrites the six X in place, so the name must be a writable string that ends in
    // them. Nothing here removes the folder; that is left to the caller.
    std::string name = (parent / "tarnwick-plugin-XXXXXX").string();
    if (!::mkdtemp(name.data()))
        return std::unexpected(io_error_with_path(parent, std::error_code(errno, std::generic_category())));
    return fs::path(name);
}

PluginError invalid_plugin_archive(const fs::path& archive, std::string_view detail) {
    const std::string message = archive.string() + " is not a valid plugin archive: " + std::string(detail);
    return PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message};
}

PluginError io_error_with_path(const fs::path& path, const std::error_code& error) {
    return PluginError{.kind = PluginErrorKind::editor_io,
                       .message = path.string() + ": " + error.message(),
                       .path = path.string()};
}

// Looks one level deep. With "demo", ".git", "__MACOSX" and "readme.txt" unpacked, only "demo" is
// returned. A folder that can't be opened gives an empty list, and an error midway ends the list
// early.
std::vector<fs::path> archive_top_folders(const fs::path& unpacked) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(unpacked, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Separate from ec, so that one entry that can't be probed is skipped without ending the
        // loop.
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        const std::string name = it->path().filename().string();
        if (name.starts_with(".") || name == "__MACOSX") continue;
        out.push_back(it->path());
    }
    return out;
}

nlohmann::ordered_json to_json(const PluginApproval& approval) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = approval.code;
    // Written even when empty, as [], unlike the digests below.
    out["permissions"] = nlohmann::ordered_json::array();
    for (auto permission : approval.permissions) out["permissions"].push_back(permission_name(permission));
    if (!approval.manifest_sha256.empty()) out["manifestSha256"] = approval.manifest_sha256;
    if (approval.component_sha256) out["componentSha256"] = *approval.component_sha256;
    return out;
}

nlohmann::ordered_json to_json(const ThemeRef& ref) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["plugin"] = ref.plugin;
    out["theme"] = ref.theme;
    if (ref.frame) out["frame"] = *ref.frame;
    return out;
}

// Each result points into the settings argument, so that vector must outlive the results and stay
// unchanged.
std::vector<SettingValue> plugin_setting_values(
    const std::vector<SettingDecl>& settings,
    const std::map<std::string, nlohmann::json, std::less<>>& stored,
    const std::optional<std::string>& status_text) {
    std::vector<SettingValue> out;
    for (const auto& setting : settings) {
        std::optional<nlohmann::json> value;
        const auto found = stored.find(setting.key);
        // The type is tested before the key and the stored map, so a value stored under a status
        // setting's key is ignored.
        if (setting.type == SettingType::status) {
            value = status_text ? std::optional<nlohmann::json>(*status_text) : setting.default_value;
        } else if (setting.key == "excluded-projects") {
            value = found != stored.end() ? found->second : nlohmann::json::array();
        } else {
            value = found != stored.end() ? std::optional(found->second) : setting.default_value;
        }
        out.push_back({&setting, std::move(value)});
    }
    return out;
}

}  // namespace tarnwick::plugins
