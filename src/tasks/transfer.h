// A project's tasks of the general list written out as a tasks export document ("tarnwick-tasks",
// version 1) and read back into a project: the document is checked whole before anything is added,
// and a task the project already holds with the same title and description is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "tasks/register.h"

namespace tarnwick::tasks {

struct ComposedExport {
    std::string text;
    std::uint64_t count = 0;
};
// The document of the project's tasks (exact project text), every state, in list order.
Result<ComposedExport> compose_task_export(const fs::path& general_list, std::string_view project);

struct ExportAnswer {
    std::string path;
    std::uint64_t count = 0;
};
nlohmann::ordered_json to_json(const ExportAnswer& answer);
// Writes the composed document to the chosen file in one write.
Result<ExportAnswer> write_task_export(const fs::path& target, const ComposedExport& composed);

struct ImportedTask {
    std::string title;
    std::string description;
    TaskState state = TaskState::pending;
    std::optional<TaskPriority> priority;
};
// The element at `position` (from 1), or tasksImportInvalid with the Spanish text of its first fault.
Result<ImportedTask> check_imported_task(std::size_t position, const nlohmann::json& value);

struct ImportAnswer {
    std::vector<TaskRecord> tasks;
    std::uint64_t added = 0;
    std::uint64_t skipped = 0;
};
nlohmann::ordered_json to_json(const ImportAnswer& answer);

// Adds the tasks to the project; `origin` opens the message of a failure half way.
Result<ImportAnswer> add_imported_tasks(const fs::path& general_list, std::string_view project,
                                        const std::vector<ImportedTask>& tasks, std::string_view origin);
// tasksImportInvalid for any fault of the document, found before anything is added.
Result<ImportAnswer> import_tasks_document(const fs::path& general_list, std::string_view project,
                                           std::string_view content);

}  // namespace tarnwick::tasks
