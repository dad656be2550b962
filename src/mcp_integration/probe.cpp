/*
 * Judges a program by one short conversation over pipes. probe_mcp_server spawns it, writes one
 * request, waits on a future filled by a detached reader thread, checks the line and then polls
 * for the exit after closing the input. The blocking read has its own thread so that a silent
 * program costs the caller the limit and no more. Answer and exit each get the full limit, and an
 * outcome other than active passes through the kill and wait at the end.
 */
#include "mcp_integration/probe.h"
#include "core/expected.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <thread>

#include "core/json_limits.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "profiles/launch.h"

namespace tarnwick::mcp_integration {

namespace {

using nlohmann::json;

// A first line past this is not an answer of ours; what came is judged as it stands.
constexpr std::size_t kProbeLineCap = 1u << 20;

McpSwitchStatus probe_failed(McpProbeCode code, const fs::path& path, std::optional<std::string> detail) {
    return McpSwitchStatus{
        .state = McpSwitchState::unavailable,
        .reason = McpProbeFailure{code, profiles::path_to_slash_string(path), std::move(detail)}};
}

using LineResult = Expected<std::string, std::string>;

// Reads up to the first line feed (or the end) on a thread of its own; the probe does not wait for it.
std::future<LineResult> read_first_line(platform::UniqueFd out) {
    // The reader owns the descriptor and shares the promise, so both outlive a caller that gave
    // up. A future taken from a promise does not block when destroyed; one from std::async would,
    // and the time limit would be lost.
    auto promise = std::make_shared<std::promise<LineResult>>();
    auto future = promise->get_future();
    std::thread([promise, fd = std::move(out)]() mutable {
        std::string line;
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            // A signal that interrupts the read is no failure; the read is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                promise->set_value(
                    std::unexpected(std::error_code(errno, std::generic_category()).message()));
                return;
            }
            const std::string_view chunk(buffer, static_cast<std::size_t>(got));
            const auto feed = chunk.find('\n');
            // Keeps the line feed and drops what follows it in the chunk: "{}\nlog" adds "{}\n".
            // At the end of the output the chunk is empty and adds nothing.
            line.append(chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1));
            // Tested after the append, so the line can pass the cap by less than one buffer.
            if (got == 0 || feed != std::string_view::npos || line.size() >= kProbeLineCap) break;
        }
        // Closed before the result is handed over; from here on the program's further output has
        // no reader.
        fd.reset();
        if (!app::is_valid_utf8(line))
            promise->set_value(std::unexpected(std::string("stream did not contain valid UTF-8")));
        else
            promise->set_value(std::move(line));
    }).detach();
    return future;
}

// A code with the top bit set is shown in hexadecimal, the others in decimal: 3 gives "exit code:
// 3" and -1 gives "exit code: 0xffffffff". Without a code the signal number is shown.
std::string exit_text(const platform::ExitStatus& status) {
    if (status.code) {
        const auto code = static_cast<std::uint32_t>(*status.code);
        if (code & 0x80000000u) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", code);
            return std::string("exit code: ") + hex;
        }
        return "exit code: " + std::to_string(*status.code);
    }
    return "signal: " + std::to_string(status.signal.value_or(0));
}

