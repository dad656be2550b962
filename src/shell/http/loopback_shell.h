// The window shell over loopback HTTP, for `tarnwick --serve` and the browser tests.
//
// Wire protocol (the page side speaks it through web/src/ipc/):
//   Every request needs the per-run token and a loopback Host ("127.0.0.1:PORT", "localhost:PORT" or
//   "[::1]:PORT"; anything else is 403). The token goes in the header `X-Tarnwick-Token` (401 without
//   it). Page loads cannot send headers, so a GET outside /__ipc/ also takes `?token=TOKEN` (which sets
//   the cookie `tarnwick-token-PORT`, HttpOnly, SameSite=Strict) or that cookie; /__ipc/ takes the
//   header only.
//   POST /__ipc/invoke  body {"cmd": NAME, "label": WINDOW, "args": {...}}
//     200 with the result's JSON, or 400 with {"error": E}: E is the application error's JSON object
//     ({kind, message, leftBehind, data}) or a JSON string with the shell's text (unknown command,
//     argument that cannot be supplied, malformed body). 503 with the same form while exiting.
//     A channel argument is written {"__channel": ID} (ID an unsigned integer the page chose).
//   GET /__ipc/events?label=WINDOW  text/event-stream of that window, in order:
//     event: event     data: {"event": NAME, "payload": PAYLOAD}
//     event: channel   data: {"id": ID, "message": MESSAGE, "end": false}
//                      data: {"id": ID, "message": null, "end": true}   (the end mark, last)
//     Comment lines (": ...") open the stream and keep it alive; readers skip them. The first
//     connection with a label makes that window; it lasts until close_window or exit, so a reload
//     keeps it. A window with no stream connected drops what is sent to it.
//   Other GETs serve the embedded front end with its Content-Type and Content-Security-Policy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace tarnwick::shell::http {

class LoopbackShell final : public Shell {
public:
    struct Options {
        std::uint16_t port = 0;  // 0: any free port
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

    void set_command_handler(CommandHandler handler) override;
    void set_window_event_listener(std::function<void(const WindowEvent&)> listener) override;
    void set_startup_hook(std::function<void()> hook) override;
    void set_run_event_handler(std::function<void(RunEvent)> handler) override;

    int run() override;
    void exit(int code) override;
    void post_to_main(std::move_only_function<void()> task) override;

    Status create_window(const WindowOptions& options) override;
    Status close_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;

    Status emit(std::string_view event, std::string_view payload_json) override;
    Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
    Status send_channel(std::string_view label, std::uint64_t channel, std::string_view message_json,
                        bool end) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A random token of 32 bytes from /dev/urandom, as 64 lower-case hexadecimal digits; empty when
// /dev/urandom cannot be read.
std::string make_token();

// Whether a Host header names this server on a loopback name.
bool is_loopback_host(std::string_view host, std::uint16_t port);

}  // namespace tarnwick::shell::http
