#include "app/editor_index.h"

#include <memory>
#include <string>
#include <vector>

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

// `files.exclude` of the settings in force for the root (its project layer over the global one),
// the defaults when they cannot be read.
std::vector<std::string> root_exclude_patterns(AppState& state, windows::Context& windows,
                                               const std::filesystem::path& root) {
    auto hub = windows::settings_hub(state.editor_settings, windows);
    const auto defaults = editor::settings::default_file_settings().exclude;
    if (!hub) return defaults;
    const auto view = (*hub)->files->load_settings_file(root);
    const auto settings = view.find("settings");
    if (settings == view.end() || !settings->is_object() || !settings->contains("files"))
        return defaults;
    // A bad section gives the whole default, as the settings view reads it.
    auto files = editor::settings::deserialize_file_settings(nlohmann::json(settings->at("files")));
    return files ? files->exclude : defaults;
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
                for (const auto& pattern : root_exclude_patterns(state, windows, root)) rules->add_line(pattern);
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
