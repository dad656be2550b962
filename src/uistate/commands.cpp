/*
 * Loads and saves a window's UI state, combining the shared file with the stored state of the
 * project the window shows. Both directions first resolve the window's label to a project, and
 * that decides where the active thread is read or written. A changed active thread also triggers
 * the hand-over of file defaults, after the change has been stored.
 */
#include "uistate/commands.h"

#include "core/error_log.h"
#include "core/try.h"
#include "projects/state_store.h"
#include "uistate/migrations.h"
#include "uistate/store.h"

namespace tarnwick::uistate {

namespace {

// The project a window shows; none for a window without one or a label the registry does not hold.
Result<std::optional<std::string>> window_project_of(Context& ctx, std::string_view label) {
    auto project = ctx.window_project(label);
    if (!project) {
        // Only a poisoned registry fails the command; any other error counts as a window without a
        // project.
        if (project.error().kind() == ErrorKind::poisoned) return std::unexpected(project.error());
        return std::optional<std::string>{};
    }
    return project;
}

}  // namespace

Result<UiState> load_window_ui_state(Context& ctx, std::string_view label) {
    // Listed before anything else, so a failed listing ends the load before the migration can
    // write the file.
    const auto threads = TRY(ctx.threads.list_threads());
    std::vector<std::string> thread_ids;
    thread_ids.reserve(threads.size());
    for (const auto& thread : threads) thread_ids.push_back(thread.id);

    UiState ui = migrate_thread_tabs(load_ui_state());
    const auto project = TRY(window_project_of(ctx, label));
    if (project) {
        auto stored = projects::load_project_state(*project);
        if (!stored) {
            app::log_error("[uistate] the active thread of '" + *project +
                           "' is unreadable: " + stored.error().message());
            // The active thread read from the file belongs to windows without a project, so it
            // must not show through here when the project's state gives none.
            ui.active_thread.reset();
        } else if (!*stored) {
            ui.active_thread.reset();
        } else {
            ui.active_thread = (*stored)->active_thread;
        }
    }
    return prune_ui_state(std::move(ui), thread_ids);
}

namespace {

void hand_over_file_defaults(Context& ctx) {
    if (!ctx.hand_over_file_defaults) return;
    if (auto handed = ctx.hand_over_file_defaults(); !handed)
        app::log_error("[editor] the file defaults could not be delivered: " + handed.error().message());
}

}  // namespace

Result<void> save_window_ui_state(Context& ctx, std::string_view label, const UiState& incoming) {
    const auto project = TRY(window_project_of(ctx, label));
    if (!project) {
        // Read before the save, which overwrites the value it is compared with.
        const auto before = load_ui_state().active_thread;
        TRY_VOID(save_ui_state(incoming, true));
        if (before != incoming.active_thread) hand_over_file_defaults(ctx);
        return {};
    }
    {
        // Held through the hand-over, so two windows changing the active thread are handed over in turn.
        auto operations = TRY(ctx.projects.lock_operations());
        // Unlike in the load, an unreadable project state fails the save. With `t1` stored, an
        // incoming `t2` is saved and handed over, while an incoming `t1` leaves the project's
        // state untouched.
        auto stored = TRY(projects::load_project_state(*project));
        // A project without a stored state keeps no active thread.
        if (stored && stored->active_thread != incoming.active_thread) {
            stored->active_thread = incoming.active_thread;
            TRY_VOID(projects::save_project_state(*stored));
            hand_over_file_defaults(ctx);
        }
    }
    // Reached even when the active thread did not change, since the rest of the state still has to
    // be stored. False leaves the file's own active thread in place.
    return save_ui_state(incoming, false);
}

void ui_state_load(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto ui = load_window_ui_state(ctx, label);
    if (!ui) return call.reject_error(ui.error());
    auto text = ui_state_to_json(*ui, JsonLayout::compact);
    if (!text) return call.reject_error(text.error());
    call.resolve_text(std::move(*text));
}

void ui_state_save(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto incoming = TRY_ARG(call, required<UiState>("state"));
    call.answer(save_window_ui_state(ctx, label, incoming));
}

}  // namespace tarnwick::uistate
