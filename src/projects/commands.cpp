#include "projects/commands.h"

#include "core/try.h"
#include "projects/governed_create.h"
#include "projects/operations.h"

namespace tarnwick::projects {
namespace {

Result<ProjectSummary> open_in_window(Context& ctx, std::string_view label, const fs::path& root) {
    TRY_VOID(ctx.check_window(label));
    auto known = TRY(ctx.known_thread_ids());
    auto summary = [&]() -> Result<ProjectSummary> {
        auto held = TRY(ctx.projects.lock_operations());
        return open_project_at_root(ctx.projects, held, root, known);
    }();
    // A folder whose id is open under another root is only shown; nothing changed.
    if (summary && !summary->duplicate_of)
        announce_projects_changed(app::events::app_events(), {summary->id});
    return summary;
}

// The new project is shown by the calling window, which must exist. projects_changed goes out
// whatever the window check answers: the project exists either way.
Result<void> open_new_project(Context& ctx, std::string_view label, const ProjectSummary& summary) {
    auto shown = ctx.check_window(label);
    announce_projects_changed(app::events::app_events(), {summary.id});
    if (!shown) return std::unexpected(shown.error());
    return {};
}

Result<ProjectSummary> create_in_window(Context& ctx, std::string_view label, std::string_view name,
                                        std::string_view foundational, const fs::path& root) {
    auto known = TRY(ctx.known_thread_ids());
    auto summary = TRY(create_governed_project(ctx.projects, name, foundational, root, known));
    TRY_VOID(open_new_project(ctx, label, summary));
    return summary;
}

}  // namespace

Result<void> close_project(ProjectRegistry& projects, std::string_view id, bool confirm_live) {
    {
        auto held = TRY(projects.lock_operations());
        // No session or run registry exists in this build, so a project has no live work to stop.
        TRY_VOID(mark_project_closed(projects, id, confirm_live, LiveWork{}, nullptr));
    }
    announce_projects_changed(app::events::app_events(), {std::string(id)});
    return {};
}

void projects_list(app::CommandCall call, Context& ctx) {
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    call.answer(list_projects(ctx.projects, *known));
}

void projects_recent(app::CommandCall call, Context&) { call.answer(recent_projects()); }

void projects_claimed_threads(app::CommandCall call, Context& ctx) {
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    call.answer(claimed_thread_ids(*known));
}

void project_open(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    call.answer(open_in_window(ctx, label, root.path));
}

void project_close(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto confirm_live = TRY_ARG(call, required<bool>("confirmLive"));
    call.answer(ctx.close_in_window(label, id, confirm_live));
}

void project_recent_forget(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(forget_recent_project(app::events::app_events(), ctx.projects, id));
}

void project_reveal(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(reveal_project(id));
}

void project_create(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto name = TRY_ARG(call, required<std::string>("name"));
    // The foundational document and the root are paths: the tool would resolve relative ones against
    // the program's working folder.
    auto foundational = TRY_ARG(call, required<app::AbsolutePath>("foundational"));
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    // Checked like the others; a window of its own for the project is the windows area's to open.
    (void)TRY_ARG(call, optional<bool>("newWindow"));
    call.answer(create_in_window(ctx, label, name, foundational.path.string(), root.path));
}

}  // namespace tarnwick::projects
