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
#include "vcs/context.h"
#include "vcs/merge_rebase.h"
#include "vcs/repo_worktrees.h"
#include "vcs/status/changelists.h"
#include "vcs/status/checkout.h"
#include "vcs/status/ignore.h"
#include "vcs/status/partial_staging.h"
#include "vcs/status/staging.h"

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
Result<std::optional<std::string>> git_config_get(const RepoHandle& repo, std::string_view key);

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
    {"vcs_checkout", app::CommandMode::asynchronous, &vcs_checkout},
    {"vcs_worktrees", app::CommandMode::asynchronous, &vcs_worktrees},
    {"vcs_add_worktree", app::CommandMode::asynchronous, &vcs_add_worktree},
    {"vcs_remove_worktree", app::CommandMode::asynchronous, &vcs_remove_worktree},
    {"drovik_profiles_file_watch", app::CommandMode::asynchronous, &drovik_profiles_file_watch},
    {"drovik_profiles_file_unwatch", app::CommandMode::asynchronous, &drovik_profiles_file_unwatch},
    {"vcs_merge", app::CommandMode::asynchronous, &vcs_merge},
    {"vcs_merge_with", app::CommandMode::asynchronous, &vcs_merge_with},
    {"vcs_rebase", app::CommandMode::asynchronous, &vcs_rebase},
    {"vcs_rebase_with", app::CommandMode::asynchronous, &vcs_rebase_with},
    {"vcs_changelists_load", app::CommandMode::asynchronous, &vcs_changelists_load},
    {"vcs_changelists_save", app::CommandMode::asynchronous, &vcs_changelists_save},
});

}  // namespace tarnwick::vcs
