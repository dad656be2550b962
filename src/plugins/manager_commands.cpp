/*
 * Holds the plugin state the commands share and turns each plugin command into a job on the
 * blocking pool. A command first reads its arguments from the call, then hands the call and a
 * small function to `with_manager`, which rejects at once when no manager is set and otherwise
 * runs the function and answers its result or its error. `Plugins` guards its pointers and the
 * catalog roots with one mutex and gives out copies, so no lock is held while a job works. The
 * catalog command takes its own way to the pool, as it needs the roots and not the manager.
 */
#include "plugins/manager_commands.h"

#include "core/error.h"
#include "core/error_log.h"
#include "core/wire.h"
#include "plugins/loading.h"
#include "plugins/plugin_commands.h"

namespace tarnwick::plugins {

namespace {

// The longest a listing waits for the first loading before it answers with what is there.
constexpr auto kListWait = std::chrono::seconds(5);

AppError app_error(PluginError error) { return errors::plugin_failure(std::move(error)); }

// Runs `body` with the manager on the blocking pool, answering its result.
template <class Body>
void with_manager(app::CommandCall call, Context& ctx, Body body) {
    // A shared pointer of its own: the manager stays alive for the job even if the state object
    // lets go of it meanwhile.
    auto manager = ctx.plugins.manager();
    if (!manager)
        return call.reject_error(app_error(
            PluginError{.kind = PluginErrorKind::plugin_failed, .message = "the plugin host did not start"}));
    // The job can outlive this function, so it owns the call, the manager pointer and the body.
    // `ctx` is not captured, and a body must likewise capture by value. The lambda is mutable
    // because answering and moving change what it holds.
    ctx.runtime.spawn_blocking([call = std::move(call), manager, body = std::move(body)]() mutable {
        auto done = body(*manager);
        if (!done) return call.reject_error(app_error(std::move(done).error()));
        // An operation with nothing to tell still has to answer JSON, so a void result is sent as
        // the text null; other results go through `to_wire`.
        if constexpr (std::is_void_v<typename decltype(done)::value_type>)
            call.resolve_text("null");
        else
            call.resolve_text(app::to_wire(*done));
    });
}

}  // namespace

// Manager and host are stored under one lock, so a reader that finds the manager also finds the
// host given with it. A second call changes neither of them.
bool Plugins::set_manager(std::shared_ptr<PluginManager> manager, std::shared_ptr<PluginHost> host) {
    std::lock_guard lock(mutex_);
    if (manager_) {
        app::log_error("[plugins] the plugin host was started twice");
        return false;
    }
    manager_ = std::move(manager);
    host_ = std::move(host);
    return true;
}

std::shared_ptr<PluginHost> Plugins::host() const {
    std::lock_guard lock(mutex_);
    return host_;
}

// The first attendant stays. A later one is refused with false, and unlike a second manager this
// is not logged.
bool Plugins::set_attendant(std::shared_ptr<RequestAttendant> attendant) {
    std::lock_guard lock(mutex_);
    if (attendant_) return false;
    attendant_ = std::move(attendant);
    return true;
}

std::shared_ptr<RequestAttendant> Plugins::attendant() const {
    std::lock_guard lock(mutex_);
    return attendant_;
}

// Replaces the whole list and may be called again; a catalog job already queued keeps the roots it
// copied.
void Plugins::set_catalog_roots(std::vector<std::filesystem::path> roots) {
    std::lock_guard lock(mutex_);
    catalog_roots_ = std::move(roots);
}

// Answers a copy, so the caller can walk the folders without the lock.
std::vector<std::filesystem::path> Plugins::catalog_roots() const {
    std::lock_guard lock(mutex_);
    return catalog_roots_;
}

std::shared_ptr<PluginManager> Plugins::manager() const {
    std::lock_guard lock(mutex_);
    return manager_;
}

namespace {

nlohmann::ordered_json catalog_entry_json(const CatalogEntry& entry) {
    nlohmann::ordered_json out;
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["version"] = entry.version;
    out["authors"] = entry.authors;
    out["description"] = entry.description;
    out["path"] = entry.path.string();
    out["hasCode"] = entry.has_code;
    // Set to an array before the loop, so that a package without permissions shows [] and not
    // null; the same holds for the commands below.
    out["permissions"] = nlohmann::ordered_json::array();
    for (const auto permission : entry.permissions) out["permissions"].push_back(permission_name(permission));
    out["commands"] = nlohmann::ordered_json::array();
    for (const auto& command : entry.commands) out["commands"].push_back(to_json(command));
    out["themeCount"] = entry.theme_count;
    out["languageCount"] = entry.language_count;
    // An absent optional is written as null, so the key is present in each entry.
    out["changeNotes"] =
        entry.change_notes ? nlohmann::ordered_json(*entry.change_notes) : nlohmann::ordered_json();
    out["problem"] = entry.problem ? nlohmann::ordered_json(*entry.problem) : nlohmann::ordered_json();
    return out;
}

}  // namespace

void plugin_catalog(app::CommandCall call, Context& ctx) {
    // Read apart from the manager: the catalog is what could be installed, whatever the host's state.
    ctx.runtime.spawn_blocking([call = std::move(call), roots = ctx.plugins.catalog_roots()]() mutable {
        auto out = nlohmann::ordered_json::array();
        for (const auto& entry : catalog_entries(roots)) out.push_back(catalog_entry_json(entry));
        call.resolve_text(app::to_wire(out));
    });
}

void plugin_install_dir(app::CommandCall call, Context& ctx) {
    // Arguments are read before `call` is moved into the job; after the move its args are no
    // longer there to read.
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path")).path;
    with_manager(std::move(call), ctx,
                 [path](PluginManager& m) { return install_plugin_from_path(m, path); });
}

void plugin_list(app::CommandCall call, Context& ctx) {
    with_manager(std::move(call), ctx, [](PluginManager& m) {
        // The wait's outcome is not looked at: after the time limit the listing simply shows what
        // has been loaded so far.
        m.runtime().wait_loaded(kListWait);
        return PluginResult<nlohmann::ordered_json>(list_plugins(m));
    });
}

void plugin_reload(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    with_manager(std::move(call), ctx, [id](PluginManager& m) { return reload_plugin(m, id); });
}

void plugin_rescan(app::CommandCall call, Context& ctx) {
    // Rescans first and lists after, in one job, so the answer reflects the new scan. It has the
    // same shape as the answer of `plugin_list`.
    with_manager(std::move(call), ctx, [](PluginManager& m) {
        rescan_plugins(m);
        return PluginResult<nlohmann::ordered_json>(list_plugins(m));
    });
}

void plugin_uninstall(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    with_manager(std::move(call), ctx, [id](PluginManager& m) { return uninstall_plugin(m, id); });
}

void plugin_settings_set(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto key = TRY_ARG(call, required<std::string>("key"));
    // Taken as it is: null included.
    const auto& args = call.args.value();
    // `args` is const, and on a const JSON object `[]` must not be used with a missing key, hence
    // the `contains` check. A missing key thus gives null, just like an explicit null. The value
    // is copied here, as `args` refers into the call that is moved next.
    auto value = args.is_object() && args.contains("value") ? args["value"] : nlohmann::json();
    // The plugin hears of the change and may register commands or themes while it does.
    with_manager(std::move(call), ctx, [id, key, value, host = ctx.plugins.host()](PluginManager& m) {
        // The effects are applied only after the setting was accepted, and only when a host was
        // given. The command answers the outcome of the setting itself.
        auto set = set_plugin_setting(m, id, key, value);
        if (set && host) apply_call_effects(m, *host, id);
        return set;
    });
}

void plugin_set_enabled(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto enabled = TRY_ARG(call, required<bool>("enabled"));
    with_manager(std::move(call), ctx,
                 [id, enabled](PluginManager& m) { return set_plugin_enabled(m, id, enabled); });
}

}  // namespace tarnwick::plugins
