// The tool's task reports (`quorrel tasks`): pending reports per artifact, task lists, the launch
// flow's first wave, a task's feature and owned resources, and the features on a branch.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

struct ProjectedTask {
    std::string id, branch, feature;
    std::vector<std::string> owns_resources;
    bool operator==(const ProjectedTask&) const = default;
};

struct TasksReport {
    std::vector<std::vector<std::string>> waves;  // the ids of each wave's tasks, in order
    std::vector<ProjectedTask> tasks;
    bool operator==(const TasksReport&) const = default;
};

struct PendingDevelopmentTask {
    std::string id, summary, status;
    bool ready = false;
    std::vector<std::string> blocked_by, owns_resources;
    bool operator==(const PendingDevelopmentTask&) const = default;
};

struct PendingReport {
    std::string artifact;  // the id asked about, not read from the tool
    std::string root;
    std::optional<std::string> empty;
    std::vector<PendingDevelopmentTask> tasks;
    bool operator==(const PendingReport&) const = default;
};

struct PendingTask {
    std::string id, summary, status;
    std::optional<std::string> kind, spec;
    std::vector<std::string> depends_on;
    bool ready = false;
    std::vector<std::string> blocked_by;
    bool pending = false;
    std::vector<std::string> owns_resources;
    bool operator==(const PendingTask&) const = default;
};

struct OffBranch {
    std::string expected, actual;
    bool operator==(const OffBranch&) const = default;
};

struct PendingTasksReport {
    std::string artifact;
    std::string root;
    std::optional<std::string> empty;
    std::vector<PendingTask> tasks;
    std::optional<OffBranch> off_branch;
    bool operator==(const PendingTasksReport&) const = default;
};

struct TaskStatusDocument {
    bool changed = false;
    std::string file;
    bool operator==(const TaskStatusDocument&) const = default;
};

enum class PendingKind { development, governance };

Result<TasksReport> read_tasks_report(std::string_view text);
Result<PendingReport> read_pending_report(std::string_view text);
Result<PendingTasksReport> read_pending_tasks_report(std::string_view text);
Result<TaskStatusDocument> read_task_status_document(std::string_view text);

nlohmann::ordered_json to_json(const PendingReport& report);
nlohmann::ordered_json to_json(const PendingTasksReport& report);

// `tasks [--pending --kind <kind>] --id <id> --json -d <dir>`: the tool's output, or
// engineUnavailable (0.3.0) / engineFailed.
Result<std::string> engine_tasks_output(const fs::path& dir, std::string_view id,
                                        std::optional<PendingKind> kind);
// `tasks --json -d <dir>`.
Result<std::string> engine_all_tasks_output(const fs::path& dir);
Result<PendingReport> engine_pending_report(const fs::path& dir, std::string_view id, PendingKind kind);
// Blank kinds and specs are none; no branch note.
Result<PendingTasksReport> engine_pending_tasks_report(const fs::path& dir, std::string_view id);
// The tasks the one entry of `id` waits for when the tool says it is not ready; none otherwise, and
// on any failure.
std::optional<std::vector<std::string>> engine_pending_tasks(const fs::path& dir, std::string_view id);
// The ids of the first wave of `tasks --pending --id <id>`: the launchable set.
Result<std::vector<std::string>> engine_first_wave(const fs::path& dir, std::string_view id);
// The feature of the first projected task `task_id` with one; none for an empty id (nothing runs).
Result<std::optional<std::string>> engine_task_feature(const fs::path& dir, std::string_view task_id);
// The resources of the first projected task `task_id` in a `tasks --json` output.
Result<std::optional<std::vector<std::string>>> task_owned_resources(std::string_view output,
                                                                     std::string_view task_id);
// The distinct features of the tasks on `branch`, in the order first met; empty for an empty branch.
Result<std::vector<std::string>> engine_branch_features(const fs::path& dir, std::string_view branch);

}  // namespace tarnwick::governance
