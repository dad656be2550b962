// Plugins with code, run under guard: each loaded plugin's entry (its status and its running
// instance behind their own locks, its limits), activation through the WebAssembly engine, the
// guarded calls into it, and the teardown of a plugin that traps, loops or fails to start: it is
// disabled with one short text that ends with its last output lines, and the page is told.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/plugin_error.h"
#include "plugins/data_store.h"
#include "plugins/loading.h"
#include "plugins/ui_events.h"
#include "plugins/value_sets.h"
#include "wasm/engine.h"
#include "wasm/plugin_world.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

struct PluginInstance {
    wasm::PluginWorld world = wasm::PluginWorld::plain;
    std::unique_ptr<wasm::Store> store;
    wasm::PluginLimits limits;
    std::string plugin_id;
    std::string plugin_version;
};

// What a plugin offers while it runs; activation starts it again from the declared lists.
struct LiveRegistrations {
    std::vector<CommandDecl> commands;
    std::vector<editor::languages::LanguageConfig> languages;
    std::vector<ThemeDef> themes;
};

// Lock order: the instance lock first, then the status lock; the registrations' lock alone.
struct PluginEntry {
    std::string id;
    fs::path folder;
    PluginManifest manifest;
    std::vector<Permission> permissions;  // held
    std::vector<CommandDecl> commands;    // declared
    std::vector<editor::languages::LanguageConfig> languages;
    std::vector<ThemeDef> themes;  // declared
    std::optional<std::string> load_error;
    wasm::PluginLimits limits;

    std::mutex registrations_mutex;
    LiveRegistrations live;

    mutable std::mutex status_mutex;
    PluginStatus status = PluginStatus::disabled;
    std::optional<std::string> failure;
    // The approval the manager asks for was not given, so no code of it ran.
    bool needs_approval = false;

    std::mutex instance_mutex;
    std::unique_ptr<PluginInstance> instance;
    // The data store opened at activation (observer world with "plugin-data").
    std::shared_ptr<PluginDataStore> data;

    bool holds(Permission permission) const;
    PluginStatus current_status() const;
    // The status with the failure that put it there, read together.
    struct State {
        PluginStatus status;
        std::optional<std::string> failure;
    };
    State current_state() const;
};

// Where the page's plugin events go: one window, or all of them without a label.
using PluginUiSink =
    std::function<void(const std::optional<std::string>& window, const PluginUiEventJson& event)>;
// Whether a plugin may run its code; a refused plugin is kept as needing approval.
using ApprovalCheck = std::function<bool(const PluginEntry&)>;

class PluginRuntime;

struct PluginRuntimeOptions {
    fs::path plugins_folder;
    // Where transpiled components are kept (by digest).
    fs::path component_cache;
    std::shared_ptr<wasm::Engine> engine;
    wasm::PluginLimits limits;
    std::uint64_t data_cap_bytes = kPluginDataCapBytes;
    PluginUiSink ui;
    std::function<void(std::string_view)> log;
    // The workbench's functions a plugin's component may call; none means every one answers that it
    // is not available.
    std::function<wasm::HostFunctions(const std::shared_ptr<PluginEntry>&)> host_functions;
    // Told after an activation succeeded and after an instance stopped or failed (the run viewers'
    // subscriptions follow them); called with no plugin lock held.
    std::function<void(PluginRuntime&, const std::shared_ptr<PluginEntry>&)> started;
    std::function<void(const std::string& plugin_id)> stopped;
    // Told when a plugin was uninstalled, after it stopped (the observe hub forgets it).
    std::function<void(const std::string& plugin_id)> forgotten;
    // Told when a plugin's "excluded-projects" changed, with its roots (the observe hub installs them).
    std::function<void(const std::string& plugin_id, const std::vector<std::string>& roots)>
        exclusions_changed;
};

// The loaded plugins and what runs them.
class PluginRuntime {
public:
    explicit PluginRuntime(PluginRuntimeOptions options);
    // Tells `stopped` of every plugin first: no observer's delivery outlives the runtime.
    ~PluginRuntime();

