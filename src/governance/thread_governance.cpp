/*
 * Works out which governance worktree and which tasks belong to a thread, then answers what is
 * pending, whether it is all done, and brings the trunk in. thread_governance_scope reads the
 * thread and its development from disk, and resolve_task_scope narrows that scope to task ids; the
 * pending reports and the done verdict both build on the two. The model cache is the shared state:
 * after a merge that changed something, its entry must go before the verdict is worked out, or the
 * verdict would describe the model from before the merge.
 */
#include "governance/thread_governance.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "core/wire.h"
#include "git/flows.h"
#include "git/queries.h"
#include "git/status.h"
#include "governance/pilot_watch.h"
#include "governance/trunk.h"
#include "threads/developments.h"
#include "threads/listing.h"

namespace tarnwick::governance {

namespace {

using nlohmann::ordered_json;

// The model's tasks (inside its features) as (id, branch, status).
struct ModelTaskFacts {
    std::string id, branch, status;
};
// Takes what it can from a model of unexpected shape: a feature without a task array is passed
// over, and a key that is absent or not a string becomes empty text. A task {"id": "T1", "status":
// 3} comes out as ("T1", "", "").
std::vector<ModelTaskFacts> model_tasks(const projects::GovernanceModel& model) {
    std::vector<ModelTaskFacts> out;
    auto text = [](const ordered_json& object, const char* key) {
        auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    auto features = model.is_object() ? model.find("features") : model.end();
    if (features == model.end() || !features->is_array()) return out;
    for (const auto& feature : *features) {
        auto tasks = feature.is_object() ? feature.find("tasks") : feature.end();
        if (tasks == feature.end() || !tasks->is_array()) continue;
        for (const auto& task : *tasks)
            if (task.is_object())
                out.push_back({text(task, "id"), text(task, "branch"), text(task, "status")});
    }
    return out;
}

// Compared by text alone, without asking the disk. With root `/w/gov`, `/w/gov/model/a.yaml` is
// shown as `model/a.yaml`, while `/w/other/b` would start with `..` and is shown in full.
std::string shown_path(const fs::path& path, const fs::path& root) {
    auto relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return path.generic_string();
    return relative.generic_string();
}

}  // namespace

Result<ThreadGovernanceScope> thread_governance_scope(const fs::path& threads_folder,
                                                      const fs::path& developments_folder,
                                                      std::string_view thread_id) {
    auto listing = TRY(threads::list_threads_sorted(threads_folder));
    auto thread = std::ranges::find(listing.threads, thread_id, &threads::ThreadRecord::id);
    if (thread == listing.threads.end())
        return std::unexpected(errors::thread_not_found(std::string(thread_id)));
    // From here on each failure gives the same missing-root error: no development, one that cannot
    // be read or has no roots, no governance root among them, or a worktree that is not a git
    // repository. Only an unknown thread is told apart.
    if (!thread->development_id) return std::unexpected(errors::root_missing_governance());
    auto development = threads::read_development(developments_folder, *thread->development_id);
    if (!development || !development->roots) return std::unexpected(errors::root_missing_governance());
    auto governance =
        std::ranges::find(*development->roots, threads::Role::governance, &threads::DevelopmentRoot::role);
    if (governance == development->roots->end() || !git::is_git_repository(governance->worktree))
        return std::unexpected(errors::root_missing_governance());
    ThreadGovernanceScope scope{.root = governance->worktree,
                                .branch = governance->branch,
                                .task_ids = development->pieces,
                                .task_id = development->artifact,
                                .roots = {},
                                .development_id = development->id};
    // The roots are kept in the scope for the trunk lookup of refresh_thread_governance.
    for (const auto& root : *development->roots) scope.roots.push_back({root.repo, root.worktree, root.role});
    return scope;
}

// Three sources in order: the development's pieces, then its artifact, then the model's tasks on
// the scope's branch. Empty pieces with artifact "T4" give ["T4"]. No value means that nothing
// named a task, while an error means the model could not be had; an empty list is never returned.
Result<std::optional<std::vector<std::string>>> resolve_task_scope(projects::Cache& cache,
                                                                   const ThreadGovernanceScope& scope) {
    using Ids = std::optional<std::vector<std::string>>;
    if (scope.task_ids && !scope.task_ids->empty()) return Ids(*scope.task_ids);
    if (scope.task_id && !scope.task_id->empty()) return Ids(std::vector{*scope.task_id});
    auto model = TRY(projects::governance_model_cached(cache, scope.root.string()));
    if (!model) return Ids();
    std::vector<std::string> ids;
    // A task without a branch carries empty text, so the check on scope.branch keeps a scope
    // without a branch from claiming all such tasks.
    for (const auto& task : model_tasks(*model))
        if (!scope.branch.empty() && task.branch == scope.branch) ids.push_back(task.id);
    if (ids.empty()) return Ids();
    return Ids(std::move(ids));
}

Result<std::vector<PendingReport>> pending_tasks_of_thread(projects::Cache& cache,
                                                           const fs::path& threads_folder,
                                                           const fs::path& developments_folder,
                                                           std::string_view thread_id, PendingKind kind) {
    auto scope = TRY(thread_governance_scope(threads_folder, developments_folder, thread_id));
    auto ids = TRY(resolve_task_scope(cache, scope));
    if (!ids) return std::unexpected(errors::governance_artifact_missing());
    std::vector<PendingReport> reports;
    // One engine run per id, in the order of the ids. The first failure ends the call and drops
    // the reports already gathered.
    for (const auto& id : *ids) reports.push_back(TRY(engine_pending_report(scope.root, id, kind)));
    return reports;
}

// The refusals all come before the merge, so a refused refresh leaves the worktree as it was. A
// repository's main checkout is refused like a missing root, because only a linked worktree may be
// merged into.
Result<bool> refresh_governance_worktree(const fs::path& root, std::string_view trunk) {
    if (!git::is_git_repository(root)) return std::unexpected(errors::root_missing_governance());
    if (!TRY(git::is_linked_worktree(root))) return std::unexpected(errors::root_missing_governance());
    // "HEAD" in place of a branch name means a detached checkout, where a merge commit would
    // belong to no branch.
    if (TRY(git::current_branch(root)) == "HEAD")
        return std::unexpected(errors::governance_refresh_detached(root.string(), std::string(trunk)));
    // Paths removed by drop_agent_paths do not block the merge; a single other changed path does,
    // and the error lists them all.
    auto dirty = git::drop_agent_paths(TRY(git::changed_paths(root)), root);
    if (!dirty.empty()) {
        std::vector<std::string> shown;
        for (const auto& path : dirty) shown.push_back(shown_path(path, root));
        return std::unexpected(errors::governance_refresh_dirty(std::move(shown)));
    }
    return git::merge_origin_trunk(root, trunk);
}

// True only when each task in scope has the status "done"; no value when that cannot be told. The
// loop goes on past an unfinished task because a later id absent from the model still turns the
// answer to none: T1 open and T2 done give false, T1 open and T2 absent give none.
std::optional<bool> governance_done_verdict(projects::Cache& cache, const ThreadGovernanceScope& scope) {
    auto ids = resolve_task_scope(cache, scope);
    if (!ids || !*ids || (*ids)->empty()) return std::nullopt;
    auto model = projects::governance_model_cached(cache, scope.root.string());
    if (!model || !*model) return std::nullopt;
    const auto tasks = model_tasks(**model);
    if (tasks.empty()) return std::nullopt;
    bool done = true;
    for (const auto& id : **ids) {
        auto task = std::ranges::find(tasks, id, &ModelTaskFacts::id);
        if (task == tasks.end()) return std::nullopt;
        done = done && task->status == "done";
    }
    return done;
}

void governance_root_changed(projects::Cache& cache, const app::events::EmitEvent& emit,
                             const std::string& root) {
    // Forgetting comes before the event so that a listener reloading at once finds no old model. A
    // failed emission is only logged, which lets the caller still report its merge as done.
    ignore_failure(cache.forget(root),
                   "a poisoned cache answers poisoned to every reader; the change is still announced");
    if (auto sent = emit(kGovernanceChanged, app::to_wire(nlohmann::json(root))); !sent)
        app::log_error("[governance] governance_changed could not be emitted: " + sent.error());
}

Result<bool> refresh_thread_governance(const RefreshPlace& place, std::string_view thread_id) {
    auto threads_folder = TRY(app::threads_dir());
    auto developments_folder = TRY(app::developments_dir());
    auto scope = TRY(thread_governance_scope(threads_folder, developments_folder, thread_id));
    auto trunk = trunk_ref_for_repo({scope.root, scope.roots, scope.development_id}, &place.cache);
    if (!trunk)
        return std::unexpected(errors::git_error(
            "refreshing the governance worktree: the governance repository has neither origin/<trunk> nor a "
            "local <trunk>, so there is nothing to merge"));
    const bool changed = TRY(refresh_governance_worktree(scope.root, *trunk));
    if (changed) governance_root_changed(place.cache, place.emit, scope.root.string());

    // Worked out even when the merge changed nothing, so each successful refresh renews the
    // thread's fact, and a verdict of none replaces an earlier true or false. A failed merge
    // returns above and leaves the facts alone.
    auto verdict = governance_done_verdict(place.cache, scope);
    place.facts.change(thread_id, [&](threads::ThreadFacts& facts) { facts.governance_done = verdict; });
    place.facts.refresh(thread_id);
    return changed;
}

}  // namespace tarnwick::governance
