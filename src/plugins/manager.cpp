/*
 * Keeps the table of loaded plugins, the stored state and the running code in step while plugins
 * are loaded, installed, reloaded, switched or removed. A folder is read into a
 * LoadedPluginFolder, add_loaded_plugin puts it in the runtime's table, and start_entry decides
 * from the stored state whether its code may run; unregister_plugin is the way back. Operations
 * that change the table hold the runtime's operation lock for the whole change, while the state
 * and each entry's registrations, status and instance have mutexes of their own. Approvals and the
 * disabled flag must be stored before an entry is started, because starting reads them. Windows
 * learn of the result through events emitted once the table has settled.
 */
#include "plugins/manager.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plugins/approvals.h"
#include "plugins/archive.h"
#include "plugins/fault.h"
#include "plugins/install.h"
#include "plugins/observe_hub.h"
#include "plugins/plugin_folders.h"
#include "plugins/plugin_paths.h"

namespace tarnwick::plugins {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

PluginError not_found(std::string_view id) {
    return PluginError{.kind = PluginErrorKind::plugin_not_found,
                       .message = "no plugin " + std::string(id),
                       .id = std::string(id)};
}

// The full message names the setting and the plugin, while `reason` keeps the bare text: key
// "size" of plugin "p" with "a toggle takes true or false" gives the message "setting size of
// plugin p: a toggle takes true or false".
PluginError setting_invalid(std::string_view id, const std::string& key, const std::string& message) {
    return PluginError{.kind = PluginErrorKind::plugin_setting_invalid,
                       .message = "setting " + key + " of plugin " + std::string(id) + ": " + message,
                       .id = std::string(id),
                       .reason = message,
                       .key = key};
}

bool is_viewer(const PluginManifest& manifest) {
    return manifest.tarnwick_world && *manifest.tarnwick_world == "drovik-viewer";
}
bool has_settings(const PluginManifest& manifest) { return plugin_has_settings(manifest); }

bool declares(const PluginManifest& manifest, Permission permission) {
    return std::find(manifest.permissions.begin(), manifest.permissions.end(), permission) !=
           manifest.permissions.end();
}

// A plugin without code never becomes active, so its static status counts as providing its themes
// too.
bool runs_or_static(const PluginEntry& entry) {
    const auto status = entry.current_status();
    return status == PluginStatus::active || status == PluginStatus::static_;
}

// The result follows the manifest's order, not that of `among`: a manifest listing ask_user before
// folder_read gives them in that order however `among` is written. Declared permissions outside
// `among` are dropped.
OJson permissions_among(const PluginManifest& manifest, std::initializer_list<Permission> among) {
    OJson out = OJson::array();
    for (const auto permission : manifest.permissions)
        if (std::find(among.begin(), among.end(), permission) != among.end())
            out.push_back(permission_name(permission));
    return out;
}

// JSON has no infinity or NaN, so such a bound is given as null, the same as one that was not
// declared.
OJson bound_json(const std::optional<double>& bound) {
    if (!bound || !std::isfinite(*bound)) return nullptr;
    return *bound;
}

// Optional parts that are absent are written as null instead of being left out, so every
// declaration has the same seven keys.
OJson setting_decl_json(const SettingDecl& setting) {
    OJson out = OJson::object();
    out["key"] = setting.key;
    out["type"] = setting_type_name(setting.type);
    out["title"] = setting.title;
    out["default"] = setting.default_value ? OJson(*setting.default_value) : OJson();
    out["min"] = bound_json(setting.min);
    out["max"] = bound_json(setting.max);
    out["options"] = setting.options ? OJson(*setting.options) : OJson();
    return out;
}

// The declaration is a choice without a list of options, so check_setting_value would refuse any
// string for it; set_plugin_setting therefore handles this key in a branch of its own.
const SettingDecl& excluded_projects_decl() {
    static const SettingDecl decl{
        .key = "excluded-projects", .type = SettingType::choice, .title = "Excluded projects"};
    return decl;
}

// A plugin turned off contributes nothing until it starts again.
void mark_disabled(PluginEntry& entry) {
    {
        // The two mutexes are taken one after the other and never together, so no lock order
        // between them has to be kept here.
        std::lock_guard lock(entry.registrations_mutex);
        entry.live = {};
    }
    std::lock_guard lock(entry.status_mutex);
    entry.status = PluginStatus::disabled;
    // The old failure and the pending approval are dropped as well, otherwise plugin_info would go
    // on reporting them; needs_approval would even hide the disabled status.
    entry.failure.reset();
    entry.needs_approval = false;
}

// Stops the running instance, if any; the status is the caller's.
void unload_plugin_instance(PluginManager& manager, PluginEntry& entry) {
    {
        // Declared before the lock so that it is destroyed after it: the mutex is released first,
        // then the instance is torn down. The deactivate call itself still runs under the mutex,
        // which keeps set_plugin_setting from calling into the plugin at the same time.
        std::unique_ptr<PluginInstance> instance;
        std::lock_guard lock(entry.instance_mutex);
        instance = std::move(entry.instance);
        if (instance) call_plugin_deactivate(manager.runtime(), *instance);
    }
    // The hook is told even when no instance was running, so it must accept ids that have nothing
    // to stop.
    if (const auto& stopped = manager.runtime().options().stopped) stopped(entry.id);
}

// Emits only when the chosen theme belongs to this plugin. The choice stays in the state, so a
// disabled plugin sends a null theme now and its theme again once it is enabled.
void refresh_plugin_theme(PluginManager& manager, std::string_view id) {
    const auto state = manager.state();
    if (!state.theme || state.theme->plugin != id) return;
    manager.runtime().emit(std::nullopt, theme_changed_event(resolve_active_theme(manager)));
}

// The order of the checks matters: a folder that failed to load keeps its error even when it is
// disabled, and a disabled plugin is settled before its approval is looked at. Only what passes
// both reaches activate_plugin, which gets is_covered as its test of the stored approval.
void start_entry(PluginManager& manager, const std::shared_ptr<PluginEntry>& entry) {
    if (entry->load_error) return;
    if (manager.is_disabled(entry->id)) {
        mark_disabled(*entry);
        return;
    }
    activate_plugin(manager.runtime(), entry, [&](const PluginEntry& e) { return manager.is_covered(e); });
}

PluginResult<nlohmann::ordered_json> info_of(PluginManager& manager, std::string_view id) {
    auto entry = get_plugin(manager, id);
    if (!entry) return std::unexpected(std::move(entry).error());
    return plugin_info(manager, **entry);
}

// The component compiled once, without running it, so a broken one is refused before it is copied.
PluginResult<PluginManifest> validate_plugin_folder(PluginManager& manager, const fs::path& folder) {
    auto manifest = check_plugin_folder(folder);
    if (!manifest) return manifest;
    const auto& options = manager.runtime().options();
    // A plugin without a component, or a runtime without an engine, is accepted on the folder
    // check alone.
    if (manifest->wasm && options.engine) {
        const auto file = resolve_inside_plugin(folder, manifest->wasm->string());
        auto bytes = read_plugin_file(folder, *manifest->wasm, "wasm", wasm::kComponentMaxBytes);
        auto compiled = bytes ? options.engine->load_component(*file, *bytes, options.component_cache)
                              : Result<wasm::Component>(std::unexpected(bytes.error()));
        // A component that could not be read and one that did not compile end up here alike, both
        // as plugin_invalid with the underlying message as the reason.
        if (!compiled)
            return std::unexpected(PluginError{.kind = PluginErrorKind::plugin_invalid,
                                               .message = compiled.error().message(),
                                               .reason = compiled.error().message()});
    }
    return manifest;
}

// Expects the operation lock to be held and the manifest to come from validate_plugin_folder. The
// approval is recorded between placing the files and loading them: it is computed from the target
// folder, and start_entry compares it with that folder when the plugin starts.
PluginResult<nlohmann::ordered_json> install_plugin_folder(PluginManager& manager, const fs::path& source,
                                                           const PluginManifest& manifest) {
    const fs::path target = manager.plugins_folder() / manifest.id;
    // When the user picks the folder that is already the installed one, copying is skipped, since
    // source and target are the same files.
    const bool in_place = same_folder(source, target);
    // The old copy is stopped and taken out before its files are replaced; were it still in the
    // table, add_loaded_plugin would take the new folder for a duplicate and ignore it.
    unregister_plugin(manager, manifest.id);
    if (!in_place)
        if (auto placed = replace_installed_folder(source, manifest, target); !placed)
            return std::unexpected(std::move(placed).error());
    // What the user approved is what now lies in the plugin's folder.
    if (auto approval = approval_of_folder(target, manifest))
        manager.record_approval(manifest.id, std::move(*approval));
    else
        manager.runtime().log("plugin " + manifest.id + ": " + approval.error().message());
    add_loaded_plugin(manager, target, load_plugin_folder(target));
    manager.runtime().emit(std::nullopt, commands_changed_event());
    refresh_plugin_theme(manager, manifest.id);
    return info_of(manager, manifest.id);
}

// The running copy of `id` gives way to the folder loaded afresh.
PluginResult<nlohmann::ordered_json> replace_loaded(PluginManager& manager, std::string_view id,
                                                    const fs::path& folder, LoadedPluginFolder loaded) {
    unregister_plugin(manager, id);
    // The fresh manifest may carry another id than the one replaced, or a placeholder if it no
    // longer reads, so everything after this uses the id that comes back.
    const auto new_id = add_loaded_plugin(manager, folder, std::move(loaded));
    manager.runtime().emit(std::nullopt, commands_changed_event());
    refresh_plugin_theme(manager, new_id);
    return info_of(manager, new_id);
}

// The number's shortest form: "3", "2.5", "-0.1".
std::string number_text(double value) {
    // An absent bound arrives here as an infinity: with only a minimum of 1, the value 0.5 is
    // refused as "0.5 is outside the range 1..inf".
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return shortest_decimal(value);
}

}  // namespace

