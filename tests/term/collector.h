// Receives what a terminal sends to its window: output messages and the exit, in arrival order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "term/start.h"

namespace tarnwick::term::testing {

using namespace std::chrono_literals;

class Collector {
public:
    // Hooks that keep the collector alive for as long as the terminal's threads hold them.
    static TerminalHooks hooks(const std::shared_ptr<Collector>& c, bool window_open = true) {
        return {[window_open] { return window_open; },
                [c](TerminalExited e) {
                    std::lock_guard lock(c->mutex_);
                    c->exits_.push_back(e);
                    c->events_.push_back("exit");
                    c->changed_.notify_all();
                },
                OutputTarget{.send = [c](std::string_view message_json) {
                    // Each message is a JSON string literal of the text.
                    auto text = nlohmann::json::parse(message_json).get<std::string>();
                    std::lock_guard lock(c->mutex_);
                    c->all_ += text;
                    c->messages_.push_back(std::move(text));
                    c->events_.push_back("output");
                    c->changed_.notify_all();
                    return true;
                }}};
    }

    // Whether the output holds needle, waiting up to 20 s for it.
    bool wait_output(std::string_view needle) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return all_.find(needle) != std::string::npos; });
    }
    // Whether the output holds needle at least n times, waiting up to 20 s.
    bool wait_count(std::string_view needle, std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            std::size_t count = 0;
            for (auto at = all_.find(needle); at != std::string::npos;
                 at = all_.find(needle, at + needle.size())) {
                ++count;
            }
            return count >= n;
        });
    }
    // The exit notice, waiting up to 20 s for it.
    std::optional<TerminalExited> wait_exit() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [&] { return !exits_.empty(); })) return std::nullopt;
        return exits_.front();
    }

    std::string output() {
        std::lock_guard lock(mutex_);
        return all_;
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t exit_count() {
        std::lock_guard lock(mutex_);
        return exits_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string all_;
    std::vector<std::string> messages_;
    std::vector<std::string> events_;
    std::vector<TerminalExited> exits_;
};

// Options for /bin/sh with a prompt that tests can wait for.
inline TerminalOptions sh_options(std::vector<std::string> args = {}, std::string cwd = "") {
    TerminalOptions options;
    options.shell = "/bin/sh";
    options.args = std::move(args);
    options.cwd = std::move(cwd);
    options.env = {{"PS1", "ready> "}};
    return options;
}

inline constexpr std::string_view prompt = "ready> ";

}  // namespace tarnwick::term::testing
