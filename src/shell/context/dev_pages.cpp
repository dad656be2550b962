#include "shell/context/dev_pages.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace tarnwick::app::context {

namespace {

// A page server that stalls does not hold a window's request for ever; a page larger than this is
// no page of ours.
constexpr int kDevPageSeconds = 30;
constexpr std::size_t kDevPageMaxBytes = 256u << 20;

struct DevServer {
    std::string host;  // without brackets
    std::string port;
    std::string path;  // without a trailing "/"
};

std::optional<DevServer> parse_dev_url(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    while (path.ends_with('/')) path.remove_suffix(1);
    DevServer server{.host = {}, .port = "80", .path = std::string(path)};
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        server.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && !authority.starts_with(':')) return std::nullopt;
        if (!authority.empty()) server.port = std::string(authority.substr(1));
    } else {
        const auto colon = authority.find(':');
        server.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) server.port = std::string(authority.substr(colon + 1));
    }
    if (server.host != "localhost" && server.host != "127.0.0.1" && server.host != "::1") return std::nullopt;
    int port = 0;
    const auto [end, fault] =
        std::from_chars(server.port.data(), server.port.data() + server.port.size(), port);
    if (fault != std::errc() || end != server.port.data() + server.port.size() || port < 1 || port > 65535)
        return std::nullopt;
    return server;
}

bool is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A body sent in chunks, joined; none when the chunks are malformed.
std::optional<std::string> unchunked(std::string_view body) {
    std::string out;
    for (;;) {
        const auto line_end = body.find("\r\n");
        if (line_end == std::string_view::npos) return std::nullopt;
        std::string_view size_text = body.substr(0, line_end);
        size_text = size_text.substr(0, size_text.find(';'));
        std::size_t size = 0;
        const auto [end, fault] =
            std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
        if (fault != std::errc() || end == size_text.data()) return std::nullopt;
        body.remove_prefix(line_end + 2);
        if (size == 0) return out;
        if (body.size() < size + 2) return std::nullopt;
        out.append(body.substr(0, size));
        body.remove_prefix(size + 2);
    }
}

std::unexpected<AppError> refused(std::string text) {
    return std::unexpected(errors::shell_refused(std::move(text)));
}

}  // namespace

Result<DevelopmentPage> fetch_development_page(std::string_view dev_url, std::string_view target) {
    const auto server = parse_dev_url(dev_url);
    if (!server)
        return refused("'" + std::string(dev_url) +
                       "' is no development page server: it must be http:// on the loopback host");
    const std::string where = "the development page server at " + std::string(dev_url);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(server->host.c_str(), server->port.c_str(), &hints, &found);
        failed != 0)
        return refused(where + " cannot be found: " + ::gai_strerror(failed));
    std::optional<Socket> socket;
    int last_error = ECONNREFUSED;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        if (!is_loopback(at->ai_addr)) continue;
        Socket candidate(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
        if (candidate.fd() < 0) {
            last_error = errno;
            continue;
        }
        const timeval limit{.tv_sec = kDevPageSeconds, .tv_usec = 0};
        ::setsockopt(candidate.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(candidate.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(candidate.fd(), at->ai_addr, at->ai_addrlen) == 0) {
            socket.emplace(candidate.release());
            break;
        }
        last_error = errno;
    }
    ::freeaddrinfo(found);
    if (!socket)
        return refused(where + " does not answer (" + std::strerror(last_error) +
                       "): start it with `npm run dev` in web/");

    // HTTP/1.0: the server closes the connection after its answer, which ends the body.
    const std::string host_header = server->host.find(':') != std::string::npos
                                        ? "[" + server->host + "]:" + server->port
                                        : server->host + ":" + server->port;
    const std::string request = "GET " + server->path + std::string(target) +
                                " HTTP/1.0\r\nHost: " + host_header +
                                "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket->fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return refused(where + " did not take the request: " + std::strerror(errno));
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket->fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refused(where + " did not answer in time: " + std::strerror(errno));
        if (n == 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.size() > kDevPageMaxBytes) return refused(where + " answered more than 256 MiB");
    }

    const auto head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos || !answer.starts_with("HTTP/1."))
        return refused(where + " did not answer in HTTP");
    const std::string_view head = std::string_view(answer).substr(0, head_end);
    DevelopmentPage page;
    const auto status_at = head.find(' ');
    if (status_at == std::string_view::npos ||
        std::from_chars(head.data() + status_at + 1, head.data() + head.size(), page.status).ec !=
            std::errc())
        return refused(where + " did not answer in HTTP");
    bool chunked = false;
    std::string_view lines =
        head.substr(head.find("\r\n") == std::string_view::npos ? head.size() : head.find("\r\n") + 2);
    while (!lines.empty()) {
        const auto end = lines.find("\r\n");
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lower(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-type") page.content_type = std::string(value);
        if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) chunked = true;
    }
    std::string_view body = std::string_view(answer).substr(head_end + 4);
    if (chunked) {
        auto joined = unchunked(body);
        if (!joined) return refused(where + " sent a broken chunked body");
        page.body = std::move(*joined);
    } else {
        page.body = std::string(body);
    }
    if (page.content_type.empty()) page.content_type = "application/octet-stream";
    return page;
}

}  // namespace tarnwick::app::context
