// The tool's further operations: the instruction document of a role (`skills`), the graph index
// around paths and a fragment's impact (`index`), a task's context file (`task-context`), marking a
// task done (`task-status`), and the transcript form of a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "tasks/task_context.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

struct SkillsOutcome {
    std::optional<std::string> document;  // the output as printed, when the tool exited with 0
    std::optional<std::string> log;       // what went wrong, when there is no document
    std::optional<std::int32_t> exit_code;
};
// `skills --for <role> -d <dir>`; never fails.
SkillsOutcome engine_skills_for(const fs::path& dir, std::string_view role);

struct GraphReport {
    std::string text;
    std::vector<std::string> fragments;
    nlohmann::json impact;  // null for a neighbourhood answer
    bool declared_only = false;
};
struct GraphReportOutcome {
    enum class Kind { report, no_index, engine_unavailable, failed } kind = Kind::failed;
    GraphReport report;
};
// The answer of `index --impact` (impact true) or `index --neighbourhood`; `output` none when the
// tool did not start.
GraphReportOutcome parse_engine_index_report(std::optional<std::int32_t> exit_code, std::string_view output,
                                             bool impact);
// Appends `--max-bytes 65536` when the tool takes it (0.36.0 and newer).
void add_engine_max_bytes_arg(std::vector<std::string>& arguments, bool supported);
GraphReportOutcome engine_index_impact(const fs::path& dir, std::string_view target);
GraphReportOutcome engine_index_neighbourhood(const fs::path& dir, const std::vector<std::string>& names);

// What `task-context` gave: the answer (its digest "sha256:…"), an exit status the caller tells apart
// (5, 6), a failure, or no tool (missing or older than 0.29.0).
struct TaskContextOutcome {
    enum class Kind { answer, exit_status, failed, engine_absent } kind = Kind::failed;
    std::optional<tasks::TaskContextAnswer> answer;
    std::optional<std::int32_t> exit_code;
    std::string reason;
};
TaskContextOutcome engine_task_context(const fs::path& dir, std::string_view task_id, const fs::path& out);

struct TaskStatusOutcome {
    std::string log;
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> file;
    std::optional<bool> changed;  // none: unknown
};
// `task-status --id <id> --set done -d <dir> --json`; never fails.
TaskStatusOutcome engine_set_task_done(const fs::path& dir, std::string_view task_id);

// A run kept as a transcript: "quorrel <args> -d <dir>", then what it printed.
struct LoggedEngineRun {
    std::string transcript;
    std::string out;
    std::optional<std::int32_t> exit_code;
};
LoggedEngineRun run_engine_logged(const std::vector<std::string>& arguments, const fs::path& dir);

// The method section of a `quorrel.md`: from the line "### The method" up to the next heading of
// level one to three outside fenced code (or the end); none without that line.
std::optional<std::string> method_section(std::string_view text);

// The method section installed into a run's worktree: kept when the worktree has a `quorrel.md`,
// else taken from the source root's and written to `destination`.
struct MethodInstall {
    enum class Kind { written, present, no_method_section, not_written } kind = Kind::no_method_section;
    fs::path path;
    std::string error;
};
MethodInstall install_quorrel_md(const fs::path& worktree, const fs::path& source_root,
                                 const fs::path& destination);

// The program line of `quorrel test` behind its version (0.14.0).
Result<std::vector<std::string>> engine_test_command();

}  // namespace tarnwick::governance
