/*
 * Passes window operations on to the shell and keeps no state of its own. The shell's status goes
 * back to the caller as it came, except in retitle_window, which logs it.
 */
#include "windows/shell_ops.h"

#include <algorithm>

#include "core/error_log.h"

namespace tarnwick::windows {

// Asks the shell for its labels on each call, so the answer holds for that moment; callers still
// have to handle a failure of the operation that follows.
bool window_exists(const shell::Shell& shell, std::string_view label) {
    const auto labels = shell.window_labels();
    return std::ranges::find(labels, label) != labels.end();
}

shell::Status reveal_window(shell::Shell& shell, std::string_view label) { return shell.focus_window(label); }

// Unlike reveal_window, this also tells the shell which window asked.
shell::Status reveal_window_for(shell::Shell& shell, std::string_view label, std::string_view opener) {
    return shell.focus_window_for(label, opener);
}

shell::Status destroy_window(shell::Shell& shell, std::string_view label) {
    return shell.close_window(label);
}

shell::Status set_window_title(shell::Shell& shell, std::string_view label, std::string_view title) {
    return shell.set_window_title(label, title);
}

// Returns nothing: a title that could not be set is logged and the caller carries on.
void retitle_window(shell::Shell& shell, std::string_view label, std::string_view title) {
    if (auto set = set_window_title(shell, label, title); !set)
        app::log_error("[windows] '" + std::string(label) + "' could not be retitled: " + set.error());
}

shell::Status emit_to_window(shell::Shell& shell, std::string_view label, std::string_view event,
                             std::string_view payload_json) {
    return shell.emit_to(label, event, payload_json);
}

std::vector<std::string> open_window_labels(const shell::Shell& shell) { return shell.window_labels(); }

std::optional<shell::Monitor> window_monitor(const shell::Shell& shell, std::string_view label) {
    return shell.window_monitor(label);
}

}  // namespace tarnwick::windows