// The first 300 characters.
std::string first_300(std::string_view text) {
    // Counts characters but cuts at a byte offset, so none is split: 300 times "ñ" is kept as 600
    // bytes. It relies on the reader having let through valid UTF-8.
    std::size_t count = 0, at = 0;
    while (at < text.size() && count < 300) {
        at += app::decode_utf8(text.substr(at)).length;
        ++count;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

bool is_server_initialize_answer(std::string_view line) {
    auto value = app::parse_json_bounded<json>(line, app::kStoredFileLimits, "answer");
    // The mere presence of "error" refuses the line, even when its value is null.
    if (!value || !value->is_object() || value->contains("error")) return false;
    const auto id = value->find("id");
    // The id must be the integer sent in the request; "1" as a string and 1.0 are refused.
    if (id == value->end() || !id->is_number_integer() || id->get<std::int64_t>() != 1) return false;
    const json* at = &*value;
    // Walks down result, serverInfo, name, moving a pointer into the parsed value. A missing key
    // or a level that is not an object refuses the line, so {"id":1,"result":{}} fails at
    // serverInfo.
    for (const char* name : {"result", "serverInfo", "name"}) {
        if (!at->is_object()) return false;
        const auto it = at->find(name);
        if (it == at->end()) return false;
        at = &*it;
    }
    return at->is_string() && at->get<std::string>() == "tarnwick";
}

McpSwitchStatus probe_mcp_server(const fs::path& path, std::chrono::milliseconds limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return probe_failed(McpProbeCode::not_found, path, std::nullopt);
    // Without this, writing to a program that has already ended would kill this process with
    // SIGPIPE. The setting holds for the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    // The thread variable is taken out so that the probed server does not inherit a thread's
    // identity from this process.
    auto started = platform::spawn_process({.argv = {path.string()},
                                            .env = {.inherit = true, .remove = {"TARNWICK_THREAD"}},
                                            .in = platform::Stdio::pipe,
                                            .out = platform::Stdio::pipe,
                                            .err = platform::Stdio::null});
    if (!started) return probe_failed(McpProbeCode::spawn_failed, path, started.error().message());
    platform::Process& process = *started;
    const std::string ms = std::to_string(limit.count());

    // The steps run in a lambda so that its early returns all reach the clean-up below it.
    const auto outcome = [&]() -> McpSwitchStatus {
        if (!process.stdin_pipe()) return probe_failed(McpProbeCode::no_answer, path, "no stdin");
        const std::string request =
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"tarnwick-switch","version":"0.2.1"},"protocolVersion":"2024-11-05"}})"
            "\n";
        // The result is not examined: if the request did not arrive, the wait for an answer below
        // reports it.
        [[maybe_unused]] const auto written =
            ::write(process.stdin_pipe().get(), request.data(), request.size());
        if (!process.stdout_pipe()) return probe_failed(McpProbeCode::no_answer, path, "no stdout");
        auto line = read_first_line(std::move(process.stdout_pipe()));
        if (line.wait_for(limit) != std::future_status::ready)
            return probe_failed(McpProbeCode::no_answer, path, "no answer to initialize in " + ms + " ms");
        const auto got = line.get();
        if (!got) return probe_failed(McpProbeCode::no_answer, path, got.error());
        const std::string_view trimmed = app::trim_unicode_space(*got);
        if (trimmed.empty())
            return probe_failed(McpProbeCode::no_answer, path, "closed its output without answering");
        if (!is_server_initialize_answer(trimmed))
            return probe_failed(McpProbeCode::wrong_answer, path, first_300(trimmed));
        // End of input is what tells the server to finish, so this comes after the answer has been
        // accepted.
        process.stdin_pipe().reset();
        // A fresh deadline, not the rest of the first: with 5000 ms the whole probe may take about
        // 10 seconds.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto state = process.child()->try_wait();
            if (!state) return probe_failed(McpProbeCode::no_answer, path, state.error().message());
            // Empty while the program still runs. The state is looked at before the deadline, so
            // an exit noticed on the last round still counts.
            if (*state) {
                if ((*state)->success())
                    return McpSwitchStatus{.state = McpSwitchState::active,
                                           .server = profiles::path_to_slash_string(path)};
                return probe_failed(McpProbeCode::wrong_answer, path, "exited with " + exit_text(**state));
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return probe_failed(McpProbeCode::no_answer, path, "did not exit within " + ms + " ms");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }();
    // Ends the program's whole group and then collects its exit status, so no zombie is left. It
    // also closes the group's end of the output pipe, which lets a reader still blocked in its
    // read finish.
    if (outcome.state != McpSwitchState::active) {
        process.kill_group();
        [[maybe_unused]] auto ended = process.wait();
    }
    return outcome;
}

}  // namespace tarnwick::mcp_integration
