// What the desktop shell's source files share. GTK and WebKit objects are touched on the main thread
// only; what other threads reach (the event streams, the label table, the main-thread queue) has its
// own lock.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/panic.h"
#include "shell/builtins.h"
#include "shell/context/config.h"
#include "shell/frames.h"
#include "shell/webkit/collect.h"
#include "shell/webkit/webkit_shell.h"

namespace tarnwick::shell::webkit {

// Tasks for the main thread, run in the order they were posted. Shared, so a late answer from a
// worker can still post (and be dropped) after the shell has gone.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    using Task = std::move_only_function<void()>;
    // False, with the task dropped, once the queue is closed.
    bool post(Task task);
    // Drops what is queued (on the calling thread) and refuses what comes later.
    void close();
    bool closed() const;

private:
    static int drain(void* data);
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    bool scheduled_ = false;
    bool closed_ = false;
};

// One connected event stream: the writing end of the pipe whose reading end the page's response is.
// Writes never block: what the pipe does not take waits here and goes out from the main loop.
// It is bounded as the loopback server's streams are (shell/frames.h): `room_freed` is called when
// a full stream has drained below its room.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    EventStream(int fd, std::string label, StreamForm form, std::function<void()> room_freed);
    ~EventStream();
    // False once the page has gone or was dropped (the stream is closed for good).
    bool write(std::string_view frame);
    void close();
    bool closed() const;
    bool has_room() const;
    StreamForm form() const { return form_; }

private:
    static int on_writable(int fd, unsigned condition, void* data);
    bool flush_locked();  // with mutex_ held; false when the peer has gone
    mutable std::mutex mutex_;
    int fd_;
    // Drops the stream when its page has taken nothing for too long or too much waits.
    bool check_bounds_locked();
    std::string label_;
    const StreamForm form_;
    std::function<void()> room_freed_;
    std::string pending_;
    std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
    GSource* watch_ = nullptr;
    bool closed_ = false;
};

// What any thread may know of a window: its streams.
struct WindowStreams {
    std::vector<std::shared_ptr<EventStream>> streams;
};

// A window, on the main thread.
struct Window {
    std::string label;
    GtkWindow* gtk = nullptr;
    WebKitWebView* view = nullptr;
    bool maximized = false, minimized = false, fullscreen = false, above = false, focused = false;
    int last_width = 0, last_height = 0;
    // Shell events the current page listens to ("tarnwick://close-requested").
    PageListeners listeners;
    // A file drag over the window.
    std::vector<std::filesystem::path> drag_paths;
    bool drag_entered = false;
    bool dropping = false;
    unsigned leave_timer = 0;
    // The resize edge under the pointer, -1 for none.
    int hover_edge = -1;
    // The page's bursts of calls, and the timer that collects its heap once one has ended (collect.h).
    QuietCollect bursts;
    unsigned collect_timer = 0;
};

// The window a GTK window or its web view belongs to (set when the window is made), or null.
inline Window* window_of_widget(gpointer widget) {
    return static_cast<Window*>(g_object_get_data(G_OBJECT(widget), "tarnwick-window"));
}

struct WebkitShell::Impl {
    WebkitShell* self = nullptr;
    Options options;
    std::shared_ptr<const app::context::AppContext> context;
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();

    CommandHandler command_handler;
    std::function<void(const WindowEvent&)> window_listener;
    std::function<void()> startup_hook;
    std::function<void(RunEvent)> run_event_handler;

    WebKitWebContext* web_context = nullptr;
    bool started = false;
    std::atomic<bool> running{false};
    std::thread::id main_thread;
    bool shutting_down = false;
    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
    unsigned keep_alive_timer = 0;

    // Main thread: windows by label and by web view.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
    std::map<WebKitWebView*, Window*> by_view;
    // Main thread: invoke requests waiting for their answer, by number.
    std::map<std::uint64_t, WebKitURISchemeRequest*> pending;
    std::uint64_t next_pending = 1;
    std::set<GtkNativeDialog*> open_dialogs;
    // Main thread: the pages' zoom level, the user's setting, for the windows made from now on.
    double zoom = 1.0;

    // Any thread: the labels of live windows and their streams.
    mutable std::mutex streams_mutex;
    std::map<std::string, WindowStreams, std::less<>> streams;
    // Signalled (with streams_mutex) when a full stream drained or a stream went.
    std::condition_variable room_freed;
    void notify_room();
    bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline);

    // webkit_shell.cpp
    void post(MainQueue::Task task);
    void notify_window(WindowEvent::Kind kind, std::string label);
    Window* window_of(WebKitWebView* view);
    Window* window_named(std::string_view label);
    void open_window(const app::context::WindowConfig& config, const std::string& label,
                     const std::string& url, const std::string& title, const WindowOptions& extra = {});
    // Runs `task` on the main thread and waits for it (at once when called there); false when the
    // event loop has ended or did not run it in time.
    bool run_on_main(std::move_only_function<void()> task) const;
    // Whether the shell lists a window of this label (any thread).
    bool listed(std::string_view label) const;
    void destroy_window(Window& window);
    // Asks the page whether the window may close when it listens for close requests: true when it was
    // asked (the window stays for now), false when nothing listens.
    bool request_close(Window& window);
    void on_window_destroyed(GtkWindow* gtk);
    // Writes a frame to every stream of the window, or of every window, built once for each form
    // some stream reads.
    Status send_frame(std::optional<std::string_view> label,
                      const std::function<void(std::string& out, StreamForm form)>& build);
    Status emit_event(std::optional<std::string_view> target, std::string_view name,
                      std::string_view payload);
    void finish(std::uint64_t id, int status, std::string body);
    void shutdown();

    // The scheme: assets, invoke and events.
    void handle_request(WebKitURISchemeRequest* request);
    void handle_invoke(WebKitURISchemeRequest* request, Window& window);
    void handle_events(WebKitURISchemeRequest* request, Window& window);
    void dispatch_invoke(WebKitURISchemeRequest* request, const std::string& label, const std::string& body);

    // builtins.cpp: a built-in operation after the capability check; the result, or the shell's text.
    BuiltinAnswer run_builtin(Window& window, std::string_view key, const nlohmann::json& args);
    // The capability check for a call from this window's current page.
    Status check_capability(Window& window, std::string_view key);

    // frame.cpp: what a frameless window does itself (drag regions, resize edges, file drops).
    void attach_frame_behaviour(Window& window, WebKitUserContentManager* content);
    void start_dragging(Window& window);
    void toggle_maximize(Window& window);

    // collect.cpp: the web process's memory released once the page's calls have stopped after a
    // burst of them.
    void note_page_call(Window& window);
    void collect_when_quiet(Window& window);
    void stop_collecting(Window& window);
    // Where WebKit loads the web process's part of the shell from.
    void set_web_extensions(WebKitWebContext* context) const;

    // dialogs.cpp
    void show_dialog(DialogRequest request, DialogAnswer answer);
    void close_dialogs();
};

}  // namespace tarnwick::shell::webkit
