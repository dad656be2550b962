/*
 * Closes windows and projects while keeping the registry, the shell's windows and the front ends
 * in step. Closing a window closes its project first, and both paths meet in release_window, which
 * empties the registry entry, looks for a spare empty window and then either destroys and forgets
 * the window or keeps it. The two event handlers carry changes that start in the shell back into
 * the same registry. Leaving the application asks that registry for unsaved windows other than the
 * caller.
 */
#include "windows/closing.h"

#include "core/error_log.h"
#include "core/try.h"
#include "projects/commands.h"
#include "windows/context.h"
#include "windows/owned_settings_window.h"
#include "windows/registry.h"
#include "windows/shell_ops.h"

namespace tarnwick::windows {

Result<void> close_window(Context& ctx, std::string_view caller, bool confirm) {
    WindowRegistry& windows = ctx.windows;
    auto entry = TRY(windows.app_window_entry(caller));
    // Checked before the project is touched, so a refused close leaves it open. A count of 1 is
    // refused, 2 goes on.
    if (TRY(windows.window_count()) <= 1) return std::unexpected(errors::last_window());
    if (entry.project) TRY_VOID(project_close(ctx, caller, *entry.project, confirm));
    // Closing the project may have closed this window already.
    if (!TRY(windows.window_entry(caller))) return {};
    // With two windows that both show projects, settling the caller's project empties the window
    // but keeps it, since no spare exists; this forced release then destroys it.
    TRY(release_window(ctx, caller, true));
    return {};
}

Result<void> project_close(Context& ctx, std::string_view caller, std::string_view project_id, bool confirm) {
    TRY_VOID(ctx.windows.app_window_entry(caller));
    TRY_VOID(projects::close_project(ctx.projects, project_id, confirm));
    // The project is closed by now, so a failure to settle its window is logged and the call still
    // succeeds.
    if (auto settled = settle_closed_project_window(ctx, project_id); !settled) {
        app::log_error("[windows] the window of the closed Project could not be settled: " +
                       settled.error().message());
    }
    return {};
}

Result<void> settle_closed_project_window(Context& ctx, std::string_view project_id) {
    auto label = TRY(ctx.windows.project_window_label(project_id));
    if (label) TRY(release_window(ctx, *label, false));
    return {};
}

Result<std::optional<std::string>> release_window(Context& ctx, std::string_view label, bool force) {
    WindowRegistry& windows = ctx.windows;
    close_owned_settings_window(ctx.shell, label);
    // Emptied before the list is read, so this window counts as empty too and the search below has
    // to skip it by label.
    TRY_VOID(windows.set_window_content(label, std::nullopt));
    auto snapshot = TRY(windows.window_list());
    std::optional<std::string> spare;
    for (const ListedWindow& window : snapshot) {
        if (window.label != label && !window.project) {
            spare = window.label;
            break;
        }
    }
    if (!spare && !force) {
        // The only empty window stays open.
        emit_windows_changed(app::events::app_events());
        return std::optional<std::string>{};
    }
    // A failed destroy leaves the window registered without a project; the change is still
    // announced, because its content was emptied above.
    if (auto destroyed = destroy_window(ctx.shell, label); !destroyed) {
        emit_windows_changed(app::events::app_events());
        return std::unexpected(errors::window_failed(destroyed.error()));
    }
    TRY(windows.forget_window(label));
    if (spare) {
        if (auto shown = reveal_window(ctx.shell, *spare); !shown)
            app::log_error("[windows] '" + *spare + "' could not be focused: " + shown.error());
    }
    emit_windows_changed(app::events::app_events());
    return spare;
}

void on_window_created(Context& ctx, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::created || is_settings_label(event.label)) return;
    if (event.label != kMainLabel && !event.label.starts_with(kProjectPrefix)) return;
    auto known = ctx.windows.window_entry(event.label);
    // A lookup error and a known label both end here. Project windows are registered before their
    // shell window is created, so their entry keeps its project instead of being reset to none.
    if (!known || *known) return;
    // A page that loads on a label no window has (a tab kept after its window closed, a label typed
    // by hand) is a workbench window without a project, as its label routes it, not a dead page.
    if (auto added = ctx.windows.set_window_content(event.label, std::nullopt); !added) {
        app::log_error("[windows] a page's window could not join the registry: " + added.error().message());
        return;
    }
    emit_windows_changed(app::events::app_events());
}

void on_window_destroyed(Context& ctx, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::destroyed) return;
    if (is_settings_label(event.label)) {
        if (auto forgot = ctx.settings_windows.forget_settings_window(event.label); !forgot) {
            app::log_error("[windows] a closed settings window was not forgotten: " +
                           forgot.error().message());
        }
        return;
    }
    auto forgot = ctx.windows.forget_window(event.label);
    if (!forgot) {
        app::log_error("[windows] a closed window could not leave the registry: " + forgot.error().message());
        return;
    }
    // Already forgotten when this program released it: nothing more to do.
    if (!*forgot) return;
    close_owned_settings_window(ctx.shell, event.label);
    emit_windows_changed(app::events::app_events());
}

Result<void> window_set_unsaved(Context& ctx, std::string_view caller, bool unsaved) {
    if (is_settings_label(caller)) return ctx.settings_windows.set_settings_window_unsaved(caller, unsaved);
    return ctx.windows.set_window_unsaved(caller, unsaved);
}

Result<void> exit_unless_unsaved_elsewhere(Context& ctx, std::string_view caller) {
    TRY_VOID(ctx.windows.app_window_entry(caller));
    auto elsewhere = TRY(ctx.windows.unsaved_window_elsewhere(caller));
    if (!elsewhere) {
        ctx.shell.exit(0);
        return {};
    }
    // A window that can't be brought forward changes nothing about the refusal; the error still
    // names it.
    if (auto shown = reveal_window_for(ctx.shell, elsewhere->label, caller); !shown)
        app::log_error("[windows] '" + elsewhere->label + "' could not be focused: " + shown.error());
    return std::unexpected(errors::unsaved_elsewhere(elsewhere->label, elsewhere->project));
}

}  // namespace tarnwick::windows
