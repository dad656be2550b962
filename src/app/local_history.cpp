#include "app/local_history.h"

#include "app/application.h"
#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/wire.h"
#include "threads/registry.h"

namespace tarnwick::app {

namespace {

class VcsHistory : public vcs::LocalHistory {
public:
    explicit VcsHistory(std::shared_ptr<editor::history::LocalHistory> history) : history_(std::move(history)) {}

    std::expected<void, std::string> put_label(const std::filesystem::path& root, const std::string& label) override {
        if (auto put = history_->label_root(root, label); !put) return std::unexpected(put.error().message);
        return {};
    }
    std::expected<void, std::string> record_labelled_snapshot(const std::filesystem::path& root,
                                                              const std::filesystem::path& file,
                                                              const std::string& label,
                                                              const std::optional<std::string>& before,
                                                              const std::optional<std::string>& after) override {
        if (auto kept = history_->record_labelled_snapshot(root, file, label, before, after); !kept)
            return std::unexpected(kept.error().message);
        return {};
    }

private:
    std::shared_ptr<editor::history::LocalHistory> history_;
};

}  // namespace

std::vector<std::filesystem::path> history_thread_roots(threads::ThreadRegistry& threads, std::string_view thread_id) {
    std::vector<std::filesystem::path> roots;
    auto thread = threads.get_thread(thread_id);
    if (!thread) return roots;
    for (const auto& root : thread->roots) roots.emplace_back(root.worktree);
    return roots;
}

std::shared_ptr<vcs::LocalHistory> vcs_local_history(const editor::history::commands::EditorHistoryState& state) {
    auto service = state.service();
    if (!service) return nullptr;
    return std::make_shared<VcsHistory>(service->history);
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
    auto groups = [&threads] {
        std::vector<editor::history::FollowGroup> out;
        auto listed = threads.list_threads();
        if (!listed) {
            std::string text;
            fmt_app_error(listed.error(), text);
            log_error("[history] the Threads could not be listed to follow them: " + text);
            return out;
        }
        for (const auto& thread : *listed) out.emplace_back(thread.id, history_thread_roots(threads, thread.id));
        return out;
    };
    // Open documents follow the same watch of each root as the history.
    auto disk_sync = [&threads, &stores = app.state.documents](const editor::documents::WatchBatch& batch) {
        const editor::documents::DiskSyncPorts ports{
            stores,
            [&threads](const std::filesystem::path& root) {
                std::vector<std::string> holders;
                auto listed = threads.list_threads();
                if (!listed) return holders;
                for (const auto& thread : *listed)
                    if (editor::history::commands::root_holding(history_thread_roots(threads, thread.id), root))
                        holders.push_back(thread.id);
                return holders;
            },
            [](const std::string& thread_id, const editor::documents::WatchBatch& changed) {
                auto payload = to_wire(editor::documents::fs_changed_payload(thread_id, changed));
                if (auto sent = events::try_emit("fs_changed", payload); !sent)
                    log_error("[ipc] fs_changed could not be emitted: " + sent.error());
            }};
        editor::documents::apply_disk_changes(ports, batch);
    };
    editor::history::commands::start_local_history(
        app.state.history, app.state.documents, *data / "history",
        [&threads](std::string_view thread_id) { return history_thread_roots(threads, thread_id); },
        editor::history::system_clock_ms, groups, disk_sync);
}

void follow_threads_step(App& app) { editor::history::commands::follow_threads(app.state.history); }

}  // namespace tarnwick::app
