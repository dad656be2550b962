#include <cstdio>
#include <exception>

#include "app/panic.h"
#include "app/run.h"
#include "shell/http/loopback_shell.h"
#include "vcs/askpass_client.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    // git's credential helper for one of our own git commands takes the process before anything else.
    if (auto status = vcs::askpass_client_main(argc, argv)) return *status;

    auto options = app::parse_command_line(argc, argv);
    if (!options) {
        std::fprintf(stderr, "tarnwick: %s\n", options.error().c_str());
        return 2;
    }
    if (options->version) {
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    }
    if (!options->serve) {
        std::fprintf(stderr,
                     "tarnwick: the desktop window is not built yet; start the workbench with --serve\n");
        return 1;
    }

    try {
        app::prepare_process();
        shell::http::LoopbackShell shell({.port = options->port});
        return app::run_application(shell, options->app, [&shell] {
            std::printf("tarnwick: serving at %s\n", shell.url().c_str());
            std::fflush(stdout);
        });
    } catch (const std::exception& e) {
        app::record_panic(e.what());
        return 101;
    }
}
