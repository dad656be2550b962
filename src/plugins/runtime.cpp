/*
 * Keeps the table of plugins and carries each one through its life: a folder is added to the
 * table, its component is started once approved, commands and events run in its instance, and a
 * failed call drops the instance and marks the plugin failed. Entries are shared pointers, so one
 * taken from the table stays usable after it is removed. `instance_mutex` is held across calls
 * into a plugin and, where both are needed, is taken before `status_mutex`. The hooks for starts
 * and failures run after it is released.
 */
#include "plugins/runtime.h"
#include "core/expected.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/error_log.h"
#include "core/utf8.h"
#include "plugins/fault.h"
#include "plugins/plugin_paths.h"

namespace tarnwick::plugins {

namespace {

constexpr std::size_t kTailLines = 4;
constexpr std::size_t kTailBytes = 1024;
constexpr std::size_t kParallelActivations = 8;

PluginError plugin_error(PluginErrorKind kind, std::string message) {
    PluginError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

void set_status(PluginEntry& entry, PluginStatus status, std::optional<std::string> failure) {
    // Both change under one lock, so `current_state` never sees a new status with an old failure
    // text.
    std::lock_guard lock(entry.status_mutex);
    entry.status = status;
    entry.failure = std::move(failure);
}

std::string world_refusal(wasm::PluginWorld world, std::string text) {
    switch (world) {
        case wasm::PluginWorld::drovik_viewer:
            return "does not implement the drovik-viewer-plugin world its manifest declares: " + text;
        case wasm::PluginWorld::observer:
            return "does not implement the observer-plugin world its manifest declares: " + text;
        case wasm::PluginWorld::plain:
            break;
    }
    return text;
}

wasm::PluginWorld world_of(const PluginManifest& manifest) {
    std::optional<std::string_view> world;
    if (manifest.tarnwick_world) world = *manifest.tarnwick_world;
    return wasm::plugin_world_of(manifest.tarnwick_api.has_value(), world);
}

// The instance of the plugin, or the failure text that keeps it from running.
Result<std::unique_ptr<PluginInstance>> start_instance(PluginRuntime& runtime,
                                                       const std::shared_ptr<PluginEntry>& entry) {
    const auto& options = runtime.options();
    // Read without a test: `activate_plugin` has already returned for a plugin with a load error
    // or without wasm.
    const auto& wasm_path = *entry->manifest.wasm;
    const auto file = resolve_inside_plugin(entry->folder, wasm_path.string());
    if (!file) return fault("wasm \"" + wasm_path.string() + "\" must be a relative path inside the plugin");
    if (!options.engine) return fault(std::string("the plugin host is not running"));
    auto bytes = read_plugin_file(entry->folder, wasm_path, "wasm", wasm::kComponentMaxBytes);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto component = options.engine->load_component(*file, *bytes, options.component_cache);
    if (!component) return fault(component.error().message());

    const auto world = world_of(entry->manifest);
    // The same conditions as in `plugin_data_store`: a plugin without `tarnwick-api`, a
    // drovik-viewer one, or one lacking the permission gets no store.
    if (entry->manifest.tarnwick_api && world != wasm::PluginWorld::drovik_viewer &&
        entry->holds(Permission::plugin_data)) {
        auto store = open_plugin_data_store(entry->folder / "data", options.data_cap_bytes);
        if (!store) return fault("store: " + store.error().message());
        entry->data = std::move(*store);
    }
    // The data store is in place by now, so `plugin_data_store` can hand it out while the plugin
    // is built and activated.
    auto instance = build_plugin_instance(runtime, entry, *component);
    if (!instance) return fault(std::move(instance).error());

    const wasm::PluginContext context{entry->id, entry->manifest.version, std::string(kPluginApiLevel),
                                      permission_names(entry->permissions)};
    auto activated = wasm::call_activate(*(*instance)->store, context);
    // Two layers of failure: the call itself broke, and the plugin's last output is added to the
    // text, or it ran and the plugin answered with an error.
    if (!activated) return fault("activation " + plugin_failure_text(activated.error(), entry->limits));
    if (!*activated) return fault("activation failed: " + activated->error().message());
    return std::move(*instance);
}

}  // namespace

bool PluginEntry::holds(Permission permission) const {
    return std::find(permissions.begin(), permissions.end(), permission) != permissions.end();
}

PluginStatus PluginEntry::current_status() const {
    std::lock_guard lock(status_mutex);
    return status;
}

PluginEntry::State PluginEntry::current_state() const {
    std::lock_guard lock(status_mutex);
    return {status, failure};
}

PluginRuntime::PluginRuntime(PluginRuntimeOptions options) : options_(std::move(options)) {}

// Tells the `stopped` hook about every plugin still in the table, whatever its status. `plugins()`
// copies the table, so the hook runs without the table lock.
PluginRuntime::~PluginRuntime() {
    if (!options_.stopped) return;
    for (const auto& entry : plugins()) options_.stopped(entry->id);
}

std::shared_ptr<PluginEntry> PluginRuntime::find(std::string_view id) const {
    std::shared_lock lock(table_mutex_);
    for (const auto& entry : table_)
        if (entry->id == id) return entry;
    return nullptr;
}

std::vector<std::shared_ptr<PluginEntry>> PluginRuntime::plugins() const {
    std::shared_lock lock(table_mutex_);
    return table_;
}

bool PluginRuntime::is_folder_loaded(const fs::path& folder) const {
    // Compared name by name, so a trailing separator makes no difference.
    const auto wanted = folder.lexically_normal();
    std::shared_lock lock(table_mutex_);
    return std::any_of(table_.begin(), table_.end(), [&](const auto& entry) {
        auto held = entry->folder.lexically_normal();
        auto a = std::vector<fs::path>(held.begin(), held.end());
        auto b = std::vector<fs::path>(wanted.begin(), wanted.end());
        // A path ending in a separator has an empty last name: "plugins/a/" gives plugins, a and
        // an empty one.
        std::erase(a, fs::path());
        std::erase(b, fs::path());
        return a == b;
    });
}

std::shared_ptr<PluginEntry> PluginRuntime::add_loaded_plugin(const fs::path& folder,
                                                              LoadedPluginFolder loaded) {
    auto entry = std::make_shared<PluginEntry>();
    entry->id = loaded.manifest.id;
    entry->folder = folder;
    entry->permissions = loaded.manifest.permissions;
    entry->commands = std::move(loaded.commands);
    entry->languages = std::move(loaded.languages);
    entry->themes = std::move(loaded.themes);
    entry->load_error = std::move(loaded.error);
    entry->limits = options_.limits;
    entry->manifest = std::move(loaded.manifest);
    if (entry->load_error)
        set_status(*entry, PluginStatus::failed, entry->load_error);
    else if (!entry->manifest.wasm)
        set_status(*entry, PluginStatus::static_, std::nullopt);
    std::unique_lock lock(table_mutex_);
    // Keeps ids unique: a plugin loaded again replaces its earlier entry and moves to the end of
    // the table.
    std::erase_if(table_, [&](const auto& held) { return held->id == entry->id; });
    table_.push_back(entry);
    return entry;
}

void PluginRuntime::remove_plugin_entry(std::string_view id) {
    std::shared_ptr<PluginEntry> removed;
    {
        std::unique_lock lock(table_mutex_);
        const auto it =
            std::find_if(table_.begin(), table_.end(), [&](const auto& e) { return e->id == id; });
        if (it == table_.end()) return;
        removed = std::move(*it);
        table_.erase(it);
    }
    // `removed` goes here, with no lock held.
}

void PluginRuntime::mark_loaded() {
    {
        // Set under the lock so that a waiter between testing the flag and going to sleep cannot
        // miss the notification.
        std::lock_guard lock(loaded_mutex_);
        loaded_ = true;
    }
    loaded_changed_.notify_all();
}

bool PluginRuntime::wait_loaded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(loaded_mutex_);
    return loaded_changed_.wait_for(lock, timeout, [&] { return loaded_; });
}

void PluginRuntime::emit(const std::optional<std::string>& window, const PluginUiEventJson& event) const {
    if (options_.ui) options_.ui(window, event);
}

void PluginRuntime::log(std::string_view line) const {
    if (options_.log)
        options_.log(line);
    else
        app::log_error(line);
}

// Picks the end of a plugin's output for an error text. Blank lines and lines starting with
// "note:" are dropped and the last four of the rest are joined; if those exceed 1024 bytes, their
// beginning is what stays.
std::string plugin_output_tail(std::string_view output) {
    std::vector<std::string_view> kept;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (app::trim_unicode_space(line).empty() || line.starts_with("note:")) continue;
        kept.push_back(line);
    }
    std::string tail;
    for (std::size_t i = kept.size() > kTailLines ? kept.size() - kTailLines : 0; i < kept.size(); ++i) {
        if (!tail.empty()) tail += '\n';
        tail += kept[i];
    }
    if (tail.size() > kTailBytes) {
        // Steps back from inside a UTF-8 character to its first byte, which is then cut off as
        // well. If "é" takes bytes 1023 and 1024, `cut` goes from 1024 to 1023 and the whole
        // character is dropped.
        std::size_t cut = kTailBytes;
        while (cut > 0 && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) --cut;
        tail.resize(cut);
    }
    return tail;
}

