/*
 * Turns a published plan into a running development in two layers. launch_development narrows a
 * copy of the plan to the requested repositories, gathers the settings into a LaunchContext and
 * calls launch_from_plan, then files the new threads under the project and notes the task.
 * launch_from_plan checks everything it can before touching the disk, then creates worktrees, then
 * threads, and writes the development record last, because that record needs the results of all
 * earlier steps. Chosen roles, planned threads and created threads are matched by index, so their
 * order must stay the same throughout.
 */
#include "threads/developments/development_launch.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/branch_names.h"
#include "git/paths.h"
#include "git/queries.h"
#include "projects/development_records.h"
#include "projects/operations.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/creation.h"
#include "threads/developments/development_ops.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

// A root whose role is this exact text is the governance root; any other role makes it a governed
// one.
constexpr std::string_view governance_role = "governance";

bool names_one_of(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The engine reads its request as UTF-8 text.
std::string launch_path_text(const fs::path& path) { return app::to_valid_utf8(path.string()); }

AppError plan_unusable(std::string_view development_id, std::string reason) {
    return errors::development_plan_unusable(std::string(development_id), std::move(reason));
}

// Whether a chosen role declares the specification level in the chosen role set.
bool declares_level(const std::vector<RoleSet>& sets, std::string_view set_id,
                    const std::vector<RoleChoice>& roles) {
    // An unknown set id gives false, the same as a set where no chosen role declares the level. If
    // a set marks only "lead" as declaring and the choice is just "tester", the answer is also
    // false.
    auto set = std::find_if(sets.begin(), sets.end(), [&](const RoleSet& s) { return s.id == set_id; });
    if (set == sets.end()) return false;
    for (const auto& choice : roles)
        for (const auto& spec : set->roles)
            if (spec.role == choice.role && spec.declares_spec_level) return true;
    return false;
}

}  // namespace

// Both lists start as arrays, so a launch without problems still carries an empty list rather than
// null.
ordered_json to_json(const LaunchOutcome& outcome) {
    auto threads = ordered_json::array();
    for (const auto& thread : outcome.threads) threads.push_back(thread_record_to_json(thread));
    auto problems = ordered_json::array();
    for (const auto& problem : outcome.problems) problems.push_back(to_json(problem));
    ordered_json out;
    out["development"] = development_to_value(outcome.development);
    out["threads"] = std::move(threads);
    out["problems"] = std::move(problems);
    return out;
}

std::string collapsed_text_or(std::string_view first, std::string_view second, std::string_view text) {
    std::string out;
    std::string word;
    // Moves the finished word to the output. The empty-word test makes a run of several spaces
    // count as one break, and leading or trailing space add nothing.
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
    };
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        // Bytes that do not decode are kept as part of the word, not dropped or treated as a
        // break. A whole unit is copied at a time, so a multi-byte character is not split.
        if (unit.valid && app::is_unicode_whitespace(unit.code_point))
            flush();
        else
            word.append(text.substr(0, unit.length));
        text.remove_prefix(unit.length);
    }
    // The last word has no white space after it, so it must be flushed here or it would be lost: "
    // Pay  the bill" gives "Pay the bill" only with this call.
    flush();
    if (!out.empty()) return out;
    if (!first.empty()) return std::string(first);
    return std::string(second);
}

void narrow_plan_roots(std::vector<PlannedRoot>& roots, const std::vector<std::string>& chosen) {
    // With an empty choice only governance roots remain; the caller decides whether that is
    // acceptable.
    std::erase_if(roots, [&](const PlannedRoot& root) {
        return root.role != governance_role && !names_one_of(chosen, root.repository);
    });
}

void narrow_thread_access(std::vector<PlannedAccess>& accesses, const std::vector<std::string>& kept) {
    // Governance gets no exemption here, unlike in narrow_plan_roots. The caller builds the kept
    // names from the roots already narrowed, so the governance repository is among them.
    std::erase_if(accesses,
                  [&](const PlannedAccess& access) { return !names_one_of(kept, access.repository); });
}

// For project root /work/shop, repository /src/api and branch "feature/pay/total", the last two
// components are "api" and "feature-pay-total". Flattening the slashes keeps each worktree one
// level below its repository's folder. Branches "a/b" and "a-b" map to the same folder, and
// prepare_root refuses the second when the first is already there.
fs::path development_root_worktree(const fs::path& project_root, const fs::path& repository_folder,
                                   std::string_view branch) {
    std::string folder(branch);
    std::replace(folder.begin(), folder.end(), '/', '-');
    return project_root / git::worktrees_folder_name / git::folder_name(repository_folder).value_or("") /
           folder;
}

