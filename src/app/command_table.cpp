#include "app/command_table.h"

#include "app/e2e_commands.h"
#include "app/guide.h"
#include "diagnostics/command_entries.h"
#include "editor/language/commands.h"
#include "machine/commands.h"
#include "platform/dialogs.h"
#include "projects/commands.h"
#include "term/commands.h"
#include "threads/commands.h"
#include "threads/roots.h"
#include "uistate/commands.h"
#include "windows/commands.h"

namespace tarnwick::app {

namespace {

using enum CommandMode;

// A terminal's start folder asks the threads area for a thread's session folder: the two areas meet
// here, where both are bound to the state.
void term_start_dir(CommandCall call, AppState& state) {
    term::term_start_dir(std::move(call), state, [&state](const std::string& thread_id) {
        return threads::thread_session_folder_by_id(state.threads, thread_id);
    });
}

// One row per command, in any order; the index groups them by length when the program is built.
// A subsystem adds its rows here and its header above.
constexpr std::array kCommands = std::to_array<CommandSpec>({
    {"app_exit", in_dispatcher, &windows::app_exit},
    {"settings_window_launch", in_dispatcher, &windows::settings_window_launch},
    {"window_set_unsaved", in_dispatcher, &windows::window_set_unsaved},
    {"window_context", in_dispatcher, &windows::window_context},
    {"window_close", asynchronous, &windows::window_close},
    {"window_new", asynchronous, &windows::window_new},
    {"window_open_project", asynchronous, &windows::window_open_project},
    {"open_external", asynchronous, &windows::open_external},
    {"window_open_settings", asynchronous, &windows::window_open_settings},
    {"editor_settings_get", asynchronous, &windows::editor_settings_get},
    {"editor_settings_set", asynchronous, &windows::editor_settings_set},
    {"settings_import", asynchronous, &windows::settings_import},
    {"projects_list", asynchronous, &projects::projects_list},
    {"projects_recent", asynchronous, &projects::projects_recent},
    {"projects_claimed_threads", asynchronous, &projects::projects_claimed_threads},
    {"project_open", asynchronous, &projects::project_open},
    {"project_close", asynchronous, &projects::project_close},
    {"project_recent_forget", asynchronous, &projects::project_recent_forget},
    {"project_reveal", asynchronous, &projects::project_reveal},
    {"term_spawn", asynchronous, &term::term_spawn},
    {"term_write", asynchronous, &term::term_write},
    {"term_resize", asynchronous, &term::term_resize},
    {"term_kill", asynchronous, &term::term_kill},
    {"term_is_busy", asynchronous, &term::term_is_busy},
    {"term_available_shells", asynchronous, &term::term_available_shells},
    {"term_default_shell", asynchronous, &term::term_default_shell},
    {"term_start_dir", asynchronous, &term_start_dir},
    {"term_run_dir", asynchronous, &term::term_run_dir},
    {"term_store_image", asynchronous, &term::term_store_image},
    {"diagnostics_days", asynchronous, &diagnostics::diagnostics_days},
    {"diagnostics_read", asynchronous, &diagnostics::diagnostics_read},
    {"diagnostics_record", asynchronous, &diagnostics::diagnostics_record},
    {"diagnostics_export", asynchronous, &diagnostics::diagnostics_export},
    {"project_create", asynchronous, &projects::project_create},
    {"threads_list", synchronous, &threads::threads_list},
    {"thread_create", asynchronous, &threads::thread_create},
    {"thread_open", synchronous, &threads::thread_open},
    {"thread_duplicate", synchronous, &threads::thread_duplicate},
    {"thread_rename", asynchronous, &threads::thread_rename},
    {"thread_copy_name", asynchronous, &threads::thread_copy_name},
    {"thread_add_root", asynchronous, &threads::thread_add_root},
    {"thread_dirty_check", asynchronous, &threads::thread_dirty_check},
    {"thread_merge_check", asynchronous, &threads::thread_merge_check},
    {"thread_delete", asynchronous, &threads::thread_delete},
    {"catalog_reload", synchronous, &threads::catalog_reload},
    {"pick_folder", asynchronous, &platform::pick_folder},
    {"pick_file", asynchronous, &platform::pick_file},
    {"pick_file_path", asynchronous, &platform::pick_file_path},
    {"pick_save_path", asynchronous, &platform::pick_save_path},
    {"tarnwick_guide", synchronous, &app::tarnwick_guide},
    {"ui_state_load", asynchronous, &uistate::ui_state_load},
    {"ui_state_save", asynchronous, &uistate::ui_state_save},
    {"preferences_load", asynchronous, &machine::preferences_load},
    {"preferences_save", asynchronous, &machine::preferences_save},
    {"languages_list", asynchronous, &editor::language::languages_list},
    {"language_load", asynchronous, &editor::language::language_load},
    {"language_get", asynchronous, &editor::language::language_get},
    {"language_set", asynchronous, &editor::language::language_set},
    {"languages_restore_defaults", asynchronous, &editor::language::languages_restore_defaults},
});

constexpr std::array kE2eCommands = std::to_array<CommandSpec>({
    {"e2e_channel", asynchronous, &e2e_channel},
    {"e2e_echo", synchronous, &e2e_echo},
    {"e2e_emit", asynchronous, &e2e_emit},
    {"e2e_fail", asynchronous, &e2e_fail},
});

constexpr CommandIndex kCommandIndex(kCommands);
constexpr CommandIndex kE2eIndex(kE2eCommands);

}  // namespace

const CommandSpec* find_app_command(std::string_view name) { return kCommandIndex.find(name); }

const CommandSpec* find_e2e_command(std::string_view name) { return kE2eIndex.find(name); }

}  // namespace tarnwick::app
