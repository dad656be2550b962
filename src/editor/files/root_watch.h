// The git watch: one watch over every root a window shows, its changes coalesced per root on the
// "vfs-watch" thread and filtered by each root's `files.exclude`, handed in this order to the git
// status announcer, the open documents and the editor index. Each root's exclusion follows the
// settings without a restart of the watch.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "editor/documents/disk_watch.h"
#include "editor/files/listing.h"
#include "editor/index/hub.h"
#include "settings/commands.h"

namespace tarnwick::editor::files {

namespace fs = std::filesystem;

// The root's `files.exclude` as its settings layers give it.
using ExcludePatterns = std::function<Result<std::vector<std::string>>(const fs::path& root)>;

// Puts each root's compiled `files.exclude` in place of the one the watch had, again whenever
// `files` or `files.exclude` is set (every root for the global layer or an import, the root of a
// project layer) or a settings bundle is imported. A root whose patterns fail keeps its matcher.
class ExcludeReloader : public settings::SettingsListener {
public:
    ExcludeReloader(std::vector<documents::WatchRoot> roots, std::shared_ptr<documents::WatchFilters> filters,
                    ExcludePatterns patterns);
    void settings_changed(settings::SettingsScope scope, std::string_view key,
                          const std::optional<fs::path>& root) override;
    // gitError "the settings of <root>: …" or a compile error; the root's matcher is then unchanged.
    Result<void> apply_root_files_exclude(const documents::WatchRoot& root);
    // Every root, each failure logged "[vfs] files.exclude of <root> kept as it was: <message>".
    void apply_files_exclude();

private:
    void apply_logged(const documents::WatchRoot& root);

    std::vector<documents::WatchRoot> roots_;
    std::shared_ptr<documents::WatchFilters> filters_;
    ExcludePatterns patterns_;
};

struct RootWatchPorts {
    ExcludePatterns exclude_patterns;
    // Each root with a batch that matters to its status, and whether it touched the governance model.
    std::function<void(const std::string& root, bool model)> status_changed;
    // The project tree's cached states, dropped for a root that changed.
    StatusCache* listing_status = nullptr;
    documents::WatchListener documents;
    // Made on first use; a failure stops the watch.
    std::function<Result<std::shared_ptr<index::IndexHub>>()> index_hub;
};

class RootWatch {
public:
    // Watches the roots that exist and names the others in `missing` (one stale worktree must not
    // stop status, reloads and indexing everywhere).
    static Result<std::unique_ptr<RootWatch>> start(const std::vector<fs::path>& roots,
                                                    const RootWatchPorts& ports,
                                                    std::vector<fs::path>& missing);
    ~RootWatch();
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;

    const std::shared_ptr<ExcludeReloader>& reloader() const { return reloader_; }
    const std::vector<fs::path>& roots() const { return roots_; }

private:
    RootWatch() = default;

    std::vector<fs::path> roots_;
    std::shared_ptr<documents::WatchFilters> filters_;
    std::shared_ptr<documents::WatchListeners> listeners_;
    std::shared_ptr<ExcludeReloader> reloader_;
    std::unique_ptr<documents::DiskWatcher> watcher_;
};

// The index's subscriber: a batch of created, changed or removed files goes to the index of its
// root; one that only names .git/index or .git/HEAD does not.
void forward_batch_to_index(index::IndexHub& hub, const documents::WatchBatch& batch);

}  // namespace tarnwick::editor::files
