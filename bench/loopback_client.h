// A benchmark's plain client of `tarnwick --serve` on loopback: a command call and the event stream's
// request, over raw sockets so the client costs as little as possible beside what it measures.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "measure.h"

namespace tarnwick::bench {

// A connected socket to 127.0.0.1:port; exits the benchmark when it cannot connect.
inline int connect_to(std::uint16_t port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sock;
}

inline void send_all(int sock, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::exit(1);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One POST /__ipc/invoke; the answer's body.
inline std::string invoke(std::uint16_t port, const std::string& token, const std::string& body) {
    const int sock = connect_to(port);
    send_all(sock, "POST /__ipc/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nX-Tarnwick-Token: " + token +
                       "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(sock);
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? answer : answer.substr(at + 4);
}

// A socket that has asked for window main's event stream.
inline int open_event_stream(std::uint16_t port, const std::string& token) {
    const int sock = connect_to(port);
    send_all(sock, "GET /__ipc/events?label=main HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nX-Tarnwick-Token: " + token + "\r\n\r\n");
    return sock;
}

// What the event stream's socket has, de-chunked onto `body`; the benchmark ends with the stream.
inline void read_event_stream(int sock, std::string& raw, bool& headers_done, std::string& body) {
    char buffer[256 * 1024];
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) {
        std::fprintf(stderr, "the event stream ended\n");
        std::exit(1);
    }
    raw.append(buffer, static_cast<std::size_t>(n));
    take_chunked(raw, headers_done, body);
}

// Window main's event stream cut into its frames ("event: NAME\ndata: ..."), for a client that looks
// at each.
class EventFrames {
public:
    EventFrames(std::uint16_t port, const std::string& token) : sock_(open_event_stream(port, token)) {}
    ~EventFrames() { ::close(sock_); }
    EventFrames(const EventFrames&) = delete;
    EventFrames& operator=(const EventFrames&) = delete;

    // One read; `on_frame` sees every whole frame it completed.
    template <class F>
    void read(F&& on_frame) {
        read_event_stream(sock_, raw_, headers_done_, body_);
        std::size_t at = 0;
        for (std::size_t end; (end = body_.find("\n\n", at)) != std::string::npos; at = end + 2) {
            const std::string_view frame(body_.data() + at, end - at);
            if (frame.starts_with("event: ready")) ready_ = true;
            on_frame(frame);
        }
        body_.erase(0, at);
    }
    // Until the stream said it is ready, the frames before passed over.
    void wait_ready() {
        while (!ready_) read([](std::string_view) {});
    }

private:
    int sock_;
    std::string raw_, body_;
    bool headers_done_ = false, ready_ = false;
};

// The text of the JSON string literal whose body starts at `from` in `json`, appended to `out`.
inline void append_unescaped(std::string_view json, std::size_t from, std::string& out) {
    for (std::size_t i = from; i < json.size() && json[i] != '"'; ++i) {
        const std::size_t run = json.find_first_of("\"\\", i);
        const std::size_t stop = run == std::string_view::npos ? json.size() : run;
        out.append(json.data() + i, stop - i);
        i = stop;
        if (i >= json.size() || json[i] == '"') break;
        const char e = json[++i];
        if (e == 'r') {
            out += '\r';
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 't') {
            out += '\t';
        } else if (e == 'u') {
            out += static_cast<char>(std::strtol(std::string(json.substr(i + 1, 4)).c_str(), nullptr, 16));
            i += 4;
        } else {
            out += e;
        }
    }
}

// Where `tarnwick --serve` listens, from the line it writes first on its standard output (read from
// `fd`); the benchmark ends without one.
struct ServeAddress {
    std::uint16_t port = 0;
    std::string token;
};
inline ServeAddress read_serve_line(int fd) {
    std::string line;
    for (char c; ::read(fd, &c, 1) == 1 && c != '\n';) line += c;
    const auto port_at = line.find("127.0.0.1:"), token_at = line.find("token=");
    if (port_at == std::string::npos || token_at == std::string::npos) {
        std::fprintf(stderr, "no serve line: %s\n", line.c_str());
        std::exit(1);
    }
    return {static_cast<std::uint16_t>(std::stoi(line.substr(port_at + 10))), line.substr(token_at + 6, 64)};
}

}  // namespace tarnwick::bench
