// Task registers: append-only JSON-lines journals in the data folder's `tasks` folder, the general
// list `app.jsonl` and one register per thread (`<thread id>.jsonl`). The tasks are what the entries
// fold into, read from the first line every time. Both programs (the workbench and tarnwick_mcp)
// append to the same files without locks: one whole line per write, ids from line numbers, so every
// reader agrees on them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::tasks {

namespace fs = std::filesystem;

enum class TaskState : std::uint8_t { pending, planned, implementing, done };
enum class TaskPriority : std::uint8_t { low, medium, high };

std::string_view task_state_text(TaskState state);
std::string_view task_priority_text(TaskPriority priority);
// Exact names only ("done", not "Done").
std::optional<TaskState> task_state_named(std::string_view text);
std::optional<TaskPriority> task_priority_named(std::string_view text);

// A unit variant's name as JSON writes it: the string, or the one-key form {"name": null}.
std::optional<std::string> variant_name(const nlohmann::json& value);
// A stored entry's `state`: null and unknown names give none; neither a string nor null fails (the
// entry reader then skips the line).
Result<std::optional<TaskState>> read_optional_task_state(const nlohmann::json& value);
// A stored entry's `priority`: null gives the outer value with no priority (remove it); a name, or
// the one-key form {"high": null}, gives that priority; anything else gives none (no change).
std::optional<std::optional<TaskPriority>> read_optional_task_priority(const nlohmann::json& value);

struct TaskRecord {
    std::uint64_t id = 0;  // the line number of the task's `add` entry
    std::string text;
    std::string description;
    TaskState state = TaskState::pending;
    std::string by;
    std::string at;
    std::optional<std::string> project;
    std::optional<TaskPriority> priority;
    std::optional<std::vector<std::string>> identifiers;
    std::optional<std::string> realized;  // the development's id; only `true` goes to the pages
    std::optional<std::string> resident_id;
};

// A task of the general list as the pages get it: the development working on it, by name.
struct TaskView {
    TaskRecord task;
    std::optional<std::string> developing;
};

// The JSON form: id, text, description, done, state, by, at, then project, priority, identifiers,
// realized (true), residentId when present.
nlohmann::ordered_json to_json(const TaskRecord& task);
nlohmann::ordered_json to_json(const TaskView& view);
nlohmann::ordered_json tasks_json(const std::vector<TaskRecord>& tasks);

// <data folder>/tasks; noHomeDir without a home folder. Nothing is created.
Result<fs::path> tasks_dir();
// <tasks>/<thread id>.jsonl; a thread id that is not one plain file name is refused (ioError), so no
// id from outside can name a file elsewhere.
Result<fs::path> task_register_path(std::string_view thread_id);
Result<fs::path> app_task_register_path();
// The thread a register file stands for: its stem, for a `.jsonl` file other than `app.jsonl`.
std::optional<std::string> register_thread_id(const fs::path& file);

// The tasks of a register; a missing or unreadable file (or one that is not UTF-8) has none.
std::vector<TaskRecord> read_task_register(const fs::path& file);
// Folds a register's text; the general list keeps project, identifiers, realized and resident.
std::vector<TaskRecord> replay_task_register(std::string_view text, bool general_list);

// Appends one line and its line feed as one write, creating the folders and the file; answers the
// offset just after the line. A file whose last line lacks its line feed gets one first, so the new
// entry is never glued to a broken line.
Result<std::uint64_t> append_jsonl_line(const fs::path& file, std::string_view line);
// The compact text of one entry, keys in byte order.
std::string entry_line(const nlohmann::json& entry);

// Deletes a thread's register; every failure is ignored.
void remove_task_register(std::string_view thread_id);

}  // namespace tarnwick::tasks
