// The thread record: one JSON file <id>.json per thread in the threads folder of the maker's
// shared folder. The workbench writes these files; the workbench and the MCP server read them.
//
// Reading is tolerant of what this version does not know: unknown members are kept and written back
// (after createdAt, in the byte order of their names), a state this version does not know is kept
// among them, and `specLevel` is dropped. Reading is strict about what it does know: required
// members, their types, a known member given twice, and anything but white space after the object
// make a record unreadable.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Where a thread's work stands; the same type (and texts) the events carry.
enum class ThreadState { not_started, progress, stopped, done };
// "not_started", "progress", "stopped", "done".
std::string_view to_text(ThreadState state);
// Which repository a root is; written "governance", "governed".
enum class Role { governance, governed };

std::optional<ThreadState> thread_state_from_name(std::string_view name);
std::string_view role_name(Role role);
std::optional<Role> role_from_name(std::string_view name);

// One repository of a thread, with the thread's worktree of it. Both hold the folders' bytes; the
// record's JSON carries them as path text (core/path_text.h).
struct Root {
    std::string repo;
    std::string worktree;
    Role role = Role::governed;

    bool operator==(const Root&) const = default;
};

// A deletion under way, written into the record before anything of the thread is removed, with the
// answers the user gave; the next start finishes it with them. Stored as
// "deleting": {"confirmDirty": bool, "confirmUnmerged": bool}.
struct DeletionMark {
    bool confirm_dirty = false;
    bool confirm_unmerged = false;

    bool operator==(const DeletionMark&) const = default;
};
// The stored object, missing flags false; none for anything else, `fault` then saying why.
std::optional<DeletionMark> deletion_mark_from_json(const nlohmann::ordered_json& value, std::string& fault);
nlohmann::ordered_json deletion_mark_to_json(const DeletionMark& mark);

struct ThreadRecord {
    std::string id;
    std::string name;
    std::string description;
    std::vector<Root> roots;
    std::string agent_profile_id;
    std::optional<std::string> session_id;
    std::optional<std::string> development_id;
    std::optional<std::string> role;    // free text, not Role
    std::optional<std::string> branch;  // when absent, the branch is the id (see thread_branch)
    std::optional<ThreadState> state;
    std::optional<std::string> started_at;
    std::string created_at;
    std::optional<DeletionMark> deleting;
    // Members this version does not know, by name. Holds "state" only while `state` is empty.
    std::map<std::string, ordered_json> unknown;

    bool operator==(const ThreadRecord&) const = default;
};

// The branch of the thread's worktrees: `branch`, or the id when there is none.
const std::string& thread_branch(const ThreadRecord& record);
// Sets (or clears) the state, dropping a kept unknown "state" so the key is written once.
void set_thread_state(ThreadRecord& record, std::optional<ThreadState> state);

// The record from its JSON text; recordUnreadable with the JSON reader's message.
Result<ThreadRecord> parse_thread_record(std::string_view text);

// The record's JSON value: known members in their fixed order (absent optional ones left out),
// then the unknown members in name order.
ordered_json thread_record_to_json(const ThreadRecord& record);
// The same, under the name a command's answer looks for.
inline ordered_json to_json(const ThreadRecord& record) { return thread_record_to_json(record); }
// The same as compact text: the form in which records go to the front end.
std::string thread_record_to_json_text(const ThreadRecord& record);
// The file's text: two-space indentation, no line break after the closing brace. Fails with
// ioError "could not serialise record '<id>': ..." when a text is not valid UTF-8.
Result<std::string> render_thread_record_file(const ThreadRecord& record);

// Writes <id>.json in the folder (creating it) through a temporary file and a rename. `id` names the
// file and must be one plain path component; callers pass the record's own id.
Result<void> write_thread_record(const fs::path& threads_folder, std::string_view id,
                                 const ThreadRecord& record);

// A Role from a command argument: the text "governance" or "governed", or an object whose single
// member is named so. Otherwise argumentInvalid with the reader's message.
Result<Role> role_from_json(const nlohmann::json& value);

}  // namespace tarnwick::threads
