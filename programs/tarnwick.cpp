/*
 * Starts the workbench and chooses how it is reached: over loopback HTTP with --serve or when no
 * display opens, otherwise in a desktop window whose code is loaded at run time. Help and version
 * are answered before the data folder is locked; everything after that runs under the lock, which
 * main holds until the shell's run returns. The chosen path announces on the lock how the program
 * is reached. Exit status 2 means a bad command line or unreadable script, 1 a refused start, 101
 * an exception.
 */
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/instance_lock.h"
#include "app/run.h"
#include "core/folders.h"
#include "core/panic.h"
#include "desktop_module.h"
#include "shell/http/loopback_shell.h"
#include "vcs/remote/askpass_client.h"

using namespace tarnwick;

namespace {

int serve_over_loopback(const app::RunOptions& options, const app::InstanceLock& lock) {
    shell::http::LoopbackShell shell({.port = options.port});
    return app::run_application(shell, options.app, [&shell, &lock] {
        lock.announce(app::loopback_address(shell.port()));
        std::printf("tarnwick: serving at %s\n", shell.url().c_str());
        // Into a pipe the line would otherwise stay in the buffer while the program serves.
        std::fflush(stdout);
    });
}

// The desktop module, from beside the program (a build tree) or from <prefix>/lib/tarnwick (installed
// as <prefix>/bin/tarnwick). Stays loaded for the life of the process.
const desktop::Module* load_desktop_module() {
    std::error_code ec;
    // The link names the real file even when the program was started through a symbolic link, so
    // the module is looked for beside the real one.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "tarnwick: cannot find the program's own folder: %s\n", ec.message().c_str());
        return nullptr;
    }
    const std::filesystem::path dir = exe.parent_path();
    std::string errors;
    // For /opt/x/bin/tarnwick this tries /opt/x/bin first and /opt/x/lib/tarnwick second.
    for (const auto& path :
         {dir / desktop::kModuleName, dir.parent_path() / "lib" / "tarnwick" / desktop::kModuleName}) {
        if (!std::filesystem::exists(path, ec)) continue;
        // RTLD_NOW resolves the module's symbols here, so a missing one is an error to report and
        // not a crash once the window is open.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            errors += ::dlerror();
            errors += '\n';
            continue;
        }
        auto entry =
            reinterpret_cast<decltype(&tarnwick_desktop_module)>(::dlsym(handle, desktop::kDesktopEntry));
        const desktop::Module* module = entry ? entry() : nullptr;
        // The version is compared before any other field is touched, since another version's table
        // may be laid out differently. The handle stays open because the table lies inside the
        // module.
        if (module && module->version == desktop::kModuleVersion) return module;
        errors += path.string() + ": not a desktop module of this version of tarnwick\n";
        ::dlclose(handle);
    }
    if (errors.empty())
        errors = std::string(desktop::kModuleName) + " is not beside the program nor in ../lib/tarnwick\n";
    std::fprintf(stderr, "tarnwick: the desktop window cannot be loaded:\n%s", errors.c_str());
    return nullptr;
}

// The data folder held for the life of the program, before any store is read or written; nothing
// when another program holds it (said on standard error and, for the desktop, in a message box).
std::optional<app::InstanceLock> hold_data_folder(const app::RunOptions& options) {
    auto folder = app::ui_state_dir();
    if (!folder) {
        std::fprintf(stderr, "tarnwick: %s\n", folder.error().message().c_str());
        return std::nullopt;
    }
    auto lock = app::take_instance_lock(*folder);
    if (lock) return std::move(*lock);
    std::fprintf(stderr, "tarnwick: %s\n", lock.error().message.c_str());
    // The message box is for a second desktop start; other lock failures end with the line on
    // standard error.
    if (!options.serve && lock.error().running)
        if (const desktop::Module* module = load_desktop_module(); module && module->open_display())
            module->show_refusal(lock.error().message);
    return std::nullopt;
}

int open_desktop_window(const desktop::Module& module, const app::RunOptions& options) {
    std::optional<std::string> e2e_script;
    if (options.e2e_script) {
        std::ifstream file(*options.e2e_script, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // The test asks the file stream: an empty script sets the failure bit on the text stream
        // alone and passes as an empty string.
        if (!file) {
            std::fprintf(stderr, "tarnwick: cannot read %s\n", options.e2e_script->c_str());
            return 2;
        }
        e2e_script = text.str();
    }
    const std::unique_ptr<shell::Shell> shell = module.make_shell(std::move(e2e_script));
    return app::run_application(*shell, options.app);
}

}  // namespace

int main(int argc, char** argv) {
    // git's credential helper for one of our own git commands takes the process before anything else.
    if (auto status = vcs::askpass_client_main(argc, argv)) return *status;

    auto options = app::parse_command_line(argc, argv);
    if (!options) {
        std::fprintf(stderr, "tarnwick: %s\nRun 'tarnwick --help' for the options.\n",
                     options.error().message().c_str());
        return 2;
    }
    if (options->help) {
        std::fwrite(app::kUsageText.data(), 1, app::kUsageText.size(), stdout);
        // Help that could not be written in full, to a full disk for instance, ends with status 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (options->version) {
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    }

    try {
        const auto lock = hold_data_folder(*options);
        if (!lock) return 1;
        app::prepare_process();
        if (options->serve) return serve_over_loopback(*options, *lock);
        const desktop::Module* module = load_desktop_module();
        if (!module) return 1;
        if (!module->open_display()) {
            std::fprintf(stderr, "%s\n", app::kNoDisplayText.data());
            return serve_over_loopback(*options, *lock);
        }
        lock->announce("a desktop window");
        return open_desktop_window(*module, *options);
    } catch (const std::exception& e) {
        app::record_panic(e.what());
        return 101;
    }
}
