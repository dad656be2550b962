// The window shell over loopback HTTP, for `tarnwick --serve` and the browser tests. Its wire protocol
// (the token lock, POST /__ipc/invoke and the answers kept apart from it, the event stream GET
// /__ipc/events, the asset answers) is the one contract docs/ipc-protocol.md describes; web/src/ipc/
// is the page side of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/frames.h"
#include "shell/http/http_server.h"
#include "shell/shell.h"

namespace tarnwick::shell::http {

// A browser opens every page itself, so the windows here are tabs that the pages open. A command that
// made or focused a window for a page leaves it in that page's list, which the page takes with this
// command once the command has answered: [{label, url}], oldest first.
inline constexpr std::string_view kWindowsToShowCommand = "__windows_to_show";
// Sent to a window's pages as it closes: each closes its tab.
inline constexpr std::string_view kWindowClosedEvent = "tarnwick://window-closed";
// A page's list holds the windows of this many commands at most; older ones are dropped.
inline constexpr std::size_t kWindowsToShowLimit = 16;

class LoopbackShell final : public Shell {
public:
    struct Options {
        std::uint16_t port = 0;  // 0: any free port
        // An event stream whose page takes nothing for this long is dropped (the socket write's
        // time-out; every other answer has the same).
        std::chrono::milliseconds stall_timeout = kStallTimeout;
        // A window's sender that waits for room (a terminal's output) waits while one of its
        // streams holds this much.
        std::size_t stream_room = kStreamRoom;
        // A stream that holds more than this is dropped, whoever sends.
        std::size_t stream_cap = kStreamCap;
        // The whole request head must arrive within this (shell/http/http_server.h).
        std::chrono::milliseconds head_deadline = kHeadDeadline;
        // The connections one peer holds at once.
        std::size_t peer_connections = kPeerConnections;
        // The connections that have not shown the token yet, from every peer together.
        std::size_t tokenless_connections = kTokenlessConnections;
    };

    LoopbackShell();
    explicit LoopbackShell(Options options);
    ~LoopbackShell() override;

    // Binds 127.0.0.1 and starts answering requests (calls wait for run() to reach them).
    Status start() override;
    std::uint16_t port() const;
    const std::string& token() const;
    // "http://127.0.0.1:PORT/?token=TOKEN"
    std::string url() const;

    int run() override;
    void exit(int code) override;
    void post_to_main(std::move_only_function<void()> task) override;

    Status create_window(const WindowOptions& options) override;
    Status close_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status focus_window_for(std::string_view label, std::string_view opener) override;
    bool pages_open_windows() const override { return true; }
    std::vector<std::string> window_labels() const override;

    Status emit(std::string_view event, std::string_view payload_json) override;
    Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
    Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                        std::string_view message_json, bool end) override;
    bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) override;
    // No native dialog here: the request goes to the pages, whose own dialog answers it
    // (shell/page_dialogs.h).
    Status post_dialog(DialogRequest request, DialogAnswer answer) override;
    Result<nlohmann::json> run_builtin_together(std::string_view label, std::string_view key,
                                                const nlohmann::json& args) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A random token of 32 bytes from /dev/urandom, as 64 lower-case hexadecimal digits; empty when
// /dev/urandom cannot be read.
std::string make_token();

// Whether a Host header names this server on a loopback name.
bool is_loopback_host(std::string_view host, std::uint16_t port);
// Whether an Origin header names a page of this server ("http://" and a loopback name with its port).
bool is_own_origin(std::string_view origin, std::uint16_t port);

}  // namespace tarnwick::shell::http
