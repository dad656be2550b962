#include "term/start.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/error_log.h"
#include "term/control.h"
#include "term/errors.h"
#include "term/pump.h"
#include "term/shells.h"

namespace tarnwick::term {

namespace {

// A detached thread with its name; nothing thrown inside leaves it.
void start_thread(std::string name, std::function<void()> body) {
    std::thread([name = std::move(name), body = std::move(body)] {
        platform::set_thread_name(name);
        try {
            body();
        } catch (const std::exception& e) {
            app::log_error("[term] " + name + " panicked: " + e.what());
        } catch (...) {
            app::log_error("[term] " + name + " panicked");
        }
    }).detach();
}

}  // namespace

Result<TerminalInfo> start_terminal(const TerminalRegistry& registry, const TerminalOptions& options,
                                    std::string window, TerminalHooks hooks) {
    platform::PtySize size{.rows = options.rows == 0 ? std::uint16_t{24} : options.rows,
                           .cols = options.cols == 0 ? std::uint16_t{80} : options.cols};
    auto pair = platform::open_pty(size);
    if (!pair) return std::unexpected(errors::term_open_pty_failed(pair.error().message()));

    ShellCommand shell = shell_command(options.shell, options.args);
    fs::path folder = resolve_start_folder(options.cwd);
    platform::PtyCommand command{.program = shell.program, .args = shell.args, .cwd = folder};
    for (const auto& [name, value] : terminal_environment(options.env))
        command.env.set.emplace_back(name, value);

    auto pty = platform::Pty::spawn(std::move(*pair), command);
    if (!pty) return std::unexpected(errors::term_spawn_failed(shell.program, pty.error().message()));

    auto terminal = std::make_shared<Terminal>();
    terminal->id = registry.table().take_id();
    terminal->window = std::move(window);
    terminal->cwd = folder;
    terminal->title = shell_title(shell.program);
    terminal->pid = static_cast<std::uint32_t>((*pty)->pid());
    terminal->pty = *pty;
    const std::uint32_t id = terminal->id;
    registry.table().insert(terminal);

    auto fail = [&](std::string reason) -> Result<TerminalInfo> {
        registry.table().remove(id);
        kill_terminal_process(*terminal);
        return std::unexpected(errors::term_failed(std::move(reason)));
    };

    try {
        auto [sender, receiver] = make_feed();
        std::string suffix = std::to_string(id);
        start_thread("tarnwick-term-read-" + suffix, [pty = *pty, feed = FeedSender(sender)]() mutable {
            read_terminal_output(pty, std::move(feed));
        });
        start_thread("tarnwick-term-wait-" + suffix,
                     [child = (*pty)->child(), feed = FeedSender(sender), exited = terminal->shell_exited,
                      id]() mutable { wait_terminal_exit(child, std::move(feed), exited, id); });
        auto shared_receiver = std::make_shared<FeedReceiver>(std::move(receiver));
        PumpTargets targets{std::move(hooks.output), std::move(hooks.exited), registry.share(),
                            terminal->output_finished, id};
        start_thread("tarnwick-term-pump-" + suffix,
                     [shared_receiver, targets = std::move(targets)]() mutable {
                         pump_terminal_output(std::move(*shared_receiver), std::move(targets));
                     });
    } catch (const std::system_error& e) {
        return fail("failed to start terminal threads: " + e.code().message());
    }

    if (!hooks.window_open || !hooks.window_open())
        return fail("the window that opened the terminal is gone");
    return TerminalInfo{id, terminal->title, terminal->pid};
}

}  // namespace tarnwick::term
