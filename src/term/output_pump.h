// A program's output on a pseudo terminal, carried to one channel of a window at the speed the page
// takes it. Three threads per program: the reader reads the console into a bounded buffer, the
// waiter waits for the program's end, and the pump sends what the buffer holds as one message at a
// time. Nothing waits on a timer: a message goes as soon as there is output, and it grows only by
// what came while the one before was on its way. When the page is behind, the pump waits for room,
// the buffer fills, the reader stops reading and the program blocks on its writes, as it would on
// a real terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "platform/pty.h"

namespace tarnwick::term {

// Output read but not yet sent, per program.
inline constexpr std::size_t output_buffer_size = 256 * 1024;
// Bytes of output in one message at most.
inline constexpr std::size_t batch_limit = 64 * 1024;
// Output still taken after the program has ended.
inline constexpr auto exit_drain = std::chrono::milliseconds(250);

// Where the output goes.
struct OutputTarget {
    // One message: the JSON string literal of a stretch of output (valid UTF-8; a character is never
    // cut between messages). False when it could not be sent; the pump goes on all the same.
    std::function<bool(std::string_view message_json)> send;
    // Waits until the page can take more, or the deadline; whether it can. None: never waits.
    std::function<bool(std::chrono::steady_clock::time_point deadline)> wait_for_room;
};

// A channel of a window as the target: messages in order, held back while the window's event
// stream is behind.
OutputTarget channel_target(app::Channel channel);

struct PumpHooks {
    // On the waiter thread, once the program has ended (before the pump's last message).
    std::function<void()> program_ended;
    // On the pump thread, once, after the last message: the program's exit code, or none when
    // waiting for it failed.
    std::function<void(std::optional<std::int32_t> code)> finished;
};

// Starts the reader, waiter and pump of a program started on `pty`; `name` goes into the threads'
// names. Throws std::system_error when a thread cannot start (those already started end with the
// pseudo terminal).
void start_output_pump(std::shared_ptr<platform::Pty> pty, OutputTarget target, PumpHooks hooks,
                       const std::string& name);

}  // namespace tarnwick::term
