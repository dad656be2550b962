/*
 * Keeps a process-wide set of repository lock keys behind one mutex: a RemoteBusyGuard holds its
 * key there while it lives, and vcs_repo_busy refuses a root whose key is present.
 */
#include "vcs/remote_busy.h"

#include <mutex>
#include <set>

#include "core/utf8.h"
#include "git/runner.h"

namespace tarnwick::vcs {
namespace {

std::mutex remote_busy_lock;
std::set<std::string, std::less<>> remote_busy_roots;

}  // namespace

Result<void> vcs_repo_busy(const fs::path& root) {
    std::string key = git::repo_lock_key(root.string());
    std::lock_guard guard(remote_busy_lock);
    if (remote_busy_roots.contains(key))
        return std::unexpected(errors::vcs_remote_busy(app::to_valid_utf8(root.string())));
    return {};
}

RemoteBusyGuard::RemoteBusyGuard(const fs::path& root) : key_(git::repo_lock_key(root.string())) {
    std::lock_guard guard(remote_busy_lock);
    registered_ = remote_busy_roots.insert(key_).second;
}

RemoteBusyGuard::~RemoteBusyGuard() {
    // A second guard on the same repository must not erase the key the first one still holds.
    if (!registered_) return;
    std::lock_guard guard(remote_busy_lock);
    remote_busy_roots.erase(key_);
}

}  // namespace tarnwick::vcs
