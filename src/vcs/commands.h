// The front end's version-control commands over the window's repositories. Each asynchronous body
// runs on the blocking pool with the configured git in place and the calling window's label set.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/command_index.h"
#include "vcs/askpass_server.h"
#include "vcs/branch_commands.h"
#include "vcs/branch_ops.h"
#include "vcs/changelists.h"
#include "vcs/checkout.h"
#include "vcs/context.h"
#include "vcs/credentials.h"
#include "vcs/history_commands.h"
#include "vcs/ignore.h"
#include "vcs/merge_rebase.h"
#include "vcs/operations.h"
#include "vcs/partial_staging.h"
#include "vcs/patches.h"
#include "vcs/remote_ops.h"
#include "vcs/remotes.h"
#include "vcs/repo_worktrees.h"
#include "vcs/shelf_commands.h"
#include "vcs/staging.h"

namespace tarnwick::vcs {

// No arguments: RootInfo of each repository, the current one first.
void vcs_roots(app::CommandCall call, Context& ctx);
// {threadId?}: null; the window's repositories are rescanned and watched.
void vcs_scope_set(app::CommandCall call, Context& ctx);
// No arguments: {entries: StatusEntry[], failed: {root, message}[]}.
void vcs_status(app::CommandCall call, Context& ctx);
// {path}: {version, path}.
void vcs_git_version(app::CommandCall call, Context& ctx);
// {repo?, key}: the value or null.
void vcs_config_get(app::CommandCall call, Context& ctx);
// No arguments: the git on PATH, or null.
void vcs_detected_git(app::CommandCall call, Context& ctx);

// The engine profiles file: {path} watches it (replacing the earlier watch) and announces
// drovik-profiles-file-changed; no arguments ends the watch. Both answer null.
void drovik_profiles_file_watch(app::CommandCall call, Context& ctx);
void drovik_profiles_file_unwatch(app::CommandCall call, Context& ctx);

// The bodies.
Result<nlohmann::ordered_json> roots_info(VcsState& state, std::string_view window);
Result<void> scope_set(VcsState& state, std::string_view window, const std::optional<std::string>& thread_id);
Result<WindowStatus> status_of_window(VcsState& state, std::string_view window);
// {repo?}: the repository's index.lock ({lock, stale, reason}), or null when there is none. The
// page asks after a change failed on the lock and offers a stale one for removal.
void vcs_index_lock(app::CommandCall call, Context& ctx);
// {repo?}: removes a stale index.lock; null. Refused while a git of ours runs in the repository or
// when the lock is newer than the program's start.
void vcs_index_lock_remove(app::CommandCall call, Context& ctx);
Result<std::optional<nlohmann::ordered_json>> index_lock_of_window(VcsState& state, std::string_view window,
                                                                   const std::optional<std::string>& repo);
Result<void> remove_index_lock_of_window(VcsState& state, std::string_view window,
                                         const std::optional<std::string>& repo);
Result<nlohmann::ordered_json> git_version(VcsState& state, std::string_view window, std::string_view path);
Result<std::optional<std::string>> config_get(VcsState& state, std::string_view window,
                                              const std::optional<std::string>& repo, std::string_view key);
// config --get in the repository: none when git exits non-zero; the error when git cannot start.
// Credentials in a URL value are redacted.
VcsResult<std::optional<std::string>> git_config_get(const RepoHandle& repo, std::string_view key);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"vcs_roots", app::CommandMode::asynchronous, &vcs_roots},
    {"vcs_scope_set", app::CommandMode::asynchronous, &vcs_scope_set},
    {"vcs_status", app::CommandMode::asynchronous, &vcs_status},
    {"vcs_index_lock", app::CommandMode::asynchronous, &vcs_index_lock},
    {"vcs_index_lock_remove", app::CommandMode::asynchronous, &vcs_index_lock_remove},
    {"vcs_git_version", app::CommandMode::asynchronous, &vcs_git_version},
    {"vcs_config_get", app::CommandMode::asynchronous, &vcs_config_get},
    {"vcs_detected_git", app::CommandMode::synchronous, &vcs_detected_git},
    {"vcs_add_to_ignore", app::CommandMode::asynchronous, &vcs_add_to_ignore},
    {"vcs_stage", app::CommandMode::asynchronous, &vcs_stage},
    {"vcs_unstage", app::CommandMode::asynchronous, &vcs_unstage},
    {"vcs_discard", app::CommandMode::asynchronous, &vcs_discard},
    {"vcs_stage_hunks", app::CommandMode::asynchronous, &vcs_stage_hunks},
    {"vcs_stage_patch", app::CommandMode::asynchronous, &vcs_stage_patch},
    {"vcs_branches", app::CommandMode::asynchronous, &vcs_branches},
    {"vcs_branch_info", app::CommandMode::asynchronous, &vcs_branch_info},
    {"vcs_create_branch", app::CommandMode::asynchronous, &vcs_create_branch},
    {"vcs_checkout", app::CommandMode::asynchronous, &vcs_checkout},
    {"vcs_rename_branch", app::CommandMode::asynchronous, &vcs_rename_branch},
    {"vcs_delete_branch", app::CommandMode::asynchronous, &vcs_delete_branch},
    {"vcs_restore_branch", app::CommandMode::asynchronous, &vcs_restore_branch},
    {"vcs_tags", app::CommandMode::asynchronous, &vcs_tags},
    {"vcs_create_tag", app::CommandMode::asynchronous, &vcs_create_tag},
    {"vcs_stashes", app::CommandMode::asynchronous, &vcs_stashes},
    {"vcs_stash_push", app::CommandMode::asynchronous, &vcs_stash_push},
    {"vcs_stash_apply", app::CommandMode::asynchronous, &vcs_stash_apply},
    {"vcs_stash_drop", app::CommandMode::asynchronous, &vcs_stash_drop},
    {"vcs_worktrees", app::CommandMode::asynchronous, &vcs_worktrees},
    {"vcs_add_worktree", app::CommandMode::asynchronous, &vcs_add_worktree},
    {"vcs_remove_worktree", app::CommandMode::asynchronous, &vcs_remove_worktree},
    {"drovik_profiles_file_watch", app::CommandMode::asynchronous, &drovik_profiles_file_watch},
    {"drovik_profiles_file_unwatch", app::CommandMode::asynchronous, &drovik_profiles_file_unwatch},
    {"vcs_log", app::CommandMode::asynchronous, &vcs_log},
    {"vcs_commit", app::CommandMode::asynchronous, &vcs_commit},
    {"vcs_commit_files", app::CommandMode::asynchronous, &vcs_commit_files},
    {"vcs_commits_changes", app::CommandMode::asynchronous, &vcs_commits_changes},
    {"vcs_diff_revisions", app::CommandMode::asynchronous, &vcs_diff_revisions},
    {"vcs_diff_with_worktree", app::CommandMode::asynchronous, &vcs_diff_with_worktree},
    {"vcs_merge_base", app::CommandMode::asynchronous, &vcs_merge_base},
    {"vcs_undo_commit", app::CommandMode::asynchronous, &vcs_undo_commit},
    {"vcs_merge", app::CommandMode::asynchronous, &vcs_merge},
    {"vcs_merge_with", app::CommandMode::asynchronous, &vcs_merge_with},
    {"vcs_rebase", app::CommandMode::asynchronous, &vcs_rebase},
    {"vcs_rebase_with", app::CommandMode::asynchronous, &vcs_rebase_with},
    {"vcs_operation", app::CommandMode::asynchronous, &vcs_operation},
    {"vcs_remotes", app::CommandMode::asynchronous, &vcs_remotes},
    {"vcs_edit_remote", app::CommandMode::asynchronous, &vcs_edit_remote},
    {"vcs_remote", app::CommandMode::asynchronous, &vcs_remote},
    {"vcs_askpass_answer", app::CommandMode::asynchronous, &vcs_askpass_answer},
    {"vcs_credentials_list", app::CommandMode::asynchronous, &vcs_credentials_list},
    {"vcs_credentials_forget", app::CommandMode::asynchronous, &vcs_credentials_forget},
    {"vcs_changelists_load", app::CommandMode::asynchronous, &vcs_changelists_load},
    {"vcs_changelists_save", app::CommandMode::asynchronous, &vcs_changelists_save},
    {"vcs_create_patch", app::CommandMode::asynchronous, &vcs_create_patch},
    {"vcs_patch_preview", app::CommandMode::asynchronous, &vcs_patch_preview},
    {"vcs_apply_patch", app::CommandMode::asynchronous, &vcs_apply_patch},
    {"vcs_write_patch", app::CommandMode::asynchronous, &vcs_write_patch},
    {"vcs_shelve", app::CommandMode::asynchronous, &vcs_shelve},
    {"vcs_shelves", app::CommandMode::asynchronous, &vcs_shelves},
    {"vcs_unshelve", app::CommandMode::asynchronous, &vcs_unshelve},
    {"vcs_shelf_diff", app::CommandMode::asynchronous, &vcs_shelf_diff},
    {"vcs_shelf_patch", app::CommandMode::asynchronous, &vcs_shelf_patch},
    {"vcs_shelf_rename", app::CommandMode::asynchronous, &vcs_shelf_rename},
    {"vcs_shelf_delete", app::CommandMode::asynchronous, &vcs_shelf_delete},
    {"vcs_shelf_import", app::CommandMode::asynchronous, &vcs_shelf_import},
});

}  // namespace tarnwick::vcs