std::string plugin_failure_text(const wasm::Failure& failure, const wasm::PluginLimits& limits) {
    std::string text = wasm::failure_text(failure, limits);
    if (const auto tail = plugin_output_tail(failure.output); !tail.empty()) text += "\n" + tail;
    return text;
}

// Links the component into a new instance without storing it in the entry, which is left to the
// caller. The engine must exist; `start_instance` checks that first.
Result<std::unique_ptr<PluginInstance>> build_plugin_instance(PluginRuntime& runtime,
                                                              const std::shared_ptr<PluginEntry>& entry,
                                                              const wasm::Component& component) {
    const auto& options = runtime.options();
    const auto world = world_of(entry->manifest);
    auto described = options.engine->describe_world(
        wasm::plugin_world_source(world, wasm::plugin_wit_folder(options.engine->host_program())));
    if (!described) return fault(described.error().message());
    // Only the functions the plugin's world has: an instance is refused a body its world lacks.
    wasm::HostFunctions host;
    const auto offered = options.host_functions ? options.host_functions(entry) : wasm::HostFunctions{};
    host.set_after_call(offered.after_call_hook());
    for (const auto& [name, function] : offered.entries())
        if ((*described)->function(name.first, name.second))
            host.add(name.first, name.second, function.body, function.max_value_bytes);
    auto store = options.engine->instantiate(component, *described, std::move(host), entry->limits);
    if (!store) return fault(world_refusal(world, plugin_failure_text(store.error(), entry->limits)));
    auto instance = std::make_unique<PluginInstance>();
    instance->world = world;
    instance->store = std::move(*store);
    // The id and limits are copied in, so `call_plugin_deactivate` can word its log line from the
    // instance alone.
    instance->limits = entry->limits;
    instance->plugin_id = entry->id;
    instance->plugin_version = entry->manifest.version;
    return instance;
}

