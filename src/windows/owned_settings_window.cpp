/*
 * Closes a window's settings window along with it, finding it by its derived label and logging a
 * failed close instead of returning it.
 */
#include "windows/owned_settings_window.h"

#include <algorithm>
#include <string>

#include "core/error_log.h"
#include "shell/shell.h"
#include "windows/registry.h"

namespace tarnwick::windows {

void close_owned_settings_window(shell::Shell& shell, std::string_view label) {
    const std::string settings = settings_label_of(label);
    const auto labels = shell.window_labels();
    // An owner without an open settings window is no error, so nothing is logged.
    if (std::find(labels.begin(), labels.end(), settings) == labels.end()) return;
    if (auto closed = shell.close_window(settings); !closed)
        app::log_error("[windows] '" + settings + "' did not close with its owner: " + closed.error());
}

}  // namespace tarnwick::windows
