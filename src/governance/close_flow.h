// Closing a delivered task in a thread's governance worktree: the engine the thread's session found
// validates the tree, git's whitespace check runs, exactly the task's own files are staged and
// committed, the lane branch is pushed and proposed, a closure record is written, and the engine marks
// the task done (committed and pushed too). A refusal before staging leaves the index and the tree as
// they were; from the close commit on nothing is undone and the answer names the step that stopped.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "governance/closure_records.h"
#include "governance/engine_steps.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

inline constexpr std::string_view kCloseMinimum = "0.25.0";
// The file the index step writes; every task owns it.
inline constexpr std::string_view kSpecIndexFile = "traceability/spec-index.yaml";
inline constexpr std::string_view kAlreadyDone = "alreadyDone";

struct CloseResult {
    std::string branch;
    std::optional<std::string> commit;  // none when nothing was staged
    std::string proposal;
    std::string record;
    std::string done;  // the done commit, or alreadyDone
};
nlohmann::ordered_json to_json(const CloseResult& result);

// The outside operations, so the chain runs without an engine, a forge or a file system.
using EngineStepRunner = std::function<EngineStepResult(const fs::path& folder, EngineStep step)>;
using ProposalMaker = std::function<Result<std::string>(const fs::path& folder)>;
using RecordWriter = std::function<Result<void>(const fs::path& path, const ClosureRecord& record)>;

struct CloseContext {
    std::string branch;
    std::string close_message;
    std::string done_message;
    std::string thread_id;
    std::string task_id;
    fs::path record_path;
    std::string engine_path;
    std::optional<std::string> engine_version;
    EngineStepRunner engine;
    ProposalMaker propose;
    RecordWriter write_record;
};

// Whether a changed path ('/'-separated) is one an owned-resource pattern names: the pattern itself;
// "<folder>/**" for the folder and everything under it; else a wildcard match of the whole path with
// `*`, `?` and `[...]` (none of them stops at '/'). Exact, letter case included.
bool path_matches_pattern(std::string_view pattern, std::string_view path);

// "<lane>: close <task>  [<task>]" and "gov: <task> -> done  [<task>]".
std::string close_message(std::string_view lane, std::string_view task_id);
std::string done_message(std::string_view task_id);

// The chain, holding the root's repository lock from the first validation to the answer.
Result<CloseResult> run_close_chain(const fs::path& root, const CloseContext& context);

// What close_on_lane needs besides the root and the ids.
struct CloseOperations {
    EngineStepRunner engine;
    ProposalMaker propose;
    RecordWriter write_record;
    fs::path record_path;
    std::string engine_path;
    std::optional<std::string> engine_version;
};
// closeBranchWithoutLane unless the root's branch has a lane (the text before its first '/', with
// something after it); then the two messages and the chain.
Result<CloseResult> close_on_lane(const fs::path& root, std::string_view thread_id, std::string_view task_id,
                                  const CloseOperations& operations);

// The whole flow: the thread's engine record (resolved, an executable file, at least kCloseMinimum),
// the record's path, then the lane check and the chain with the real engine, `gh` and record writer.
Result<CloseResult> close_delivered_task(const fs::path& root, std::string_view thread_id,
                                         std::string_view task_id);

}  // namespace tarnwick::governance
