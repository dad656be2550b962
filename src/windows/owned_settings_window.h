// The settings window that belongs to another window ("settings-" + its label) goes when its owner
// goes or shows another project. The window code calls this; it never fails its caller.
#pragma once

#include <string_view>

namespace tarnwick::shell {
class Shell;
}

namespace tarnwick::windows {

// Closes "settings-<label>" when the shell has it; a failure is logged
// "[windows] '<settings label>' did not close with its owner: <cause>".
void close_owned_settings_window(shell::Shell& shell, std::string_view label);

}  // namespace tarnwick::windows