// Starts a plugin, or starts it afresh if it is already running. The entry ends up still failed
// from loading, disabled until approved, static, active, or failed in activation; the `started`
// hook is called only for an active one.
void activate_plugin(PluginRuntime& runtime, const std::shared_ptr<PluginEntry>& entry,
                     const ApprovalCheck& approve) {
    {
        std::lock_guard lock(entry->registrations_mutex);
        // Done before any early return, so the declared commands, languages and themes are in
        // place even for a plugin that failed to load or awaits approval. Whatever `live` held
        // from an earlier run is replaced.
        entry->live = {entry->commands, entry->languages, entry->themes};
    }
    // `add_loaded_plugin` has already marked the entry failed with this text.
    if (entry->load_error) return;
    if (approve && !approve(*entry)) {
        std::lock_guard lock(entry->status_mutex);
        entry->needs_approval = true;
        entry->status = PluginStatus::disabled;
        entry->failure.reset();
        return;
    }
    if (!entry->manifest.wasm) {
        std::lock_guard lock(entry->status_mutex);
        entry->needs_approval = false;
        entry->status = PluginStatus::static_;
        entry->failure.reset();
        return;
    }
    std::optional<std::string> failed;
    {
        // Held until activation ends, so commands and events for this plugin wait rather than meet
        // a half-started instance.
        std::unique_lock instance_lock(entry->instance_mutex);
        // The slot stays empty while `activate` runs; an earlier instance goes first.
        if (auto old = std::move(entry->instance)) call_plugin_deactivate(runtime, *old);
        auto started = start_instance(runtime, entry);
        if (started) {
            entry->instance = std::move(*started);
            std::lock_guard lock(entry->status_mutex);
            entry->needs_approval = false;
            entry->status = PluginStatus::active;
            entry->failure.reset();
        } else {
            failed = started.error().message();
        }
    }
    // Outside the instance lock, since these calls reach hooks that may come back to this plugin.
    if (failed)
        disable_failed_plugin(runtime, *entry, std::nullopt, *failed);
    else if (runtime.options().started)
        runtime.options().started(runtime, entry);
}

