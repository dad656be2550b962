/*
 * Gives the run viewers their view of the application and ties them into the plugin runtime.
 * run_viewers_source builds a set of callbacks over the shared state; its project and thread
 * callbacks read one shared RecentListing, which reads the thread folder and project registry
 * again only when its copy has aged. link_run_viewers wraps the runtime's options, so that plugins
 * get the viewer's host functions and the hub hears of their start and stop.
 */
#include "app/run_viewers.h"
#include "core/expected.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/application.h"
#include "core/folders.h"
#include "plugins/fault.h"
#include "projects/operations.h"
#include "threads/listing.h"
#include "windows/queries.h"

namespace tarnwick::app {

namespace {

// The projects as the registry lists them, over the threads the thread folder holds.
struct Listed {
    std::vector<projects::ProjectSummary> projects;
    // Holds every listed thread, whether or not a project names it.
    std::map<std::string, std::string> names;  // thread id -> name
};

// The thread ids go to the project listing in the order the folder listing gave them. Failures are
// reduced to their message text, which the callers turn into a plugin fault or drop.
Expected<Listed, std::string> list_projects_and_threads(projects::ProjectRegistry& registry) {
    auto folder = threads_dir();
    if (!folder) return std::unexpected(folder.error().message());
    auto threads = threads::list_threads_sorted(*folder);
    if (!threads) return std::unexpected(threads.error().message());
    Listed listed;
    std::vector<std::string> ids;
    for (const auto& thread : threads->threads) {
        ids.push_back(thread.id);
        listed.names.emplace(thread.id, thread.name);
    }
    auto projects = projects::list_projects(registry, ids);
    if (!projects) return std::unexpected(projects.error().message());
    listed.projects = std::move(*projects);
    return listed;
}

// The watcher asks for the projects and then for each one's threads once a second: one listing
// serves the calls of half a second.
class RecentListing {
public:
    explicit RecentListing(projects::ProjectRegistry& registry) : registry_(registry) {}
    // The lock is held while listing, so callers that arrive together wait for one refresh and
    // share it. With calls at 0, 300 and 700 ms, the first lists, the second reuses and the third
    // lists again. A failed refresh is returned as an error, not covered by the old listing, and
    // since taken_ stays as it was the next call tries again.
    Expected<std::shared_ptr<const Listed>, std::string> get() {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!held_ || now - taken_ > std::chrono::milliseconds(500)) {
            auto listed = list_projects_and_threads(registry_);
            if (!listed) return std::unexpected(listed.error());
            // A new object replaces the old one and nothing is changed in place: a caller still
            // reading the earlier listing keeps it alive through its own pointer.
            held_ = std::make_shared<const Listed>(std::move(*listed));
            taken_ = now;
        }
        return held_;
    }

private:
    projects::ProjectRegistry& registry_;
    std::mutex mutex_;
    std::shared_ptr<const Listed> held_;
    std::chrono::steady_clock::time_point taken_;
};

}  // namespace

// The callbacks hold the application by reference, so it must outlive the returned source.
plugins::runviewer::RunsSource run_viewers_source(App& app) {
    // The registry lives as long as the shared state: the source does not own it.
    std::shared_ptr<runs::RunRegistry> registry(std::shared_ptr<void>{}, &app.state.runs);
    // Both callbacks below share this object, so asking for the projects and then for their
    // threads costs one listing while it is fresh.
    const auto recent = std::make_shared<RecentListing>(app.state.projects);
    return {
        .registry = std::move(registry),
        .window_project = [&app](const std::string& window) -> Result<std::optional<std::string>> {
            return windows::window_project(app.areas.windows, window);
        },
        .list_projects =
            [recent] {
                std::vector<std::string> ids;
                // This callback has no way to report an error: a failed listing looks like no
                // projects, while project_threads passes the failure on.
                if (auto listed = recent->get())
                    for (const auto& project : (*listed)->projects) ids.push_back(project.id);
                return ids;
            },
        .project_threads =
            [recent](const std::string& project) -> Result<std::map<std::string, std::string>> {
            auto held = recent->get();
            if (!held) return plugins::fault(held.error());
            const auto& listed = *held;
            const auto found = std::ranges::find(listed->projects, project, &projects::ProjectSummary::id);
            if (found == listed->projects.end()) return plugins::fault("no project " + project);
            std::map<std::string, std::string> threads;
            // A thread id the project still stores but the folder no longer lists has no name here
            // and is left out.
            for (const auto& id : found->thread_ids)
                if (auto name = listed->names.find(id); name != listed->names.end())
                    threads.emplace(id, name->second);
            return threads;
        },
    };
}

// Call it once options.ui and any host functions are set, because both are captured here. Earlier
// host functions are kept and run first; earlier started and stopped hooks are replaced. When the
// hub is gone the hooks do nothing and plugins get the earlier host functions alone.
void link_run_viewers(plugins::PluginRuntimeOptions& options, const plugins::runviewer::ViewerHost& viewer) {
    // Weakly: the hub goes before the runtime, whose options these are.
    const std::weak_ptr<plugins::runviewer::RunHub> hub = viewer.hub;
    const auto host = viewer.host;
    options.host_functions = [functions = std::move(options.host_functions), hub,
                              ui = options.ui](const std::shared_ptr<plugins::PluginEntry>& entry) {
        auto linked = functions ? functions(entry) : wasm::HostFunctions{};
        if (auto held = hub.lock()) plugins::runviewer::add_run_viewer_functions(linked, held, ui, entry);
        return linked;
    };
    options.started = [hub, host](plugins::PluginRuntime& runtime,
                                  const std::shared_ptr<plugins::PluginEntry>& entry) {
        if (auto held = hub.lock())
            plugins::runviewer::run_viewer_started(runtime, {.hub = held, .host = host}, entry);
    };
    options.stopped = [hub](const std::string& plugin_id) {
        if (auto held = hub.lock()) plugins::runviewer::run_viewer_stopped(*held, plugin_id);
    };
}

}  // namespace tarnwick::app
