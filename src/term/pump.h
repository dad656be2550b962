// The three threads of a plain terminal: the reader takes the console's output, the waiter waits for
// the shell's end, and the pump turns the output into text batches for the window and finishes the
// terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/pty.h"
#include "term/feed.h"
#include "term/registry.h"

namespace tarnwick::term {

inline constexpr std::size_t read_buffer_size = 16384;
// A batch goes out this long after its first text, unless more output is already waiting.
inline constexpr auto batch_delay = std::chrono::milliseconds(4);
// A batch larger than this goes out at once.
inline constexpr std::size_t batch_limit = 65535;
// Output still taken after the shell has ended.
inline constexpr auto exit_drain = std::chrono::milliseconds(250);

// Reads until the end of output, a read error, or the pump's going.
void read_terminal_output(std::shared_ptr<platform::Pty> pty, FeedSender feed);

// Waits for the shell, marks it exited and sends its code (none when the wait failed).
void wait_terminal_exit(std::shared_ptr<platform::Child> shell, FeedSender feed,
                        std::shared_ptr<std::atomic<bool>> shell_exited, std::uint32_t id);

struct PumpTargets {
    OutputSink output;
    ExitNotifier exit;
    std::shared_ptr<TerminalTable> table;  // the terminal leaves it when its output is done (none: no table)
    std::shared_ptr<std::atomic<bool>> output_finished;
    std::uint32_t id = 0;
};

// Decodes and batches the output until the drain after the exit is over or both senders are gone,
// then delivers the rest, sets output_finished, removes the terminal and calls the exit notifier.
void pump_terminal_output(FeedReceiver feed, PumpTargets targets);

}  // namespace tarnwick::term