void load_installed_plugins(PluginRuntime& runtime, const ApprovalCheck& approve) {
    std::vector<std::shared_ptr<PluginEntry>> added;
    {
        // Covers only the filling of the table; plugin code runs later, without this lock.
        std::lock_guard operation(runtime.operation_lock());
        for (const auto& folder : list_plugin_folders(runtime.options().plugins_folder))
            if (!runtime.is_folder_loaded(folder))
                added.push_back(runtime.add_loaded_plugin(folder, load_plugin_folder(folder)));
    }
    // Loaded means the table is filled: whoever waits in `wait_loaded` may go on while plugins are
    // still being activated.
    runtime.mark_loaded();
    runtime.emit(std::nullopt, commands_changed_event());
    // Each plugin starts in a store of its own, so several start at once.
    std::atomic<std::size_t> next{0};
    {
        // Leaving this block joins the threads, which use `next`, `added` and `approve` by
        // reference. Several may call `approve` at the same time, so it has to stand concurrent
        // calls.
        std::vector<std::jthread> starters;
        const std::size_t count = std::min(added.size(), kParallelActivations);
        for (std::size_t i = 0; i < count; ++i)
            starters.emplace_back([&] {
                // Each index is handed out once. With 20 plugins there are 8 threads, each takes
                // one number past the end before it stops, and `next` finishes at 28.
                for (std::size_t at; (at = next++) < added.size();)
                    activate_plugin(runtime, added[at], approve);
            });
    }
    if (!added.empty()) runtime.emit(std::nullopt, commands_changed_event());
}

// Runs one command in the plugin's instance. An error the command itself returns leaves the plugin
// running; a failure of the call disables it and is shown in the window given.
Expected<std::optional<std::string>, PluginError> run_plugin_command(
    PluginRuntime& runtime, std::string_view plugin_id, std::string_view command_id,
    const std::optional<std::string>& argument, const std::optional<std::string>& window) {
    const auto entry = runtime.find(plugin_id);
    const std::string id(plugin_id);
    if (!entry) {
        auto error = plugin_error(PluginErrorKind::plugin_not_found, "no plugin " + id);
        error.id = id;
        return std::unexpected(std::move(error));
    }
    // Held while the command runs, so an instance handles one call at a time.
    std::unique_lock instance_lock(entry->instance_mutex);
    if (!entry->instance) {
        std::lock_guard lock(entry->status_mutex);
        // The slot can be empty with no failure text yet, when another call has just dropped the
        // instance and not recorded why; the message then ends in "failed".
        std::string message;
        if (entry->status == PluginStatus::static_)
            message = "plugin " + id + " has no code to run commands";
        else if (entry->status == PluginStatus::disabled)
            message = "plugin " + id + " is disabled";
        else
            message = "plugin " + id + " is not running: " + entry->failure.value_or("failed");
        auto error = plugin_error(PluginErrorKind::plugin_unavailable, std::move(message));
        error.id = id;
        error.status = std::string(status_name(entry->status));
        return std::unexpected(std::move(error));
    }
    auto ran = wasm::call_run_command(*entry->instance->store, std::string(command_id), argument);
    if (ran) {
        instance_lock.unlock();
        // The outer value says the call came through; the inner one is the command's answer, its
        // optional text or its own error.
        if (*ran) return std::move(**ran);
        auto error = plugin_error(PluginErrorKind::plugin_command_failed, ran->error().message());
        error.id = id;
        error.command = std::string(command_id);
        return std::unexpected(std::move(error));
    }
    const std::string text = plugin_failure_text(ran.error(), entry->limits);
    // The slot is emptied under the lock, so the next caller finds no instance; the instance
    // itself is destroyed only after unlocking.
    auto dropped = std::move(entry->instance);
    instance_lock.unlock();
    dropped.reset();
    disable_failed_plugin(runtime, *entry, window, text);
    auto error = plugin_error(PluginErrorKind::plugin_failed, "plugin " + id + " " + text);
    error.id = id;
    error.reason = text;
    return std::unexpected(std::move(error));
}

