// The one per-application place where the file index's roots meet: the data folder its stores lie
// under, where a thread's roots and a root's exclude matcher come from, the roots the git watch
// watches, and the open root indexes with the threads that fetched each. Made once, on first use,
// and never replaced (editor/index/commands.h).
//
// Lock order: the hub's lock before a root index's own lock, never the reverse. Under the hub's lock
// a root index is only opened; refreshes and change batches reach an index after it is released, so
// an index may call back into the hub.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace tarnwick::editor::index {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the git watch saw change below one root in one batch.
struct ChangeBatch {
    fs::path root;
    std::vector<fs::path> paths;
};

// The open index of one root. It guards its own state with its own lock.
class RootIndex {
public:
    virtual ~RootIndex() = default;
    // Sets the last-refresh time to now and asks for a full rescan; never fails the caller.
    virtual void request_rescan() = 0;
    // Hands a batch of changes below its root over; never fails the caller.
    virtual void take_changes(const ChangeBatch& batch) = 0;
    virtual Clock::time_point last_refresh() const = 0;
};

// Whether a path below the root ("/"-separated, relative to it) is left out of the index.
using ExcludeMatcher = std::function<bool(std::string_view relative, bool is_dir)>;
// The exclude matcher of a root; none excludes nothing.
using ExcludeProvider = std::function<std::optional<ExcludeMatcher>(const fs::path& root)>;

// Where threads and their roots come from; the editor sees no threads, so the assembly binds both.
struct RootsProvider {
    // The thread's effective root folders; empty for a thread that is not registered.
    std::function<std::vector<fs::path>(std::string_view thread_id)> roots_of_thread;
    // The registered threads, in registry order, whose roots hold the path.
    std::function<std::vector<std::string>(const fs::path& path)> threads_of_path;
    // The repositories of the thread's roots: their main checkouts are searched through the thread
    // too (the project's own folder, where it is the repository), though not watched for it.
    std::function<std::vector<fs::path>(std::string_view thread_id)> repositories_of_thread;
};

// A root as the hub keys it: its path through normalize_path. That may read the disk, so a caller
// makes the key once.
class RootKey {
public:
    explicit RootKey(const fs::path& root);
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Opens the index of `root` (normalised) with its stores under the data folder's `index` folder.
using OpenRootIndex = std::function<Result<std::shared_ptr<RootIndex>>(
    const fs::path& data_folder, const fs::path& root, const std::optional<ExcludeMatcher>& exclude)>;

class IndexHub {
public:
    // An index whose root is not watched is refreshed when fetched longer than this after its last
    // refresh.
    static constexpr std::chrono::seconds kStaleAfter{3};

    IndexHub(fs::path data_folder, std::shared_ptr<const RootsProvider> roots,
             std::shared_ptr<const ExcludeProvider> exclude, OpenRootIndex open,
             std::function<Clock::time_point()> now);
    IndexHub(const IndexHub&) = delete;
    IndexHub& operator=(const IndexHub&) = delete;

    const fs::path& data_folder() const { return data_folder_; }
    const RootsProvider& roots_provider() const { return *roots_; }
    const ExcludeProvider& exclude_provider() const { return *exclude_; }

    // The open index of the root for the thread, opened and added when missing (so never opened
    // twice), with the thread among its users. Refreshed when the watch does not watch the root and
    // it was last refreshed more than kStaleAfter ago. That the root is one of the thread's is the
    // caller's to check. A failed open adds nothing; without an opener, notImplemented.
    Result<std::shared_ptr<RootIndex>> fetch(std::string_view thread_id, const RootKey& root);
    // The git watch's new roots: the list is replaced whole and the open indexes among them
    // refreshed.
    void set_watched_roots(const std::vector<fs::path>& roots);
    // One batch of the watch, to the open index of its root; dropped without one or without paths.
    void forward_file_changes(const ChangeBatch& batch);
    // A deleted thread uses no index any more: an index left without users is closed.
    void forget_thread(std::string_view thread_id);

    // The watched roots, normalised, in the watch's order.
    std::vector<fs::path> watched_roots() const;
    // Each open root (normalised) with its users, in order.
    std::vector<std::pair<fs::path, std::vector<std::string>>> open_indexes() const;

private:
    struct Entry {
        std::shared_ptr<RootIndex> index;
        std::set<std::string, std::less<>> users;
    };

    fs::path data_folder_;
    std::shared_ptr<const RootsProvider> roots_;
    std::shared_ptr<const ExcludeProvider> exclude_;
    OpenRootIndex open_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex lock_;
    // Guarded by lock_; keyed by the normalised root's text.
    std::vector<fs::path> watched_;
    std::unordered_map<std::string, Entry> open_indexes_;
};

// The hub over its data folder and providers, nothing watched and nothing open. Never fails.
std::shared_ptr<IndexHub> new_index_hub(fs::path data_folder, std::shared_ptr<const RootsProvider> roots,
                                        std::shared_ptr<const ExcludeProvider> exclude, OpenRootIndex open,
                                        std::function<Clock::time_point()> now = Clock::now);

}  // namespace tarnwick::editor::index
