/*
 * Fills the editor index's makers with closures over the thread registry and the editor settings,
 * and binds the one watch over the roots. Exclude patterns travel from the settings through
 * compilation into a predicate the index can call, with defaults standing in when reading or
 * compiling fails. The closures hold state and windows by reference, so both must outlive them.
 */
#include "app/editor_index.h"

#include <memory>
#include <string>
#include <vector>

#include "app/file_settings.h"
#include "app/local_history.h"
#include "core/try.h"
#include "editor/files/root_watch.h"
#include "editor/index/commands.h"
#include "editor/root_changes.h"
#include "settings/generated/files.h"
#include "threads/roots.h"
#include "windows/editor_settings.h"

namespace tarnwick::app {

namespace {

namespace index = editor::index;

// The second argument is ignored, so files and directories are judged alike. Ancestors count too:
// with node_modules excluded, node_modules/a/b.js is excluded as well. The closure owns the
// matcher.
index::ExcludeMatcher exclude_predicate(editor::ExcludeMatcher matcher) {
    return [matcher = std::move(matcher)](std::string_view relative, bool) {
        return editor::is_path_or_ancestor_excluded(matcher, relative);
    };
}

}  // namespace

editor::ExcludeMatcher exclude_matcher_for_root(AppState& state, windows::Context& windows,
                                                const std::filesystem::path& root) {
    // A list that does not compile is replaced whole by the default matcher, its valid patterns
    // included.
    auto compiled = editor::compile_exclude_patterns(files_exclude_patterns(state, windows, root));
    return compiled ? std::move(*compiled) : editor::default_exclude_matcher();
}

std::vector<std::string> files_exclude_patterns(AppState& state, windows::Context& windows,
                                                const std::filesystem::path& root) {
    // Empty only when the settings hub cannot be reached; a missing or bad files section has
    // already become the defaults in there.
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
            },
            [&threads](std::string_view thread_id) {
                std::vector<std::filesystem::path> repositories;
                // An unknown thread gives an empty list. Roots with no repository or a relative
                // one are left out: of "", "lib/b" and "/src/a", only the last stays on a POSIX
                // system.
                if (auto thread = threads.get_thread(thread_id))
                    for (const auto& root : thread->roots)
                        if (!root.repo.empty() && std::filesystem::path(root.repo).is_absolute())
                            repositories.emplace_back(root.repo);
                return repositories;
            });
    };
    state.editor_index.makers.exclude_provider = [&state, &windows] {
        return std::make_shared<const index::ExcludeProvider>(
            [&state, &windows](const std::filesystem::path& root) -> std::optional<index::ExcludeMatcher> {
                // Nothing is cached here: the patterns are read and compiled at each request. The
                // optional is never empty, because the matcher falls back to the defaults.
                return exclude_predicate(exclude_matcher_for_root(state, windows, root));
            });
    };
    // One watch over the window's roots feeds git status, the open documents and the index.
    state.watched_roots.bind_watch([&state, &windows](
                                       const std::vector<std::filesystem::path>& roots,
                                       threads::StatusChanged on_change) -> Result<std::shared_ptr<void>> {
        // Comes first so that unreachable settings end the call before a watch is started.
        auto settings = TRY(windows::settings_hub(state.editor_settings, windows));
        const editor::files::RootWatchPorts ports{
            .exclude_patterns = [&state, &windows](const std::filesystem::path& root)
                -> Result<std::vector<std::string>> { return files_exclude_patterns(state, windows, root); },
            .status_changed = std::move(on_change),
            .listing_status = &state.file_ops.listing_status,
            .documents =
                [sync = documents_disk_sync(state),
                 &history = state.history](const editor::documents::WatchBatch& batch) {
                    // A root the local history follows brings its changes to the documents already.
                    if (auto service = history.service();
                        service && service->follower && service->follower->followed().contains(batch.root))
                        return;
                    sync(batch);
                },
            .index_hub = [&cell = state.editor_index] { return index::index_hub(cell); }};
        std::vector<std::filesystem::path> missing;
        auto watch = TRY(editor::files::RootWatch::start(roots, ports, missing));
        settings->listeners.subscribe(windows::ListenerRole::exclude_reloader, watch->reloader());
        // The holder sees no type, yet dropping the last reference still destroys the RootWatch,
        // as the pointer keeps the deleter it was made with.
        return std::shared_ptr<void>(std::move(watch));
    });
}

}  // namespace tarnwick::app