Result<git::PreparedRoot> prepare_root(std::string_view development_id, const PlannedRoot& root,
                                       std::string_view branch,
                                       const std::optional<projects::RepoTrunk>& trunk,
                                       const fs::path& project_root) {
    // The plan's own facts are tested first, so git is asked only about a repository that the plan
    // reports as present and under git.
    if (root.path.empty() || !root.exists)
        return std::unexpected(
            plan_unusable(development_id, "the repository '" + root.repository + "' is not on this disk"));
    if (!root.is_git)
        return std::unexpected(
            plan_unusable(development_id, "'" + root.repository + "' exists but is not a git repository"));
    if (branch.empty())
        return std::unexpected(plan_unusable(
            development_id,
            "the engine proposes no branch for '" + root.repository + "': no lane of work matched"));
    const fs::path repo = root.path;
    // development_root_worktree would replace a missing name with an empty component and drop the
    // repository level from the path, so such a path is refused first.
    if (!git::folder_name(repo))
        return std::unexpected(errors::git_error(root.path + " has no directory name"));
    const fs::path worktree = development_root_worktree(project_root, repo, branch);
    // A name git would take but that could read as an option or another reference is refused too.
    if (!git::is_allowed_branch_name(branch) ||
        git::is_valid_branch_name(repo, branch) == git::OptionalBool::no)
        return std::unexpected(errors::development_branch_invalid(std::string(branch)));
    // Local and origin branches are tested separately so that the error can say where the name is
    // taken. Roll-back also relies on this test when it deletes a branch that it takes to be the
    // launch's own.
    if (git::local_branch_exists(repo, branch) == git::OptionalBool::yes)
        return std::unexpected(
            errors::development_branch_taken(std::string(branch), root.repository, "local"));
    if (git::remote_branch_exists(repo, branch) == git::OptionalBool::yes)
        return std::unexpected(errors::development_branch_taken(std::string(branch), root.repository,
                                                                "origin/" + std::string(branch)));

    git::PreparedRoot prepared;
    // Only a governed root needs a trunk and gets an explicit start. For the governance root both
    // fields keep their defaults, and launch_from_plan later finds that root by its governed flag
    // being unset.
    if (root.role != governance_role) {
        if (!trunk)
            return std::unexpected(
                plan_unusable(development_id, "no trunk was resolved for '" + root.repository + "'"));
        // The name is tested for validity first, and the short circuit means an invalid name is
        // not looked up as a reference. The error carries the trunk's source, so the user can see
        // where the setting came from.
        if (git::is_valid_branch_name(repo, trunk->trunk) == git::OptionalBool::no ||
            !git::resolve_branch_ref(repo, trunk->trunk))
            return std::unexpected(errors::trunk_missing(trunk->trunk, root.repository, trunk->trunk_source));
        prepared.start = trunk->trunk;
        prepared.governed = true;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at that path also counts as taken.
    if (fs::symlink_status(worktree, ec).type() != fs::file_type::not_found && !ec)
        return std::unexpected(errors::development_root_taken(
            std::string(development_id), "the folder " + git::path_display(worktree) + " is already there"));
    prepared.repository = root.repository;
    prepared.repo = repo;
    prepared.worktree = worktree;
    prepared.branch = std::string(branch);
    return prepared;
}

// Undoes in the reverse order of creation and keeps going after a failure, collecting a line for
// each thing that stayed. It therefore accepts partial lists: a launch that failed at its second
// worktree passes one root and no threads.
AppError roll_back_launch(ThreadRegistry& registry, const fs::path& threads_dir,
                          const std::vector<git::CreatedRoot>& roots,
                          const std::vector<ThreadRecord>& threads, AppError error) {
    std::vector<std::string> left;
    for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
        if (auto removed = remove_record_file(threads_dir, it->id); !removed) {
            left.push_back("el registro del hilo «" + it->name + "» (" + it->id +
                           "): " + removed.error().message());
            // When the file could not be removed, the registry entry stays too, so memory and disk
            // still agree about the thread.
            continue;
        }
        ignore_failure(
            registry.remove_thread(it->id),
            "a poisoned registry is left as it is: its file is gone, so the next load drops the thread");
    }
    // One worktree can leave several leftovers, such as a folder and a branch, so each is added to
    // the list.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        for (auto& leftover : git::remove_worktree_and_branch(it->repo, it->worktree, it->branch))
            left.push_back(std::move(leftover.text));
    // The original error comes back untouched when everything was undone; otherwise it is wrapped,
    // so the first cause is not hidden by the clean-up.
    if (left.empty()) return error;
    return errors::rollback_incomplete(std::move(error), std::move(left));
}

