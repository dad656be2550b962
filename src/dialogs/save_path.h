// Native dialogs that commands wait for. The dialog runs on the main (window) thread; the command's
// worker thread waits for the user's answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "shell/shell.h"

namespace tarnwick::dialogs {

// Shows the save dialog with that title, suggested file name and one filter (name, extension without
// the dot) and waits, without a time limit, for the user. Answers the chosen path, nothing when the
// user cancelled, or ioError when the dialog cannot be shown or goes away without an answer.
Result<std::optional<std::filesystem::path>> ask_save_path(shell::Shell& window_shell, std::string_view title,
                                                           std::string_view file_name,
                                                           std::string_view filter_name,
                                                           std::string_view extension);

}  // namespace tarnwick::dialogs
