#include "app/command_table.h"

#include "app/e2e_commands.h"
#include "app/guide.h"
#include "app/inline_commands.h"
#include "platform/dialogs.h"
#include "projects/commands.h"

namespace tarnwick::app {

namespace {

using enum CommandMode;

// One row per command, in any order; the index groups them by length when the program is built.
// A subsystem adds its rows here and its header above.
constexpr std::array kCommands = std::to_array<CommandSpec>({
    {"app_exit", in_dispatcher, &app_exit},
    {"settings_window_launch", in_dispatcher, &settings_window_launch},
    {"window_set_unsaved", in_dispatcher, &window_set_unsaved},
    {"projects_list", asynchronous, &projects::projects_list},
    {"projects_recent", asynchronous, &projects::projects_recent},
    {"projects_claimed_threads", asynchronous, &projects::projects_claimed_threads},
    {"project_open", asynchronous, &projects::project_open},
    {"project_close", asynchronous, &projects::project_close},
    {"project_recent_forget", asynchronous, &projects::project_recent_forget},
    {"project_reveal", asynchronous, &projects::project_reveal},
    {"pick_folder", asynchronous, &platform::pick_folder},
    {"pick_file", asynchronous, &platform::pick_file},
    {"pick_file_path", asynchronous, &platform::pick_file_path},
    {"pick_save_path", asynchronous, &platform::pick_save_path},
    {"tarnwick_guide", synchronous, &app::tarnwick_guide},
});

constexpr std::array kE2eCommands = std::to_array<CommandSpec>({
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
