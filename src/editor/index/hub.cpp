/*
 * Keeps one open index per normalised root and shares it among the threads that fetch it. A fetch
 * finds or opens the entry and records the thread as a user; forgetting a thread removes it from
 * each entry and drops the hub's hold on indexes whose last user it was. The watch side replaces
 * the watched list and passes change batches to open indexes. The map and the watched list share
 * one mutex, and methods copy index pointers out under it before calling the indexes.
 */
#include "editor/index/hub.h"

#include <algorithm>
#include <utility>

#include "core/shared_ops.h"

namespace tarnwick::editor::index {

IndexHub::IndexHub(fs::path data_folder, std::shared_ptr<const RootsProvider> roots,
                   std::shared_ptr<const ExcludeProvider> exclude, OpenRootIndex open,
                   std::function<Clock::time_point()> now)
    : data_folder_(std::move(data_folder)),
      roots_(std::move(roots)),
      exclude_(std::move(exclude)),
      open_(std::move(open)),
      now_(std::move(now)) {}

RootKey::RootKey(const fs::path& root) : path_(app::normalize_path(root)) {}

Result<std::shared_ptr<RootIndex>> IndexHub::fetch(std::string_view thread_id, const RootKey& root) {
    const fs::path& key = root.path();
    std::shared_ptr<RootIndex> index;
    bool watched = false;
    {
        std::lock_guard held(lock_);
        auto it = open_indexes_.find(key.native());
        if (it == open_indexes_.end()) {
            if (!open_) return std::unexpected(errors::not_implemented("the editor index"));
            // Opened under the lock, so two fetches of one root never open it twice.
            std::optional<ExcludeMatcher> exclude = exclude_ && *exclude_ ? (*exclude_)(key) : std::nullopt;
            auto opened = open_(data_folder_, key, exclude);
            if (!opened) return std::unexpected(opened.error());
            // The entry starts without users, but the thread joins it below before the lock is
            // released, so no other caller meets an entry that has none.
            it = open_indexes_.emplace(key.native(), Entry{std::move(*opened), {}}).first;
        }
        if (auto user = it->second.users.find(thread_id); user == it->second.users.end())
            it->second.users.emplace(thread_id);
        index = it->second.index;
        // Read under the lock because the age check runs after it. An unwatched index last
        // refreshed 4 s ago is asked to rescan, one refreshed exactly 3 s ago is not, and a
        // watched one is not refreshed by age at all.
        watched = std::ranges::find(watched_, key) != watched_.end();
    }
    // The index's own lock is taken only now that the hub's is released.
    if (!watched && now_() - index->last_refresh() > kStaleAfter) index->request_rescan();
    return index;
}

void IndexHub::set_watched_roots(const std::vector<fs::path>& roots) {
    // Normalised before the lock is taken, since that may read the disk, and so that the keys
    // compare equal to those fetch looks up.
    std::vector<fs::path> keys;
    keys.reserve(roots.size());
    for (const auto& root : roots) keys.push_back(app::normalize_path(root));
    std::vector<std::shared_ptr<RootIndex>> refreshed;
    {
        std::lock_guard held(lock_);
        for (const auto& key : keys)
            if (auto it = open_indexes_.find(key.native()); it != open_indexes_.end())
                refreshed.push_back(it->second.index);
        watched_ = std::move(keys);
    }
    for (const auto& index : refreshed) index->request_rescan();
}

void IndexHub::forward_file_changes(const ChangeBatch& batch) {
    if (batch.paths.empty()) return;
    std::shared_ptr<RootIndex> index;
    {
        std::lock_guard held(lock_);
        auto it = open_indexes_.find(app::normalize_path(batch.root).native());
        if (it == open_indexes_.end()) return;
        // The copied pointer keeps the index alive through the call below, even if forget_thread
        // drops its entry meanwhile.
        index = it->second.index;
    }
    index->take_changes(batch);
}

void IndexHub::forget_thread(std::string_view thread_id) {
    std::vector<std::shared_ptr<RootIndex>> released;
    {
        std::lock_guard held(lock_);
        for (auto it = open_indexes_.begin(); it != open_indexes_.end();) {
            auto& users = it->second.users;
            // Set only when this call removed the last user: with users A and B, forgetting A
            // keeps the entry, and forgetting B then closes it.
            bool emptied = false;
            if (auto user = users.find(thread_id); user != users.end()) {
                users.erase(user);
                emptied = users.empty();
            }
            if (!emptied) {
                ++it;
                continue;
            }
            // Moved out before the erase, so that erasing the entry cannot run the index's
            // destructor under the lock.
            released.push_back(std::move(it->second.index));
            it = open_indexes_.erase(it);
        }
    }
    // Closing an index may wait for its worker: never under the hub's lock.
    released.clear();
}

std::vector<fs::path> IndexHub::watched_roots() const {
    std::lock_guard held(lock_);
    return watched_;
}

std::vector<std::pair<fs::path, std::vector<std::string>>> IndexHub::open_indexes() const {
    std::vector<std::pair<fs::path, std::vector<std::string>>> out;
    {
        std::lock_guard held(lock_);
        for (const auto& [key, entry] : open_indexes_)
            out.emplace_back(key, std::vector<std::string>(entry.users.begin(), entry.users.end()));
    }
    // The map has no order of its own; roots are unique, so the path alone decides the order here.
    std::ranges::sort(out);
    return out;
}

std::shared_ptr<IndexHub> new_index_hub(fs::path data_folder, std::shared_ptr<const RootsProvider> roots,
                                        std::shared_ptr<const ExcludeProvider> exclude, OpenRootIndex open,
                                        std::function<Clock::time_point()> now) {
    return std::make_shared<IndexHub>(std::move(data_folder), std::move(roots), std::move(exclude),
                                      std::move(open), std::move(now));
}

}  // namespace tarnwick::editor::index
