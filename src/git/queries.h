// Small questions about a repository, each one git run through the runner. Branch names given here
// are placed after a fixed prefix (refs/heads/, origin/, branch.) or refused when git could read
// them as an option, so no caller's text becomes a git option.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "git/runner.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// rev-parse --abbrev-ref HEAD, trimmed ("HEAD" when detached).
Result<std::string> current_branch(const fs::path& folder);
// The expected and the current branch of a worktree when both are known, not empty and differ; a
// failed read is no mismatch.
struct BranchMismatch {
    std::string expected;
    std::string actual;
    bool operator==(const BranchMismatch&) const = default;
};
std::optional<BranchMismatch> branch_mismatch(std::string_view expected, const Result<std::string>& current);
// rev-parse HEAD, trimmed.
Result<std::string> head_commit(const fs::path& folder);
// An existing directory (checked first, without git) in which rev-parse --git-dir succeeds.
bool is_git_repository(const fs::path& folder);
// The folder's git dir differs from its common git dir: a linked worktree, not the main one.
Result<bool> is_linked_worktree(const fs::path& folder);
// A checkout's own git folder (a linked worktree's lies in its repository's `worktrees/`), which
// holds its index and HEAD, and the common one that holds the refs; both absolute.
struct GitFolders {
    fs::path own;
    fs::path common;
};
Result<GitFolders> git_folders_of(const fs::path& folder);
// refs/heads/<branch> and refs/remotes/origin/<branch> exist.
OptionalBool local_branch_exists(const fs::path& folder, std::string_view branch);
OptionalBool remote_branch_exists(const fs::path& folder, std::string_view branch);
// check-ref-format --branch: yes on exit 0, no on any other exit, unknown when git cannot start.
// A name is_allowed_branch_name refuses (one that starts with '-' among them) is no without asking git.
OptionalBool is_valid_branch_name(const fs::path& folder, std::string_view name);

// config --get: the trimmed value, or none when unset. Unknown (the error side, an empty struct)
// when git cannot start or gives another exit code, or the key could be read as an option.
struct ConfigUnknown {};
Expected<std::optional<std::string>, ConfigUnknown> git_config_value(const fs::path& folder,
                                                                     std::string_view key);
// branch.<branch>.remote is set.
OptionalBool branch_has_remote(const fs::path& folder, std::string_view branch);
// branch.<branch>.remote is exactly "origin" and branch.<branch>.merge exactly refs/heads/<branch>.
OptionalBool tracks_upstream(const fs::path& folder, std::string_view branch);

// check-ignore -q -- <path without leading '/'>: true when git ignores the path.
Result<bool> is_git_ignored(const fs::path& folder, std::string_view path);
// Local branch names in ascending byte order; empty when git fails.
std::vector<std::string> list_local_branches(const fs::path& folder);
// merge-base --is-ancestor a b: true when a is an ancestor of (or equal to) b. The error's message
// is a plain text for the caller to place.
Result<bool> is_ancestor_of(const fs::path& folder, std::string_view a, std::string_view b);
// status --porcelain prints anything (untracked files count).
Result<bool> worktree_has_changes(const fs::path& folder);
// The most ignored entries ignored_entries names.
inline constexpr std::size_t kMaxIgnoredEntries = 200;
// The git-ignored files and folders of a worktree (a wholly ignored folder once, as "build/"),
// relative, in git's order, at most kMaxIgnoredEntries.
Result<std::vector<std::string>> ignored_entries(const fs::path& folder);
// The commit of origin/<branch>; any failure's message is the plain text telling the user to fetch it.
Result<std::string> resolve_integration_commit(const fs::path& folder, std::string_view branch);
// "origin/<branch>" when that remote-tracking branch exists, else the branch when it exists
// locally, else none (unknown counts as no). Where a new branch starts from.
std::optional<std::string> resolve_branch_ref(const fs::path& folder, std::string_view branch);

}  // namespace tarnwick::git
