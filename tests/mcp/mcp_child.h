// Runs the real tarnwick-mcp program as a child: the whole input written on its standard input (from
// a thread of its own, so a long answer cannot block it), its output and error read to the end.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/build_paths.h"

namespace tarnwick::testing {

inline std::filesystem::path mcp_program() {
    return std::filesystem::path(TARNWICK_BINARY_DIR) / "programs" / "tarnwick-mcp";
}

// A call's result as one value: a success's structured content; for a failure the object its second
// text item carries, {error: {code, message}, ok: false}. Null for anything else.
inline nlohmann::json result_value(const nlohmann::json& result) {
    if (!result.is_object()) return nullptr;
    if (const auto structured = result.find("structuredContent"); structured != result.end())
        return *structured;
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->size() < 2) return nullptr;
    const auto parsed = nlohmann::json::parse((*content)[1].value("text", ""), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

struct McpRun {
    std::string out;
    std::string err;
    int code = -1;
    // The answer lines, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            result.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
};

inline McpRun run_mcp(const std::string& input, platform::EnvEntries env = {},
                      std::vector<std::string> remove = {"TARNWICK_THREAD"}) {
    platform::SpawnOptions options{
        .argv = {mcp_program().string()},
        .env = {.inherit = true, .set = std::move(env), .remove = std::move(remove)},
        .in = platform::Stdio::pipe};
    auto process = platform::spawn_process(options);
    EXPECT_TRUE(process) << (process ? "" : process.error().message());
    if (!process) return {};
    platform::UniqueFd in = std::move(process->stdin_pipe());
    std::thread writer([fd = std::move(in), &input]() mutable {
        std::string_view rest = input;
        while (!rest.empty()) {
            const ssize_t put = ::write(fd.get(), rest.data(), rest.size());
            if (put <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
    });
    McpRun run;
    pollfd fds[2] = {{process->stdout_pipe().get(), POLLIN, 0}, {process->stderr_pipe().get(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 30'000) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[65536];
            const ssize_t got = ::read(fds[k].fd, chunk, sizeof chunk);
            if (got <= 0) {
                fds[k].fd = -1;
                --open;
            } else {
                sinks[k]->append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    writer.join();
    auto status = process->wait();
    run.code = status ? status->as_code() : -1;
    return run;
}

}  // namespace tarnwick::testing
