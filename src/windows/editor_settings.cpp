/*
 * Reads, writes, imports and exports the editor settings for the windows, all through one hub that
 * is built on first use and shared afterwards. A write goes to a layer file first and is then
 * announced: the announcement forgets the remembered global layer if that layer changed, calls
 * on_change, which sends the event to the windows and sets the page zoom when needed, and ends at
 * the listeners. A load compares the global layer with the remembered one, so an edit made
 * directly in the file takes the same path. The zoom at start-up is read without the hub.
 */
#include "windows/editor_settings.h"

#include <set>

#include "core/error_log.h"
#include "core/try.h"
#include "windows/context.h"
#include "windows/registry.h"
#include "windows/settings_windows.h"
#include "windows/shell_ops.h"

namespace tarnwick::windows {

namespace {

constexpr std::string_view kZoomKey = "appearance.zoom";

// Only the front root counts: when it has no worktree the result is empty, even if a later root
// has one. A missing thread, an unset thread_roots and a thread without roots end the same way,
// and callers take the empty result as no project layer.
std::optional<fs::path> first_root(SettingsHub& hub, const std::optional<std::string>& thread_id) {
    if (!thread_id || !hub.thread_roots) return std::nullopt;
    auto roots = hub.thread_roots(*thread_id);
    if (roots.empty()) return std::nullopt;
    return roots.front();
}

}  // namespace

nlohmann::ordered_json settings_change_payload(const SettingsChange& change) {
    nlohmann::ordered_json payload;
    payload["scope"] = to_text(change.scope);
    payload["key"] = change.key;
    // The field is absent, not null, for a change that names no thread, as with the global changes
    // announced below.
    if (change.thread_id) payload["threadId"] = *change.thread_id;
    return payload;
}

Result<std::shared_ptr<SettingsHub>> EditorSettingsState::hub(
    const std::function<Result<std::shared_ptr<SettingsHub>>()>& build) {
    // Held through the build, so two first callers cannot make two hubs. The build calls
    // trust_test, which locks trust_mutex_; if both shared one mutex, the building thread would
    // lock itself out.
    std::lock_guard lock(mutex_);
    if (!hub_) hub_ = TRY(build());
    return hub_;
}

void EditorSettingsState::set_trust_test(SettingsFiles::TrustTest trusted) {
    std::lock_guard lock(trust_mutex_);
    trusted_ = std::move(trusted);
}

SettingsFiles::TrustTest EditorSettingsState::trust_test() {
    std::lock_guard lock(trust_mutex_);
    return trusted_;
}

Result<std::optional<std::string>> settings_thread_for_window(std::string_view label,
                                                              const WindowRegistry& windows,
                                                              const std::optional<std::string>& requested) {
    if (!is_settings_label(label)) return requested;
    // For "settings-main" the owner is "main", and its project alone decides: the requested thread
    // is ignored. An owner the registry does not accept fails the call.
    auto owner = TRY(windows.app_window_entry(label.substr(kSettingsPrefix.size())));
    return active_thread_of_project(owner.project);
}

Result<std::shared_ptr<SettingsHub>> settings_hub(EditorSettingsState& state, Context& ctx) {
    return state.hub([&ctx, &state]() -> Result<std::shared_ptr<SettingsHub>> {
        auto path = TRY(editor_settings_path());
        auto hub = std::make_shared<SettingsHub>();
        // The trust test is fetched once, here, so one set after the build does not reach these
        // files.
        hub->files = std::make_shared<SettingsFiles>(std::move(path), state.trust_test());
        hub->thread_roots = [&ctx](std::string_view thread_id) {
            std::vector<std::optional<fs::path>> roots;
            auto record = ctx.threads.get_thread(thread_id);
            if (!record) return roots;
            // Roots keep their places: one without a worktree becomes an empty entry instead of
            // being skipped, or first_root would take the second root's layer for the first's.
            for (const auto& root : record->roots) {
                if (root.worktree.empty())
                    roots.emplace_back(std::nullopt);
                else
                    roots.emplace_back(fs::path(root.worktree));
            }
            return roots;
        };
        // Held weakly, so the callback does not prolong the life of the files; the zoom step is
        // skipped once they are gone.
        std::weak_ptr<SettingsFiles> files = hub->files;
        hub->on_change = [&ctx, files](const SettingsChange& change) {
            announce_editor_settings_change(ctx, change);
            // A change can cover the zoom without naming it: "appearance" replaces its parent
            // object and an empty key the whole layer. A project change never sets the zoom, which
            // is read from the global layer only.
            const bool zoom = change.key.empty() || change.key == kZoomKey || change.key == "appearance";
            if (change.scope == SettingsScope::global && zoom)
                if (auto held = files.lock()) ctx.shell.set_page_zoom(window_zoom(*held));
        };
        return hub;
    });
}

nlohmann::ordered_json load_settings_for_thread(SettingsHub& hub,
                                                const std::optional<std::string>& thread_id) {
    const auto view = hub.files->load(first_root(hub, thread_id));
    std::string now = view.global_layer.dump();
    bool changed = false;
    {
        std::lock_guard lock(hub.seen_mutex);
        // The first load finds nothing remembered and only sets the base. If the base has a zoom
        // of 100 and the next load finds 120, the texts differ and the change is announced.
        changed = hub.global_seen && *hub.global_seen != now;
        hub.global_seen = std::move(now);
    }
    // Told after the lock: the windows that hear it read again, and find it as now.
    if (changed) announce_settings_change(hub, {"", std::nullopt, SettingsScope::global}, std::nullopt);
    return settings_view_json(view);
}

Result<void> set_setting_for_thread(SettingsHub& hub, const std::optional<std::string>& thread_id,
                                    SettingsScope scope, std::string_view key, const nlohmann::json& value) {
    const std::optional<fs::path> root = first_root(hub, thread_id);
    if (scope == SettingsScope::project) {
        // Both checks come before the write, so a project change with nowhere to go leaves files
        // and windows as they were. A global change needs neither thread nor root.
        if (!thread_id) return std::unexpected(errors::no_thread_for_project_layer());
        if (!root) {
            return std::unexpected(errors::settings_key_invalid(
                std::string(key), "thread '" + *thread_id + "' has no root to hold a project layer"));
        }
    }
    // An empty root selects the global layer, so the thread's own root must be dropped for a
    // global change.
    const std::optional<fs::path> layer_root = scope == SettingsScope::project ? root : std::nullopt;
    TRY(editor::settings::set_layer_value(*hub.files, layer_root, key, value));
    announce_settings_change(
        hub, {std::string(key), scope == SettingsScope::project ? thread_id : std::nullopt, scope},
        layer_root);
    return {};
}

double window_zoom(const SettingsFiles& files) {
    const auto view = settings_view_json(files.load(std::nullopt));
    const auto* zoom = &view;
    // Steps down one object at a time; a missing part, or a value that is no object, gives 1.0.
    // The pointer refers into view, which must stay alive until the number is read.
    for (const char* part : {"settings", "appearance", "zoom"}) {
        if (!zoom->is_object() || !zoom->contains(part)) return 1.0;
        zoom = &(*zoom)[part];
    }
    if (!zoom->is_number_integer()) return 1.0;
    const auto percent = zoom->get<std::int64_t>();
    // 50 gives 0.5 and 150 gives 1.5, while 49 and 301 give 1.0 instead of the nearest limit.
    return percent >= 50 && percent <= 300 ? static_cast<double>(percent) / 100.0 : 1.0;
}

void follow_window_zoom(Context& ctx) {
    // The global layer read on its own: the settings hub is made on first use, after the start has
    // set what it is made with, and its changes carry the zoom from then on.
    auto path = editor_settings_path();
    // A failure is only logged, and the page zoom is left untouched.
    if (!path) {
        app::log_error("[windows] the zoom setting could not be read: " + path.error().message());
        return;
    }
    ctx.shell.set_page_zoom(window_zoom(SettingsFiles(std::move(*path))));
}

void announce_settings_change(SettingsHub& hub, const SettingsChange& change,
                              const std::optional<fs::path>& root) {
    // What was announced is known to all: the next read is the base again.
    if (change.scope == SettingsScope::global) {
        std::lock_guard lock(hub.seen_mutex);
        // Without this a written value would be told twice: by the write, and by the next load
        // that finds the text different.
        hub.global_seen.reset();
    }
    if (hub.on_change) hub.on_change(change);
    hub.listeners.notify(change.scope, change.key, root);
}

Result<void> export_settings(SettingsHub& hub, const fs::path& target,
                             const editor::settings::TextMap<std::string>& storage) {
    return editor::settings::export_bundle(*hub.files, target, storage);
}

Result<ImportOutcome> import_settings_bundle(SettingsHub& hub, const fs::path& source,
                                             bool accept_program_keys) {
    auto bundle = TRY(editor::settings::read_bundle(source));
    ImportOutcome outcome{.storage = std::move(bundle.storage),
                          .program_keys = std::move(bundle.program_keys)};
    // The unapplied outcome still carries the program keys, so the caller can show them and call
    // again with them accepted.
    if (!outcome.program_keys.empty() && !accept_program_keys) return outcome;
    // A failed write returns here, before anything is announced.
    TRY(editor::settings::write_global_layer_text(*hub.files, bundle.settings));
    outcome.applied = true;
    announce_settings_change(hub, {"", std::nullopt, SettingsScope::global}, std::nullopt);
    return outcome;
}

void announce_editor_settings_change(Context& ctx, const SettingsChange& change) {
    constexpr std::string_view kEvent = "editor_settings_changed";
    const std::string payload = app::to_wire(settings_change_payload(change));
    auto snapshot = ctx.windows.window_list();
    if (!snapshot) {
        app::log_error("[windows] " + std::string(kEvent) + " reached nobody: " + snapshot.error().message());
        return;
    }
    const std::vector<std::string> open = open_window_labels(ctx.shell);
    std::vector<std::string> recipients;
    if (change.thread_id) {
        for (const ListedWindow& window : *snapshot) {
            auto active = active_thread_of_project(window.project);
            // Several windows can match, and a window whose project has no active thread is passed
            // over.
            if (!active || *active != *change.thread_id) continue;
            recipients.push_back(window.label);
            const std::string settings = settings_label_of(window.label);
            // The settings window is added only when open, since most owners have none and sending
            // to it would just log an error.
            if (std::ranges::find(open, settings) != open.end()) recipients.push_back(settings);
        }
    } else {
        std::set<std::string> seen;
        for (const std::string& label : open) {
            if (seen.insert(label).second) recipients.push_back(label);
        }
    }
    for (const std::string& label : recipients) {
        // One failed delivery is logged and the loop goes on, so the remaining windows still hear
        // the change.
        if (auto sent = emit_to_window(ctx.shell, label, kEvent, payload); !sent) {
            app::log_error("[windows] " + std::string(kEvent) + " did not reach '" + label +
                           "': " + sent.error());
        }
    }
}

}  // namespace tarnwick::windows
