/*
 * Builds the watch over a window's roots and keeps each root's exclusion matcher current.
 * RootWatch::start sorts out the missing roots, fills one shared WatchFilters and one shared
 * listener list, and starts the disk watcher last, so the first batch already finds its matchers
 * and handlers. The ExcludeReloader holds the same WatchFilters and writes to it under its lock
 * when settings change, while the watcher goes on running. A batch then passes through the
 * listeners, the last of which flattens it into one change list for the index.
 */
#include "editor/files/root_watch.h"

#include <algorithm>
#include <utility>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "git/status.h"

namespace tarnwick::editor::files {

ExcludeReloader::ExcludeReloader(std::vector<documents::WatchRoot> roots,
                                 std::shared_ptr<documents::WatchFilters> filters, ExcludePatterns patterns)
    : roots_(std::move(roots)), filters_(std::move(filters)), patterns_(std::move(patterns)) {}

Result<void> ExcludeReloader::apply_root_files_exclude(const documents::WatchRoot& root) {
    // With no pattern source set, the default patterns are compiled instead. Reading and compiling
    // both finish before the lock is taken, so an early return leaves the map untouched.
    auto patterns =
        patterns_ ? patterns_(root.path) : Result<std::vector<std::string>>(default_exclude_patterns());
    if (!patterns)
        return std::unexpected(
            errors::git_error("the settings of " + root.path.string() + ": " + patterns.error().message()));
    auto matcher = compile_exclude_patterns(*patterns);
    if (!matcher) return std::unexpected(matcher.error());
    documents::ExcludeMatcher compiled;
    compiled.compiled = std::move(*matcher);
    // Only the swap is under the watch's lock: the coalescer sees the old matcher or the new one.
    std::lock_guard held(filters_->lock);
    filters_->per_root.insert_or_assign(root.path, std::move(compiled));
    return {};
}

// Swallows the failure after logging it, so one root with bad settings does not keep the loops
// below from reaching the others.
void ExcludeReloader::apply_logged(const documents::WatchRoot& root) {
    if (auto applied = apply_root_files_exclude(root); !applied)
        app::log_error("[vfs] files.exclude of " + root.path.string() +
                       " kept as it was: " + applied.error().message());
}

void ExcludeReloader::apply_files_exclude() {
    for (const auto& root : roots_) apply_logged(root);
}

void ExcludeReloader::settings_changed(settings::SettingsScope scope, std::string_view key,
                                       const std::optional<fs::path>& folder) {
    // An import (no key) may bring any exclusion, so it counts as a change of every root.
    if (!key.empty() && key != "files" && key != "files.exclude") return;
    // Example: "files.exclude" set globally reloads every root, set in a project's layer it
    // reloads that project's root, and "files.autosave" has already returned above.
    if (key.empty() || scope == settings::SettingsScope::global) return apply_files_exclude();
    if (!folder) return;
    // Both sides are compared in normalized form, so another spelling of the same folder still
    // finds its root.
    const auto wanted = app::normalize_path(*folder);
    for (const auto& root : roots_)
        if (root.normalized == wanted) apply_logged(root);
}

void forward_batch_to_index(index::IndexHub& hub, const documents::WatchBatch& batch) {
    if (batch.created.empty() && batch.modified.empty() && batch.removed.empty()) return;
    // One list carries all three kinds: 2 created, 1 modified and 1 removed path become 4 paths in
    // that order, with no mark of which is which.
    index::ChangeBatch changes{batch.root, batch.created};
    changes.paths.insert(changes.paths.end(), batch.modified.begin(), batch.modified.end());
    changes.paths.insert(changes.paths.end(), batch.removed.begin(), batch.removed.end());
    hub.forward_file_changes(changes);
}

Result<std::unique_ptr<RootWatch>> RootWatch::start(const std::vector<fs::path>& roots,
                                                    const RootWatchPorts& ports,
                                                    std::vector<fs::path>& missing) {
    std::unique_ptr<RootWatch> watch(new RootWatch());
    std::vector<documents::WatchRoot> watched;
    for (const auto& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            missing.push_back(root);
            continue;
        }
        watch->roots_.push_back(root);
        watched.push_back({root, app::normalize_path(root)});
    }
    watch->filters_ = std::make_shared<documents::WatchFilters>();
    {
        // A root whose first load fails gets no entry in per_root, so the fallback has to be in
        // place before apply_files_exclude runs.
        const auto fallback = default_exclude_matcher();
        documents::ExcludeMatcher compiled;
        compiled.compiled = fallback;
        std::lock_guard held(watch->filters_->lock);
        watch->filters_->fallback = std::move(compiled);
        watch->filters_->gitignore = fallback.honour_git_ignore;
    }
    watch->listeners_ = std::make_shared<documents::WatchListeners>();
    watch->reloader_ = std::make_shared<ExcludeReloader>(watched, watch->filters_, ports.exclude_patterns);
    watch->reloader_->apply_files_exclude();

    std::shared_ptr<index::IndexHub> hub;
    if (ports.index_hub) {
        auto made = ports.index_hub();
        if (!made) return std::unexpected(made.error());
        hub = std::move(*made);
    }
    // The handlers run in this order for every batch: git status, documents, index.
    watch->listeners_->add([ports](const documents::WatchBatch& batch) {
        // Dropped before the announcement below, so a receiver that asks for the status again does
        // not get the old cached state.
        if (ports.listing_status) ports.listing_status->invalidate(batch.root);
        if (!ports.status_changed) return;
        std::vector<fs::path> paths = batch.git;
        for (const auto* list : {&batch.created, &batch.modified, &batch.removed})
            paths.insert(paths.end(), list->begin(), list->end());
        if (auto model = git::event_touches_governance_model(batch.root, paths))
            ports.status_changed(batch.root.string(), *model);
    });
    if (ports.documents) watch->listeners_->add(ports.documents);
    if (hub) {
        hub->set_watched_roots(watch->roots_);
        watch->listeners_->add(
            [hub](const documents::WatchBatch& batch) { forward_batch_to_index(*hub, batch); });
    }
    if (ports.listing_status) ports.listing_status->watch(watch->roots_);
    // Batches can arrive from here on, so filters, listeners and the hub's roots must all be set
    // above this line.
    auto started = documents::DiskWatcher::start(watch->roots_, watch->filters_, watch->listeners_);
    if (!started) return std::unexpected(errors::git_error(started.error().message()));
    watch->watcher_ = std::move(*started);
    return watch;
}

RootWatch::~RootWatch() {
    // The watch's thread ends before the handlers it calls go.
    watcher_.reset();
}

}  // namespace tarnwick::editor::files