// The root locale keeps the order of the listing independent of the user's language; under Turkish
// rules, for example, "I" would become a dotless i.
std::string lower_unicode(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// runtime_ has to be built before the body runs, since plugins_folder, state_file and the log
// callback all go through it. A folder that cannot be created is not reported here, and no lock is
// needed because nobody else can reach state_ yet.
PluginManager::PluginManager(PluginRuntimeOptions options)
    : runtime_(std::move(options)), install_limit_(kPluginInstallLimit) {
    std::error_code ec;
    fs::create_directories(plugins_folder(), ec);
    state_ = load_plugins_state(state_file(), [this](std::string_view line) { runtime_.log(line); });
}

// Returning a copy gives callers a consistent view of several fields without holding the lock
// while they work.
PersistedState PluginManager::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

std::optional<PluginApproval> PluginManager::approval_for(std::string_view id) const {
    std::lock_guard lock(state_mutex_);
    const auto it = state_.approved.find(id);
    if (it == state_.approved.end()) return std::nullopt;
    return it->second;
}

void PluginManager::record_approval(const std::string& id, PluginApproval approval) {
    change_state([&](PersistedState& state) { state.approved[id] = std::move(approval); });
}

bool PluginManager::is_disabled(std::string_view id) const {
    std::lock_guard lock(state_mutex_);
    return state_.disabled.contains(id);
}

// The folder is read again on each call, so files changed since the approval are noticed. A folder
// whose approval cannot be computed counts as not covered.
bool PluginManager::is_covered(const PluginEntry& entry) const {
    const auto current = approval_of_folder(entry.folder, entry.manifest);
    return current && approval_covers(approval_for(entry.id), *current);
}

PluginResult<std::shared_ptr<PluginEntry>> get_plugin(PluginManager& manager, std::string_view id) {
    auto entry = manager.runtime().find(id);
    if (!entry) return std::unexpected(not_found(id));
    return entry;
}

// The id is copied first because `loaded` is moved into the runtime. It is also returned when the
// folder is ignored as a duplicate, in which case it names the plugin loaded earlier.
std::string add_loaded_plugin(PluginManager& manager, const fs::path& folder, LoadedPluginFolder loaded) {
    auto& runtime = manager.runtime();
    std::string id = loaded.manifest.id;
    if (const auto present = runtime.find(id)) {
        runtime.log("plugin " + id + " at " + folder.string() + " ignored: already loaded from " +
                    present->folder.string());
        return id;
    }
    const auto entry = runtime.add_loaded_plugin(folder, std::move(loaded));
    if (entry->load_error) runtime.log("plugin " + id + ": " + *entry->load_error);
    start_entry(manager, entry);
    return id;
}

// The shared pointer keeps the entry alive after it leaves the table. Removing it first means a
// lookup by id no longer finds the plugin while it is being stopped; an unknown id is a no-op.
void unregister_plugin(PluginManager& manager, std::string_view id) {
    const auto entry = manager.runtime().find(id);
    if (!entry) return;
    manager.runtime().remove_plugin_entry(id);
    unload_plugin_instance(manager, *entry);
}

void load_plugins_at_start(PluginManager& manager) {
    auto& runtime = manager.runtime();
    {
        std::lock_guard operation(runtime.operation_lock());
        // Folders come in ascending path order, so when "a" and "b" both declare the same id, "a"
        // is loaded and "b" is logged and ignored.
        for (const auto& folder : list_plugin_folders(manager.plugins_folder()))
            if (!runtime.is_folder_loaded(folder))
                add_loaded_plugin(manager, folder, load_plugin_folder(folder));
    }
    // Set after the lock is released and before the event, so a window that reacts to the event
    // already finds the plugins marked as loaded.
    runtime.mark_loaded();
    runtime.emit(std::nullopt, commands_changed_event());
}

// The entry's changing parts are copied under their own locks, one after the other, and the JSON
// is built from the copies. Commands and languages come from the live registrations, so a disabled
// plugin shows none.
OJson plugin_info(PluginManager& manager, PluginEntry& entry) {
    OJson commands = OJson::array();
    OJson languages = OJson::array();
    {
        std::lock_guard lock(entry.registrations_mutex);
        for (const auto& command : entry.live.commands) commands.push_back(to_json(command));
        for (const auto& language : entry.live.languages) languages.push_back(language_entry_json(language));
    }
    const auto& manifest = entry.manifest;
    OJson out = OJson::object();
    std::optional<std::string> failure;
    PluginStatus status;
    bool needs_approval;
    {
        std::lock_guard lock(entry.status_mutex);
        status = entry.status;
        failure = entry.failure;
        needs_approval = entry.needs_approval;
    }
    out["id"] = entry.id;
    out["name"] = manifest.name;
    out["version"] = manifest.version;
    out["description"] = manifest.description;
    out["authors"] = manifest.authors;
    out["homepage"] = manifest.homepage ? OJson(*manifest.homepage) : OJson();
    out["changeNotes"] = manifest.change_notes ? OJson(*manifest.change_notes) : OJson();
    out["source"] = source_name(PluginSource::installed);
    out["path"] = entry.folder.string();
    // This is the stored choice, not the running state: a plugin waiting for approval is enabled
    // and still runs nothing.
    out["enabled"] = !manager.is_disabled(entry.id);
    // A pending approval takes the place of whatever status is stored.
    out["status"] = needs_approval ? "needsApproval" : status_name(status);
    out["error"] = failure ? OJson(*failure) : OJson();
    out["hasCode"] = manifest.wasm.has_value();
    out["permissions"] = OJson::array();
    for (const auto permission : manifest.permissions)
        out["permissions"].push_back(permission_name(permission));
    out["commands"] = std::move(commands);
    out["languages"] = std::move(languages);
    out["themes"] = OJson::array();
    // current_themes takes registrations_mutex itself, so it is called after the block above has
    // let go of it.
    for (const auto& theme : current_themes(entry))
        out["themes"].push_back(theme_entry_json({.id = theme.id, .name = theme.name, .kind = theme.kind}));
    // At most one of "observe" and "drovikViewer" is present; a plugin that declares no
    // tarnwick_api gets neither, and no "settings".
    if (manifest.tarnwick_api && !is_viewer(manifest)) {
        out["observe"] = {
            {"api", kPluginApiLevel},
            {"permissions", permissions_among(manifest, {Permission::observe_usage, Permission::plugin_data,
                                                         Permission::folder_read, Permission::window_capture,
                                                         Permission::ask_user})}};
        out["settings"] = OJson::array();
        for (const auto& setting : plugin_setting_decls(manifest))
            out["settings"].push_back(setting_decl_json(setting));
    }
    if (manifest.tarnwick_api && is_viewer(manifest)) {
        OJson windows = OJson::array();
        for (const auto& window : manifest.contributes.tool_windows) windows.push_back(to_json(window));
        out["drovikViewer"] = {
            {"api", kPluginApiLevel},
            {"permissions", permissions_among(manifest, {Permission::drovik_read, Permission::tool_window})},
            {"toolWindows", std::move(windows)}};
    }
    return out;
}

OJson list_plugins(PluginManager& manager) {
    // The lower-cased name is computed once per plugin and kept beside the record, so the sort
    // does not convert it again at each comparison.
    struct Row {
        std::string key;
        OJson info;
    };
    std::vector<Row> rows;
    for (const auto& entry : manager.runtime().plugins())
        rows.push_back({lower_unicode(entry->manifest.name), plugin_info(manager, *entry)});
    // The table keeps insertion order; the listing is by id, then stably by the lower-cased name.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.info["id"] < b.info["id"]; });
    // Stability carries the id order over to equal names: "Notes" with id "b" and "notes" with id
    // "a" share the key "notes" and come out as "a", then "b".
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    OJson plugins = OJson::array();
    for (auto& row : rows) plugins.push_back(std::move(row.info));
    const auto theme = resolve_active_theme(manager);
    return OJson{{"plugins", std::move(plugins)}, {"activeTheme", theme ? *theme : OJson()}};
}

// Choosing the source, which may unpack an archive, happens before the operation lock is taken, so
// other operations do not wait for it.
PluginResult<nlohmann::ordered_json> install_plugin_from_path(PluginManager& manager, const fs::path& path) {
    auto source = choose_plugin_source(path, manager.install_limit());
    if (!source) return std::unexpected(std::move(source).error());
    // The work sits in a lambda so that its early returns still pass through the removal of the
    // unpacked folder below; the lock ends with the lambda.
    PluginResult<nlohmann::ordered_json> result = [&]() -> PluginResult<nlohmann::ordered_json> {
        std::lock_guard operation(manager.runtime().operation_lock());
        auto manifest = validate_plugin_folder(manager, source->folder);
        if (!manifest) return std::unexpected(std::move(manifest).error());
        return install_plugin_folder(manager, source->folder, *manifest);
    }();
    if (source->unpacked) {
        std::error_code ignored;
        // A leftover that cannot be deleted does not turn a finished install into a failure.
        fs::remove_all(*source->unpacked, ignored);
    }
    return result;
}

PluginResult<nlohmann::ordered_json> reload_plugin(PluginManager& manager, std::string_view id) {
    std::lock_guard operation(manager.runtime().operation_lock());
    auto entry = get_plugin(manager, id);
    if (!entry) return std::unexpected(std::move(entry).error());
    const fs::path folder = (*entry)->folder;
    return replace_loaded(manager, id, folder, load_plugin_folder(folder));
}

// The fresh folder is loaded and judged before the running copy is touched, so each return ahead
// of replace_loaded leaves the plugin as it was.
PluginResult<ReloadOutcome> reload_plugin_on_request(PluginManager& manager, std::string_view id,
                                                     const std::optional<PluginApproval>& answer) {
    std::lock_guard operation(manager.runtime().operation_lock());
    auto entry = get_plugin(manager, id);
    if (!entry) return std::unexpected(std::move(entry).error());
    const fs::path folder = (*entry)->folder;
    auto loaded = load_plugin_folder(folder);
    // With an unreadable manifest there is nothing to approve, so the approval step is skipped and
    // the failed load replaces the running copy.
    if (loaded.manifest_ok) {
        auto current = approval_of_folder(folder, loaded.manifest);
        if (!current)
            return std::unexpected(
                PluginError{.kind = PluginErrorKind::plugin_invalid,
                            .message = "plugin " + std::string(id) + ": " + current.error().message(),
                            .reason = current.error().message()});
        // The answer is compared with the folder as it is now: if the files changed after the user
        // was asked so that the answer no longer covers them, it is not recorded, and the stored
        // approval decides.
        if (answer && approval_covers(answer, *current))
            manager.record_approval(loaded.manifest.id, *current);
        else if (!approval_covers(manager.approval_for(loaded.manifest.id), *current))
            return ReloadNeedsApproval{std::move(loaded.manifest), std::move(*current)};
    }
    auto info = replace_loaded(manager, id, folder, std::move(loaded));
    if (!info) return std::unexpected(std::move(info).error());
    return std::move(*info);
}

void rescan_plugins(PluginManager& manager) {
    auto& runtime = manager.runtime();
    std::lock_guard operation(runtime.operation_lock());
    // The ids are noted before new folders are added, so the loop below reloads the earlier
    // plugins and does not load the new ones twice. Sorting by id makes the reload order
    // independent of the table's.
    std::vector<std::pair<std::string, fs::path>> loaded;
    for (const auto& entry : runtime.plugins()) loaded.emplace_back(entry->id, entry->folder);
    std::sort(loaded.begin(), loaded.end());
    // A folder put here by hand is loaded, and waits for the user's approval when it asks for any.
    for (const auto& folder : list_plugin_folders(manager.plugins_folder()))
        if (!runtime.is_folder_loaded(folder)) add_loaded_plugin(manager, folder, load_plugin_folder(folder));
    for (const auto& [id, folder] : loaded) {
        unregister_plugin(manager, id);
        refresh_plugin_theme(manager, add_loaded_plugin(manager, folder, load_plugin_folder(folder)));
    }
    runtime.emit(std::nullopt, commands_changed_event());
}

PluginResult<void> uninstall_plugin(PluginManager& manager, std::string_view id) {
    auto& runtime = manager.runtime();
    std::lock_guard operation(runtime.operation_lock());
    auto entry = get_plugin(manager, id);
    if (!entry) return std::unexpected(std::move(entry).error());
    const fs::path folder = (*entry)->folder;
    // The instance is stopped before its folder is deleted, so no plugin code runs from files that
    // are going away.
    unregister_plugin(manager, id);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return std::unexpected(io_error_with_path(folder, ec));
    // All traces of the id go in one change and one save: disabled flag, settings, approval,
    // always_run and the theme choice. A later plugin with the same id thus starts without the old
    // approval.
    const bool theme_cleared = manager.change_state([&](PersistedState& state) {
        state.disabled.erase(std::string(id));
        if (auto it = state.settings.find(id); it != state.settings.end()) state.settings.erase(it);
        if (auto it = state.approved.find(id); it != state.approved.end()) state.approved.erase(it);
        if (auto it = state.always_run.find(id); it != state.always_run.end()) state.always_run.erase(it);
        const bool cleared = state.theme && state.theme->plugin == id;
        if (cleared) state.theme.reset();
        return cleared;
    });
    if (const auto& forgotten = runtime.options().forgotten) forgotten(std::string(id));
    runtime.emit(std::nullopt, commands_changed_event());
    // The choice was just reset, so there is no theme to resolve and null is sent directly.
    if (theme_cleared) runtime.emit(std::nullopt, theme_changed_event(std::nullopt));
    return {};
}

// The running instance is stopped in both directions, so enabling a plugin that already runs
// restarts it.
PluginResult<void> set_plugin_enabled(PluginManager& manager, std::string_view id, bool enabled) {
    auto& runtime = manager.runtime();
    std::lock_guard operation(runtime.operation_lock());
    auto entry = get_plugin(manager, id);
    if (!entry) return std::unexpected(std::move(entry).error());
    // Saved before start_entry is called, which asks is_disabled and would otherwise mark the
    // plugin disabled again.
    manager.change_state([&](PersistedState& state) {
        if (enabled)
            state.disabled.erase(std::string(id));
        else
            state.disabled.insert(std::string(id));
    });
    unload_plugin_instance(manager, **entry);
    if (enabled)
        start_entry(manager, *entry);
    else
        mark_disabled(**entry);
    runtime.emit(std::nullopt, commands_changed_event());
    refresh_plugin_theme(manager, id);
    return {};
}

// Entries stay in the table; only their instances are taken out. The hook runs for all plugins in
// a pass of its own, which is why unload_plugin_instance, which does both steps per plugin, is not
// used.
void shutdown_plugin_host(PluginManager& manager, ObserveHub* hub) {
    if (hub) shutdown_observation(*hub);
    auto& runtime = manager.runtime();
    auto plugins = runtime.plugins();
    std::sort(plugins.begin(), plugins.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    // Every plugin's run viewers go first (the stopped hook), then each instance is deactivated.
    if (const auto& stopped = runtime.options().stopped)
        for (const auto& entry : plugins) stopped(entry->id);
    for (const auto& entry : plugins) {
        std::unique_ptr<PluginInstance> instance;
        {
            std::lock_guard lock(entry->instance_mutex);
            instance = std::move(entry->instance);
        }
        // Unlike in unload_plugin_instance, the instance mutex is already free here, and the
        // instance is destroyed at the end of each turn, before the next plugin is deactivated.
        if (instance) call_plugin_deactivate(runtime, *instance);
    }
}

std::string shortest_decimal(double value) {
    char text[64];
    // The fixed format without a precision gives the fewest digits that round-trip: 0.1 gives
    // "0.1", and 100000 stays "100000" where the default format would pick "1e+05".
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, done.ptr);
}

// An accepted value is returned as it came, so an integer 3 for a number setting is stored as 3
// and not turned into a floating-point value.
Result<Json> check_setting_value(const SettingDecl& setting, const Json& value) {
    auto refuse = [](std::string text) { return fault(std::move(text)); };
    switch (setting.type) {
        case SettingType::toggle:
            if (!value.is_boolean()) return refuse("a toggle takes true or false");
            return value;
        case SettingType::number: {
            if (!value.is_number()) return refuse("a number takes a number");
            const double x = value.get<double>();
            // Both bounds are inclusive and each is optional: with 1 and 10, the values 1 and 10
            // pass and 10.5 is refused.
            if ((setting.min && x < *setting.min) || (setting.max && x > *setting.max))
                return refuse(number_text(x) + " is outside the range " +
                              number_text(setting.min.value_or(-INFINITY)) + ".." +
                              number_text(setting.max.value_or(INFINITY)));
            return value;
        }
        case SettingType::choice: {
            if (!value.is_string()) return refuse("a choice takes one of its options");
            const auto& text = value.get_ref<const std::string&>();
            // A choice that declares no options refuses every string.
            if (!setting.options ||
                std::find(setting.options->begin(), setting.options->end(), text) == setting.options->end())
                return refuse(text + " is not one of the options");
            return value;
        }
        case SettingType::folder:
            // A NUL character would cut the path short in system calls that take C strings. The
            // folder need not exist, and the empty string passes.
            if (!value.is_string() || value.get_ref<const std::string&>().find('\0') != std::string::npos)
                return refuse("a folder takes a path (empty clears it)");
            return value;
        case SettingType::action:
            if (!value.is_null()) return refuse("an action takes no value");
            return value;
        case SettingType::status:
            return refuse("a status line is written by the plugin, not set");
    }
    // Each case above returns, so this is reached only by a value that is none of the enumerators.
    return refuse("unknown setting type");
}

// Stores first, then tells the running plugin. A plugin that fails on the call is stopped, yet the
// accepted value stays stored for its next start.
PluginResult<void> set_plugin_setting(PluginManager& manager, std::string_view id, const std::string& key,
                                      const Json& value) {
    auto found = get_plugin(manager, id);
    if (!found) return std::unexpected(std::move(found).error());
    auto& entry = **found;
    const std::string plugin_id(id);
    if (!has_settings(entry.manifest))
        return std::unexpected(setting_invalid(id, key, "the plugin declares no settings"));
    auto store = [&](Json stored) {
        manager.change_state(
            [&](PersistedState& state) { state.settings[plugin_id][key] = std::move(stored); });
    };
    // This key is not among the manifest's own settings, so it is handled before the lookup below,
    // which would report it as undeclared. The value is stored as given, the parsed roots go to
    // the hook, and the plugin's code is not called.
    if (key == "excluded-projects" && declares(entry.manifest, Permission::observe_usage)) {
        auto roots = excluded_projects_from_value(value);
        if (!roots) return std::unexpected(setting_invalid(id, key, roots.error().message()));
        store(value);
        if (const auto& exclusions = manager.runtime().options().exclusions_changed)
            exclusions(plugin_id, *roots);
        return {};
    }
    const auto& declared = entry.manifest.contributes.settings;
    const auto setting =
        std::find_if(declared.begin(), declared.end(), [&](const auto& s) { return s.key == key; });
    if (setting == declared.end())
        return std::unexpected(setting_invalid(id, key, "the plugin does not declare this setting"));
    auto accepted = check_setting_value(*setting, value);
    if (!accepted) return std::unexpected(setting_invalid(id, key, accepted.error().message()));
    // An action is a button press, not a value, so nothing is kept for it.
    if (setting->type != SettingType::action) store(*accepted);

    // Held across the call so that a reload or disable cannot take the instance away meanwhile. A
    // unique_lock is used because the failure path releases it early.
    std::unique_lock slot(entry.instance_mutex);
    if (!entry.instance) {
        // Without an instance a stored value is a success, since it is already saved; an action
        // has nobody to carry it out and fails with the plugin's current status.
        if (setting->type != SettingType::action) return {};
        const auto status = entry.current_status();
        return std::unexpected(PluginError{.kind = PluginErrorKind::plugin_unavailable,
                                           .message = "plugin " + plugin_id + " is not running",
                                           .id = plugin_id,
                                           .status = std::string(status_name(status))});
    }
    // The call runs under the instance's limits: its fuel and its deadline are the store's own.
    auto called = wasm::call_on_setting_changed(*entry.instance->store, key);
    if (called) return {};
    const std::string text = plugin_failure_text(called.error(), entry.limits);
    // The failed instance is moved out under the lock so that no later call can reach it, then
    // destroyed after the unlock. Only then is the plugin marked as failed, with the instance
    // mutex free.
    auto dropped = std::move(entry.instance);
    slot.unlock();
    dropped.reset();
    disable_failed_plugin(manager.runtime(), entry, std::nullopt, text);
    refresh_plugin_theme(manager, id);
    return std::unexpected(PluginError{.kind = PluginErrorKind::plugin_failed,
                                       .message = "plugin " + plugin_id + " " + text,
                                       .id = plugin_id,
                                       .reason = text});
}

bool plugin_has_settings(const PluginManifest& manifest) {
    return manifest.tarnwick_api && !is_viewer(manifest);
}

// Built anew on each call: the shared built-in declaration goes at the end of a copy, and the
// manifest stays untouched.
std::vector<SettingDecl> plugin_setting_decls(const PluginManifest& manifest) {
    std::vector<SettingDecl> out = manifest.contributes.settings;
    if (declares(manifest, Permission::observe_usage)) out.push_back(excluded_projects_decl());
    return out;
}

// With declared themes a and b and a registered a, the result is b followed by the registered a.
std::vector<ThemeDef> current_themes(PluginEntry& entry) {
    std::vector<ThemeDef> out = entry.themes;
    std::lock_guard lock(entry.registrations_mutex);
    for (const auto& theme : entry.live.themes) {
        replace_theme_by_id(out, theme.id);
        out.push_back(theme);
    }
    return out;
}

// The choice is checked against the plugin's present themes each time, so one that the plugin no
// longer provides gives none without being erased from the state.
std::optional<nlohmann::ordered_json> resolve_active_theme(PluginManager& manager) {
    const auto chosen = manager.state().theme;
    if (!chosen) return std::nullopt;
    const auto entry = manager.runtime().find(chosen->plugin);
    if (!entry || !runs_or_static(*entry)) return std::nullopt;
    for (const auto& theme : current_themes(*entry))
        if (theme.id == chosen->theme) return OJson{{"pluginId", entry->id}, {"theme", theme_json(theme)}};
    return std::nullopt;
}

// Works from the stored state alone, without looking the plugin up, so a window can get its colour
// before any plugin is loaded. One copy of the state serves both tests.
std::optional<std::string> theme_frame_colour(PluginManager& manager) {
    const auto state = manager.state();
    if (!state.theme || state.disabled.contains(state.theme->plugin)) return std::nullopt;
    return state.theme->frame;
}

// An absent theme is sent as an explicit null, which tells the page that no plugin theme applies.
PluginUiEventJson theme_changed_event(const std::optional<nlohmann::ordered_json>& theme) {
    return OJson{{"type", "themeChanged"}, {"theme", theme ? *theme : OJson()}};
}

}  // namespace tarnwick::plugins
