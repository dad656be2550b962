// The window shell: what the back end needs of the windows, the pages in them and the event loop.
// Two back ends serve one wire protocol: shell/webkit (desktop windows) and shell/http (loopback).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "core/wire.h"

namespace tarnwick::app::context {
struct AppContext;
}

namespace tarnwick::shell {

// The wire's vocabulary lives in the core, which every layer may use: a shell operation either
// works or fails with the shell's own text; a call arrives as an Invocation and is answered through
// its ReplySink; to_wire writes the JSON text that goes out.
using app::Invocation;
using app::ReplySink;
using app::Status;
using app::to_wire;

// Takes a call and answers whether the name was known. On false the call was left unanswered and the
// shell answers it with unknown_command_text.
using CommandHandler = std::function<bool(Invocation&&)>;

enum class RunEvent { ready, exit_requested, exit };

struct WindowEvent {
    // stream_ended: one of the window's event streams ended (a page closed or reloaded); the loopback
    // shell's only sign that a page has gone.
    enum class Kind { created, destroyed, stream_ended };
    Kind kind;
    std::string label;
};

// A colour as red, green, blue and alpha.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Colour&) const = default;
};
// "#rgb", "#rrggbb" or "#rrggbbaa" (hexadecimal digits in either case); nothing for any other text.
std::optional<Colour> parse_colour(std::string_view text);

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A window made from the declaration of `main`: its label, page and title replaced, and what else
// is set here. Sizes are logical pixels.
struct WindowOptions {
    std::string label;
    std::string url;  // the page's path inside the application, e.g. "index.html?window=opened"
    std::string title;
    std::optional<Colour> background;
    std::optional<Size> size;
    std::optional<Size> min_size;
    // The top-left corner, logical pixels.
    std::optional<Point> position;
    // The window whose page asked for this one; empty when none did (start-up). A shell whose pages
    // open windows themselves tells that page.
    std::string opener;
};

// A rectangle in physical pixels.
struct Rect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// A monitor: its whole area and its work area (without panels), in physical pixels.
struct Monitor {
    Rect area;
    Rect work_area;
    double scale_factor = 1;
};

// A native file dialog as a command asks for it: no owner window, the title always set.
struct DialogRequest {
    enum class Kind { folder, open_file, save_file };
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;  // without the dot, e.g. "md"
    };
    Kind kind = Kind::open_file;
    std::string title;
    std::optional<std::filesystem::path> starting_folder;
    std::optional<std::string> file_name;  // the save dialog's initial name
    std::vector<Filter> filters;
    // The window whose page asked, where a page shows the dialog itself; none: any window.
    std::optional<std::string> window;
};

// The dialog's one answer: the chosen path, or nothing when the user cancelled. Called on the main
// thread at most once; a dialog that ends without answering destroys it uncalled.
using DialogAnswer = std::move_only_function<void(std::optional<std::filesystem::path>)>;

// An installed program (<prefix>/bin/tarnwick) ships its files in <prefix>/share/tarnwick: that
// folder when `program` lies in such a bin folder and it exists.
std::optional<std::filesystem::path> installed_resource_dir(const std::filesystem::path& program);

// The calls a page may take back: each by the id the page gave it (`"id"` beside `cmd` in the
// call's body), from its answer's arrival at the latest; `__cancel {"id": N}` from the same window
// cancels it. Safe from any thread.
class CallCancels {
public:
    // Gives the call its cancellation and keeps it under (label, id) until the call is answered.
    void track(Invocation& invocation, std::uint64_t id);
    // Nothing when no call of that window has the id (answered already, or never sent).
    void cancel(std::string_view label, std::uint64_t id);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::uint64_t>, std::weak_ptr<app::Cancellation>> calls_;
};

// Emitting events and sending channel messages (emit, emit_to, send_channel) is the event sink's
// part of the shell, through which app::events reaches the pages.
class Shell : public app::events::EventSink {
public:
    ~Shell() override = default;

    // Set before run(); every back end keeps them here and calls them through the helpers below.
    virtual void set_command_handler(CommandHandler handler);
    virtual void set_window_event_listener(std::function<void(const WindowEvent&)> listener);
    // Runs once on the main thread when the application is ready, before any call is handled.
    virtual void set_startup_hook(std::function<void()> hook);
    virtual void set_run_event_handler(std::function<void(RunEvent)> handler);

    // Builds the application (binds the server, opens the display); pages can connect after it.
    virtual Status start() = 0;
    // The event loop, on the calling thread (the main thread); returns the exit code given to exit().
    // Starts the application first when start() was not called.
    virtual int run() = 0;
    // Ends the event loop: the run-event handler sees exit_requested, then exit. Safe from any thread.
    virtual void exit(int code) = 0;
    // Runs a task on the main thread, after the tasks posted before it.
    virtual void post_to_main(std::move_only_function<void()> task) = 0;

    // Builds a window from the declaration of `main` (the context's) with the options' changes. The
    // window is shown at once; nothing has been shown when this fails.
    virtual Status create_window(const WindowOptions& options) = 0;
    // Destroys the window at once; its page gets no close request. The window-event listener then
    // sees `destroyed`.
    virtual Status close_window(std::string_view label) = 0;
    // Restores, shows and focuses the window; "there is no window '{}'" when none has that label.
    virtual Status focus_window(std::string_view label) = 0;
    // The same, asked by the page of the window `opener`. A shell whose pages open windows themselves
    // (browser tabs) tells that page to show the window; any other only focuses it.
    virtual Status focus_window_for(std::string_view label, std::string_view opener);
    // Whether the windows are browser tabs that the pages open (and close) themselves, and every
    // other window operation means nothing.
    virtual bool pages_open_windows() const { return false; }
    virtual std::vector<std::string> window_labels() const = 0;
    // The zoom of the windows' pages (1 is 100 %), the user's setting: the windows open now take it,
    // and so does every window made after. Safe from any thread. A shell whose pages are browser tabs
    // does nothing: there the page zooms itself.
    virtual void set_page_zoom(double factor);

