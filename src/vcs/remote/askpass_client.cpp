/*
 * Relays one question from git or ssh to the workbench's loopback server and prints the answer,
 * finding the server through environment variables. The argc/argv overload decides whether the
 * process is a helper at all, then hands over to the overload with explicit inputs, which
 * connects, sends one JSON line, reads one back and checks it. A single deadline, fixed before
 * connecting, is passed through the socket steps. An empty optional from either entry point means
 * the program should start normally, while 1 means the relay failed.
 */
#include "vcs/remote/askpass_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace tarnwick::vcs {

namespace {

constexpr std::string_view default_prompt = "Password:";
constexpr std::size_t read_buffer_size = 8192;

// from_chars takes no plus sign, so one is removed first, and for the unsigned types used here it
// refuses a minus. The whole text must be consumed: "+80" gives 80, while "+", "++80", "80x" and,
// for a 16-bit port, "65536" give nothing.
template <class Number>
std::optional<Number> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Owns the descriptor and closes it on each way out of the scope. Copying is deleted because two
// owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounding up keeps a remainder under a millisecond from becoming zero, which would end
        // the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        // One poll is capped at a minute, which also keeps the value within int. After a timed-out
        // or interrupted poll the loop goes on with what is left of the deadline.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR) return false;
        // Error and hang-up events count as ready too; the caller's next socket call then reports
        // them.
        if (ready > 0) return true;
    }
}

// A non-blocking connection, so that every step waits no longer than the deadline.
std::optional<int> connect_loopback(std::uint16_t port, Clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The value stays EINPROGRESS when the wait fails, so a timeout takes the same closing
        // path as a refusal. After a good wait SO_ERROR overwrites it with the outcome of the
        // connection, 0 for success.
        int error = errno;
        if (error == EINPROGRESS && wait_for(fd, POLLOUT, deadline)) {
            socklen_t size = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
        if (error != 0) {
            ::close(fd);
            return std::nullopt;
        }
    }
    return fd;
}

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        // MSG_NOSIGNAL: a server that hung up is a failure to report, not a reason to die of SIGPIPE.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// One line up to and including the first line feed, or up to the end of the stream; nothing when it
// is longer than the limit or the deadline passes first.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
    std::string line;
    char buffer[read_buffer_size];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline)) continue;
            return std::nullopt;
        }
        // A server that closes without replying yields an empty string here, which answer_of then
        // refuses as invalid JSON.
        if (got == 0) return line;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        const auto feed = chunk.find('\n');
        // Bytes after the line feed are dropped before the limit is checked: 65536 bytes with the
        // feed pass, 65537 do not.
        if (feed != std::string_view::npos) chunk = chunk.substr(0, feed + 1);
        if (line.size() + chunk.size() > askpass_reply_limit) return std::nullopt;
        line.append(chunk);
        if (feed != std::string_view::npos) return line;
    }
}

std::string request_line(std::uint64_t command_id, std::string_view prompt, const std::string& token) {
    // The ordered type keeps the fields in insertion order. JSON escapes a line feed inside the
    // prompt, so the one raw line feed is the terminator.
    nlohmann::ordered_json request;
    request["command_id"] = command_id;
    request["prompt"] = prompt;
    request["token"] = token;
    // The prompt comes from git's command line and may hold bytes that are not UTF-8.
    return request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The answer of a response line; nothing when the line is not exactly one object with a text answer.
std::optional<std::string> answer_of(const std::string& line) {
    if (!app::is_valid_utf8(line)) return std::nullopt;
    int answers = 0;
    // The parsed object holds one value per key, so duplicates have to be counted during parsing.
    // Depth 1 is the outer object: {"answer":"a","answer":"b"} counts 2 and is refused, while an
    // "answer" in a nested object is not counted.
    auto count_answers = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "answer") ++answers;
        return true;
    };
    const auto response = nlohmann::json::parse(line, count_answers, false);
    if (response.is_discarded() || !response.is_object() || answers > 1) return std::nullopt;
    const auto answer = response.find("answer");
    if (answer == response.end() || !answer->is_string()) return std::nullopt;
    std::string text = answer->get<std::string>();
    // The check runs on the decoded text, since an escaped line feed in the JSON becomes a control
    // character only after parsing.
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(std::string_view(text).substr(at));
        if (app::is_control_character(unit.code_point)) return std::nullopt;
        at += unit.length;
    }
    return text;
}

std::optional<std::string> variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

// Unset or not text: the process was not started as a credential helper.
bool in_askpass_mode(const AskpassVariables& v) {
    return v.port && v.token && v.command_id && app::is_valid_utf8(*v.port) && app::is_valid_utf8(*v.token) &&
           app::is_valid_utf8(*v.command_id);
}

}  // namespace

std::optional<std::uint16_t> parse_askpass_port(std::string_view text) {
    return parse_decimal<std::uint16_t>(text);
}

std::optional<std::uint64_t> parse_git_command_id(std::string_view text) {
    return parse_decimal<std::uint64_t>(text);
}

AskpassVariables askpass_variables_from_environment() {
    return {variable(askpass_port_variable), variable(askpass_token_variable),
            variable(git_command_id_variable)};
}

bool started_as_askpass(int argc, char** argv) {
    if (argc > 2) return false;
    if (argc < 2 || argv[1] == nullptr) return true;
    const std::string_view argument = argv[1];
    return !(argument.starts_with('-') && argument.find_first_of(" \t\n") == std::string_view::npos);
}

std::optional<int> askpass_client_main(std::optional<std::string_view> prompt_argument,
                                       const AskpassVariables& variables, std::ostream& out,
                                       std::chrono::milliseconds wait) {
    const std::string_view prompt = prompt_argument.value_or(default_prompt);
    if (!in_askpass_mode(variables)) return std::nullopt;
    const auto port = parse_askpass_port(*variables.port);
    const auto command_id = parse_git_command_id(*variables.command_id);
    // The variables are present but unusable, so this is a failed helper run and not a normal
    // start.
    if (!port || !command_id) return 1;

    const auto deadline = Clock::now() + wait;
    std::string line;
    {
        const auto fd = connect_loopback(*port, deadline);
        if (!fd) return 1;
        const Socket socket(*fd);
        if (!send_all(socket.fd(), request_line(*command_id, prompt, *variables.token), deadline)) return 1;
        auto reply = read_line(socket.fd(), deadline);
        if (!reply) return 1;
        line = std::move(*reply);
    }

    const auto answer = answer_of(line);
    if (!answer) return 1;
    out << *answer << '\n';
    // Flushing before the test brings out a late write error, so a lost answer gives 1 instead of
    // 0.
    out.flush();
    return out.good() ? 0 : 1;
}

std::optional<int> askpass_client_main(int argc, char** argv) {
    const auto variables = askpass_variables_from_environment();
    // Tested before the signal change below, so a normal start keeps its own SIGPIPE handling.
    if (!in_askpass_mode(variables) || !started_as_askpass(argc, argv)) return std::nullopt;
    // git reads our standard output through a pipe; if it is gone, the status says so.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string_view> prompt;
    if (argc > 1 && argv[1]) prompt = argv[1];
    return askpass_client_main(prompt, variables, std::cout);
}

}  // namespace tarnwick::vcs
