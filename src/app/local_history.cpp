#include "app/local_history.h"

#include "app/application.h"
#include "core/error_log.h"
#include "core/folders.h"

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
        return log_error("[history] the local history could not start: " + text);
    }
    editor::history::commands::start_local_history(
        app.state.history, app.state.documents, *data / "history",
        [&threads = app.state.threads](std::string_view thread_id) { return history_thread_roots(threads, thread_id); });
}

}  // namespace tarnwick::app
