// The worktrees git knows for a repository of the window: listing them, adding one and removing one.
// A worktree the workbench's own records use (a thread's, a development's, a live worker lease's) is
// marked owned in the listing and never removed from here, not even by force.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/context.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

struct WorktreeInfo {
    std::string path;                   // the `worktree` value as git wrote it
    std::optional<std::string> head;    // none when not listed, and for a bare repository
    std::optional<std::string> branch;  // without a leading "refs/heads/"; none when detached
    bool main = false;
    bool locked = false;
    bool prunable = false;
    bool owned = false;
    bool operator==(const WorktreeInfo&) const = default;
};
nlohmann::ordered_json to_json(const WorktreeInfo& worktree);

// The records of `git worktree list --porcelain` (invalid UTF-8 replaced), none owned.
std::vector<WorktreeInfo> read_worktree_listing(std::string_view porcelain);
// Whether the two name one folder: each made canonical where it can be (else taken as given), then
// compared component by component.
bool same_worktree_path(const fs::path& a, const fs::path& b);
// Sets `owned` on each record whose folder is one of `owned`.
void mark_owned_worktrees(std::vector<WorktreeInfo>& worktrees, const std::vector<fs::path>& owned);

Result<std::vector<WorktreeInfo>> list_worktrees(const RepoHandle& repo);
// `worktree add [-b <branch>] -- <path> <revision>`; the revision and a new branch name are trimmed
// and refused empty (the revision) or starting with '-' before git runs.
Result<void> add_repository_worktree(const RepoHandle& repo, const fs::path& path, std::string_view commitish,
                                     const std::optional<std::string>& new_branch);
// `worktree remove [--force] -- <path>`.
Result<void> remove_repository_worktree(const RepoHandle& repo, const fs::path& path, bool force);

Result<std::vector<WorktreeInfo>> worktrees_of_window(VcsState& state, std::string_view window,
                                                      const std::optional<std::string>& repo);
Result<void> add_worktree_in_window(VcsState& state, std::string_view window,
                                    const std::optional<std::string>& repo, const fs::path& path,
                                    std::string_view commitish, const std::optional<std::string>& new_branch);
// vcsWorktreeInUse for an owned worktree, before the busy check and the lock. A relative path is
// taken from the repository's folder, as git takes it.
Result<void> remove_worktree_in_window(VcsState& state, std::string_view window,
                                       const std::optional<std::string>& repo, const fs::path& path,
                                       bool force);

// {repo?}: WorktreeInfo[].
void vcs_worktrees(app::CommandCall call, Context& ctx);
// {repo?, path, commitish, newBranch?}: null.
void vcs_add_worktree(app::CommandCall call, Context& ctx);
// {repo?, path, force}: null.
void vcs_remove_worktree(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs
