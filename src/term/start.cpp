/*
 * Starts a shell in a new pseudo terminal and connects it to the pump that carries its output. The
 * pty and the spawn come first, so a failure there has no registry entry to undo. Once the
 * terminal is in the table, a later failure has to remove the entry and kill the process. The
 * pump's hooks work on the terminal's flags, kept output and message count through the pointers
 * they capture.
 */
#include "term/start.h"

#include <system_error>

#include "term/control.h"
#include "term/errors.h"
#include "term/shells.h"

namespace tarnwick::term {

Result<TerminalInfo> start_terminal(const TerminalRegistry& registry, const TerminalOptions& options,
                                    std::string window, TerminalHooks hooks) {
    // Each zero is replaced on its own, so a request for 0 rows and 120 columns opens at 24 by
    // 120.
    platform::PtySize size{.rows = options.rows == 0 ? std::uint16_t{24} : options.rows,
                           .cols = options.cols == 0 ? std::uint16_t{80} : options.cols};
    auto pair = platform::open_pty(size);
    if (!pair) return std::unexpected(errors::term_open_pty_failed(pair.error().message()));

    ShellCommand shell = shell_command(options.shell, options.args);
    fs::path folder = resolve_start_folder(options.cwd);
    platform::PtyCommand command{.program = shell.program, .args = shell.args, .cwd = folder};
    for (const auto& [name, value] : terminal_environment(options.env))
        command.env.set.emplace_back(name, value);
    if (options.shell_integration)
        for (const auto& [name, value] : shell_integration_environment(shell.program, options.env))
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
    terminal->kept->resize(size.rows, size.cols);
    const std::uint32_t id = terminal->id;
    // Inserted before the pump starts, because the finished hook removes the id: a shell that ends
    // at once could otherwise be removed first and then inserted for good.
    registry.table().insert(terminal);

    auto fail = [&](std::string reason) -> Result<TerminalInfo> {
        registry.table().remove(id);
        kill_terminal_process(*terminal);
        return std::unexpected(errors::term_failed(std::move(reason)));
    };

    try {
        PumpHooks pump_hooks{
            .program_ended = [exited = terminal->shell_exited] { exited->store(true); },
            .finished =
                [table = registry.share(), finished = terminal->output_finished,
                 exit = std::move(hooks.exited), id](std::optional<std::int32_t> code) {
                    finished->store(true);
                    table->remove(id);
                    exit(TerminalExited{id, code});
                },
        };
        if (!hooks.output.credit) hooks.output.credit = terminal->credit;
        // The send runs inside add_literal's callback, and sent stays false if that callback does
        // not run. The count rises before the send, so it includes messages whose send fails.
        if (hooks.output.send)
            hooks.output.send = [kept = terminal->kept, count = terminal->messages,
                                 send = std::move(hooks.output.send)](std::string_view message) {
                bool sent = false;
                kept->add_literal(message, [&] {
                    count->fetch_add(1);
                    sent = send(message);
                });
                return sent;
            };
        start_output_pump(*pty, std::move(hooks.output), std::move(pump_hooks), std::to_string(id));
    } catch (const std::system_error& e) {
        return fail("failed to start terminal threads: " + e.code().message());
    }

    // An empty window_open is treated like a closed window: the entry is removed and the new shell
    // killed.
    if (!hooks.window_open || !hooks.window_open())
        return fail("the window that opened the terminal is gone");
    return TerminalInfo{id, terminal->title, terminal->pid};
}

}  // namespace tarnwick::term
