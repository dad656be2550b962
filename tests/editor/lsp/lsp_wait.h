// Waiting on a state the language servers reach in their own time: polled, with a bound generous
// enough for a loaded machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwick::testing {

inline bool lsp_wait_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace tarnwick::testing
