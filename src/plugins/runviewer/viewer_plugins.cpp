/*
 * Links a viewer plugin's instance to the host's run and view functions, and calls the plugin back
 * when runs change or its view is first shown. Calls in from the plugin pass a permission and
 * world check before a function body runs. Calls out to it pass through call_viewer, which holds
 * the entry's instance lock and, on failure, drops the instance, disables the plugin and ends its
 * subscription. The hub, its sink and the host function bodies refer to each other through weak
 * pointers where a shared one would form a cycle. A subscription starts in run_viewer_started and
 * ends in run_viewer_stopped or after a failed call.
 */
#include "plugins/runviewer/viewer_plugins.h"
#include "core/expected.h"

#include <algorithm>
#include <thread>

#include "core/error_log.h"
#include "platform/process.h"
#include "plugins/fault.h"
#include "plugins/runviewer/run_viewer.h"
#include "wasm/plugin_world.h"

namespace tarnwick::plugins::runviewer {

namespace {

using wasm::Value;
using ViewerAnswer = Result<Value>;

constexpr const char* kNotAViewer = "this plugin does not declare `tarnwick-world = \"drovik-viewer\"`";

// A manifest without a world passes nullopt on, so plugin_world_of settles that case from whether
// tarnwick_api is present.
bool is_viewer_world(const PluginManifest& manifest) {
    std::optional<std::string_view> world;
    if (manifest.tarnwick_world) world = *manifest.tarnwick_world;
    return wasm::plugin_world_of(manifest.tarnwick_api.has_value(), world) ==
           wasm::PluginWorld::drovik_viewer;
}

// An error value is an ordinary answer that the plugin receives and can handle. A fault, by
// contrast, makes the host call itself fail, so expected troubles such as an unreadable run file
// come back through here.
Value text_error(const std::string& text) { return Value::err(Value::text(text)); }

// The fields travel as a list without names, so their order is part of the contract with the
// plugin's side.
Value run_info_value(const RunInfo& run) {
    return Value::list({Value::number(run.ordinal), Value::text(run.thread), Value::optional_text(run.task),
                        Value::boolean(run.live), Value::optional_text(run.outcome),
                        Value::text(run.started_at)});
}

// Keeps the order of the changes. Only a grew item carries files and only a finished one carries
// an exit; the other slots stay empty.
std::vector<wasm::RunChange> wasm_changes(const std::vector<RunChange>& changes) {
    std::vector<wasm::RunChange> out;
    out.reserve(changes.size());
    for (const auto& change : changes) {
        if (const auto* born = std::get_if<RunBorn>(&change)) {
            out.push_back({wasm::RunChange::Kind::born, born->ordinal, {}, {}});
        } else if (const auto* grew = std::get_if<RunGrew>(&change)) {
            wasm::RunChange item{wasm::RunChange::Kind::grew, grew->ordinal, {}, {}};
            for (const auto& file : grew->files) item.files.push_back({file.name, file.size});
            out.push_back(std::move(item));
        } else if (const auto* finished = std::get_if<RunFinished>(&change)) {
            out.push_back({wasm::RunChange::Kind::finished, finished->ordinal, {}, finished->exit});
        }
    }
    return out;
}

// One call into a viewer's export under its instance lock; a failure disables and unsubscribes it.
template <class Call>
bool call_viewer(PluginRuntime& runtime, const ViewerHost& viewer, const std::shared_ptr<PluginEntry>& entry,
                 Call call) {
    // One call at a time enters the store; a delivery of run changes and a view notice for the
    // same plugin wait for each other here.
    std::unique_lock instance_lock(entry->instance_mutex);
    // A plugin without an instance is no failure: it answers false and is neither disabled nor
    // unsubscribed here.
    if (!entry->instance) return false;
    std::string failure;
    {
        // The call serves no window: the per-call context stays empty around it.
        std::optional<PluginHost::CallScope> scope;
        if (viewer.host) scope.emplace(*viewer.host, entry->id, PluginCallContext{});
        // A plugin of another world takes the failure path too, so it is disabled with this text
        // as the reason.
        if (entry->instance->world != wasm::PluginWorld::drovik_viewer) {
            failure = kNotAViewer;
        } else {
            auto done = call(*entry->instance->store);
            if (done) {
                // The empty call context ends while the lock is still held, so it cannot overlap
                // the scope that the next caller opens for the same plugin.
                scope.reset();
                // Released before the event goes out, so whatever reacts to the emit does not run
                // under the instance lock.
                instance_lock.unlock();
                if (viewer.host && viewer.host->take_contributions_changed(entry->id))
                    runtime.emit(std::nullopt, commands_changed_event());
                return true;
            }
            // The text is built while the lock is held and the instance still exists; the scope
            // then ends with the block, before the instance is taken away.
            failure = plugin_failure_text(done.error(), entry->limits);
        }
    }
    // Taken out under the lock but destroyed after it is released, so tearing down the instance
    // does not keep other threads waiting.
    auto dropped = std::move(entry->instance);
    instance_lock.unlock();
    dropped.reset();
    disable_failed_plugin(runtime, *entry, std::nullopt, failure);
    // When the failed call was a delivery of run changes, this removal happens inside the sink
    // that the hub is calling at that moment.
    if (viewer.hub) viewer.hub->remove_run_viewer_plugin(entry->id);
    return false;
}

}  // namespace

// The permission is tested first, so a plugin that lacks both the permission and the world hears
// about the permission.
std::optional<std::string> run_viewer_refusal(const PluginEntry& entry, Permission permission) {
    if (!entry.holds(permission)) return permission_refusal(permission);
    if (!is_viewer_world(entry.manifest)) return std::string("this plugin is not of the drovik-viewer world");
    return std::nullopt;
}

void add_run_viewer_functions(wasm::HostFunctions& functions, const std::shared_ptr<RunHub>& hub,
                              PluginUiSink ui, const std::shared_ptr<PluginEntry>& entry) {
    // Weak both: the entry owns the instance that holds these bodies, and the hub outlives neither.
    const std::weak_ptr<PluginEntry> weak_entry = entry;
    const std::weak_ptr<RunHub> weak_hub = hub;
    // Wraps a body with the checks common to these functions: both weak pointers are locked for
    // the length of the call, then the plugin is checked. The permission is captured per function,
    // so functions of one plugin can need different ones.
    const auto add = [&](const char* interface, const char* function, Permission permission, auto body,
                         std::uint32_t max_bytes = wasm::HostFunctions::kDefaultValueBytes) {
        functions.add(
            interface, function,
            [weak_entry, weak_hub, permission, body](std::vector<Value>& args) -> ViewerAnswer {
                const auto plugin = weak_entry.lock();
                const auto runs = weak_hub.lock();
                if (!plugin || !runs) return fault(std::string("the plugin is gone"));
                // Asked at each call and not once when linking, so the answer follows what the
                // entry holds at that moment.
                if (auto refusal = run_viewer_refusal(*plugin, permission)) return fault(*refusal);
                return body(*plugin, *runs, args);
            },
            max_bytes);
    };
    // The runs functions answer this while the application has not attached its runs yet.
    const auto with_source = [](auto body) {
        // The source is looked up anew at each call, so runs attached after the plugin was linked
        // become available without linking it again.
        return [body](PluginEntry& plugin, RunHub& runs, std::vector<Value>& args) -> ViewerAnswer {
            const auto source = runs.runs_source();
            if (!source || !source->registry)
                return text_error("the runs of the application are not available");
            return body(plugin, runs, *source, args);
        };
    };

    using wasm::kDrovikRuns;
    add(kDrovikRuns, "list", Permission::drovik_read,
        with_source(
            [](PluginEntry& plugin, RunHub& runs, const RunsSource& source, std::vector<Value>& args) {
                // Of the runs functions, this one alone passes the hub and the plugin's id along;
                // the others answer from the source.
                auto listed = list_viewer_runs(runs, source, plugin.id, args.at(0).as_text());
                if (!listed) return text_error(listed.error().message());
                Value::List items;
                for (const auto& run : *listed) items.push_back(run_info_value(run));
                return Value::ok(Value::list(std::move(items)));
            }));
    add(kDrovikRuns, "dossier", Permission::drovik_read,
        with_source([](PluginEntry&, RunHub&, const RunsSource& source, std::vector<Value>& args) {
            auto state = run_dossier_json(source, args.at(0).as_number());
            return state ? Value::ok(Value::text(std::move(*state))) : text_error(state.error().message());
        }));
    add(kDrovikRuns, "files", Permission::drovik_read,
        with_source([](PluginEntry&, RunHub&, const RunsSource& source, std::vector<Value>& args) {
            auto files = run_files(source, args.at(0).as_number());
            if (!files) return text_error(files.error().message());
            Value::List items;
            for (auto& file : *files)
                items.push_back(Value::list({Value::text(std::move(file.name)), Value::number(file.size)}));
            return Value::ok(Value::list(std::move(items)));
        }));
    add(kDrovikRuns, "read", Permission::drovik_read,
        with_source([](PluginEntry&, RunHub&, const RunsSource& source, std::vector<Value>& args) {
            // The limit is cut to 32 bits before the cast, which would otherwise wrap: a request
            // for 4294967296 bytes would become 0, and with the cut becomes 4294967295.
            const auto max =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(args.at(3).as_number(), UINT32_MAX));
            auto chunk = read_run_file(source, args.at(0).as_number(), args.at(1).as_text(),
                                       args.at(2).as_number(), max);
            if (!chunk) return text_error(chunk.error().message());
            return Value::ok(
                Value::list({Value::text(std::move(chunk->bytes)), Value::number(chunk->total)}));
        }));
    // A view a little above the limit still arrives, so its refusal reaches the window.
    add(
        wasm::kDrovikView, "set", Permission::tool_window,
        [ui](PluginEntry& plugin, RunHub& runs, std::vector<Value>& args) -> ViewerAnswer {
            // An action may name only a command the plugin registered.
            const auto has_command = [&plugin](std::string_view command) {
                // The lock covers a single search and only a bool leaves it, so no reference into
                // the command list outlives the lock.
                std::lock_guard lock(plugin.registrations_mutex);
                return std::ranges::any_of(plugin.live.commands,
                                           [&](const CommandDecl& c) { return c.id == command; });
            };
            auto done =
                set_plugin_view(runs, ui, plugin.id, args.at(0).as_text(), args.at(1).as_text(), has_command);
            return done ? Value::ok() : text_error(done.error().message());
        },
        static_cast<std::uint32_t>(2 * kPluginViewMaxBytes));
}

