// The front end's branch, tag and stash commands. Each takes `repo` (optional: the window's working
// repository) before its own arguments; readers run without the busy check or the lock, changing
// ones through the changing-command road.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "vcs/branches/branches.h"
#include "vcs/branches/stashes.h"
#include "vcs/branches/tags.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

using RepoArg = std::optional<std::string>;

Result<std::vector<Branch>> branches_of_window(VcsState& state, std::string_view window, const RepoArg& repo);
Result<BranchInfo> branch_info_of_window(VcsState& state, std::string_view window, const RepoArg& repo);
// Changing, under the label "Git checkout" only when it switches to the new branch.
Result<void> create_branch_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                     std::string_view name, const std::optional<std::string>& start,
                                     bool checkout);
Result<std::vector<std::string>> tags_of_window(VcsState& state, std::string_view window,
                                                const RepoArg& repo);
Result<void> create_tag_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                  std::string_view name, std::string_view commit,
                                  const std::optional<std::string>& message, bool force);
Result<std::vector<StashEntry>> stashes_of_window(VcsState& state, std::string_view window,
                                                  const RepoArg& repo);
// "Git stash".
Result<void> stash_push_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                  const std::optional<std::string>& message, bool include_untracked,
                                  bool keep_index);
// "Git unstash"; with a branch (even empty) the stash becomes that new branch.
Result<void> stash_apply_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                   std::uint32_t index, bool pop, bool reinstate_index,
                                   const std::optional<std::string>& branch);
Result<void> stash_drop_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                  std::uint32_t index);

// {repo?}: Branch[].
void vcs_branches(app::CommandCall call, Context& ctx);
// {repo?}: BranchInfo.
void vcs_branch_info(app::CommandCall call, Context& ctx);
// {repo?, name, start?, checkout}: null.
void vcs_create_branch(app::CommandCall call, Context& ctx);
// {repo?}: tag names.
void vcs_tags(app::CommandCall call, Context& ctx);
// {repo?, name, commit, message?, force}: null.
void vcs_create_tag(app::CommandCall call, Context& ctx);
// {repo?}: StashEntry[].
void vcs_stashes(app::CommandCall call, Context& ctx);
// {repo?, message?, includeUntracked, keepIndex}: null.
void vcs_stash_push(app::CommandCall call, Context& ctx);
// {repo?, index, pop, reinstateIndex, branch?}: null.
void vcs_stash_apply(app::CommandCall call, Context& ctx);
// {repo?, index}: null.
void vcs_stash_drop(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs
