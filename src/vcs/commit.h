// Committing with the git command line (message on standard input, amend, sign-off, author, hooks)
// and undoing the tip commit of the current branch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vcs/history_records.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// The argument list of a commit; fails when the message is empty and nothing is amended.
VcsResult<std::vector<std::string>> commit_arguments(std::string_view message, const CommitOptions& options);
// The full id of HEAD after the commit.
VcsResult<std::string> commit_changes(const RepoHandle& repo, std::string_view message,
                                      const CommitOptions& options);

// Moves the branch back by its tip commit, keeping its changes staged; answers that commit's message.
VcsResult<std::string> undo_last_commit(const RepoHandle& repo, std::string_view commit);

}  // namespace tarnwick::vcs
