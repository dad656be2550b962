// The thread commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer.
#pragma once

#include "core/command_call.h"
#include "app/state.h"
#include "threads/creation.h"

namespace tarnwick::app {

// A repository to mount: {"repo": text, "role": role} (other members ignored) or [repo, role].
template <>
struct ArgDecoder<threads::RepoSelection> {
    static std::expected<threads::RepoSelection, std::string> decode(const nlohmann::json& value,
                                                                     std::string_view);
};

// "governance" or "governed", or an object whose single member is named so.
template <>
struct ArgDecoder<threads::Role> {
    static std::expected<threads::Role, std::string> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app

namespace tarnwick::threads {

// Synchronous.
void threads_list(app::CommandCall call, app::AppState& state);
void thread_open(app::CommandCall call, app::AppState& state);
void thread_duplicate(app::CommandCall call, app::AppState& state);
void catalog_reload(app::CommandCall call, app::AppState& state);
// Asynchronous.
void thread_create(app::CommandCall call, app::AppState& state);
void thread_rename(app::CommandCall call, app::AppState& state);
void thread_copy_name(app::CommandCall call, app::AppState& state);
void thread_add_root(app::CommandCall call, app::AppState& state);
void thread_dirty_check(app::CommandCall call, app::AppState& state);
void thread_merge_check(app::CommandCall call, app::AppState& state);
void thread_delete(app::CommandCall call, app::AppState& state);

}  // namespace tarnwick::threads