bool call_on_run_changed(PluginRuntime& runtime, const ViewerHost& viewer,
                         const std::weak_ptr<PluginEntry>& plugin, const std::vector<RunChange>& changes) {
    // The shared pointer gained here keeps the entry, and the mutex inside it, alive until the
    // call is over.
    const auto entry = plugin.lock();
    if (!entry) return false;
    // Converted before the instance lock is taken, which keeps the locked stretch short. The
    // lambda may refer to it because call_viewer runs the call before returning.
    const auto lowered = wasm_changes(changes);
    return call_viewer(runtime, viewer, entry,
                       [&](wasm::Store& store) { return wasm::call_on_run_changed(store, lowered); });
}

bool call_on_view_shown(PluginRuntime& runtime, const ViewerHost& viewer,
                        const std::shared_ptr<PluginEntry>& entry, const std::string& view_id) {
    return call_viewer(runtime, viewer, entry,
                       [&](wasm::Store& store) { return wasm::call_on_view_shown(store, view_id); });
}

// Without a hub or the permission this quietly does nothing; the plugin stays active but receives
// no run changes.
void run_viewer_started(PluginRuntime& runtime, const ViewerHost& viewer,
                        const std::shared_ptr<PluginEntry>& entry) {
    if (!viewer.hub || !entry->holds(Permission::drovik_read)) return;
    // The hub holds the sink: it keeps only a weak hold on the hub itself.
    const ViewerHost held{.hub = nullptr, .host = viewer.host};
    const std::weak_ptr<RunHub> hub = viewer.hub;
    const std::weak_ptr<PluginEntry> weak = entry;
    try {
        // The sink holds runtime by reference and the plugin weakly, so a subscription does not
        // keep a removed plugin alive.
        viewer.hub->subscribe(entry->id, [&runtime, held, hub, weak](const std::vector<RunChange>& changes) {
            ViewerHost call = held;
            // The hub is put back for this one delivery, because call_viewer needs it to
            // unsubscribe a plugin that fails. If the hub is already gone, the sink answers false
            // without calling the plugin.
            call.hub = hub.lock();
            return call.hub && call_on_run_changed(runtime, call, weak, changes);
        });
    } catch (const std::system_error& error) {
        // A delivery thread that cannot be started is logged and goes no further: starting the
        // plugin still counts as done.
        app::log_error("[drovik] plugin " + entry->id + " gets no changes of the runs: " + error.what());
    }
}

