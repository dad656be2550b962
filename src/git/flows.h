// The git write operations through which a thread's, a task's or a development's work reaches its
// repository: single commands (stage, unstage, commit, fetch, publish, push), and the flows that
// merge a task's branch, refresh a governance worktree from its trunk, bring a trunk in, and stage,
// commit and push a publication. A flow holds the repository's lock for its whole run and runs its
// commands unlocked inside it (the lock is not re-entrant). A merge that stops on conflicts is
// aborted, so the worktree is as it was; only a failed abort leaves it half-merged, and says so.
//
// Branch names and references from stored records reach git after --end-of-options; a pushed branch
// is named in full (refs/heads/<branch>), so no name can read as a forced or a different refspec.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// What bring_trunk_in did: the reference merged, the paths where the branch's side was kept over the
// trunk's (git's order, each once), and whether HEAD moved.
struct BroughtTrunk {
    std::string trunk;
    std::vector<std::string> clashes;
    bool changed = false;
};
nlohmann::ordered_json to_json(const BroughtTrunk& brought);

// The answer of stage_commit_push: the pushed HEAD when every step exited 0, else the step ("stage",
// "commit" or "push") whose git command exited otherwise. Exactly one of the two is present.
struct PublishOutcome {
    std::optional<std::string> commit;
    std::optional<std::string> failed_step;
    bool ok = false;
};
nlohmann::ordered_json to_json(const PublishOutcome& outcome);

// A progress event of stage_commit_push. skipped: step and reason (text); started: step and the
// command line shown to the user (text); output: a piece of the running command's output (text, at
// most 8192 bytes, not split at line ends); finished: step and the exit code.
struct PublishStepEvent {
    enum class Kind { skipped, finished, started, output };
    Kind kind = Kind::output;
    std::string step;
    std::string text;
    int code = 0;
    bool operator==(const PublishStepEvent&) const = default;
};
// Called from within the flow, once per event, in order; it must not take the same repository's lock.
using PublishSink = std::function<void(PublishStepEvent)>;
// Hands one piece of output to the sink as an output event.
void forward_output_line(const PublishSink& sink, std::string text);

// --- Single commands: the repository folder first; a failure is the runner's gitError ---

// commit -m <message>; emptyMessage without running git when the message is blank.
Result<void> git_commit(const fs::path& folder, std::string_view message);
// The same while holding the lock, then the new commit's id (read after the lock is released).
Result<std::string> commit_and_read_head(const fs::path& folder, std::string_view message);
// add -- <path>.
Result<void> git_add_file(const fs::path& folder, std::string_view path);
Result<void> git_add_file_locked(const fs::path& folder, std::string_view path);
// restore --staged -- <path>, after check_single_file_path.
Result<void> unstage_file(const fs::path& folder, std::string_view path);
// fetch origin.
Result<void> fetch_origin(const fs::path& folder);
// push --set-upstream origin <branch>.
Result<void> publish_branch(const fs::path& folder, std::string_view branch);
Result<void> publish_branch_locked(const fs::path& folder, std::string_view branch);
// push when the branch tracks origin/<branch>, else as publish_branch.
Result<void> push_branch(const fs::path& folder, std::string_view branch);
// The paths git reports as unmerged, in git's order.
Result<std::vector<std::string>> unmerged_paths(const fs::path& folder);

// The arguments of a push of the branch: "push" alone when it tracks its upstream, else with
// --set-upstream to origin. Shared by every push of this layer and the proposal flow above it.
std::vector<std::string> push_arguments(const fs::path& folder, std::string_view branch);

// --- Flows ---

// fetch origin, then merge the trunk reference (origin/<trunk> or a local branch, resolved by the
// caller): whether HEAD moved. governanceRefreshConflict (aborted) or governanceRefreshIncomplete (the
// abort failed) when the merge clashes, each naming the reference.
Result<bool> merge_origin_trunk(const fs::path& folder, std::string_view trunk);
// Merges the task's branch (--no-ff) into the expected branch, which must be checked out and clean:
// developmentMergeRefused before touching anything otherwise; developmentMergeConflicted after
// aborting a merge that clashed.
Result<void> merge_task_branch(const fs::path& folder, std::string_view expected_branch,
                               std::string_view task_branch);
// Merges the trunk reference into the governance branch, the branch's side winning every clashing
// hunk; the clashes are found beforehand with merge-tree. Refuses a detached HEAD and changes other
// than under .agent/.
Result<BroughtTrunk> bring_trunk_in(const fs::path& folder, std::string_view trunk);
// Stages everything (when asked), commits what is staged with the message, pushes the branch. A step
// that exits non-zero ends the flow as an outcome with the earlier steps' effects kept; only a git
// that cannot run and emptyMessage (something staged, no message) are errors.
Result<PublishOutcome> stage_commit_push(const fs::path& folder, const std::optional<std::string>& message,
                                         bool stage, std::string_view branch, const PublishSink& sink);

// --- Helpers the flows share, exposed for their callers and tests ---

// The answer of a merge that may have stopped on conflicts: success as it is; a failure with unmerged
// paths is aborted and reported with them (and, when the abort failed too, with what git said then);
// a failure without any is its own error, no abort run.
// developmentMergeConflicted, with halfMerged when the abort failed.
Result<void> report_branch_merge_conflict(const Result<void>& merged, const fs::path& folder);
// governanceBringUnresolved, or governanceRefreshIncomplete naming the trunk when the abort failed.
Result<void> report_trunk_merge_conflict(const Result<void>& merged, const fs::path& folder,
                                         std::string_view trunk);

// discardPathOutsideRoot unless the path names one file inside the root.
Result<void> check_single_file_path(const fs::path& root, std::string_view path);
// The paths of `merge-tree --write-tree --name-only` output: none unless the first line is a tree id
// of 40 or 64 hexadecimal digits; then one path per line up to the first blank line, each once.
std::optional<std::vector<std::string>> merge_tree_clashes(std::string_view output);
// The paths without `.agent` and what lies under it (relative to the folder, '\' read as '/').
std::vector<fs::path> drop_agent_paths(const std::vector<fs::path>& paths, const fs::path& folder);

}  // namespace tarnwick::git
