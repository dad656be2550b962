#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "app/run.h"
#include "core/panic.h"
#include "shell/http/loopback_shell.h"
#include "shell/webkit/webkit_shell.h"
#include "vcs/askpass_client.h"

using namespace tarnwick;

namespace {

int serve_over_loopback(const app::RunOptions& options) {
    shell::http::LoopbackShell shell({.port = options.port});
    return app::run_application(shell, options.app, [&shell] {
        std::printf("tarnwick: serving at %s\n", shell.url().c_str());
        std::fflush(stdout);
    });
}

int open_desktop_window(const app::RunOptions& options) {
    shell::webkit::WebkitShell::Options shell_options;
    if (options.e2e_script) {
        std::ifstream file(*options.e2e_script, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        if (!file) {
            std::fprintf(stderr, "tarnwick: cannot read %s\n", options.e2e_script->c_str());
            return 2;
        }
        shell_options.e2e_script = text.str();
    }
    shell::webkit::WebkitShell shell(std::move(shell_options));
    return app::run_application(shell, options.app);
}

}  // namespace

int main(int argc, char** argv) {
    // git's credential helper for one of our own git commands takes the process before anything else.
    if (auto status = vcs::askpass_client_main(argc, argv)) return *status;

    auto options = app::parse_command_line(argc, argv);
    if (!options) {
        std::fprintf(stderr, "tarnwick: %s\nRun 'tarnwick --help' for the options.\n",
                     options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fwrite(app::kUsageText.data(), 1, app::kUsageText.size(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (options->version) {
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    }

    try {
        app::prepare_process();
        if (options->serve) return serve_over_loopback(*options);
        if (!shell::webkit::open_display()) {
            std::fprintf(stderr, "%s\n", app::kNoDisplayText.data());
            return serve_over_loopback(*options);
        }
        return open_desktop_window(*options);
    } catch (const std::exception& e) {
        app::record_panic(e.what());
        return 101;
    }
}
