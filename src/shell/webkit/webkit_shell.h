// The desktop window shell: GTK 3 windows with one WebKitGTK 4.1 web view each, all in one web context
// whose storage lives under the application identifier. Pages are served by the custom scheme at one
// fixed origin (wire.h), and speak the protocol of docs/ipc-protocol.md through fetch to it:
//   POST /__ipc/invoke   {"cmd", "args"}; the calling window is the web view that made the request,
//                        whatever "label" the body carries.
//   GET  /__ipc/events   that window's events and channel messages, one response read from a pipe.
// Built-in shell operations ("window:minimize", ...) go through the same invoke and are checked against
// the application's capability table first. docs/window-shell.md describes them.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace tarnwick::shell::webkit {

// Initialises GTK on the display the environment names; false when none can be opened. Tells GTK not
// to go through the desktop portal first, so start-up never waits on a portal that does not answer.
bool open_display();
// A modal message box on the opened display, before any window: why this program does not start.
void show_refusal(const std::string& text);

class WebkitShell final : public Shell {
public:
    struct Options {
        // The page of the main window runs this async function body after each load and the result
        // is printed on standard output (browser-test hook; only with --e2e-hooks).
        std::optional<std::string> e2e_script;
    };

    WebkitShell();
    explicit WebkitShell(Options options);
    ~WebkitShell() override;

    void set_context(std::shared_ptr<const app::context::AppContext> context) override;

    // Makes the web context; open_display() must have succeeded.
    Status start() override;
    int run() override;
    void exit(int code) override;
    void post_to_main(std::move_only_function<void()> task) override;

    Status create_window(const WindowOptions& options) override;
    Status close_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    Status set_window_title(std::string_view label, std::string_view title) override;
    Status maximize_window(std::string_view label) override;
    void set_page_zoom(double factor) override;
    Status move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
    std::optional<Monitor> window_monitor(std::string_view label) const override;
    std::optional<Monitor> primary_monitor() const override;
    std::optional<Rect> window_frame(std::string_view label) const override;
    std::optional<std::string> focused_window_label() const override;

    Status emit(std::string_view event, std::string_view payload_json) override;
    Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
    Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                        std::string_view message_json, bool end) override;
    bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) override;

    Status post_dialog(DialogRequest request, DialogAnswer answer) override;
    void read_clipboard_files(std::function<void(std::vector<std::string>)> done) override;
    void write_clipboard_files(std::vector<std::string> paths, std::function<void(bool)> done) override;
    void clipboard_has_files(std::function<void(bool)> done) override;
    void capture_window(std::string_view label, CaptureAnswer done) override;
    Result<nlohmann::json> run_builtin_together(std::string_view label, std::string_view key,
                                                const nlohmann::json& args) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Where the web views keep their storage: $XDG_DATA_HOME (or ~/.local/share) / identifier.
std::filesystem::path web_data_dir(std::string_view identifier);

}  // namespace tarnwick::shell::webkit
