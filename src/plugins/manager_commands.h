// The plugin manager's commands: installing from a folder, a plugin.toml or a ZIP, the listing,
// reloading, rescanning, removing, enabling and a setting's value. Each runs on the blocking pool;
// every one answers "the plugin host did not start" while no manager is held.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"
#include "plugins/host_functions.h"
#include "plugins/manager.h"
#include "plugins/question_routes.h"

namespace tarnwick::plugins {

class RequestAttendant;

// The shared state object the commands get: the manager, once the start-up hook made it (set once,
// never replaced), and the windows subscribed to the plugins' events.
class Plugins {
public:
    // False, and logged, when one was set already.
    bool set_manager(std::shared_ptr<PluginManager> manager, std::shared_ptr<PluginHost> host = {});
    std::shared_ptr<PluginManager> manager() const;
    // The plugins' host functions, set with the manager.
    std::shared_ptr<PluginHost> host() const;
    // The attendant of the agents' requests, set once at start-up when the manager is there.
    bool set_attendant(std::shared_ptr<RequestAttendant> attendant);
    std::shared_ptr<RequestAttendant> attendant() const;
    // The folders whose plugin packages make the catalog (the shipped resources' "plugins").
    void set_catalog_roots(std::vector<std::filesystem::path> roots);
    std::vector<std::filesystem::path> catalog_roots() const;

    PluginUiSubscribers subscribers;
    // The file each window shows, as the page last told it.
    struct ActiveFiles {
        std::mutex mutex;
        std::map<std::string, std::string, std::less<>> by_window;
    } active_files;
    // The window each open question was shown in.
    QuestionRoutes question_routes;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<PluginManager> manager_;
    std::shared_ptr<PluginHost> host_;
    std::shared_ptr<RequestAttendant> attendant_;
    std::vector<std::filesystem::path> catalog_roots_;
};

struct Context {
    Plugins& plugins;
    app::Runtime& runtime;
};

// {path}: the installed plugin's record.
void plugin_install_dir(app::CommandCall call, Context& ctx);
// {}: {plugins, activeTheme}, after the first loading or 5 s.
void plugin_list(app::CommandCall call, Context& ctx);
// {id}: the reloaded plugin's record.
void plugin_reload(app::CommandCall call, Context& ctx);
// {}: {plugins, activeTheme}.
void plugin_rescan(app::CommandCall call, Context& ctx);
// {id}: null.
void plugin_uninstall(app::CommandCall call, Context& ctx);
// {id, key, value}: null.
void plugin_settings_set(app::CommandCall call, Context& ctx);
// {id, enabled}: null.
void plugin_set_enabled(app::CommandCall call, Context& ctx);
// {}: the plugin packages found on this machine, each with what installing it would bring.
void plugin_catalog(app::CommandCall call, Context& ctx);

inline constexpr auto kManagerCommands = std::to_array<app::CommandRow<Context>>({
    {"plugin_catalog", app::CommandMode::asynchronous, &plugin_catalog},
    {"plugin_install_dir", app::CommandMode::asynchronous, &plugin_install_dir},
    {"plugin_list", app::CommandMode::asynchronous, &plugin_list},
    {"plugin_reload", app::CommandMode::asynchronous, &plugin_reload},
    {"plugin_rescan", app::CommandMode::asynchronous, &plugin_rescan},
    {"plugin_uninstall", app::CommandMode::asynchronous, &plugin_uninstall},
    {"plugin_settings_set", app::CommandMode::asynchronous, &plugin_settings_set},
    {"plugin_set_enabled", app::CommandMode::asynchronous, &plugin_set_enabled},
});

}  // namespace tarnwick::plugins
