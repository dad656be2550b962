// The local history follows every root of every thread: one watch per root, whichever threads list
// it, whose batches a recording worker turns into "disk" and "delete" versions. The same watch also
// serves the editor's listener, so open documents and the history see one stream of changes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/documents/disk_watch.h"
#include "editor/history/store.h"

namespace tarnwick::editor::history {

// A thread and its roots.
using FollowGroup = std::pair<std::string, std::vector<fs::path>>;

// What the settings in force for a root say about its history: how long it is kept, and which paths
// its watch leaves out (the "files" section's localHistoryDays, localHistoryMaxMb and exclude).
struct RootHistorySettings {
    std::uint32_t days = kDefaultHistoryDays;
    std::uint64_t max_bytes = kDefaultHistoryBytes;
    std::vector<std::string> exclude = documents::default_exclude_matcher().globs;
    bool operator==(const RootHistorySettings&) const = default;
};
// Never fails: settings it cannot read give the defaults.
using RootSettingsReader = std::function<RootHistorySettings(const fs::path& root)>;

class RootFollower {
public:
    // `also` is given every followed root's batches too (the editor's disk sync), and, once a root's
    // watch is up, a batch naming the root itself as modified; may be empty.
    // `settings` gives each root's exclusions (none: the defaults).
    RootFollower(std::shared_ptr<LocalHistory> history, documents::WatchListener also = {},
                 RootSettingsReader settings = {});
    ~RootFollower();

    // The owner lists exactly these roots: others it let go of, new ones are watched.
    void follow_roots(const std::string& owner, const std::vector<fs::path>& roots);
    // Each group as above, then owners that are no thread any more let go of everything.
    void follow_root_groups(const std::vector<FollowGroup>& groups);
    // The same with the groups listed under the follower's lock: an owner let go of once the
    // listing no longer names it (a thread whose deletion has begun) is never followed again by a
    // listing taken before.
    void follow_listed_groups(const std::function<std::vector<FollowGroup>()>& list);

    // Every followed root's exclusions read again from its settings (after they changed).
    void reload_excludes();
    // Lets go of every root for good, waiting for a batch under way: at exit, before the documents
    // and settings its listeners feed go. Later follows follow nothing.
    void stop();

    // The followed roots and their owners.
    std::map<fs::path, std::set<std::string>> followed() const;
    // The exclusions a followed root's watch applies now; none for a root not followed.
    std::optional<std::vector<std::string>> excludes_of(const fs::path& root) const;

private:
    struct Followed;
    // `started` gets each root whose watch began, for announce once the lock is let go of.
    void follow_locked(const std::string& owner, const std::vector<fs::path>& roots,
                       std::vector<fs::path>& started);
    void announce(const std::vector<fs::path>& started) const;
    void release_locked(const std::string& owner, const std::set<fs::path>& kept);
    void follow_groups_locked(const std::vector<FollowGroup>& groups, std::vector<fs::path>& started);

    std::shared_ptr<LocalHistory> history_;
    documents::WatchListener also_;
    RootSettingsReader settings_;
    mutable std::mutex lock_;
    std::map<fs::path, std::unique_ptr<Followed>> roots_;
    bool stopped_ = false;
};

}  // namespace tarnwick::editor::history
