// A phone's event stream read over a raw loopback socket, so a test can also stop reading it and keep
// its receive buffer small.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::testing {

class PhoneStream {
public:
    // Opens GET /api/events with the credential and the login header (none when empty).
    PhoneStream(std::uint16_t port, std::string_view credential, std::string_view login,
                int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!credential.empty()) request += "Authorization: Bearer " + std::string(credential) + "\r\n";
        if (!login.empty()) request += "tailscale-user-login: " + std::string(login) + "\r\n";
        request += "\r\n";
        connected_ =
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ~PhoneStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    PhoneStream(const PhoneStream&) = delete;
    PhoneStream& operator=(const PhoneStream&) = delete;

    bool connected() const { return connected_; }
    // Reads until `text` has come (counting from the start), the server closed, or the wait ran out.
    bool wait_for(std::string_view text, std::chrono::milliseconds within = std::chrono::seconds(30)) {
        return read_until([&] { return received_.find(text) != std::string::npos; }, within);
    }
    // Reads until `text` has come `times` times.
    bool wait_count(std::string_view text, std::size_t times,
                    std::chrono::milliseconds within = std::chrono::seconds(30)) {
        return read_until([&] { return count(text) >= times; }, within);
    }
    // Reads until the server closes the connection.
    bool wait_closed(std::chrono::milliseconds within = std::chrono::seconds(30)) {
        return read_until([&] { return closed_; }, within);
    }
    const std::string& received() const { return received_; }
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (auto at = received_.find(text); at != std::string::npos;
             at = received_.find(text, at + text.size()))
            ++n;
        return n;
    }

private:
    template <class Done>
    bool read_until(Done done, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done() && !closed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd poll_fd{fd_, POLLIN, 0};
            if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return done();
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

}  // namespace tarnwick::testing
