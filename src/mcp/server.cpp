/*
 * Runs the request loop between two file descriptors: LineReader cuts the input into lines,
 * serve_stdio repairs and parses a line, passes the JSON to handle_message and sends what comes
 * back through write_answer. One message is finished before the next is read, so answers leave in
 * the order of the requests. A line that is too long or is not JSON gets an error answer and the
 * loop goes on, while a failed read or write ends it and becomes exit code 1 in run_server.
 */
#include "mcp/server.h"
#include "core/expected.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/json_limits.h"
#include "core/utf8.h"
#include "mcp/footprint.h"
#include "mcp/protocol.h"

namespace tarnwick::mcp {

namespace {

constexpr std::size_t kReadChunk = 64u << 10;

// Standard input through a buffer of its own, so that the bytes after a line feed stay for the
// next line.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), buffer_(kReadChunk) {}

    enum class Outcome { line, too_long, end };

    // Returns the line without its line feed. Bytes from `begin_` up to `end_` have been read but
    // not handed out yet, and a new read happens only when there are none. Input that stops
    // without a line feed still yields its last line; the call after that reports `end`.
    Expected<Outcome, std::error_code> next(std::string& line) {
        line.clear();
        bool discarding = false;
        for (;;) {
            if (begin_ == end_) {
                ssize_t got = 0;
                do got = ::read(fd_, buffer_.data(), buffer_.size());
                while (got < 0 && errno == EINTR);
                if (got < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
                begin_ = 0;
                end_ = static_cast<std::size_t>(got);
                if (got == 0) {
                    if (discarding) return Outcome::too_long;
                    return line.empty() ? Outcome::end : Outcome::line;
                }
            }
            const std::string_view available(buffer_.data() + begin_, end_ - begin_);
            const auto feed = available.find('\n');
            const std::string_view taken = available.substr(0, feed);
            if (!discarding) line.append(taken);
            begin_ += taken.size() + (feed == std::string_view::npos ? 0 : 1);
            const bool ended = feed != std::string_view::npos;
            if (discarding) {
                if (ended) return Outcome::too_long;
                continue;
            }
            // Tested after a whole chunk is appended, so `line` can exceed the limit by up to 64
            // KiB for a moment; exactly 1 MiB still passes. If the line feed has not come yet, the
            // rest must be skipped up to it, or the tail would be taken for a new request.
            if (line.size() > kMaxLineBytes) {
                line.clear();
                line.shrink_to_fit();
                if (ended) return Outcome::too_long;
                discarding = true;
                continue;
            }
            if (ended) return Outcome::line;
        }
    }

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

Expected<void, std::error_code> write_answer(int fd, const json& answer) {
    // With `replace`, invalid UTF-8 becomes U+FFFD instead of an exception. The compact form
    // escapes line feeds inside strings, so the one added below is the only one in the answer.
    std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t put = ::write(fd, rest.data(), rest.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::generic_category()));
        }
        // A write may take only part of the text; the loop goes on with what is left.
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

bool only_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        if (!app::is_unicode_whitespace(unit.code_point)) return false;
        text.remove_prefix(unit.length);
    }
    return true;
}

}  // namespace

json rpc_result(const json& id, json result) {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json rpc_error(const json& id, std::int64_t code, std::string_view message) {
    return json{{"error", json{{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

json rpc_invalid_request(const json& id, std::string_view message) { return rpc_error(id, -32600, message); }

Expected<void, std::error_code> serve_stdio(int in, int out, ServerState& state) {
    LineReader reader(in);
    std::string raw;
    for (;;) {
        const auto outcome = reader.next(raw);
        if (!outcome) return std::unexpected(outcome.error());
        if (*outcome == LineReader::Outcome::end) return {};
        std::optional<json> answer;
        if (*outcome == LineReader::Outcome::too_long) {
            answer = rpc_invalid_request(
                nullptr, "request line is longer than the 1 MiB this server reads, and was discarded");
        } else {
            const std::string line = app::to_valid_utf8(raw);
            if (only_white_space(line)) continue;
            // The bound is on the repaired text, which may be longer than the line read: U+FFFD
            // takes three bytes in UTF-8.
            auto parsed = app::parse_json_bounded<json>(
                line, {.max_bytes = kMaxLineBytes * 3, .max_depth = kMaxRequestDepth}, "request");
            if (!parsed)
                answer = rpc_error(nullptr, -32700, "not JSON: " + parsed.error().text);
            else
                answer = handle_message(state, *parsed);
        }
        if (answer) {
            auto written = write_answer(out, *answer);
            if (!written) return written;
        }
        // Comes after the answer is written. The flag is cleared first, so one setting leads to
        // one write.
        if (state.footprint_due) {
            state.footprint_due = false;
            write_footprint();
        }
    }
}

int run_server() {
    // A closed standard output must come back as a failed write, not end the program unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    ServerState state;
    const auto served = serve_stdio(STDIN_FILENO, STDOUT_FILENO, state);
    if (served) return 0;
    std::fprintf(stderr, "tarnwick-mcp: %s\n", served.error().message().c_str());
    return 1;
}

}  // namespace tarnwick::mcp
