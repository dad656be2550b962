// The argument records of the task commands the phone may call (its call's body read as one
// record), the tasks a new project is proposed, how a task state arrives as a JSON value, and the
// answer of `task_read`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/record_reader.h"
#include "tasks/register.h"

namespace tarnwick::app {

// A task state: one of the four names exactly, or the one-member object form {"done": null}.
template <>
struct ArgDecoder<tasks::TaskState> {
    static Result<tasks::TaskState> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app

namespace tarnwick::tasks {

// Reads the `state` argument of task_state, thread_task_state and initiative_update.
Result<TaskState> read_task_state_arg(const nlohmann::json& value);

// The task JSON form, or null.
std::string task_read_answer(const std::optional<TaskRecord>& task);

namespace args {

struct TaskId {
    std::uint64_t task_id = 0;
};
struct TaskEdit {
    std::uint64_t task_id = 0;
    std::string text;
    std::string description;
};
// The priority argument record (the enumeration of the same name is tasks::TaskPriority).
struct TaskPriority {
    std::uint64_t task_id = 0;
    std::optional<std::string> priority;  // none clears it
};
struct TaskStateInput {
    std::uint64_t task_id = 0;
    TaskState state = TaskState::pending;
};
struct TaskAdd {
    std::string text;
    std::optional<std::string> description;
    std::optional<std::string> project;
    std::optional<std::string> priority;
};
struct TaskRealized {
    std::uint64_t task_id = 0;
    std::string development_id;
};
struct GovernanceModel {
    std::string root;
};
struct NextTask {
    std::string title;
    std::string description;
};

// Each from an object (unknown keys skipped, null for none) or an array of its values in order;
// the failure's message is the reader's text ("missing field `taskId`", "invalid length 2, expected struct
// TaskId with 1 element", ...).
Result<TaskId> read_task_id(const nlohmann::json& value);
Result<TaskEdit> read_task_edit(const nlohmann::json& value);
Result<TaskPriority> read_task_priority(const nlohmann::json& value);
Result<TaskStateInput> read_task_state_input(const nlohmann::json& value);
Result<TaskAdd> read_task_add(const nlohmann::json& value);
Result<TaskRealized> read_task_realized(const nlohmann::json& value);
Result<GovernanceModel> read_governance_model(const nlohmann::json& value);
Result<NextTask> read_next_task(const nlohmann::json& value);

}  // namespace args

}  // namespace tarnwick::tasks
