// Marking a governance task done without closing a delivery: on a fresh branch gov/done-<task> cut
// from the governance repository's trunk, in a worktree of its own beside the thread's governance
// root, the engine records the task as done; a changed file is committed, published and proposed;
// then the worktree and its local branch are retired. The thread's own worktree is never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "governance/close_flow.h"
#include "projects/governance_cache.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

struct DoneResult {
    std::string branch;
    std::string outcome;                  // "proposed" or "alreadyDone"
    std::optional<std::string> proposal;  // none for alreadyDone
};
nlohmann::ordered_json to_json(const DoneResult& result);

// What the engine's mark-done step gave: `changed` false and `file` empty when no document was read.
struct MarkDoneOutcome {
    std::string output;
    std::optional<std::int32_t> exit_code;
    bool changed = false;
    std::string file;
};
using MarkDoneStep = std::function<MarkDoneOutcome(const fs::path& worktree, std::string_view task_id)>;
// The trunk ref the done branch starts from, asked after the fetch; none when there is none.
using TrunkRefSource = std::function<std::optional<std::string>()>;

struct DoneContext {
    std::string branch;
    fs::path root;
    fs::path worktree;
    std::string message;
    std::string task_id;
    TrunkRefSource trunk_ref;
    MarkDoneStep mark_done;
    ProposalMaker propose;
};

// <workspace>/.worktrees/<name of the repository folder>/<branch with '/' as '-'>, the workspace being
// the third folder above `path`; gitError "<path> is not inside a workspace of worktrees" without one.
Result<fs::path> worktree_path_in_workspace(const fs::path& path, const fs::path& repository,
                                            std::string_view branch);

// Removes the worktree and then the local branch: "the tree at <worktree> could not be retired" when
// anything stayed.
std::optional<std::string> retire_done_tree(const fs::path& root, const fs::path& worktree,
                                            std::string_view branch);

// The chain, holding the root's repository lock to the end.
Result<DoneResult> run_done_chain(const DoneContext& context);

// The branch, message and worktree of the task, then the chain.
Result<DoneResult> mark_task_done(const fs::path& root, std::string_view task_id,
                                  const TrunkRefSource& trunk_ref, const MarkDoneStep& mark_done,
                                  const ProposalMaker& propose);

// The engine on the PATH records the task as done in the worktree; without it nothing runs.
MarkDoneOutcome mark_task_done_with_engine(const fs::path& worktree, std::string_view task_id);

// The body of governance_task_done: the thread's governance scope, its trunk, then mark_task_done with
// the engine on the PATH and `gh`.
Result<DoneResult> governance_task_done_for(projects::Cache& cache, std::string_view thread_id,
                                            std::string_view task_id);

}  // namespace tarnwick::governance
