/*
 * Answers each interactive rebase request with an Unavailable error; the arguments are ignored, no
 * git command runs and the line callback is never called.
 */
#include "vcs/interactive_rebase.h"

namespace tarnwick::vcs {

VcsResult<void> interactive_rebase(const RepoHandle&, const std::optional<std::string>&,
                                   const std::vector<RebaseEntry>&, const GitCancel&,
                                   const std::function<void(const std::string&)>&) {
    return std::unexpected(VcsError{"interactive rebase is not available", VcsErrorKind::Unavailable});
}

}  // namespace tarnwick::vcs
