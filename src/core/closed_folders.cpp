/*
 * Keeps a mutex-guarded list of closed folders and matches a write's path against it. close and
 * reopen take the mutex exclusively, while refusal takes it shared and, when no folder matches,
 * leaves that lock with the caller in its ticket. A later close therefore blocks until the ticket
 * is gone.
 */
#include "core/closed_folders.h"

#include <algorithm>

namespace tarnwick::app {
namespace {

// Whether the path is the folder or lies below it, compared by whole components after normalising.
bool lies_in(const fs::path& path, const fs::path& folder) {
    // Only the text is normalised: /a/b/../c counts as /a/c, and links are not followed.
    const auto p = path.lexically_normal(), f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

void ClosedFolders::close(std::string owner, const std::vector<fs::path>& folders, std::string reason) {
    std::unique_lock held(mutex_);
    for (const auto& folder : folders) closed_.push_back({owner, folder, reason});
}

void ClosedFolders::reopen(std::string_view owner) {
    std::unique_lock held(mutex_);
    std::erase_if(closed_, [&](const Closed& each) { return each.owner == owner; });
}

std::optional<std::string> ClosedFolders::refusal(const fs::path& path, WriteTicket& ticket) {
    ticket = WriteTicket(mutex_);
    for (const auto& each : closed_)
        if (lies_in(path, each.folder)) {
            ticket = WriteTicket();
            return each.reason;
        }
    return std::nullopt;
}

ClosedFolders& closed_folders() {
    static ClosedFolders folders;
    return folders;
}

}  // namespace tarnwick::app
