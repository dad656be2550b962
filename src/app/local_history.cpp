/*
 * Connects the editor's history service to the threads, the settings, the open documents and
 * version control. The start step gives the service callbacks for the roots to follow, the
 * settings of a root and the changes on disk. These callbacks hold references into the
 * application, which must therefore outlive them. The recovery of interrupted edits and the
 * version-control adapter both fetch the service from the state, and do nothing or give null while
 * there is none.
 */
#include "app/local_history.h"

#include <atomic>
#include <limits>

#include "app/application.h"
#include "app/editor_index.h"
#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/wire.h"
#include "editor/edits/intent.h"
#include "settings/reading.h"
#include "threads/registry.h"
#include "windows/editor_settings.h"

namespace tarnwick::app {

namespace {

// Forwards to the editor's history and turns each of its errors into a version-control error that
// carries only the message. The shared pointer keeps the history alive for as long as an operation
// holds the adapter.
class VcsHistory : public vcs::LocalHistory {
public:
    explicit VcsHistory(std::shared_ptr<editor::history::LocalHistory> history)
        : history_(std::move(history)) {}

    Result<void> put_label(const std::filesystem::path& root, const std::string& label) override {
        if (auto put = history_->label_root(root, label); !put)
            return std::unexpected(errors::vcs_history_failed(put.error().message));
        return {};
    }
    Result<void> record_labelled_snapshot(const std::filesystem::path& root,
                                          const std::filesystem::path& file, const std::string& label,
                                          const std::optional<std::string>& before,
                                          const std::optional<std::string>& after) override {
        if (auto kept = history_->record_labelled_snapshot(root, file, label, before, after); !kept)
            return std::unexpected(errors::vcs_history_failed(kept.error().message));
        return {};
    }

private:
    std::shared_ptr<editor::history::LocalHistory> history_;
};

}  // namespace

editor::history::RootHistorySettings history_settings_of(AppState& state, windows::Context& windows,
                                                         const std::filesystem::path& root) {
    editor::history::RootHistorySettings out;
    // The exclusions are filled in before the hub is asked for, so they are returned even when
    // there is no hub; the days and the byte limit then keep the defaults of the struct.
    out.exclude = files_exclude_patterns(state, windows, root);
    auto hub = windows::settings_hub(state.editor_settings, windows);
    if (!hub) return out;
    const auto limits = editor::settings::local_history_limits((*hub)->files->load(root).settings);
    out.days = limits.days;
    out.max_bytes = limits.max_bytes;
    return out;
}

bool history_settings_key(std::string_view key) {
    // The dot keeps longer names apart: "files" and "files.exclude" match, "filesystem" does not.
    return key.empty() || key == "files" || key.starts_with("files.");
}

std::vector<std::filesystem::path> history_thread_roots(threads::ThreadRegistry& threads,
                                                        std::string_view thread_id) {
    std::vector<std::filesystem::path> roots;
    auto thread = threads.get_thread(thread_id);
    if (!thread) return roots;
    for (const auto& root : thread->roots) roots.emplace_back(root.worktree);
    return roots;
}

std::vector<editor::history::FollowGroup> history_thread_groups(threads::ThreadRegistry& threads) {
    std::vector<editor::history::FollowGroup> out;
    auto listed = threads.list_threads();
    if (!listed) {
        std::string text;
        fmt_app_error(listed.error(), text);
        log_error("[history] the Threads could not be listed to follow them: " + text);
        return out;
    }
    for (const auto& thread : *listed) {
        // Its worktrees may go at any moment: a watch started after that fails, and the removal
        // would only fill a history nobody opens again. The record's mark covers a deletion a
        // start resumes before it is queued again.
        if (thread.deleting || threads.thread_is_deleting(thread.id)) continue;
        // The roots are looked up again by id, so a thread that vanished after the listing is
        // still added, with no roots.
        out.emplace_back(thread.id, history_thread_roots(threads, thread.id));
    }
    return out;
}

std::shared_ptr<vcs::LocalHistory> vcs_local_history(
    const editor::history::commands::EditorHistoryState& state) {
    auto service = state.service();
    if (!service) return nullptr;
    // Every call makes a new adapter, but all of them share the one history.
    return std::make_shared<VcsHistory>(service->history);
}

editor::documents::WatchListener documents_disk_sync(AppState& state) {
    // The registry and the stores are captured by reference, so both must outlive the returned
    // listener.
    return [&threads = state.threads, &stores = state.documents](const editor::documents::WatchBatch& batch) {
        const editor::documents::DiskSyncPorts ports{
            stores,
            [&threads](const std::filesystem::path& root) {
                // The holders are worked out from a fresh listing at each call, so threads added
                // or removed since the watch began are taken into account. A root held by two
                // threads gives both ids. If the threads cannot be listed, the root counts as held
                // by nobody and no line is logged.
                std::vector<std::string> holders;
                auto listed = threads.list_threads();
                if (!listed) return holders;
                for (const auto& thread : *listed)
                    if (editor::history::commands::root_holding(history_thread_roots(threads, thread.id),
                                                                root))
                        holders.push_back(thread.id);
                return holders;
            },
            [](const std::string& thread_id, const editor::documents::WatchBatch& changed) {
                auto payload = to_wire(editor::documents::fs_changed_payload(thread_id, changed));
                // A payload that cannot be sent is logged and dropped; it is not tried again here.
                if (auto sent = events::try_emit("fs_changed", payload); !sent)
                    log_error("[ipc] fs_changed could not be emitted: " + sent.error());
            }};
        editor::documents::apply_disk_changes(ports, batch);
    };
}

void start_local_history_step(App& app) {
    auto data = ui_state_dir();
    if (!data) {
        std::string text;
        fmt_app_error(data.error(), text);
        log_error("[history] the local history could not start: " + text);
        return;
    }
    auto& threads = app.state.threads;
    auto groups = [&threads] { return history_thread_groups(threads); };
    // Open documents follow the same watch of each root as the history.
    auto disk_sync = documents_disk_sync(app.state);
    // The settings hub is built on first use: the history hears of its changes from the first read on.
    auto subscribed = std::make_shared<std::atomic<bool>>(false);
    // Lives as long as the history's settings reader that holds it.
    auto listener = windows::settings_listener(
        [&history = app.state.history](windows::SettingsScope, std::string_view key,
                                       const std::optional<std::filesystem::path>&) {
            if (history_settings_key(key)) editor::history::commands::history_settings_changed(history);
        });
    // Copies of this reader share one flag through the shared pointer, so the subscription is made
    // once whichever copy runs first.
    auto settings = [&app, subscribed, listener](const std::filesystem::path& root) {
        // The flag is tested twice. The load spares later reads the subscription work, and the
        // exchange lets just one of several simultaneous first reads subscribe. Without a hub the
        // condition stops before the exchange, so the flag stays false and the next read tries
        // again.
        if (!subscribed->load())
            if (auto hub = windows::settings_hub(app.state.editor_settings, app.areas.windows);
                hub && !subscribed->exchange(true))
                (*hub)->listeners.subscribe(windows::ListenerRole::local_history, listener);
        // Read after subscribing: in the opposite order, a change falling between the two steps
        // would go unheard.
        return history_settings_of(app.state, app.areas.windows, root);
    };
    editor::history::commands::start_local_history(
        app.state.history, app.state.documents, *data / "history",
        [&threads](std::string_view thread_id) { return history_thread_roots(threads, thread_id); },
        editor::history::system_clock_ms, groups, disk_sync, settings);
}

void follow_threads_step(App& app) { editor::history::commands::follow_threads(app.state.history); }

void recover_cut_edits_step(App& app) {
    auto service = app.state.history.service();
    // The folder of the edit intents is derived from the history, so without a started history
    // there is nothing to look through.
    if (!service) return;
    auto recovered = editor::edits::recover_edit_intents(
        *service->history, editor::edits::edit_intents_folder(*service->history));
    // Logged before the next line moves the list away.
    for (const auto& one : recovered) log_error("[edits] " + one.message());
    if (!recovered.empty()) app.state.workspace_edits.keep_recoveries(std::move(recovered));
}

}  // namespace tarnwick::app
