/*
 * Marks a governance task done on a branch of its own and opens a proposal for it, using a
 * temporary worktree so the root's own checkout is not edited. governance_task_done_for resolves
 * the thread's scope, mark_task_done names the branch and folder, and run_done_chain does the
 * work: fetch, add the worktree, mark, stage, commit, push, propose, retire. The trunk lookup, the
 * marking and the proposal are passed in as callables. Once the worktree exists, each exit either
 * retires it or returns an error that names it.
 */
#include "governance/mark_done.h"

#include <algorithm>
#include <mutex>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "engine/driver.h"
#include "engine/operations.h"
#include "git/flows.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "governance/thread_governance.h"
#include "governance/trunk.h"
#include "publishing/proposals.h"

namespace tarnwick::governance {

namespace {

AppError done_stopped(std::string_view step, std::string message, std::optional<std::string> worktree) {
    return errors::task_done_stopped(std::string(step), std::move(message), std::move(worktree));
}

std::string with_note(std::string text, const std::optional<std::string>& note) {
    return note ? text + "\n" + *note : text;
}

}  // namespace

// The proposal key is present in every case, as null when there was nothing to propose.
nlohmann::ordered_json to_json(const DoneResult& result) {
    return {{"branch", result.branch},
            {"outcome", result.outcome},
            {"proposal",
             result.proposal ? nlohmann::ordered_json(*result.proposal) : nlohmann::ordered_json(nullptr)}};
}

// Climbs three levels from path to the workspace, then builds the new folder below it. For
// /w/trees/gov/main with repository /w/trees/gov and branch gov/done-7, the workspace is /w and
// the folder ends in gov/gov-done-7. Slashes in the branch become dashes so that it stays a single
// folder. A path with too few parents is refused.
Result<fs::path> worktree_path_in_workspace(const fs::path& path, const fs::path& repository,
                                            std::string_view branch) {
    auto refused = [&] {
        return errors::git_error(path.string() + " is not inside a workspace of worktrees");
    };
    fs::path workspace = path;
    for (int level = 0; level < 3; ++level) {
        auto parent = git::parent_folder(workspace);
        if (!parent || parent->empty()) return std::unexpected(refused());
        workspace = *parent;
    }
    auto name = git::folder_name(repository);
    if (!name) return std::unexpected(refused());
    std::string folder(branch);
    std::ranges::replace(folder, '/', '-');
    return workspace / git::worktrees_folder_name / *name / folder;
}

// Returns nothing on success and a note on failure, so callers can add the note to the error they
// already have.
std::optional<std::string> retire_done_tree(const fs::path& root, const fs::path& worktree,
                                            std::string_view branch) {
    if (git::remove_worktree_and_branch(root, worktree, branch).empty()) return std::nullopt;
    return "the tree at " + worktree.string() + " could not be retired";
}

Result<DoneResult> run_done_chain(const DoneContext& c) {
    // Held through the whole chain, so other work that takes this repository's lock cannot
    // interleave with the fetch, the worktree and its removal.
    auto lock = git::repo_lock(c.root);
    std::lock_guard held(*lock);

    TRY_VOID(git::fetch_origin(c.root));
    // Resolved after the fetch, so the branch starts from the trunk as just fetched and not from
    // an older reference.
    const auto trunk = c.trunk_ref();
    if (!trunk)
        return std::unexpected(
            errors::git_error("marking the task done: the governance repository has neither origin/<trunk> "
                              "nor a local <trunk>, so "
                              "the done branch has nothing to start from"));
    TRY_VOID(git::add_worktree(c.root, c.worktree, c.branch, *trunk));

    auto ignored = git::is_git_ignored(c.worktree, git::work_reports_pattern);
    // Runs only when the pattern is known not to be ignored. If the query itself failed, excluded
    // holds success and the log line takes its text from ignored. Neither failure stops the chain.
    auto excluded = ignored && !*ignored ? git::ensure_git_excluded(c.worktree, git::work_reports_pattern)
                                         : Result<void>();
    if (!ignored || !excluded)
        app::log_error("[git] the delivery reports were not excluded in " + c.worktree.string() + ": " +
                       (ignored ? excluded.error() : ignored.error()).message());

    const auto marked = c.mark_done(c.worktree, c.task_id);
    // An absent exit code also differs from 0, so an engine that was not installed or did not
    // start takes this path too.
    if (marked.exit_code != 0) {
        auto note = retire_done_tree(c.root, c.worktree, c.branch);
        return std::unexpected(errors::task_done_engine(marked.exit_code, with_note(marked.output, note)));
    }
    const std::string worktree = c.worktree.string();
    // Exit code 0 without a change means there is nothing to commit, so the tree is retired and
    // the chain ends with no push or proposal.
    if (!marked.changed) {
        if (auto note = retire_done_tree(c.root, c.worktree, c.branch))
            return std::unexpected(done_stopped("cleanup", *note, worktree));
        return DoneResult{.branch = c.branch, .outcome = std::string(kAlreadyDone), .proposal = std::nullopt};
    }
    if (auto added = git::git_add_file(c.worktree, marked.file); !added) {
        auto note = retire_done_tree(c.root, c.worktree, c.branch);
        return std::unexpected(errors::git_error(with_note(added.error().message(), note)));
    }
    // From here the tree holds the staged change, so a failed commit or push leaves it in place
    // and gives its path in the error.
    if (auto committed = git::git_commit(c.worktree, c.message); !committed)
        return std::unexpected(done_stopped("commit", committed.error().message(), worktree));
    if (auto pushed = git::publish_branch(c.worktree, c.branch); !pushed)
        return std::unexpected(done_stopped("push", pushed.error().message(), worktree));
    // The proposal is made from the worktree, so it has to come before the retirement. The tree is
    // then retired whether or not the proposal succeeded, as the branch has already been
    // published.
    auto proposal = c.propose(c.worktree);
    auto note = retire_done_tree(c.root, c.worktree, c.branch);
    // The path is included only when the retirement failed as well; otherwise it would point to a
    // folder that is gone.
    if (!proposal)
        return std::unexpected(done_stopped("proposal", proposal.error().message(),
                                            note ? std::optional(worktree) : std::nullopt));
    // The proposal exists by now, but a tree left behind is still returned as a stop at cleanup.
    if (note) return std::unexpected(done_stopped("cleanup", *note, worktree));
    return DoneResult{.branch = c.branch, .outcome = "proposed", .proposal = *proposal};
}

Result<DoneResult> mark_task_done(const fs::path& root, std::string_view task_id,
                                  const TrunkRefSource& trunk_ref, const MarkDoneStep& mark_done,
                                  const ProposalMaker& propose) {
    // Built from the task id alone, so repeated calls for one task aim at the same branch and
    // folder: T-4 gives gov/done-T-4 and the folder gov-done-T-4.
    const std::string branch = "gov/done-" + std::string(task_id);
    auto parent = git::parent_folder(root);
    if (!parent || parent->empty())
        return std::unexpected(errors::git_error(root.string() + " is not inside a workspace of worktrees"));
    const fs::path worktree = TRY(worktree_path_in_workspace(root, *parent, branch));
    return run_done_chain({.branch = branch,
                           .root = root,
                           .worktree = worktree,
                           .message = done_message(task_id),
                           .task_id = std::string(task_id),
                           .trunk_ref = trunk_ref,
                           .mark_done = mark_done,
                           .propose = propose});
}

// A missing engine gives an absent exit code, which run_done_chain treats as a failure and answers
// by retiring the tree.
MarkDoneOutcome mark_task_done_with_engine(const fs::path& worktree, std::string_view task_id) {
    if (!find_engine())
        return {.output =
                    std::string(kEngineName) + " task-status: not installed, so the task was left as it was",
                .exit_code = std::nullopt,
                .changed = false,
                .file = {}};
    auto ran = engine_set_task_done(worktree, task_id);
    return {.output = std::move(ran.log),
            .exit_code = ran.exit_code,
            .changed = ran.changed.value_or(false),
            .file = ran.file.value_or("")};
}

Result<DoneResult> governance_task_done_for(projects::Cache& cache, std::string_view thread_id,
                                            std::string_view task_id) {
    auto threads_folder = TRY(app::threads_dir());
    auto developments_folder = TRY(app::developments_dir());
    auto scope = TRY(thread_governance_scope(threads_folder, developments_folder, thread_id));
    // The trunk callable captures this by reference, which holds because run_done_chain calls it
    // before mark_task_done returns.
    const TrunkLookup lookup{scope.root, scope.roots, scope.development_id};
    return mark_task_done(
        scope.root, task_id, [&] { return trunk_ref_for_repo(lookup, &cache); }, mark_task_done_with_engine,
        [](const fs::path& folder) { return publishing::open_pull_request(folder); });
}

}  // namespace tarnwick::governance
