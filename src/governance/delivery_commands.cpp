/*
 * Answers the delivery commands: each handler takes its arguments from the call, hands them to a
 * function that does the work and answers with the result. The helpers above the handlers settle
 * which folder is meant. A root given as text for the model is matched by registered_root against
 * threads, open projects and stored projects before git or the cache sees it, while closing a task
 * starts from a thread id and finds the folder itself. The shared state is the DeliveryContext
 * that the handlers receive by reference.
 */
#include "governance/delivery_commands.h"

#include <algorithm>
#include <cstdint>

#include "core/folders.h"
#include "core/try.h"
#include "engine/launch_plans.h"
#include "git/queries.h"
#include "governance/close_flow.h"
#include "governance/mark_done.h"
#include "governance/task_governance.h"
#include "governance/thread_governance.h"
#include "projects/project_file.h"
#include "projects/state_store.h"

namespace tarnwick::governance {

namespace {

namespace fs = std::filesystem;

// weakly_canonical resolves links in the part of the path that exists and keeps the rest, so a
// folder that is gone can still be compared. On an error the comparison falls back to the text
// alone.
fs::path canonical_or_given(const fs::path& path) {
    std::error_code ec;
    auto canonical = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

// A trailing '/' leaves a path with an empty file name, and such a path does not compare equal to
// the one without it. "/w/app/./" normalises to "/w/app/" and comes out as "/w/app"; "/" stays as
// it is.
fs::path without_trailing_separator(fs::path path) {
    path = path.lexically_normal();
    return path.has_filename() || !path.has_parent_path() ? path : path.parent_path();
}

// The root asked for, compared as written first and after symlinks only when the texts differ, so a
// registered root named as it was registered costs no look-up of links.
class WantedRoot {
public:
    explicit WantedRoot(const std::string& root) : given_(without_trailing_separator(root)) {}
    bool same(const fs::path& other) {
        if (without_trailing_separator(other) == given_) return true;
        return canonical_or_given(other) == canonical();
    }
    // Worked out on the first call and kept, because one WantedRoot is compared with many folders.
    // This is why same() is not const and the object is passed by plain reference.
    const fs::path& canonical() {
        if (!canonical_) canonical_ = canonical_or_given(given_);
        return *canonical_;
    }

private:
    fs::path given_;
    std::optional<fs::path> canonical_;
};

// A folder git finds a repository in; a top with .git answers without starting git, which keeps a
// read served from the cache free of processes.
bool is_git_work_tree(const fs::path& root) {
    // exists also accepts a .git file, which is what a linked worktree has in place of the folder.
    // The error code overload keeps an unreadable path from throwing; git is then asked.
    std::error_code ec;
    return fs::exists(root / ".git", ec) || git::is_git_repository(root);
}

bool project_holds(const fs::path& project_root, WantedRoot& wanted) {
    if (wanted.same(project_root)) return true;
    // A project whose file cannot be read still counts through its own root; only its declared
    // folders drop out.
    auto declared = projects::read_project_file(project_root);
    if (!declared) return false;
    return std::ranges::any_of(declared->externals, [&](const projects::DeclaredExternal& external) {
        return wanted.same(projects::resolve_declared_path(project_root, external.path));
    });
}

// The order matters: a folder that is not registered is refused before git or the cache is asked
// about it. The work facts are refreshed only once the model has been obtained, even if that model
// is empty, and a root known only through a project has no threads to refresh.
Result<std::optional<projects::GovernanceModel>> root_model(DeliveryContext& ctx, const std::string& root) {
    auto registered = registered_root(ctx, root);
    if (!registered) return std::unexpected(errors::root_missing_not_mounted(root));
    if (!is_git_work_tree(root)) return std::unexpected(errors::root_missing_thread_root(root));
    auto model = TRY(projects::governance_model_cached(ctx.cache, root));
    // Every thread whose roots hold the root works its state out again.
    for (const auto& id : registered->threads) ctx.work_facts.refresh(id);
    return model;
}

Result<std::vector<PendingReport>> pending_governance(DeliveryContext& ctx, const std::string& thread_id) {
    auto threads_folder = TRY(app::threads_dir());
    auto developments_folder = TRY(app::developments_dir());
    return pending_tasks_of_thread(ctx.cache, threads_folder, developments_folder, thread_id,
                                   PendingKind::governance);
}

Result<CloseResult> close_task_of_thread(DeliveryContext& ctx, const std::string& thread_id,
                                         const std::string& task_id) {
    auto threads_folder = TRY(app::threads_dir());
    auto developments_folder = TRY(app::developments_dir());
    // The caller names a thread and a task, not a path; the folder to close in comes from the
    // thread's own scope, and the same root is then reported as changed.
    auto scope = TRY(thread_governance_scope(threads_folder, developments_folder, thread_id));
    auto closed = TRY(close_delivered_task(scope.root, thread_id, task_id));
    governance_root_changed(ctx.cache, ctx.emit, scope.root.string());
    return closed;
}

}  // namespace

std::optional<RegisteredRoot> registered_root(DeliveryContext& ctx, const std::string& root) {
    // A relative path would depend on the process's current folder. A NUL would end the path early
    // in a system call, so the folder compared here and the folder opened later could differ.
    if (root.empty() || root.find('\0') != std::string::npos || !fs::path(root).is_absolute())
        return std::nullopt;
    WantedRoot wanted(root);
    RegisteredRoot found{fs::path(root), {}};
    // A list that cannot be read is passed over, and the later sources still get their chance.
    // any_of adds a thread once even when several of its roots match, for instance both the
    // worktree and the repository of one root.
    if (auto threads = ctx.threads.list_threads())
        for (const auto& thread : *threads)
            if (std::ranges::any_of(thread.roots, [&](const threads::Root& r) {
                    return wanted.same(r.worktree) || wanted.same(r.repo);
                }))
                found.threads.push_back(thread.id);
    // Projects are consulted only when no thread matched, so an answer that comes from a project
    // carries an empty thread list.
    if (!found.threads.empty()) return found;
    auto open = ctx.projects.with_projects([&](std::vector<projects::RegisteredProject>& list) {
        return std::ranges::any_of(list,
                                   [&](const auto& project) { return project_holds(project.root, wanted); });
    });
    if (open && *open) return found;
    // Stored states come last and cover projects that are not in the open registry.
    if (auto stored = projects::list_project_states())
        for (const auto& state : *stored)
            if (project_holds(state.root, wanted)) return found;
    return std::nullopt;
}

void thread_pending_governance(app::CommandCall call, DeliveryContext& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(pending_governance(ctx, thread_id));
}

void thread_governance_refresh(app::CommandCall call, DeliveryContext& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto changed = refresh_thread_governance({ctx.cache, ctx.work_facts, ctx.emit}, thread_id);
    // Handled by hand because the bare value has to be wrapped in an object; the other handlers
    // pass their whole Result to answer.
    if (!changed) return call.reject_error(changed.error());
    call.answer(nlohmann::ordered_json{{"changed", *changed}});
}

void governance_bring_trunk(app::CommandCall call, DeliveryContext& ctx) {
    auto task_id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    call.answer(bring_trunk_into_governance(ctx.cache, ctx.emit, ctx.threads, task_id));
}

void governance_model(app::CommandCall call, DeliveryContext& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    call.answer(root_model(ctx, root));
}

// The context is unnamed because nothing here uses it, but the parameter must stay: the rows of
// kDeliveryCommands share one handler signature.
void governance_lanes(app::CommandCall call, DeliveryContext&) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto roles = TRY_ARG(call, required<std::vector<std::string>>("roles"));
    call.answer(role_set_lanes(root, roles));
}

void pilot_watch(app::CommandCall call, DeliveryContext& ctx) {
    auto roots = TRY_ARG(call, required<std::vector<std::string>>("roots"));
    call.answer(ctx.pilot.watch(ctx.cache, roots));
}

void governance_task_done(app::CommandCall call, DeliveryContext& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto task_id = TRY_ARG(call, required<std::string>("taskId"));
    call.answer(governance_task_done_for(ctx.cache, thread_id, task_id));
}

void governance_task_close(app::CommandCall call, DeliveryContext& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto task_id = TRY_ARG(call, required<std::string>("taskId"));
    call.answer(close_task_of_thread(ctx, thread_id, task_id));
}

}  // namespace tarnwick::governance
