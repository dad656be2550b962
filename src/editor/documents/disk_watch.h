// Changes on disk under a thread's roots, gathered per root: one platform watch per root feeds the
// "vfs-watch" thread, which drops the inside of `.git` (but its `index` and `HEAD`), excluded and
// git-ignored paths, and hands each root's batch to the listeners once the root has been quiet for
// 100 ms, or at the latest a second after its first change.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/ignore_match.h"
#include "editor/documents/stores.h"
#include "editor/root_changes.h"

namespace tarnwick::editor::documents {

using WatchClock = std::chrono::steady_clock;

enum class WatchChangeKind : std::uint8_t { created = 0, modified = 1, removed = 2 };

struct WatchChange {
    fs::path path;
    WatchClock::time_point time;
    WatchChangeKind kind = WatchChangeKind::modified;
};

struct WatchRoot {
    fs::path path;  // as the owner gave it
    fs::path normalized;
};

// Exclude globs, each tested against the prefixes of a root-relative path ("**/node_modules" also
// leaves out everything below such a folder). No globs match nothing.
struct ExcludeMatcher {
    std::vector<std::string> globs;
    // The compiled `files.exclude` of the git watch; when it has globs it decides instead.
    editor::ExcludeMatcher compiled;
    bool excludes(const fs::path& relative) const;
};
// "**/.git", "**/node_modules", "**/target".
ExcludeMatcher default_exclude_matcher();

struct WatchFilters {
    std::mutex lock;
    std::optional<ExcludeMatcher> fallback = default_exclude_matcher();
    bool gitignore = true;
    std::map<fs::path, ExcludeMatcher> per_root;
};

// What a listener gets for one root: every list sorted, each path once.
struct WatchBatch {
    fs::path root;
    std::vector<fs::path> created;
    std::vector<fs::path> modified;
    std::vector<fs::path> removed;
    std::vector<fs::path> git;  // the root's .git/index and .git/HEAD when they changed
    bool operator==(const WatchBatch&) const = default;
};

using WatchListener = std::function<void(const WatchBatch&)>;

class WatchListeners {
public:
    std::uint64_t add(WatchListener listener);
    void remove(std::uint64_t id);
    std::vector<std::shared_ptr<const WatchListener>> copy() const;

private:
    mutable std::mutex lock_;
    std::uint64_t next_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const WatchListener>>> listeners_;
};

// The coalescer's state, driven by the caller's clock.
class WatchCoalescer {
public:
    WatchCoalescer(std::vector<WatchRoot> roots, std::shared_ptr<WatchFilters> filters);
    void handle(const WatchChange& change, WatchClock::time_point received);
    std::optional<WatchClock::time_point> next_flush_deadline() const;
    // The batches of the roots whose time has come.
    std::vector<WatchBatch> flush(WatchClock::time_point now);

private:
    struct PendingRoot {
        std::map<fs::path, WatchChangeKind> changes;
        std::set<fs::path> git;
        WatchClock::time_point first_seen, last_seen;
    };
    void note_pending_root(const fs::path& root, WatchClock::time_point first, WatchClock::time_point last);
    bool ignored(const fs::path& root, const fs::path& path);
    const std::optional<app::IgnoreMatcher>& rules_of(const fs::path& root, const fs::path& folder);

    std::vector<WatchRoot> roots_;
    std::shared_ptr<WatchFilters> filters_;
    std::map<fs::path, PendingRoot> pending_;
    std::map<fs::path, std::map<fs::path, std::optional<app::IgnoreMatcher>>> ignore_cache_;
};

// The platform watches of the roots and the "vfs-watch" thread; dropping it ends both.
class DiskWatcher {
public:
    static Result<std::unique_ptr<DiskWatcher>> start(std::vector<fs::path> roots,
                                                      std::shared_ptr<WatchFilters> filters,
                                                      std::shared_ptr<WatchListeners> listeners);
    ~DiskWatcher();
    DiskWatcher(const DiskWatcher&) = delete;
    DiskWatcher& operator=(const DiskWatcher&) = delete;

    struct Impl;

private:
    explicit DiskWatcher(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// The editor's listener: the open documents of every thread holding the root follow the disk, and
// each such thread gets "fs_changed".
struct DiskSyncPorts {
    DocumentStores& stores;
    // The threads whose roots hold the root (it equals one of them or lies inside one).
    std::function<std::vector<std::string>(const fs::path& root)> threads_with_root;
    std::function<void(const std::string& thread_id, const WatchBatch& batch)> emit_fs_changed;
};
void apply_disk_changes(const DiskSyncPorts& ports, const WatchBatch& batch);
// {threadId, root, created, modified, removed}.
nlohmann::ordered_json fs_changed_payload(const std::string& thread_id, const WatchBatch& batch);

}  // namespace tarnwick::editor::documents
