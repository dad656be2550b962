// The changes a task register takes, each one appended entry (or a few), with the checks and the
// Spanish messages both programs give; and the questions other parts ask of a register. Every
// operation names the register it works on, so the general list and a thread's register share them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "tasks/register.h"

namespace tarnwick::tasks {

inline constexpr std::size_t kTaskTextMax = 500;
inline constexpr std::size_t kTaskDescriptionMax = 32000;
inline constexpr std::size_t kTaskIdentifiersMax = 32;
inline constexpr std::size_t kTaskIdentifierMax = 100;

// Characters as Unicode scalar values.
std::size_t scalar_count(std::string_view text);

// The text trimmed of Unicode white space; taskTextInvalid when nothing or more than 500 are left.
Result<std::string> check_task_text(std::string_view text);
// taskPriorityInvalid for anything but "low", "medium" or "high".
Result<TaskPriority> parse_task_priority(std::string_view text);

struct NewTask {
    std::string text;
    std::optional<std::string> description;
    std::optional<std::string> project;
    std::optional<TaskPriority> priority;
    bool by_agent = false;
};
// Answers the offset just after the new `add` entry.
Result<std::uint64_t> add_task(const fs::path& file, const NewTask& task);
// The line feeds before `offset`: given add_task's answer, the new task's id.
Result<std::uint64_t> count_line_feeds_before(const fs::path& file, std::uint64_t offset);

using TaskList = std::vector<TaskRecord>;
Result<TaskList> edit_task(const fs::path& file, std::uint64_t id, std::string_view text,
                           std::string_view description);
Result<TaskList> set_task_state(const fs::path& file, std::uint64_t id, TaskState state);
Result<TaskList> set_task_priority(const fs::path& file, std::uint64_t id,
                                   std::optional<TaskPriority> priority);
Result<TaskList> set_task_realized(const fs::path& file, std::uint64_t id, std::string_view development);
Result<void> set_task_resident(const fs::path& file, std::uint64_t id, std::string_view resident);
Result<TaskList> set_task_identifiers(const fs::path& file, std::uint64_t id,
                                      const std::vector<std::string>& identifiers);
Result<TaskList> append_task_done(const fs::path& file, std::uint64_t id, bool done);
Result<void> append_task_drop(const fs::path& file, std::uint64_t id);
Result<TaskList> drop_thread_task(std::string_view thread_id, std::uint64_t id);

struct PurgeResult {
    TaskList tasks;
    std::uint64_t purged = 0;
};
nlohmann::ordered_json to_json(const PurgeResult& result);
// Drops the project's finished tasks; an empty project drops nothing.
Result<PurgeResult> purge_project_tasks(const fs::path& file, std::string_view project);

// Moves to `project` every task without a project, or of a folder neither `project` nor any of
// `known_folders`.
Result<TaskList> adopt_tasks(const fs::path& file, std::string_view project,
                             const std::vector<std::string>& known_folders);

std::optional<TaskRecord> find_registered_task(const fs::path& file, std::uint64_t id);
// The last task realised by the development.
std::optional<std::uint64_t> task_realized_by(const fs::path& file, std::string_view development);
// For each given thread (once) whose development realises a task of the general list: that task.
// `thread_developments` maps thread ids to their development ids.
std::map<std::string, std::uint64_t> thread_task_ids(
    const fs::path& general_list, const std::map<std::string, std::string>& thread_developments,
    const std::vector<std::string>& thread_ids);

// A store failure as an MCP tool reports it to an agent.
struct AgentFailure {
    std::string code;
    std::string message;
};
AgentFailure describe_task_store_error(const AppError& error);

}  // namespace tarnwick::tasks
