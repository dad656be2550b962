// The desktop window lives in a module of its own (tarnwick-desktop.so, beside the program or in
// <prefix>/lib/tarnwick): GTK and WebKitGTK are loaded only when a window opens, so --serve,
// --version and git's credential helper start without them. The program resolves one symbol,
// kDesktopEntry, and reaches everything else through the table it answers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace tarnwick::desktop {

inline constexpr const char* kModuleName = "tarnwick-desktop.so";
inline constexpr const char* kDesktopEntry = "tarnwick_desktop_module";
// Raised whenever the table below changes, so a stale module beside a newer program is refused.
inline constexpr int kModuleVersion = 2;

struct Module {
    int version;
    // Initialises GTK on the display the environment names; false when none can be opened.
    bool (*open_display)();
    // The desktop window shell; `e2e_script` is the browser-test hook of --e2e-hooks.
    std::unique_ptr<shell::Shell> (*make_shell)(std::optional<std::string> e2e_script);
    // A message box on the opened display, answered before the program goes on: why it does not start.
    void (*show_refusal)(const std::string& text);
};

}  // namespace tarnwick::desktop

extern "C" const tarnwick::desktop::Module* tarnwick_desktop_module();