// The first list pairs a role with its thread id, the second a repository with its worktree path.
// Both exist only once the launch has created them, so this cannot be asked earlier.
Result<LaunchInstructions> request_launch_instructions(
    const InstructionsTarget& target, const std::vector<std::pair<std::string, std::string>>& threads,
    const std::vector<std::pair<std::string, std::string>>& worktrees) {
    return engine_launch_instructions({.folder = target.governance_root,
                                       .set = target.role_set_id,
                                       .threads = threads,
                                       .worktrees = worktrees,
                                       .review_rounds = target.review_rounds});
}

Result<LaunchOutcome> launch_from_plan(ThreadRegistry& registry, const Development& development,
                                       const Plan& plan, const std::vector<RoleSet>& sets,
                                       const LaunchContext& context, const InstructionsTarget& instructions) {
    const std::string& id = development.id;
    // A roots list that is present but empty counts as not launched yet, so the launch may go on.
    if (development.roots && !development.roots->empty())
        return std::unexpected(errors::development_already_launched(id));
    if (context.roles.empty())
        return std::unexpected(plan_unusable(id, "no role was chosen: a development mounts at least one"));
    if (plan.roots.empty())
        return std::unexpected(
            plan_unusable(id, "the plan for '" + context.role_set_id + "' mounts no repository"));
    // Holds pointers into plan.threads, which stay valid because the plan is const here and
    // outlives the function. Entry i belongs to context.roles[i].
    std::vector<const PlannedThread*> planned;
    for (const auto& choice : context.roles) {
        auto found = std::find_if(plan.threads.begin(), plan.threads.end(),
                                  [&](const PlannedThread& t) { return t.role == choice.role; });
        if (found == plan.threads.end())
            return std::unexpected(plan_unusable(id, "the plan declares no role '" + choice.role + "'"));
        planned.push_back(&*found);
    }

    // All roots are prepared before the first worktree is made. If the third of three is refused,
    // nothing has been created and a plain error is enough, with no roll-back.
    std::vector<git::PreparedRoot> prepared;
    for (const auto& root : plan.roots) {
        std::string branch = root.branch;
        // A sent branch replaces the planned one for governed roots only; the governance root
        // stays on the plan's branch even if the request names its repository.
        if (root.role != governance_role) {
            auto chosen =
                std::find_if(context.branches.begin(), context.branches.end(),
                             [&](const LaunchBranch& b) { return b.repository == root.repository; });
            if (chosen != context.branches.end()) branch = chosen->branch;
        }
        std::optional<projects::RepoTrunk> trunk;
        auto found = std::find_if(context.trunks.begin(), context.trunks.end(),
                                  [&](const projects::RepoTrunk& t) { return t.repo == root.repository; });
        // A missing trunk is passed on as empty; prepare_root decides whether that matters, since
        // it depends on the root's role.
        if (found != context.trunks.end()) trunk = *found;
        prepared.push_back(TRY(prepare_root(id, root, branch, trunk, context.project_root)));
    }
    // A choice that matches no governed root is logged and does not stop the launch. That covers
    // an unknown repository as well as a branch sent for the governance one.
    for (const auto& chosen : context.branches) {
        const bool mounted = std::any_of(plan.roots.begin(), plan.roots.end(), [&](const PlannedRoot& r) {
            return r.repository == chosen.repository && r.role != governance_role;
        });
        if (!mounted)
            app::log_error(
                "[launch] a branch was sent for '" + chosen.repository +
                "', which this plan does not mount as a governed root; it is ignored and the plan's "
                "branches stand");
    }

    // Records what exists so far, in creation order; from here on, a failure of an essential step
    // must go through roll_back_launch with this list.
    std::vector<git::CreatedRoot> created;
    for (const auto& root : prepared) {
        auto made = git::create_root_worktree(root);
        if (!made) {
            // git may have made the branch before the folder failed; prepare_root saw no such branch,
            // so it is this launch's to take back with the rest.
            if (git::local_branch_exists(root.repo, root.branch) == git::OptionalBool::yes)
                created.push_back({root.repo, root.worktree, root.branch, root.repository, root.governed});
            return std::unexpected(
                roll_back_launch(registry, context.threads_dir, created, {}, made.error()));
        }
        // Added only after success, so roll-back does not try to remove a worktree that was not
        // made.
        created.push_back(std::move(*made));
    }

    std::vector<ThreadRecord> threads;
    for (std::size_t i = 0; i < context.roles.size(); ++i) {
        const auto& choice = context.roles[i];
        // The development's name is the text, so it normally names every role thread. The planned
        // display name and then the role are used only when that name holds nothing but white
        // space.
        auto name = collapsed_text_or(planned[i]->display, choice.role, development.name);
        auto thread = create_development_thread(registry, context.threads_dir, std::move(name),
                                                context.requirement, choice.agent_profile_id, id);
        // The thread that failed is not in the list; only those created before it are handed to
        // the roll-back, along with all the worktrees.
        if (!thread)
            return std::unexpected(
                roll_back_launch(registry, context.threads_dir, created, threads, thread.error()));
        threads.push_back(std::move(*thread));
    }

    std::vector<EngineProblem> problems;
    // Skipped without a problem entry when no level was requested or no chosen role declares one.
    if (context.spec_level && declares_level(sets, context.role_set_id, context.roles)) {
        auto governance =
            std::find_if(created.begin(), created.end(), [](const auto& r) { return !r.governed; });
        // Three outcomes are folded into one Result: no governance worktree, no callable to
        // declare with, or the callable's own answer. Each failure ends as a problem below, so
        // none of them undoes the launch. The level goes on the new governance worktree, not on
        // the folder the instructions are asked with.
        Result<void> declared =
            governance == created.end()
                ? Result<void>(std::unexpected(
                      plan_unusable(id, "the plan mounts no governance root to declare the level on")))
            : context.declare_level
                ? context.declare_level(governance->worktree, *context.spec_level)
                : Result<void>(std::unexpected(errors::engine_unavailable(std::string(kSpecLevelMinimum))));
        if (!declared)
            problems.push_back({"", "nivel",
                                "the level '" + *context.spec_level +
                                    "' could not be declared: " + declared.error().message() +
                                    ". The launch stands; declare it again from the thread."});
    }

    std::vector<std::pair<std::string, std::string>> thread_pairs, worktree_pairs;
    // The sizes are equal by this point, because a failed thread has already returned; the minimum
    // merely keeps both indexes in range.
    for (std::size_t i = 0; i < std::min(context.roles.size(), threads.size()); ++i)
        thread_pairs.emplace_back(context.roles[i].role, threads[i].id);
    for (const auto& root : created)
        worktree_pairs.emplace_back(root.repository, launch_path_text(root.worktree));
    std::vector<WrittenFile> files;
    // An answer can bring problems and files together, so its problems are added to those already
    // gathered rather than treated as a failure. Without an answer, the file list stays empty and
    // the threads are recorded with no instructions path.
    if (auto answer = request_launch_instructions(instructions, thread_pairs, worktree_pairs)) {
        problems.insert(problems.end(), answer->problems.begin(), answer->problems.end());
        files = std::move(answer->files);
    } else {
        problems.push_back({"", "instrucciones",
                            "no role received its start-up instructions: " + answer.error().message() +
                                ". The launch stands; the loop will not start on its own."});
    }

    // The changes go on a copy; the caller's development stays as it was if the write below fails.
    Development launched = development;
    launched.set_id = context.role_set_id;
    std::vector<DevelopmentRoot> roots;
    // The record keeps the paths as the file system gives them, whereas the engine received text
    // converted to UTF-8.
    for (const auto& root : created)
        roots.push_back({root.governed ? Role::governed : Role::governance, root.repo.string(),
                         root.worktree.string(), root.branch});
    launched.roots = std::move(roots);
    std::vector<DevelopmentThread> members;
    for (std::size_t i = 0; i < std::min(context.roles.size(), threads.size()); ++i) {
        DevelopmentThread member{threads[i].id, context.roles[i].role, std::nullopt};
        // Files are matched by thread id and not by position, so the tool may answer in any order
        // or leave a thread out.
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const WrittenFile& f) { return f.thread_id == threads[i].id; });
        if (file != files.end()) member.instructions = file->path;
        members.push_back(std::move(member));
    }
    launched.threads = std::move(members);

    // The last step that can undo the launch. The threads and worktrees exist by now, so a failed
    // write takes back both; otherwise they would remain with no record tying them to the
    // development.
    if (auto written = write_development(context.developments_dir, launched); !written)
        return std::unexpected(
            roll_back_launch(registry, context.threads_dir, created, threads, written.error()));
    return LaunchOutcome{std::move(launched), std::move(threads), std::move(problems)};
}

