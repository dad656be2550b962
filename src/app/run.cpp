#include "app/run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/log_record.h"
#include "core/panic.h"
#include "core/shared_ops.h"
#include "diagnostics/writer.h"
#include "platform/allocator.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"

namespace tarnwick::app {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The allocator's arenas the program's threads share, one for each of the index's parse threads.
// glibc's own cap, eight a core, gave the program's 150 threads 120 arenas, each keeping the room
// between its live blocks that the trimmer cannot give back: with five threads open, 43.6-46.6 MiB
// of anonymous memory and heap against 36.2-38.6 with eight.
constexpr int kAllocatorArenas = 8;

// SIGINT and SIGTERM only write a byte here; handlers (unlike a blocked mask) do not pass on to the
// programs we start, which get the default action back when they exec.
int exit_signal_pipe[2] = {-1, -1};

void on_exit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(exit_signal_pipe[1], &byte, 1);
    errno = saved;
}

void install_exit_signal_handlers() {
    if (exit_signal_pipe[0] >= 0 || ::pipe2(exit_signal_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = &on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The ordinary exit may wait on work that never ends (a read stuck in the kernel, a peer that does
// not answer); past this the program ends without it, so a signal always stops it.
constexpr auto kExitDeadline = std::chrono::seconds(30);

[[noreturn]] void end_now(const char* why) {
    std::fprintf(stderr, "tarnwick: %s; ending now\n", why);
    ::_exit(0);
}

void start_exit_deadline() {
    std::thread([] {
        std::this_thread::sleep_for(kExitDeadline);
        end_now("the exit did not finish within 30 s of the exit signal");
    }).detach();
}

// Turns SIGINT and SIGTERM into the shell's ordinary exit, so the exit handler runs.
class ExitSignalWatcher {
public:
    explicit ExitSignalWatcher(shell::Shell& shell) {
        if (exit_signal_pipe[0] < 0) return;
        thread_ = std::thread([this, &shell] {
            char byte = 0;
            bool asked = false;
            for (;;) {
                const ssize_t got = ::read(exit_signal_pipe[0], &byte, 1);
                if (got < 0 && errno == EINTR) continue;
                if (got != 1 || stop_.load(std::memory_order_acquire)) return;
                // A second signal ends the program at once.
                if (asked) end_now("a second exit signal came while the program was ending");
                asked = true;
                start_exit_deadline();
                shell.exit(0);
            }
        });
    }
    ~ExitSignalWatcher() {
        if (!thread_.joinable()) return;
        stop_.store(true, std::memory_order_release);
        const char byte = 0;
        (void)!::write(exit_signal_pipe[1], &byte, 1);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

Result<RunOptions> parse_command_line(int argc, char** argv) {
    RunOptions options;
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            options.help = true;
            return options;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--e2e-hooks") {
            options.app.e2e_hooks = true;
        } else if (arg == "--e2e-script") {
            if (i + 1 >= argc) return std::unexpected(errors::argument_invalid("--e2e-script needs a file"));
            options.e2e_script = argv[++i];
        } else if (arg == "--port") {
            if (i + 1 >= argc) return std::unexpected(errors::argument_invalid("--port needs a number"));
            const std::string_view value = argv[++i];
            unsigned port = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || end != value.data() + value.size() || port > 65535) {
                return std::unexpected(errors::argument_invalid(
                    "--port needs a number from 0 to 65535, not '" + std::string(value) + "'"));
            }
            options.port = static_cast<std::uint16_t>(port);
            port_given = true;
        } else {
            return std::unexpected(errors::argument_invalid("unknown argument '" + std::string(arg) + "'"));
        }
    }
    if (port_given && !options.serve)
        return std::unexpected(errors::argument_invalid("--port goes with --serve"));
    if (options.e2e_script && !options.app.e2e_hooks)
        return std::unexpected(errors::argument_invalid("--e2e-script goes with --e2e-hooks"));
    return options;
}

void prepare_process() {
    // Before the runtime's threads start (see kAllocatorArenas).
    (void)platform::limit_allocator_arenas(kAllocatorArenas);
    // A descriptor per connection, terminal and watched folder: the hard limit is this program's,
    // and the programs it starts get back the soft one it was started with.
    const bool raised = platform::raise_descriptor_limit();
    const std::string not_raised = raised ? std::string() : std::strerror(errno);
    install_exit_signal_handlers();
    // A peer that went away is an error of that write, not the end of the program. Ignored signals
    // pass on to children: the process layer gives SIGPIPE its default back when it starts a program.
    ::signal(SIGPIPE, SIG_IGN);

    // The log and the panic record come first, so a panic while anything else is built is recorded.
    diagnostics::install_log_writer();
    open_diagnostics_log();
    diagnostics::install_diagnostics_panic_hook();
    if (!raised) log_error("[start] the open-file limit could not be raised: " + not_raised);
    record_start_time(current_utc_stamp());
    platform::install_secret_store(std::make_unique<platform::LibsecretStore>());
    // Before any child starts: what a job's processes leave comes to us, and their tag names the data
    // folder, so that the next start over it knows what a crash left.
    auto folder = ui_state_dir();
    const std::string owner = folder ? sha256_hex(folder->string()).substr(0, 16) : std::string();
    if (auto kept = platform::keep_jobs(owner); !kept)
        log_error("[jobs] what the jobs leave cannot come to this process: " + kept.error().message());
}

Result<void> run_on_large_stack(const std::function<void()>& work) {
    struct Job {
        const std::function<void()>* work;
        std::string failure;
    } job{&work, {}};

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return std::unexpected(errors::platform_refused("could not prepare a thread"));
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* job = static_cast<Job*>(arg);
            try {
                (*job->work)();
            } catch (const std::exception& e) {
                record_panic(e.what());
                job->failure = e.what();
                if (job->failure.empty()) job->failure = "an exception";
            } catch (...) {
                record_panic("an exception of unknown type");
                job->failure = "an exception of unknown type";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (made != 0) {
        return std::unexpected(errors::platform_refused(
            "the thread with the 8 MiB stack could not be created: " + std::string(std::strerror(made))));
    }
    pthread_join(thread, nullptr);
    if (!job.failure.empty()) return std::unexpected(errors::platform_refused(std::move(job.failure)));
    return {};
}

int run_application(shell::Shell& shell, const AppOptions& options, const std::function<void()>& on_started) {
    AppState state;   // the shared state objects, in their registration order
    Runtime runtime;  // declared after the state: its tasks are gone before the state goes
    App app{shell, runtime, state, options};

    shell.set_command_handler([&app](shell::Invocation&& invocation) {
        return dispatch_command(app, CommandCall(std::move(invocation)));
    });
    shell.set_window_event_listener([&app](const shell::WindowEvent& event) { on_window_event(app, event); });
    shell.set_startup_hook([&app] { on_start_up(app); });
    shell.set_run_event_handler([&app](shell::RunEvent event) { on_run_event(app, event); });

    // The application context (configuration, windows, capabilities, assets), on a thread of its own.
    std::shared_ptr<const context::AppContext> app_context;
    if (auto built = run_on_large_stack(
            [&app_context] { app_context = context::build_app_context(context::embedded_assets()); });
        !built) {
        std::fprintf(stderr, "tarnwick: the generated application context failed during creation: %s\n",
                     built.error().message().c_str());
        return 101;
    }
    shell.set_context(std::move(app_context));

    if (auto started = shell.start(); !started) {
        // Recorded as a panic; the record's hook prints the fatal message on standard error.
        record_panic("failed to start tarnwick: " + started.error());
        return 101;
    }
    events::install_shell(&shell);
    int code = 0;
    {
        ExitSignalWatcher signals(shell);
        if (on_started) on_started();
        code = shell.run();
    }
    runtime.shutdown();
    events::install_shell(nullptr);
    return code;
}

}  // namespace tarnwick::app