    // The window operations that only a desktop shell can carry out. Each fails with
    // "there is no window '{}'" when none has that label; where they have no meaning (the loopback
    // shell) they do nothing and succeed, and the queries answer nothing.
    virtual Status set_window_title(std::string_view label, std::string_view title);
    virtual Status maximize_window(std::string_view label);
    // Moves the window's top-left corner, in physical pixels.
    virtual Status move_window(std::string_view label, std::int32_t x, std::int32_t y);
    // The monitor the window is on.
    virtual std::optional<Monitor> window_monitor(std::string_view label) const;
    virtual std::optional<Monitor> primary_monitor() const;
    // The window's outer position and size, in physical pixels.
    virtual std::optional<Rect> window_frame(std::string_view label) const;
    // The label of the window that has the keyboard focus.
    virtual std::optional<std::string> focused_window_label() const;

    // The application context, before start(); a shell that makes windows takes the declared ones
    // from it.
    virtual void set_context(std::shared_ptr<const app::context::AppContext> context);
    // The context given to set_context, or nothing.
    std::shared_ptr<const app::context::AppContext> context() const;
    // Posts a native dialog to the main thread. Fails, with the shell's description, when no dialog can
    // be shown (a shell without native dialogs, or an event loop that has ended).
    virtual Status post_dialog(DialogRequest request, DialogAnswer answer);
    // The folder of the files shipped with the program (installed_resource_dir of the running
    // program); nothing when it is not installed.
    virtual std::optional<std::filesystem::path> resource_dir() const;
    // Hands `done` the paths of the files on the system clipboard (empty when it holds none or cannot
    // be read), on any thread. A shell without a system clipboard answers empty at once.
    virtual void read_clipboard_files(std::function<void(std::vector<std::string>)> done);
    // Puts the files on the system clipboard as a file list, their paths beside it as text; `done` gets
    // whether the file list is there. A shell without a system clipboard answers false at once.
    virtual void write_clipboard_files(std::vector<std::string> paths, std::function<void(bool)> done);
    // Hands `done` whether the system clipboard holds a file list; false without a system clipboard.
    virtual void clipboard_has_files(std::function<void(bool)> done);
    // Hands `done` a PNG picture of the window's page, or why there is none (a shell refusal), on any
    // thread; a `done` dropped unanswered means the window went. A shell that takes no pictures
    // answers at once.
    using CaptureAnswer = std::function<void(Result<std::string>)>;
    virtual void capture_window(std::string_view label, CaptureAnswer done);

    // A built-in operation ("path:resolve_directory") asked inside `__calls`, answered with the same
    // checks as when asked alone, on the thread that answers `__calls`. A shell that answers none that
    // way refuses it.
    virtual Result<nlohmann::json> run_builtin_together(std::string_view label, std::string_view key,
                                                        const nlohmann::json& args);

    // The calls of this shell's pages that `__cancel` can reach.
    CallCancels& call_cancels() { return call_cancels_; }

protected:
    // Hands a call to the command handler: false when there is none or it did not know the name.
    bool handle_command(Invocation&& invocation) const;
    // `__calls` hands each of the application's commands among its calls to the command handler.
    friend bool answer_shell_command(Shell& shell, Invocation& invocation);
    void notify_window_listener(const WindowEvent& event) const;
    // The start-up hook and the run-event handler; an exception they end by is recorded as a panic.
    void run_startup_hook() const;
    void notify_run_event(RunEvent event) const;

private:
    CallCancels call_cancels_;
    std::shared_ptr<const app::context::AppContext> context_;
    CommandHandler command_handler_;
    std::function<void(const WindowEvent&)> window_listener_;
    std::function<void()> startup_hook_;
    std::function<void(RunEvent)> run_event_handler_;
};

// What the shells' guard names main-loop work by (core/panic.h, run_guarded).
inline constexpr std::string_view kMainLoopTask = "the main loop's task";

// What a shell without window pictures (the loopback one) answers every capture with.
inline constexpr std::string_view kNoWindowCaptureText =
    "window capture is not available on this platform yet";

// The shell's own texts for calls that never reach a command.
std::string unknown_command_text(std::string_view command);
std::string no_window_text(std::string_view label);

// Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY set and not empty). Whether it
// can be opened is the desktop shell's to find out.
bool display_named();

// Window labels: 1 to 128 of A-Z a-z 0-9 - _ : /.
bool is_window_label(std::string_view label);
// Event names: 1 to 256 of A-Z a-z 0-9 _ : / . - (window messages are named tarnwick://settings/...).
bool is_event_name(std::string_view name);

// The commands every shell answers itself, before the command handler: `__emit` {event, payload?,
// target?} sends a page's event to every window, or to the window `target`; `__shell_abilities`
// answers what the shell does with the calling page's window: {pagesOpenWindows, minimize, maximize};
// `__calls` {calls: [{cmd, args?}]} carries several of the application's commands in one request and
// answers their answers in the same order, each {ok: result} or {error: value}; the built-in
// operations may go with them, not the shell's own commands.
// True when the call was one of them; it has then been answered.
bool answer_shell_command(Shell& shell, Invocation& invocation);

}  // namespace tarnwick::shell
