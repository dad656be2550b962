// The workbench's life: process-wide set-up, then the application over a window shell.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "shell/shell.h"

namespace tarnwick::app {

struct RunOptions {
    bool help = false;
    bool version = false;
    bool serve = false;      // the loopback shell instead of desktop windows
    std::uint16_t port = 0;  // with serve; 0: any free port
    // With --e2e-hooks: a file whose script the desktop window's page runs after each load.
    std::optional<std::string> e2e_script;
    AppOptions app;
};

// --help, --version, --serve, --port N (with --serve), --e2e-hooks, --e2e-script FILE (with
// --e2e-hooks); anything else is refused with a text. --help stops the reading: what follows it is not
// looked at (argumentInvalid, that text its message).
Result<RunOptions> parse_command_line(int argc, char** argv);

// What `tarnwick --help` prints: the modes and every option parse_command_line takes for a user. The
// browser tests' --e2e-hooks and --e2e-script are taken but not listed: they are no user's options,
// and the man page is made from this text.
inline constexpr std::string_view kUsageText =
    "Usage: tarnwick [--serve [--port N]]\n"
    "       tarnwick --version | --help\n"
    "\n"
    "Opens the workbench in a desktop window. When no display can be opened it serves the\n"
    "workbench over loopback instead, as with --serve.\n"
    "\n"
    "  --serve             serve the workbench on 127.0.0.1 and print its address, token\n"
    "                      included, instead of opening a window; open that address in a browser\n"
    "  --port N            with --serve: the port to listen on (0, the default: any free port)\n"
    "  --version           print the version and exit\n"
    "  --help              print this text and exit\n";

// The line on standard error when `tarnwick` falls back to the loopback shell.
inline constexpr std::string_view kNoDisplayText =
    "tarnwick: no display can be opened (DISPLAY and WAYLAND_DISPLAY are unset or unusable); "
    "serving the workbench over loopback instead";

// What comes before any state object: the day's log, the panic hook, the start time, the secret
// store. SIGINT and SIGTERM then end the application through its ordinary exit.
void prepare_process();

// Registers the state, sets the dispatcher, the window-event listener, the start-up hook and the exit
// handler on the shell, builds the application context, starts the shell (`on_started` runs once it
// is up) and runs the event loop. Answers the process exit status.
int run_application(shell::Shell& shell, const AppOptions& options,
                    const std::function<void()>& on_started = {});

// Runs `work` on a thread of its own with an 8 MiB stack and waits for it; the error
// (platformRefused) says why the thread could not be made or that `work` ended by an exception.
Result<void> run_on_large_stack(const std::function<void()>& work);

}  // namespace tarnwick::app
