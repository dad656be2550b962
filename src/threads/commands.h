// The thread commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "threads/context.h"
#include "threads/creation.h"

namespace tarnwick::app {

// A repository to mount: {"repo": text, "role": role} (other members ignored) or [repo, role].
template <>
struct ArgDecoder<threads::RepoSelection> {
    static Result<threads::RepoSelection> decode(const nlohmann::json& value, std::string_view);
};

// "governance" or "governed", or an object whose single member is named so.
template <>
struct ArgDecoder<threads::Role> {
    static Result<threads::Role> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app

namespace tarnwick::threads {

// Synchronous.
void threads_list(app::CommandCall call, Context& ctx);
void thread_open(app::CommandCall call, Context& ctx);
void thread_duplicate(app::CommandCall call, Context& ctx);
void catalog_reload(app::CommandCall call, Context& ctx);
// [{file, path, message}…] of the thread files the last catalog load could not use.
void catalog_problems(app::CommandCall call, Context& ctx);
// Asynchronous.
void thread_create(app::CommandCall call, Context& ctx);
void thread_rename(app::CommandCall call, Context& ctx);
void thread_copy_name(app::CommandCall call, Context& ctx);
void thread_add_root(app::CommandCall call, Context& ctx);
void thread_dirty_check(app::CommandCall call, Context& ctx);
void thread_merge_check(app::CommandCall call, Context& ctx);
void thread_delete(app::CommandCall call, Context& ctx);
void conversation_latest(app::CommandCall call, Context& ctx);
// A thread's files without opening them: {root, path, threadId?}, {threadId, root, path, offset, len},
// {threadId, root, path}.
void fs_read_range(app::CommandCall call, Context& ctx);
void fs_read_data_url(app::CommandCall call, Context& ctx);

// {root}: GitStatus; emits branch_drift when the worktree is off its thread's branch.
void git_status(app::CommandCall call, Context& ctx);
// {roots}: null; git_status_changed (and governance_changed) follow changes under the roots.
void git_watch(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"threads_list", app::CommandMode::synchronous, &threads_list},
    {"thread_create", app::CommandMode::asynchronous, &thread_create},
    {"thread_open", app::CommandMode::synchronous, &thread_open},
    {"thread_duplicate", app::CommandMode::synchronous, &thread_duplicate},
    {"thread_rename", app::CommandMode::asynchronous, &thread_rename},
    {"thread_copy_name", app::CommandMode::asynchronous, &thread_copy_name},
    {"thread_add_root", app::CommandMode::asynchronous, &thread_add_root},
    {"thread_dirty_check", app::CommandMode::asynchronous, &thread_dirty_check},
    {"thread_merge_check", app::CommandMode::asynchronous, &thread_merge_check},
    {"thread_delete", app::CommandMode::asynchronous, &thread_delete},
    {"conversation_latest", app::CommandMode::asynchronous, &conversation_latest},
    {"fs_read_range", app::CommandMode::asynchronous, &fs_read_range},
    {"fs_read_data_url", app::CommandMode::asynchronous, &fs_read_data_url},
    {"catalog_reload", app::CommandMode::synchronous, &catalog_reload},
    {"catalog_problems", app::CommandMode::synchronous, &catalog_problems},
    {"git_status", app::CommandMode::asynchronous, &git_status},
    {"git_watch", app::CommandMode::asynchronous, &git_watch},
});

}  // namespace tarnwick::threads
