/*
 * Starts an engine run for a governed task or a whole thread, and previews what a task's start
 * would do. A task start claims the launch, gathers the thread's governance context, the task's
 * requirement and its repository, and checks readiness. If the thread's development does not mount
 * that repository yet, it adds a worktree and records it, then passes everything to
 * launch_chain_run. The preview follows the same path through plan_mount but stops short of
 * mounting, and answers in JSON. Mounts share a table of locks keyed by development id, and the
 * development list is read again under that lock before it is changed.
 */
#include "chain/start.h"

#include <map>
#include <mutex>
#include <thread>

#include "chain/context_documents.h"
#include "chain/launch.h"
#include "chain/names.h"
#include "chain/role_documents.h"
#include "chain/roles.h"
#include "chain/task_repository.h"
#include "chain/worktree_lookups.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/panic.h"
#include "core/private_folder.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "engine/operations.h"
#include "engine/tasks.h"
#include "git/paths.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "governance/mark_done.h"
#include "governance/task_governance.h"
#include "governance/trunk.h"
#include "governance/trunk_drift.h"
#include "machine/derived.h"
#include "machine/preferences.h"
#include "runs/command_line.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/developments.h"
#include "threads/roots.h"

namespace tarnwick::chain {

namespace {

using nlohmann::ordered_json;

// One mutex per development id, for the life of the program: mounts into one development run one
// after the other.
std::shared_ptr<std::mutex> development_lock(const std::string& id) {
    // Guards the table and nothing else. It is released on return, so a slow mount in one
    // development does not keep another from finding its own lock.
    static std::mutex table_lock;
    static std::map<std::string, std::shared_ptr<std::mutex>> table;
    std::lock_guard guard(table_lock);
    auto& entry = table[id];
    // The lookup above inserts a null pointer for an id seen for the first time, and it is filled
    // in while the table is still locked, so two callers with the same id get the same mutex.
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}

// The pointer returned points into the context's own list of developments, so it is good for as
// long as the context lives and that list is left alone. A thread without a development id and a
// thread whose id matches nothing in the list get the same error.
Result<const threads::Development*> thread_development(const governance::GovernanceContext& context) {
    const auto& thread = context.thread.thread;
    if (thread.development_id)
        for (const auto& development : context.thread.developments)
            if (development.id == *thread.development_id) return &development;
    return std::unexpected(errors::development_plan_unusable(
        thread.id,
        "this thread belongs to no launched development, so the repository the model declares for the "
        "task cannot be mounted"));
}

// Where a repository the development does not mount yet would go: on the development's branch (the
// branch of its governance root), in the workspace's worktrees folder.
struct PlannedMount {
    // The repository's id, or its folder name when it has no id. The preview shows it; the mount
    // itself works from the folder and the branch.
    std::string repository;
    fs::path folder;
    std::string branch;
};
// Works out names without touching the disk, so the preview and the real mount arrive at the same
// folder and branch for the same development and repository.
Result<PlannedMount> plan_mount(const threads::Development& development, const fs::path& workspace,
                                const fs::path& repository, const std::optional<std::string>& repo_id) {
    std::string branch;
    // The loop does not stop at a match: with several governance roots, the branch of the last one
    // is used. A development with no recorded roots leaves the branch empty and is refused below.
    for (const auto& root : development.roots.value_or(std::vector<threads::DevelopmentRoot>{}))
        if (root.role == threads::Role::governance) branch = root.branch;
    if (branch.empty())
        return std::unexpected(
            errors::development_plan_unusable(development.id, "it has no development branch"));
    // Slashes in the branch become dashes so that the branch takes one folder level. Repository
    // "api" on branch "dev/alpha" goes to "api/dev-alpha" under the worktrees folder.
    auto folder =
        workspace / git::worktrees_folder_name / repository.filename() / app::replace_all(branch, "/", "-");
    return PlannedMount{repo_id.value_or(repository.filename().string()), std::move(folder),
                        std::move(branch)};
}

// Both lists come from the same reading of the developments folder, so the roots agree with the
// developments beside them.
struct MountedContext {
    std::vector<threads::Development> developments;
    std::vector<threads::Root> roots;
};

// The task's repository mounted into the thread's development (once, under the development's lock),
// then the developments and the thread's roots read again.
Result<MountedContext> development_context_for_task(const governance::GovernanceContext& context,
                                                    const fs::path& repository,
                                                    const std::optional<std::string>& repo_id) {
    // Checked before the lock is taken and before git runs, since the folder of the new worktree
    // is built from the workspace.
    auto workspace = worktrees_workspace(context.governance_root);
    if (!workspace)
        return std::unexpected(
            errors::git_error(context.governance_root.string() + " is not inside a workspace of worktrees"));
    const auto* development = TRY(thread_development(context));
    const auto folder = TRY(app::developments_dir());
    // Keeps a shared reference to the mutex for the whole function. It is declared before the
    // guard, so the guard unlocks first and the mutex is still there when it does.
    const auto lock = development_lock(development->id);
    std::lock_guard guard(*lock);
    // The context was read before the lock was held, and another start may have mounted the
    // repository since then. The list is therefore read afresh, and the decision to mount rests on
    // this copy. A development gone from it in the meantime is an error.
    auto listed = TRY(threads::list_developments(folder));
    auto current = std::ranges::find(listed.developments, development->id, &threads::Development::id);
    if (current == listed.developments.end())
        return std::unexpected(errors::development_missing(development->id));
    auto roots = current->roots.value_or(std::vector<threads::DevelopmentRoot>{});
    // The second of two starts that wait for the same repository finds it mounted here and goes
    // straight to the final reading, so no second worktree is added.
    if (std::ranges::none_of(roots,
                             [&](const auto& root) { return git::same_path_text(root.repo, repository); })) {
        auto plan = TRY(plan_mount(*current, *workspace, repository, repo_id));
        // The worktree comes before the record. If git fails, the function returns here with the
        // development's record as it was, so the record does not name a folder that was not
        // created.
        TRY(git::add_worktree(repository, plan.folder, plan.branch, std::nullopt));
        auto copy = *current;
        roots.push_back({threads::Role::governed, repository.string(), plan.folder.string(), plan.branch});
        copy.roots = roots;
        // A failed write would leave a worktree that no record mentions, so the worktree and its
        // branch are removed again. What could not be removed is collected as text for the error.
        if (auto written = threads::write_development(folder, copy); !written) {
            std::vector<std::string> left;
            for (auto& leftover : git::remove_worktree_and_branch(repository, plan.folder, plan.branch))
                left.push_back(std::move(leftover.text));
            // With nothing left over, the caller sees the plain write error. Otherwise the error
            // carries both the failed write and the leftovers, so they can be cleared by hand.
            if (left.empty()) return std::unexpected(written.error());
            return std::unexpected(errors::rollback_incomplete(written.error(), std::move(left)));
        }
    }
    // Read once more while the lock is still held, whether or not a mount was made, so that the
    // result shows what is stored and not the copy edited above.
    auto again = TRY(threads::list_developments(folder));
    // Has to come before the developments are moved into the result, because the thread's roots
    // are worked out from them.
    auto roots_now = threads::thread_roots(context.thread.thread, again.developments);
    return MountedContext{std::move(again.developments), std::move(roots_now)};
}

// A task missing from the register is an error here. The preview makes the same lookup itself and
// carries on with an empty title instead.
Result<tasks::TaskRecord> registered_task(std::uint64_t task_id) {
    auto folder = TRY(tasks::tasks_dir());
    auto task = tasks::find_registered_task(folder / "app.jsonl", task_id);
    if (!task) return std::unexpected(errors::task_not_realized());
    return *task;
}

// Takes drovikar_exe when it is set and otherwise drovikar_exe_found, after the preferences have
// been resolved. The result is empty when neither is set.
std::optional<std::string> engine_executable() {
    auto preferences = machine::load_preferences();
    machine::resolve_drovik_executable(preferences);
    return preferences.drovikar_exe ? preferences.drovikar_exe : preferences.drovikar_exe_found;
}

// The words are part of the preview's JSON and differ from the state names: a reusable worktree
// reads "restart", and one whose run is over reads "newRun". The return after the switch covers a
// value outside the enum.
std::string_view resumption_text(WorktreeState state) {
    switch (state) {
        case WorktreeState::fresh:
            return "fresh";
        case WorktreeState::with_run:
            return "resume";
        case WorktreeState::reusable:
            return "restart";
        case WorktreeState::over:
            return "newRun";
    }
    return "resume";
}

// {upstream, commits} when the governance root's branch is behind its upstream.
std::optional<ordered_json> governance_upstream_behind(const fs::path& root) {
    // Git fails when the branch has no upstream, and that is treated as nothing to report, not as
    // an error. Nothing is fetched here, so the answer is as recent as the local copy of the
    // upstream.
    auto upstream =
        git::run_git_args(root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"},
                          "naming the governance root's upstream");
    if (!upstream || app::trimmed(*upstream).empty()) return std::nullopt;
    // The range counts commits the upstream has and HEAD lacks. A branch 2 ahead and 5 behind
    // gives 5.
    auto count = git::run_git_args(root, {"rev-list", "--count", "HEAD..@{upstream}"},
                                   "counting how far the governance root is behind");
    if (!count) return std::nullopt;
    std::string digits = app::trimmed(*count);
    if (digits.starts_with('+')) digits.erase(0, 1);
    // Any number of 19 digits fits in 64 unsigned bits, while one of 20 digits may not. With this
    // limit and the check for digits alone, the conversion below cannot throw.
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto commits = std::stoull(digits);
    // Being level with the upstream gives no value at all, so the caller can add the field
    // whenever there is one.
    if (commits == 0) return std::nullopt;
    return ordered_json{{"upstream", app::trimmed(*upstream)}, {"commits", commits}};
}

// Prefers the name the governance model gives the repository at this path. An unreadable model, a
// path it does not list and an empty name all fall back to the folder's name.
std::string target_repository_name(projects::Cache& cache, const fs::path& governance_root,
                                   const fs::path& repository) {
    if (auto model =
            typed_governance_model(projects::governance_model_cached(cache, governance_root.string())))
        for (const auto& repo : model->repositories)
            if (git::same_path_text(repo.path, repository)) {
                if (!repo.name.empty()) return repo.name;
                break;
            }
    return repository.filename().string();
}

}  // namespace

// An absent list means the task can start. A list that is present refuses it, whatever its length,
// so callers must not turn an absent list into an empty one.
Result<void> not_ready_error(const std::string& identifier,
                             const std::optional<std::vector<std::string>>& waits_for) {
    if (!waits_for) return {};
    return std::unexpected(errors::chain_task_not_ready(identifier, *waits_for));
}

std::optional<fs::path> worktrees_workspace(const fs::path& path) {
    const auto one = path.parent_path();
    const auto two = one.parent_path();
    const auto three = two.parent_path();
    // At the top of a path the parent is the path itself, or empty for a relative one, so these
    // tests catch a path that is too short. "/w/a/b/c" gives "/w", while "/a/b" reaches "/" twice
    // and gives nothing. The work is on the text alone; the disk is not consulted.
    if (one == path || two == one || three == two || three.empty()) return std::nullopt;
    return three;
}

// The order matters: the checks that can refuse the start come before the mount, which changes the
// disk and the development's record, and the launch comes last.
Result<runs::RunRecord> task_chain_start(Context& ctx, const ChainStartRequest& request) {
    // The identifier becomes part of a file path further down, so it is checked before anything is
    // claimed or read.
    if (!projects::is_plain_key(request.identifier))
        return std::unexpected(
            errors::task_identifiers_invalid("'" + request.identifier + "' cannot name a task's files"));
    // Claimed before the slow lookups, so a second start of the same task is turned away early.
    // The claim is a local value until it is handed over, so each early return below lets go of
    // it.
    auto claim = TRY(claim_task_launch(ctx.launches, request.task_id, request.identifier));
    auto context = TRY(governance::thread_governance_context(ctx.threads, request.task_id));
    const auto& thread = context.thread.thread;
    auto setup =
        TRY(runs::engine_run_setup(runs::RunKind::drovik, thread.id, runs::RunMode::chain, request.profile));
    // Replaces the task file that the setup came with: two folders up from it, the path is built
    // again from the thread and the task's identifier.
    setup.task_file =
        runs::task_file_path(setup.task_file.parent_path().parent_path(), thread.id, request.identifier);
    const auto task = TRY(registered_task(request.task_id));
    // Read by way of model_requirement_for_run and not from the cache the preview uses, so the run
    // does not start from a cached model.
    auto requirement = model_requirement_for_run(context.governance_root, request.identifier);
    const auto repository =
        TRY(task_repository_on_disk(requirement, context.governance_root, context.governed_roots));
    // Asked before the mount, so a task that still waits for others leaves no new worktree behind.
    TRY_VOID(not_ready_error(request.identifier,
                             governance::engine_pending_tasks(context.governance_root, request.identifier)));
    // Copies, because a mount replaces both lists while the context is still needed for the
    // governance root and the thread.
    auto developments = context.thread.developments;
    auto roots = context.thread.roots;
    if (!repository.mounted) {
        // Done before the mount, so that a refusal for documents behind the trunk leaves the
        // development unchanged. The caller's acceptance is passed in.
        if (auto behind =
                governance::prepare_task_context(request.behind_accepted, context, request.identifier))
            return std::unexpected(
                errors::chain_spec_behind_trunk(behind->trunk, behind->commits, behind->documents));
        auto mounted = TRY(development_context_for_task(context, repository.path, repository.repo_id));
        developments = std::move(mounted.developments);
        roots = std::move(mounted.roots);
    }
    // The claim moves into the request, so from here it is the launch that holds it. The behind
    // check counts as waived for a repository that was not mounted, because that case has already
    // passed through the check above.
    return launch_chain_run(ChainLaunchRequest{
        .runs = ctx.runs,
        .hooks = ctx.hooks,
        .program_dir = ctx.program_dir ? ctx.program_dir() : std::nullopt,
        .claim = std::move(claim),
        .thread = thread,
        .developments = std::move(developments),
        .roots = std::move(roots),
        .governance_root = context.governance_root,
        .governed_repository = repository.path,
        .setup = std::move(setup),
        .task = ChainTask{request.identifier, task.text, task.description, std::move(requirement)},
        .task_id = request.task_id,
        .rerun_approved = request.rerun_approved,
        .instruct = request.instruct,
        .behind_waived = request.behind_accepted || !repository.mounted,
        .open_work_source = project_work_source(context.governance_root),
        .renewal_interval = request.renewal_interval,
        .governance = &ctx.governance,
    });
}

// Has no registered task, so the request goes out without a claim or a task and with task id 0.
// The handover is taken by value, and its parts are moved into the request.
Result<runs::RunRecord> thread_chain_start(Context& ctx, runs::ChainHandover handover) {
    auto& loaded = handover.loaded;
    const auto governance = std::ranges::find(loaded.roots, threads::Role::governance, &threads::Root::role);
    if (governance == loaded.roots.end()) return std::unexpected(errors::root_missing_governance());
    std::optional<fs::path> repository;
    // A blank repository counts as none given, and the run is then launched without a governed
    // repository.
    if (handover.repo && !app::trimmed(*handover.repo).empty()) {
        repository = fs::path(*handover.repo);
        // A relative path would name a folder of wherever the program was started.
        if (!repository->is_absolute())
            return std::unexpected(errors::chain_worktree_unavailable(
                "", "the repository '" + *handover.repo + "' is not an absolute path"));
    }
    // Copied out now because the iterator points into the list of roots, which is moved into the
    // request below.
    const fs::path root = governance->worktree;
    return launch_chain_run(ChainLaunchRequest{
        .runs = ctx.runs,
        .hooks = ctx.hooks,
        .program_dir = ctx.program_dir ? ctx.program_dir() : std::nullopt,
        .claim = std::nullopt,
        .thread = std::move(loaded.thread),
        .developments = std::move(loaded.developments),
        .roots = std::move(loaded.roots),
        .governance_root = root,
        .governed_repository = std::move(repository),
        .setup = std::move(handover.setup),
        .task = std::nullopt,
        .task_id = 0,
        .size = handover.size,
        .rerun_approved = handover.rerun_approved,
        .instruct = std::nullopt,
        .behind_waived = false,
        .open_work_source = project_work_source(root),
        .governance = &ctx.governance,
    });
}

// The thread's context is read once for the whole list, and failing to read it fails the call. A
// problem with one identifier goes into that identifier's entry, and the others are still
// answered.
Result<ordered_json> task_chain_repositories(Context& ctx, std::uint64_t task_id,
                                             const std::vector<std::string>& identifiers) {
    auto context = TRY(governance::thread_governance_context(ctx.threads, task_id));
    ordered_json list = ordered_json::array();
    for (const auto& identifier : identifiers) {
        ordered_json entry = {{"identifier", identifier}};
        auto requirement = model_requirement_cached(context.governance_root, identifier, ctx.governance);
        auto repository =
            task_repository_on_disk(requirement, context.governance_root, context.governed_roots);
        // The trunk is compared only for a task whose repository was found. An entry holding just
        // its identifier means neither a refusal nor a lag was found. The false says that being
        // behind has not been accepted, so it is reported.
        if (!repository)
            entry["refusal"] = app_error_to_json_value(repository.error());
        else if (auto behind = governance::prepare_task_context(false, context, identifier, &ctx.governance))
            entry["trunkBehind"] = governance::to_json(*behind);
        list.push_back(std::move(entry));
    }
    return list;
}

Result<ordered_json> task_chain_target(Context& ctx, std::uint64_t task_id, const std::string& identifier) {
    auto context = TRY(governance::thread_governance_context(ctx.threads, task_id));
    const auto& thread = context.thread.thread;
    const auto executable = engine_executable();
    std::string title;
    // A failure here is kept and not returned yet. The title stays empty, and the error comes out
    // further down, after any refusal about the repository, the readiness or the mount.
    auto tasks_folder = tasks::tasks_dir();
    if (tasks_folder)
        if (auto task = tasks::find_registered_task(*tasks_folder / "app.jsonl", task_id)) title = task->text;
    // Stays null for a thread without a development, which is no error at this point; one is
    // raised later if the repository turns out to need mounting.
    const threads::Development* development = nullptr;
    if (thread.development_id)
        for (const auto& each : context.thread.developments)
            if (each.id == *thread.development_id) development = &each;

    // Four lookups at once: the requirement (and the plan it names), the engine's readiness, the
    // role documents and the documents the task reads.
    TaskRequirement requirement;
    // Three layers: whether the plan was looked up, whether that worked, and whether there is a
    // plan. It is used when all three hold and worked out again otherwise.
    std::optional<Result<std::optional<governance::LaunchPlan>>> plan_ahead;
    std::optional<std::vector<std::string>> waits_for;
    InstructionDocuments instructions;
    std::vector<std::string> documents;
    std::vector<NotUnderstoodEntry> ignored;
    {
        // Each on a thread of its own; an exception is recorded there and leaves its lookup empty.
        const auto lookup = [](std::string_view what, auto work) {
            // The work is copied into the thread, but what it captured by reference is not, so the
            // results must be declared outside the block. Leaving the block joins the threads, and
            // the results may be read only after that.
            return std::jthread([what, work] { app::run_guarded(work, what); });
        };
        // The plan needs the requirement's summary, so both are done in turn on one thread. Each
        // of the four threads writes its own variables, which is why there is no lock.
        std::jthread a = lookup("the chain target's requirement", [&] {
            requirement = model_requirement_cached(context.governance_root, identifier, ctx.governance);
            if (development && development->set_id) {
                const auto text = !requirement.summary.empty() ? requirement.summary : title;
                plan_ahead = role_set_launch_plan(context.governance_root, development, identifier,
                                                  chain_slug(text, identifier));
            }
        });
        std::jthread b = lookup("the chain target's readiness", [&] {
            waits_for = governance::engine_pending_tasks(context.governance_root, identifier);
        });
        std::jthread c = lookup("the chain target's instructions", [&] {
            instructions = planned_role_documents(context.governance_root, thread.id,
                                                  context.thread.developments, {thread.id, identifier});
        });
        std::jthread d = lookup("the chain target's task context", [&] {
            // The context file lives only in a private folder of its own, gone when this ends.
            auto scratch = app::PrivateFolder::make("tarnwick-task-context-");
            if (!scratch) return;
            auto outcome = governance::engine_task_context(context.governance_root, identifier,
                                                           scratch->path() / "context.md");
            if (outcome.kind != governance::TaskContextOutcome::Kind::answer || !outcome.answer) return;
            const auto& answer = *outcome.answer;
            // The documents are taken only from an answer that was written, has a digest of the
            // expected form and lists them in an array. Otherwise the list stays empty, and the
            // comparison with the trunk is skipped.
            if (answer.written && answer.digest && answer.digest->starts_with("sha256:") &&
                answer.documents && answer.documents->is_array()) {
                for (const auto& document : *answer.documents) {
                    if (document.is_string())
                        documents.push_back(document.get<std::string>());
                    else if (document.is_object() && document.contains("path") &&
                             document["path"].is_string())
                        documents.push_back(document["path"].get<std::string>());
                }
            }
            // Filled from whatever answer came back, even when its documents were not accepted
            // above.
            ignored = answer_not_understood(answer.ignored, answer_documents(answer.documents));
        });
    }
    // Uses the requirement filled in by the first thread, so it must stay after the block. A
    // repository refusal is reported ahead of an unready task.
    const auto repository =
        TRY(task_repository_on_disk(requirement, context.governance_root, context.governed_roots));
    TRY_VOID(not_ready_error(identifier, waits_for));

    std::optional<DevelopmentTarget> checkout;
    std::optional<ordered_json> mounts;
    if (repository.mounted) {
        checkout = development_branch_for_repo(thread, context.thread.developments, repository.path);
    } else {
        // Makes the same checks as the mount in a real start and refuses with the same errors, but
        // records the planned folder and branch instead of creating them.
        const auto* mounting = TRY(thread_development(context));
        auto workspace = worktrees_workspace(context.governance_root);
        if (!workspace)
            return std::unexpected(errors::git_error(context.governance_root.string() +
                                                     " is not inside a workspace of worktrees"));
        auto plan = TRY(plan_mount(*mounting, *workspace, repository.path, repository.repo_id));
        mounts = ordered_json{
            {"repository", plan.repository}, {"folder", plan.folder.string()}, {"branch", plan.branch}};
        checkout = DevelopmentTarget{plan.folder, plan.branch};
    }
    if (!tasks_folder) return std::unexpected(tasks_folder.error());
    const auto slug = chain_slug(!requirement.summary.empty() ? requirement.summary : title, identifier);
    std::string branch;
    // A branch that already exists for the identifier wins over a newly built name. That leads to
    // the worktree of an earlier run, which the state below is then read from.
    if (auto found = find_branch_for_key(repository.path, identifier, identifier)) {
        branch = *found;
    } else {
        std::optional<governance::LaunchPlan> plan;
        if (plan_ahead && *plan_ahead && **plan_ahead) plan = ***plan_ahead;
        if (!plan)
            plan = TRY(development_launch_plan(context.governance_root, development, identifier, slug));
        branch = chain_branch_name(plan, repository.path, slug, identifier);
    }
    const auto worktree =
        TRY(governance::worktree_path_in_workspace(context.governance_root, repository.path, branch));
    const auto state = TRY(inspect_task_worktree(repository.path, worktree, branch, checkout));
    const auto previous = previous_run_state(state, worktree, executable);

    ordered_json out;
    out["repo"] = target_repository_name(ctx.governance, context.governance_root, repository.path);
    out["worktree"] = worktree.string();
    out["threadId"] = thread.id;
    out["resumption"] = resumption_text(previous.state);
    out["instructions"] = ordered_json::array();
    for (const auto& document : instructions.documents)
        out["instructions"].push_back({{"role", document.kind}, {"file", document.path.string()}});
    out["instructionsDegraded"] =
        instructions.documents.empty() ? ordered_json("noDocuments") : ordered_json();
    if (checkout) out["mergeInto"] = checkout->branch;
    if (previous.state == WorktreeState::over) {
        ordered_json run = {{"outcome", *previous.outcome()}};
        if (auto iterations = previous.iterations()) run["iterations"] = *iterations;
        out["previousRun"] = std::move(run);
    }
    // A run that would be resumed gets no report about being behind. For the other states, the
    // governance branch is compared with its upstream, and the documents the task reads are
    // compared with the trunk.
    if (previous.state != WorktreeState::with_run) {
        if (auto behind = governance_upstream_behind(context.governance_root))
            out["governanceBehind"] = *behind;
        if (!documents.empty())
            if (auto trunk = governance::trunk_ref_for_repo(
                    {context.governance_root, context.thread.roots, thread.development_id}, &ctx.governance))
                if (auto behind =
                        governance::trunk_commits_behind(context.governance_root, *trunk, documents))
                    out["trunkBehind"] = governance::to_json(*behind);
    }
    // The profile recorded by the earlier run is shown just for the state in which that run would
    // be resumed.
    if (previous.state == WorktreeState::with_run)
        if (auto profile = previous.recorded_profile()) out["recordedProfile"] = *profile;
    // One declared value is enough for both keys to appear, so the other may be an empty string.
    if (!requirement.model.empty() || !requirement.effort.empty())
        out["declares"] = {{"model", requirement.model}, {"effort", requirement.effort}};
    if (mounts) out["mounts"] = *mounts;
    if (!ignored.empty()) {
        out["ignored"] = ordered_json::array();
        for (const auto& entry : ignored)
            out["ignored"].push_back({{"entry", entry.entry},
                                      {"path", entry.path},
                                      {"text", entry.text},
                                      {"wholeBytes", entry.copied_whole ? ordered_json(*entry.copied_whole)
                                                                        : ordered_json(nullptr)}});
    }
    return out;
}

}  // namespace tarnwick::chain
