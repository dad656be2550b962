#include "app/editor_index.h"

#include <memory>
#include <string>
#include <vector>

#include "app/file_settings.h"
#include "core/try.h"
#include "editor/index/commands.h"
#include "threads/roots.h"
#include "core/ignore_match.h"
#include "editor/settings/generated/files.h"
#include "windows/editor_settings.h"

namespace tarnwick::app {

namespace {

namespace index = editor::index;

}  // namespace

std::vector<std::string> files_exclude_patterns(AppState& state, windows::Context& windows,
                                                const std::filesystem::path& root) {
    auto files = file_settings_for_root(state, windows, root);
    return files ? std::move(files->exclude) : editor::settings::default_file_settings().exclude;
}

void bind_editor_index(AppState& state, windows::Context& windows) {
    state.editor_index.makers.roots_provider = [&threads = state.threads] {
        return std::make_shared<const index::RootsProvider>(
            [&threads](std::string_view thread_id) {
                return threads::thread_root_paths_or_empty(threads, thread_id);
            },
            [&threads](const std::filesystem::path& path) {
                return threads::threads_containing_path(threads, path);
            });
    };
    state.editor_index.makers.exclude_provider = [&state, &windows] {
        return std::make_shared<const index::ExcludeProvider>(
            [&state, &windows](const std::filesystem::path& root) -> std::optional<index::ExcludeMatcher> {
                auto rules = std::make_shared<app::IgnoreMatcher>();
                for (const auto& pattern : files_exclude_patterns(state, windows, root)) rules->add_line(pattern);
                return [rules](std::string_view relative, bool is_dir) {
                    return rules->is_ignored(relative, is_dir);
                };
            });
    };
    // The watch makes the hub when none is there yet; its batches reach the hub only once it has it.
    state.watched_roots.bind_index_watch(
        [&cell = state.editor_index](
            const std::vector<std::filesystem::path>& roots) -> Result<platform::WatchHandler> {
            auto hub = TRY(index::index_hub(cell));
            hub->watch_roots(roots);
            return [hub](const platform::WatchBatch& batch) {
                hub->apply_changes({batch.root, batch.paths});
            };
        });
}

}  // namespace tarnwick::app
