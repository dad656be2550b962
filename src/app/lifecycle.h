// The start-up hook, the exit handler and the window-event listener: ordered lists of steps that
// the subsystems fill. A step that fails logs one line and the next step runs.
#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "shell/shell.h"

namespace tarnwick::app {

struct App;

struct LifecycleStep {
    std::string_view name;  // how a failure is introduced in the error log, e.g. "[lsp]"
    void (*run)(App& app);
    // Runs once per process even when the sequence runs again (the exit handler runs for both exit events).
    bool once = false;
};

// The steps of on_start_up and of on_run_event's shutdown sequence, in order.
std::span<const LifecycleStep> startup_steps();
std::span<const LifecycleStep> shutdown_steps();

// Runs every step in order; what a step throws is logged with its name and the sequence goes on.
// `ran_once` holds one flag per step for the steps marked once.
void run_steps(App& app, std::span<const LifecycleStep> steps, std::span<std::atomic<bool>> ran_once = {});

// Runs once when the application is ready.
void on_start_up(App& app);
// Acts on the exit-requested and the exit events: the shutdown sequence; ignores every other event.
void on_run_event(App& app, shell::RunEvent event);
// Every window event: the window registries first, then the per-window clean-ups of a destroyed window.
void on_window_event(App& app, const shell::WindowEvent& event);

}  // namespace tarnwick::app
