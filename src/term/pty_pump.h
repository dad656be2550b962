// The output path of a program in a pseudo terminal that no terminal registry holds (an agent
// session): the same reader, waiter and pump as a plain terminal's, under the caller's names.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pty.h"
#include "term/registry.h"

namespace tarnwick::term {

struct PtyPumpHooks {
    OutputSink output;  // text batches, in output order, from the pump thread
    // Once, after the last output: the exit code, none when waiting for it failed.
    std::function<void(std::optional<std::int32_t> code)> ended;
};

// Starts "<prefix>reader-<id>", "<prefix>waiter-<id>" and "<prefix>pump-<id>". `exited` is set by the
// waiter as soon as the program has ended. The failure is the system's text.
std::expected<void, std::string> start_pty_pump(std::shared_ptr<platform::Pty> pty, std::string_view prefix,
                                                std::string_view id,
                                                std::shared_ptr<std::atomic<bool>> exited,
                                                PtyPumpHooks hooks);

}  // namespace tarnwick::term