Result<LaunchOutcome> launch_development(ThreadRegistry& registry, const projects::MachineState& project,
                                         const Development& development, const LaunchPlan& document,
                                         const DevelopmentLaunch& request,
                                         std::vector<projects::RepoTrunk> trunks,
                                         const DeclareLevel& declare) {
    if (!document.plan)
        return std::unexpected(plan_unusable(
            development.id, "the engine published no plan for the role-set '" + request.role_set_id + "'"));
    // Narrowing erases entries, so it works on a copy and leaves the published document as it was.
    Plan plan = *document.plan;
    // With no repository list in the request, the plan is used whole; a list that is present but
    // empty is a different case, refused further down.
    if (request.repositories) {
        const auto& named = *request.repositories;
        std::vector<std::string> declared;
        for (const auto& root : plan.roots)
            if (root.role != governance_role) declared.push_back(root.repository);
        const bool any_known = std::any_of(named.begin(), named.end(),
                                           [&](const auto& name) { return names_one_of(declared, name); });
        // Refused only when none of the names is known. With "api" and "web" declared, asking for
        // "api" and "docs" mounts "api" and drops "docs", while asking for "docs" alone fails with
        // both lists in the error.
        if (!named.empty() && !any_known)
            return std::unexpected(errors::development_repositories_unknown(development.id, named, declared));
        narrow_plan_roots(plan.roots, named);
        // Must be collected after the roots are narrowed, so that thread accesses to dropped
        // repositories go too and the governance repository stays.
        std::vector<std::string> kept;
        for (const auto& root : plan.roots) kept.push_back(root.repository);
        for (auto& thread : plan.threads) narrow_thread_access(thread.roots, kept);
        const bool governed_left =
            std::any_of(plan.roots.begin(), plan.roots.end(),
                        [](const PlannedRoot& r) { return r.role != governance_role; });
        // Reached with an empty request list: it passes the unknown-names test but leaves no
        // governed root. Once one name is known, its root survives the narrowing.
        if (!governed_left)
            return std::unexpected(plan_unusable(
                development.id, "no governed repository was chosen: a development mounts at least one"));
    }
    LaunchContext context;
    context.review_rounds = request.review_rounds;
    context.project_root = project.root;
    // Both folders are resolved before launch_from_plan runs, so a failure here leaves nothing
    // behind.
    context.threads_dir = TRY(app::threads_dir());
    context.developments_dir = TRY(app::developments_dir());
    context.role_set_id = request.role_set_id;
    context.requirement = request.requirement;
    context.roles = request.roles;
    context.declare_level = declare;
    context.branches = request.branches.value_or(std::vector<LaunchBranch>{});
    context.trunks = std::move(trunks);
    context.spec_level = request.spec_level;
    auto outcome =
        TRY(launch_from_plan(registry, development, plan, document.sets, context,
                             {request.governance_root, request.role_set_id, request.review_rounds}));

    // Read after the launch so that the known ids include the threads just created.
    auto all = TRY(registry.list_threads());
    std::vector<std::string> known;
    for (const auto& thread : all) known.push_back(thread.id);
    for (const auto& thread : outcome.threads)
        TRY_VOID(projects::add_thread_to_project(project.id, thread.id, known));

    // The narrowing and the launch do not change the document's own problems; they are joined with
    // the launch's here for a single answer.
    std::vector<EngineProblem> problems = document.problems;
    problems.insert(problems.end(), outcome.problems.begin(), outcome.problems.end());
    outcome.problems = std::move(problems);

    if (request.task) {
        // The lambda keeps a TRY failure inside `noted`. Without it, an error from the task
        // register would leave launch_development and report a failed launch although the
        // development is already written.
        auto noted = [&]() -> Result<void> {
            auto list = TRY(tasks::app_task_register_path());
            TRY_VOID(tasks::set_task_realized(list, *request.task, development.id));
            return {};
        }();
        // A task that could not be noted is logged only; the caller still receives the successful
        // outcome, and the entry does not appear among its problems.
        if (!noted)
            app::log_error("[tasks] no se pudo anotar que la tarea " + std::to_string(*request.task) +
                           " realizó el development '" + development.id + "': " + noted.error().message());
    }
    return outcome;
}

}  // namespace tarnwick::threads
