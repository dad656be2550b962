// The window operations the rest of the window code uses, over the window shell. Each answers the
// shell's own failure text; none touches the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace tarnwick::windows {

bool window_exists(const shell::Shell& shell, std::string_view label);
// Unminimizes, shows and focuses the window.
shell::Status reveal_window(shell::Shell& shell, std::string_view label);
// The same, for the page of the window `opener`, which asked (where pages open the windows, that page
// shows it).
shell::Status reveal_window_for(shell::Shell& shell, std::string_view label, std::string_view opener);
// Destroys the window at once; its page gets no close request.
shell::Status destroy_window(shell::Shell& shell, std::string_view label);
shell::Status set_window_title(shell::Shell& shell, std::string_view label, std::string_view title);
// set_window_title, logging a failure.
void retitle_window(shell::Shell& shell, std::string_view label, std::string_view title);
// A named event with a JSON payload to the window(s) of that label only.
shell::Status emit_to_window(shell::Shell& shell, std::string_view label, std::string_view event,
                             std::string_view payload_json);
std::vector<std::string> open_window_labels(const shell::Shell& shell);
std::optional<shell::Monitor> window_monitor(const shell::Shell& shell, std::string_view label);

}  // namespace tarnwick::windows