void run_viewer_stopped(RunHub& hub, const std::string& plugin_id) {
    hub.remove_run_viewer_plugin(plugin_id);
}

// The window is part of the id, so one tool window open in two windows makes two views, such as
// "main:logs:runs" and "second:logs:runs".
std::string plugin_view_id(const std::string& window, const std::string& plugin_id,
                           const std::string& tool_window) {
    return window + ":" + plugin_id + ":" + tool_window;
}

Expected<std::string, PluginError> notify_view_shown(PluginRuntime& runtime, const ViewerHost& viewer,
                                                     const std::string& window, const std::string& plugin_id,
                                                     const std::string& tool_window) {
    const auto entry = runtime.find(plugin_id);
    if (!entry)
        return std::unexpected(PluginError{
            .kind = PluginErrorKind::plugin_not_found, .message = "no plugin " + plugin_id, .id = plugin_id});
    const auto& declared = entry->manifest.contributes.tool_windows;
    const bool known =
        std::ranges::any_of(declared, [&](const ToolWindowDecl& w) { return w.id == tool_window; });
    // A missing hub gives the same answer as an inactive plugin. These checks come before the hub
    // is told, so a refused notice records no view.
    if (!known || entry->current_status() != PluginStatus::active || !viewer.hub)
        return std::unexpected(
            PluginError{.kind = PluginErrorKind::plugin_not_found,
                        .message = "plugin " + plugin_id + " has no active tool window " + tool_window,
                        .id = plugin_id});
    const auto view_id = plugin_view_id(window, plugin_id, tool_window);
    // False means the plugin need not be told again; the caller still gets the view id as a
    // success.
    if (!viewer.hub->notify_view_shown(view_id, {plugin_id, window})) return view_id;
    try {
        // The call may wait long for the instance lock, so the caller does not wait for it. The
        // thread holds its own shared pointers to the entry, hub and host, but runtime only by
        // reference, so runtime must outlive it.
        std::thread([&runtime, viewer, entry, view_id] {
            platform::set_thread_name("plugin-drovik-view-" + entry->id);
            call_on_view_shown(runtime, viewer, entry, view_id);
        }).detach();
    } catch (const std::system_error& error) {
        // The view is already recorded at this point, so the caller still receives its id.
        app::log_error("[drovik] plugin " + plugin_id + " was not told its view is shown: " + error.what());
    }
    return view_id;
}

}  // namespace tarnwick::plugins::runviewer
