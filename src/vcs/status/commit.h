// Committing with the git command line (message on standard input, amend, sign-off, author, hooks)
// and undoing the tip commit of the current branch.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vcs/encoding.h"
#include "vcs/history/history_records.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// The argument list of a commit; fails when the message is empty and nothing is amended.
Result<std::vector<std::string>> commit_arguments(std::string_view message, const CommitOptions& options);
// The encoding the editor reads a file in (its absolute path).
using EncodingOf = std::function<TextEncoding(const fs::path& path)>;

// The files a commit takes out of the index (`unstage`) and puts in whole (`stage`) before it
// commits, as the page names them.
struct CommitStaging {
    std::vector<std::string> stage;
    std::vector<std::string> unstage;
    bool empty() const { return stage.empty() && unstage.empty(); }
};

// The full id of HEAD after the commit. With files to stage or unstage, or files of
// `options.partial` (which go in with only their chosen changes), the commit is made from a
// temporary copy of the index: a commit that fails leaves the repository's index as it was, and
// one that is made brings the index entries of those files along to the new commit.
Result<std::string> commit_changes(const RepoHandle& repo, std::string_view message,
                                   const CommitOptions& options, const EncodingOf& encoding_of = {},
                                   const CommitStaging& staging = {});

// Moves the branch back by its tip commit, keeping its changes staged; answers that commit's message.
Result<std::string> undo_last_commit(const RepoHandle& repo, std::string_view commit);

}  // namespace tarnwick::vcs
