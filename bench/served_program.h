// A whole application behind a running loopback shell, as `--serve` has it, for the benchmarks that
// call it over HTTP as the page does.
#pragma once

#include <cstdlib>
#include <string>
#include <thread>

#include "app/application.h"
#include "app/dispatch.h"
#include "core/events.h"
#include "shell/http/loopback_shell.h"

namespace tarnwick::bench {

struct ServedProgram {
    shell::http::LoopbackShell shell;
    app::AppState state;
    app::Runtime runtime;
    app::App app{shell, runtime, state, {.e2e_hooks = true}};
    std::thread loop;

    ServedProgram() {
        shell.set_command_handler([this](shell::Invocation&& invocation) {
            return app::dispatch_command(app, app::CommandCall(std::move(invocation)));
        });
        if (!shell.start()) std::abort();
        app::events::install_shell(&shell);
        loop = std::thread([this] { shell.run(); });
    }
    ~ServedProgram() {
        shell.exit(0);
        loop.join();
        runtime.shutdown();
        app::events::install_shell(nullptr);
    }
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(shell.port()); }
};

}  // namespace tarnwick::bench