    const PluginRuntimeOptions& options() const { return options_; }
    std::shared_ptr<PluginEntry> find(std::string_view id) const;
    std::vector<std::shared_ptr<PluginEntry>> plugins() const;
    bool is_folder_loaded(const fs::path& folder) const;
    // Records a loaded folder (a folder with an unusable manifest as failed with its text); the
    // entry is not activated here.
    std::shared_ptr<PluginEntry> add_loaded_plugin(const fs::path& folder, LoadedPluginFolder loaded);
    // Drops the entry of that id (after the table's lock is released).
    void remove_plugin_entry(std::string_view id);

    // Serialises installing, rescanning and loading.
    std::mutex& operation_lock() { return operation_mutex_; }
    void mark_loaded();
    bool wait_loaded(std::chrono::milliseconds timeout);

    void emit(const std::optional<std::string>& window, const PluginUiEventJson& event) const;
    void log(std::string_view line) const;

private:
    PluginRuntimeOptions options_;
    std::mutex operation_mutex_;
    mutable std::shared_mutex table_mutex_;
    std::vector<std::shared_ptr<PluginEntry>> table_;
    std::mutex loaded_mutex_;
    std::condition_variable loaded_changed_;
    bool loaded_ = false;
};

// "timed out after 5s", "trapped: …" (" (memory limit 256 MiB)" at the cap), …, then "\n" and the
// output's tail when it has one.
std::string plugin_failure_text(const wasm::Failure& failure, const wasm::PluginLimits& limits);
// The lines not blank and not beginning "note:", the last four joined by "\n", cut to 1024 bytes on
// a character boundary; empty when no line is kept.
std::string plugin_output_tail(std::string_view output);

// A running instance of the component for the plugin's world, under the plugin's limits; the
// failure text names the world the manifest declares when the component does not implement it.
Result<std::unique_ptr<PluginInstance>> build_plugin_instance(PluginRuntime& runtime,
                                                              const std::shared_ptr<PluginEntry>& entry,
                                                              const wasm::Component& component);

// Starts the plugin as its manifest and the approval allow: "static" without a component, "active"
// once `activate` answered ok, else disabled with its failure text.
void activate_plugin(PluginRuntime& runtime, const std::shared_ptr<PluginEntry>& entry,
                     const ApprovalCheck& approve);

// Loads every plugin folder not loaded yet under the operation lock, marks the plugins loaded, then
// activates each under its own instance lock, so installs and listings never wait behind a slow one.
void load_installed_plugins(PluginRuntime& runtime, const ApprovalCheck& approve);

// The command's text (none when it answered none), or a plugin error: pluginNotFound,
// pluginUnavailable, pluginCommandFailed (the plugin keeps running), pluginFailed (it was disabled).
Expected<std::optional<std::string>, PluginError> run_plugin_command(
    PluginRuntime& runtime, std::string_view plugin_id, std::string_view command_id,
    const std::optional<std::string>& argument, const std::optional<std::string>& window = {});

struct Delivery {
    enum class Kind { delivered, stop } kind = Kind::delivered;
    std::optional<std::uint32_t> wake_after_ms;
};
// A batch of usage events to an observer plugin; a failure takes the plugin down and answers stop.
Delivery deliver_plugin_events(PluginRuntime& runtime, const std::shared_ptr<PluginEntry>& entry,
                               const std::vector<wasm::UsageEvent>& events);

// Calls `deactivate` on an instance the caller holds; a failure is only logged.
void call_plugin_deactivate(PluginRuntime& runtime, PluginInstance& instance);

void mark_plugin_failed(PluginEntry& entry, std::string message);
// Logs, marks the plugin failed, tells `window` (all without one) "Plugin “name” was disabled" with
// the text, then every window that the commands changed.
void disable_failed_plugin(PluginRuntime& runtime, PluginEntry& entry,
                           const std::optional<std::string>& window, const std::string& text);

// The plugin's data store for its host functions, or why it has none.
Result<std::shared_ptr<PluginDataStore>> plugin_data_store(const PluginEntry& entry);

}  // namespace tarnwick::plugins
