/*
 * Decides which window shows a project and carries that out for opening, creating and blank
 * windows. Each operation takes the project operations lock, reads the window list under it, and
 * only then chooses a placement or a fresh label, so the choice still holds when it is applied.
 * Placements are applied by sync_project_windows; a blank window is recorded and opened here
 * directly.
 */
#include "windows/project_windows.h"

#include "core/try.h"
#include "projects/commands.h"
#include "projects/operations.h"
#include "projects/project_file.h"
#include "threads/thread_ids.h"
#include "windows/context.h"
#include "windows/owned_settings_window.h"
#include "windows/shell_ops.h"

namespace tarnwick::windows {

WindowPlacement decide_project_placement(const WindowSnapshot& snapshot, std::string_view caller,
                                         std::string_view project_id, bool new_window, bool replace) {
    std::optional<std::string> caller_project;
    // This search comes before the flags are looked at: a project already on show is never given a
    // second window, even with new_window or replace set.
    for (const ListedWindow& window : snapshot) {
        if (window.project && *window.project == project_id) {
            if (window.label == caller) return PlaceCurrent{};
            return PlaceFocus{window.label};
        }
    }
    for (const ListedWindow& window : snapshot) {
        if (window.label == caller) caller_project = window.project;
    }
    // With p1 in the caller and p2 asked for, replace gives PlaceReplace and no flag gives a new
    // window. A caller without a project is taken over whether or not replace is set, and
    // new_window overrules both cases.
    if (!caller_project && !new_window) return PlaceTakeOver{std::string(caller)};
    if (caller_project && !new_window && replace) return PlaceReplace{std::string(caller)};
    return PlaceNewWindow{next_project_window_label(snapshot)};
}

Result<void> open_blank_window(Context& ctx, std::string_view caller) {
    WindowRegistry& windows = ctx.windows;
    auto held = TRY(ctx.projects.lock_operations());
    TRY_VOID(windows.app_window_entry(caller));
    auto snapshot = TRY(windows.window_list());
    for (const ListedWindow& window : snapshot) {
        // The first window without a project is reused, so repeated requests do not pile up blank
        // windows.
        if (window.project) continue;
        if (auto shown = reveal_window_for(ctx.shell, window.label, caller); !shown)
            return std::unexpected(errors::window_failed(shown.error()));
        return {};
    }
    const std::string label = next_project_window_label(snapshot);
    // Recorded before the window is opened, because open_project_window leaves the registry alone;
    // a failed opening must take the label out again, or the list would name a window that does
    // not exist.
    TRY_VOID(windows.set_window_content(label, std::nullopt));
    if (auto opened = open_project_window(ctx.shell, label, std::nullopt, caller, false, caller); !opened) {
        TRY(windows.forget_window(label));
        return std::unexpected(errors::window_failed(opened.error()));
    }
    // Sent only when a window was added; revealing an existing one returns earlier.
    emit_windows_changed(app::events::app_events());
    return {};
}

Result<nlohmann::ordered_json> open_project_from_window(Context& ctx, std::string_view caller,
                                                        const OpenProjectRequest& request) {
    WindowRegistry& windows = ctx.windows;
    auto shown = TRY(windows.app_window_entry(caller));
    auto known = TRY(threads::known_thread_ids(ctx.threads));
    // Stays current when the summary names a duplicate, since no placement is applied then.
    PlacementOutcome outcome = PlacementOutcome::current;
    projects::ProjectSummary summary;
    std::optional<std::string> replaced;
    {
        auto held = TRY(ctx.projects.lock_operations());
        // The caller's project is closed (or refused with projectLive) before the new one is opened,
        // so a refusal leaves both as they were.
        auto declared = TRY(projects::read_project_file(request.root));
        auto snapshot = TRY(windows.window_list());
        // The id comes from the project file, so the placement is known before the project is
        // opened.
        WindowPlacement placement =
            decide_project_placement(snapshot, caller, declared.id, request.new_window, request.replace);
        if (std::holds_alternative<PlaceReplace>(placement) && shown.project) {
            // The caller's own project goes first, with its settings window.
            TRY_VOID(projects::close_project_held(ctx.projects, *shown.project, request.confirm_live));
            close_owned_settings_window(ctx.shell, caller);
            // The window is blank between the two projects, so the registry does not go on naming
            // one that is closed.
            TRY_VOID(windows.set_window_content(caller, std::nullopt));
            replaced = shown.project;
        }
        summary = TRY(projects::open_project_at_root(ctx.projects, held, request.root, known));
        // A folder whose id is open under another root is only answered: no window changes.
        if (!summary.duplicate_of)
            outcome = TRY(sync_project_windows(ctx, placement, caller, {summary.id, summary.name}, true));
    }
    // Announced after the block has ended and the lock is released. Opening p2 in place of p1
    // names both, p2 first.
    std::vector<std::string> changed{summary.id};
    if (replaced) changed.push_back(*replaced);
    if (!summary.duplicate_of) projects::announce_projects_changed(app::events::app_events(), changed);
    nlohmann::ordered_json reply;
    reply["outcome"] = to_text(outcome);
    reply["project"] = to_json(summary);
    return reply;
}

Result<void> show_new_project(Context& ctx, std::string_view caller, const projects::ProjectSummary& project,
                              bool new_window) {
    TRY_VOID(ctx.windows.app_window_entry(caller));
    auto held = TRY(ctx.projects.lock_operations());
    auto snapshot = TRY(ctx.windows.window_list());
    // Replace is off, so a new project never pushes out the one the caller shows.
    WindowPlacement placement = decide_project_placement(snapshot, caller, project.id, new_window, false);
    TRY(sync_project_windows(ctx, placement, caller, {project.id, project.name}, true));
    return {};
}

}  // namespace tarnwick::windows