// Hands a batch of events to an observer plugin. A plugin of another world is treated like a
// failed call: its instance is dropped and it is disabled. `stop` comes back in both cases, and
// when nothing is running.
Delivery deliver_plugin_events(PluginRuntime& runtime, const std::shared_ptr<PluginEntry>& entry,
                               const std::vector<wasm::UsageEvent>& events) {
    std::unique_lock instance_lock(entry->instance_mutex);
    if (!entry->instance) return {Delivery::Kind::stop, std::nullopt};
    std::string text;
    if (entry->instance->world != wasm::PluginWorld::observer) {
        text = "this plugin does not declare `tarnwick-api`";
    } else {
        auto delivered = wasm::call_on_events(*entry->instance->store, events);
        if (delivered) return {Delivery::Kind::delivered, *delivered};
        text = plugin_failure_text(delivered.error(), entry->limits);
    }
    auto dropped = std::move(entry->instance);
    instance_lock.unlock();
    dropped.reset();
    disable_failed_plugin(runtime, *entry, std::nullopt, text);
    return {Delivery::Kind::stop, std::nullopt};
}

// A failure here is only logged and the status stays as it is. `activate_plugin` calls this with
// the instance lock held, just before the old instance goes.
void call_plugin_deactivate(PluginRuntime& runtime, PluginInstance& instance) {
    auto done = wasm::call_deactivate(*instance.store);
    if (!done)
        runtime.log("plugin " + instance.plugin_id +
                    ": deactivate failed: " + plugin_failure_text(done.error(), instance.limits));
}

void mark_plugin_failed(PluginEntry& entry, std::string message) {
    set_status(entry, PluginStatus::failed, std::move(message));
}

// The common end of a failed start, command or delivery. The callers have already emptied the
// instance slot and released its lock.
void disable_failed_plugin(PluginRuntime& runtime, PluginEntry& entry,
                           const std::optional<std::string>& window, const std::string& text) {
    runtime.log("plugin " + entry.id + ": disabled after failure: " + text);
    // Comes before the events: `publishing_sink` reads the status while it handles commandsChanged
    // and would otherwise write the old one to its list.
    mark_plugin_failed(entry, text);
    runtime.emit(window,
                 notification_event(entry.id, NotificationLevel::error,
                                    "Plugin \u201C" + entry.manifest.name + "\u201D was disabled", text));
    runtime.emit(std::nullopt, commands_changed_event());
    if (runtime.options().stopped) runtime.options().stopped(entry.id);
}

// Checks the permission first, then the declared world, then whether `start_instance` has opened
// the store. The shared pointer keeps the store alive for the caller even if the entry goes.
Result<std::shared_ptr<PluginDataStore>> plugin_data_store(const PluginEntry& entry) {
    if (!entry.holds(Permission::plugin_data))
        return fault(std::string("permission denied: add \"plugin-data\" to `permissions` in plugin.toml"));
    if (!entry.manifest.tarnwick_api || world_of(entry.manifest) == wasm::PluginWorld::drovik_viewer)
        return fault(std::string("this plugin does not declare `tarnwick-api`"));
    if (!entry.data) return fault(std::string("the plugin's store is not available"));
    return entry.data;
}

}  // namespace tarnwick::plugins
