// The repositories on which a long remote git operation (fetch, pull, push) runs. Changing commands
// refuse such a repository before they change or record anything.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace tarnwick::vcs {

namespace fs = std::filesystem;

// vcsRemoteBusy carrying the root when a remote operation is registered on it.
Result<void> vcs_repo_busy(const fs::path& root);

// Registers a remote operation on the repository for the guard's lifetime; false when one already
// runs there (the guard then registers nothing).
class RemoteBusyGuard {
public:
    explicit RemoteBusyGuard(const fs::path& root);
    ~RemoteBusyGuard();
    RemoteBusyGuard(const RemoteBusyGuard&) = delete;
    RemoteBusyGuard& operator=(const RemoteBusyGuard&) = delete;
    bool registered() const { return registered_; }

private:
    std::string key_;
    bool registered_ = false;
};

}  // namespace tarnwick::vcs
