// Revisions through the repository reader and the git command line: resolving an expression, the
// files one commit or a set of commits changed, the files between two revisions or a revision and
// the work tree, and the merge base of two revisions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcs/history/history_records.h"
#include "vcs/roots.h"

struct git_oid;

namespace tarnwick::vcs {

// "git: <the reader's description>", kind other.
AppError reader_error();
// Full lower-case hex of an id.
std::string oid_hex(const git_oid& id);

// One object id for anything git's revision syntax accepts; not found: "unknown revision <rev>: <cause>".
Result<std::string> resolve_revision(const Reader& reader, std::string_view revision);
// The commit a revision names (a tag peeled to its commit).
Result<git_oid> resolve_commit_id(const Reader& reader, std::string_view revision);

struct CommitChanges {
    std::vector<ChangedFile> files;  // by path
    std::string id;
    std::optional<std::string> first_parent;
};
// Against the first parent (a root commit against the empty tree), renames at 50 %, no copies.
Result<CommitChanges> commit_tree_changes(const Reader& reader, std::string_view revision);

Result<std::vector<ChangedFile>> commit_files(const RepoHandle& repo, std::string_view commit);
Result<std::vector<RangeChangedFile>> commits_changes(const RepoHandle& repo,
                                                      const std::vector<std::string>& commits);

Result<std::optional<std::string>> merge_base(const RepoHandle& repo, std::string_view a, std::string_view b);
Result<std::vector<ChangedFile>> diff_revisions(const RepoHandle& repo, std::string_view from,
                                                std::string_view to);
Result<std::vector<ChangedFile>> diff_with_worktree(const RepoHandle& repo, std::string_view rev);

}  // namespace tarnwick::vcs
