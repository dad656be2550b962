// Interactive rebase: the whole plan of the log view (one entry per commit) checked against the
// repository and carried out by git's own interactive rebase with a prepared todo list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vcs/cli.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

enum class RebaseAction : std::uint8_t { pick, reword, edit, squash, fixup, drop };

struct RebaseEntry {
    std::string commit;
    RebaseAction action = RebaseAction::pick;
    std::optional<std::string> message;
    bool operator==(const RebaseEntry&) const = default;
};

// Rewrites the commits after `base` (none: the branch's upstream fork point as git picks it) as
// `entries` say; each output line of git reaches `on_line`.
VcsResult<void> interactive_rebase(const RepoHandle& repo, const std::optional<std::string>& base,
                                   const std::vector<RebaseEntry>& entries, const GitCancel& cancel,
                                   const std::function<void(const std::string&)>& on_line);

}  // namespace tarnwick::vcs
