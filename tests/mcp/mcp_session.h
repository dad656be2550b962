// The real tarnwick-mcp program held open as an agent session holds it: one request written, its
// answer line read, then the next, with TARNWICK_THREAD set as the workbench sets it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp_child.h"
#include "platform/process.h"

namespace tarnwick::testing {

// Answers are matched to requests by order alone: call() writes a line, then blocks in read_line()
// for the next line, and the id in the answer is not compared. When the spawn fails, process_
// stays empty and call() returns null without touching a pipe.
class McpSession {
public:
    explicit McpSession(const std::string& thread) {
        platform::SpawnOptions options{
            .argv = {mcp_program().string()},
            .env = {.inherit = true, .set = {{"TARNWICK_THREAD", thread}}, .remove = {}},
            .in = platform::Stdio::pipe,
            .err = platform::Stdio::null};
        auto process = platform::spawn_process(options);
        EXPECT_TRUE(process) << (process ? "" : process.error().message());
        if (process) process_.emplace(std::move(*process));
    }
    ~McpSession() {
        if (!process_) return;
        // Closing the child's standard input gives the program its end of input, on which it
        // exits; waiting first would block on a program still waiting for requests.
        process_->stdin_pipe() = platform::UniqueFd();
        (void)process_->wait();
    }
    McpSession(const McpSession&) = delete;
    McpSession& operator=(const McpSession&) = delete;

    // The call's result: {content, isError, structuredContent}; null when the program gave none.
    nlohmann::json call(std::string_view tool, const nlohmann::json& arguments = nullptr) {
        const nlohmann::json request{{"jsonrpc", "2.0"},
                                     {"id", ++id_},
                                     {"method", "tools/call"},
                                     {"params", {{"name", tool}, {"arguments", arguments}}}};
        const std::string line = request.dump() + "\n";
        if (!process_ || ::write(process_->stdin_pipe().get(), line.data(), line.size()) !=
                             static_cast<ssize_t>(line.size()))
            return nullptr;
        auto answer = read_line();
        if (answer.empty()) return nullptr;
        return nlohmann::json::parse(answer)["result"];
    }
    // The structured content of a call that must succeed.
    nlohmann::json ok(std::string_view tool, const nlohmann::json& arguments = nullptr) {
        auto result = call(tool, arguments);
        // The null test has to come first: get<bool>() on the missing member of a null result
        // would throw instead of failing the check.
        EXPECT_FALSE(result.is_null() || result["isError"].get<bool>()) << tool << ": " << result.dump();
        return result.is_null() ? result : result["structuredContent"];
    }

private:
    std::string read_line() {
        // A read may bring part of a line or more than one; what follows the first line feed stays
        // in buffer_ for the next call.
        while (true) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd fd{process_->stdout_pipe().get(), POLLIN, 0};
            // The 90 seconds restart with each poll, so they limit the silence between chunks, not
            // the whole line. Timeout, error and end of stream all give an empty string, which
            // call() turns into null.
            if (::poll(&fd, 1, 90'000) <= 0) return {};
            char chunk[65536];
            const ssize_t got = ::read(fd.fd, chunk, sizeof chunk);
            if (got <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    std::optional<platform::Process> process_;
    std::string buffer_;
    int id_ = 0;
};

}  // namespace tarnwick::testing
