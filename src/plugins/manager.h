// The plugin manager: the loaded plugins (the runtime), the state file beside them, and the
// operations that change which plugins are loaded, each under the runtime's operation lock:
// loading at start, installing, reloading, rescanning, enabling, disabling and removing; beside
// them the listing, the records the page gets, and the settings a plugin declares. A plugin's code
// runs only while its stored approval covers what its folder holds; one that is not covered is
// listed as "needsApproval" and runs nothing until it is installed again with the user's approval.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/plugin_error.h"
#include "plugins/manager_state.h"
#include "plugins/runtime.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

template <class T>
using PluginResult = Expected<T, PluginError>;

class PluginManager {
public:
    // Reads "state.json" of the plugins folder (a damaged one is set aside) and makes the runtime.
    explicit PluginManager(PluginRuntimeOptions options);

    PluginRuntime& runtime() { return runtime_; }
    const fs::path& plugins_folder() const { return runtime_.options().plugins_folder; }
    std::uint64_t install_limit() const { return install_limit_; }
    // Tests lower it.
    void set_install_limit(std::uint64_t bytes) { install_limit_ = bytes; }

    // A copy of the state, and a change to it followed by a save (the lock is not held while the
    // file is written).
    PersistedState state() const;
    template <class F>
    auto change_state(F&& change) {
        std::unique_lock lock(state_mutex_);
        if constexpr (std::is_void_v<decltype(change(state_))>) {
            change(state_);
            const auto text = state_;
            lock.unlock();
            save_state(text);
        } else {
            auto result = change(state_);
            const auto text = state_;
            lock.unlock();
            save_state(text);
            return result;
        }
    }
    fs::path state_file() const { return plugins_folder() / "state.json"; }

    std::optional<PluginApproval> approval_for(std::string_view id) const;
    void record_approval(const std::string& id, PluginApproval approval);
    bool is_disabled(std::string_view id) const;
    // The stored approval covers the plugin's folder as it is now.
    bool is_covered(const PluginEntry& entry) const;

private:
    void save_state(const PersistedState& state) {
        save_plugins_state_file(state_file(), state, [this](std::string_view line) { runtime_.log(line); });
    }

    PluginRuntime runtime_;
    std::uint64_t install_limit_;
    mutable std::mutex state_mutex_;
    PersistedState state_;
};

class ObserveHub;
// The host's shutdown, once the workbench told its observers that it closes: what they have queued
// reaches them (2 s at most) and their subscriptions end; every plugin's run viewers go; then each
// running instance, in plugin id order, is taken out, deactivated and let go.
void shutdown_plugin_host(PluginManager& manager, ObserveHub* hub);

// Full Unicode lower-casing, for the orders by name.
std::string lower_unicode(const std::string& text);

PluginResult<std::shared_ptr<PluginEntry>> get_plugin(PluginManager& manager, std::string_view id);

// Adds a loaded folder and starts it as its state allows (disabled, failed, needing approval, or
// activated). An id already loaded from another folder is logged and the folder ignored.
std::string add_loaded_plugin(PluginManager& manager, const fs::path& folder, LoadedPluginFolder loaded);
// Takes the plugin out of the table and stops its running instance.
void unregister_plugin(PluginManager& manager, std::string_view id);

// The first loading of the plugins folder ("plugin-load"): every folder added, then the loaded
// flag set and the windows told.
void load_plugins_at_start(PluginManager& manager);

// {"plugins": [PluginInfo…] sorted by lower-cased name, "activeTheme": …}.
nlohmann::ordered_json list_plugins(PluginManager& manager);
nlohmann::ordered_json plugin_info(PluginManager& manager, PluginEntry& entry);

// The body of plugin_install_dir: the user approved what the folder, manifest or ZIP holds.
PluginResult<nlohmann::ordered_json> install_plugin_from_path(PluginManager& manager, const fs::path& path);
PluginResult<nlohmann::ordered_json> reload_plugin(PluginManager& manager, std::string_view id);
// An agent's reload: the folder read afresh replaces the running copy only when `answer` (what the
// user just approved) or the stored approval covers it; otherwise nothing changes and the fresh
// manifest comes back. A folder whose manifest no longer reads is reloaded as failed without asking.
struct ReloadNeedsApproval {
    PluginManifest manifest;
    // What accepting would approve (the fresh folder's permissions and digests).
    PluginApproval approval;
};
using ReloadOutcome = std::variant<nlohmann::ordered_json, ReloadNeedsApproval>;
PluginResult<ReloadOutcome> reload_plugin_on_request(PluginManager& manager, std::string_view id,
                                                     const std::optional<PluginApproval>& answer);
void rescan_plugins(PluginManager& manager);
PluginResult<void> uninstall_plugin(PluginManager& manager, std::string_view id);
PluginResult<void> set_plugin_enabled(PluginManager& manager, std::string_view id, bool enabled);
PluginResult<void> set_plugin_setting(PluginManager& manager, std::string_view id, const std::string& key,
                                      const nlohmann::json& value);

// The value accepted for the declaration, or why not ("a toggle takes true or false", "11 is
// outside the range 1..10", …).
Result<nlohmann::json> check_setting_value(const SettingDecl& setting, const nlohmann::json& value);
// The shortest decimal form that reads back as the same double, without an exponent.
std::string shortest_decimal(double value);

// Only plugins of the extension API outside the run-viewer world have settings.
bool plugin_has_settings(const PluginManifest& manifest);
// The manifest's own declarations, then the built-in "excluded-projects" of an observer of usage.
std::vector<SettingDecl> plugin_setting_decls(const PluginManifest& manifest);

// The plugin's themes now: those its folder declares, with those its code registered laid over
// them (a registered id replaces a declared one and goes last).
std::vector<ThemeDef> current_themes(PluginEntry& entry);
// {pluginId, theme} of the chosen theme while its plugin runs or has no code and still provides
// it; none otherwise.
std::optional<nlohmann::ordered_json> resolve_active_theme(PluginManager& manager);
// The frame colour of the chosen theme for a new window; none while its plugin is disabled.
std::optional<std::string> theme_frame_colour(PluginManager& manager);

// {"type":"themeChanged","theme": the active theme or null}.
PluginUiEventJson theme_changed_event(const std::optional<nlohmann::ordered_json>& theme);

}  // namespace tarnwick::plugins
