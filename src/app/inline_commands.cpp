/*
 * Carries out three window commands in the same way: each handler takes the calling window's label
 * from the call, passes it to a plain function that returns a Result, and answers with that
 * Result. The label's form tells settings windows from app windows, which are kept in separate
 * registries.
 */
#include "app/inline_commands.h"

#include "app/application.h"
#include "app/error_log.h"
#include "app/try.h"

namespace tarnwick::app {

// The entry looked up first is thrown away; the lookup is there for its failure, which returns
// before any exit is considered.
Result<void> exit_unless_unsaved_elsewhere(App& app, std::string_view label) {
    (void)TRY(app.state.windows.app_window_entry(label));
    auto elsewhere = TRY(app.state.windows.unsaved_window_elsewhere(label));
    if (!elsewhere) {
        app.shell.exit(0);
        return {};
    }
    // Focusing is best effort: a failure is only logged, and the caller still gets the error
    // naming the window and project that hold the unsaved changes.
    if (auto focused = app.shell.focus_window(elsewhere->label); !focused) {
        log_error("[windows] '" + elsewhere->label + "' could not be focused: " + focused.error());
    }
    return std::unexpected(errors::unsaved_elsewhere(elsewhere->label, elsewhere->project_id));
}

Result<void> mark_window_unsaved(std::string_view label, WindowRegistry& windows, SettingsWindows& settings,
                                 bool unsaved) {
    if (is_settings_label(label)) return settings.mark_settings_window_unsaved(label, unsaved);
    return windows.mark_app_window_unsaved(label, unsaved);
}

Result<SettingsWindowLaunch> settings_window_launch_record(std::string_view label,
                                                           SettingsWindows& settings) {
    // Checked before the registry is asked, so a call from another kind of window fails with its
    // label in the message.
    if (!is_settings_label(label)) {
        return std::unexpected(
            errors::window_failed("'" + std::string(label) + "' is not a settings window"));
    }
    return settings.take_settings_window_launch(label);
}

void app_exit(CommandCall call, AppState&) {
    auto label = TRY_ARG(call, window());
    call.answer(exit_unless_unsaved_elsewhere(call.app(), label));
}

void window_set_unsaved(CommandCall call, AppState& state) {
    auto label = TRY_ARG(call, window());
    auto unsaved = TRY_ARG(call, required<bool>("unsaved"));
    call.answer(mark_window_unsaved(label, state.windows, state.settings_windows, unsaved));
}

void settings_window_launch(CommandCall call, AppState& state) {
    auto label = TRY_ARG(call, window());
    call.answer(settings_window_launch_record(label, state.settings_windows));
}

}  // namespace tarnwick::app
