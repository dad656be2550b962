/*
 * Shows the application's windows with GTK and WebKit, serves their pages from a custom scheme and
 * carries calls and events between pages and program. GTK and WebKit objects are used on the main
 * thread; public methods called elsewhere check the label in `streams`, under `streams_mutex`,
 * then put a task on `MainQueue`. A page's POST is parsed, parked in `pending` and completed by
 * `finish` when its `InvokeReply` settles. Traffic to a page goes through `send_frame` into the
 * `EventStream`s it opened, each one end of a socket pair. `start` comes before any window opens,
 * and `shutdown` closes the queue before it takes windows and requests down.
 */
#include "shell/webkit/webkit_shell.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/error_log.h"
#include "core/json_limits.h"
#include "core/kept_environment.h"
#include "core/panic.h"
#include "core/utf8.h"
#include "shell/assets.h"
#include "shell/context/assets.h"
#include "shell/drop_files.h"
#include "shell/webkit/graphics.h"
#include "shell/webkit/internal.h"
#include "shell/webkit/wire.h"

namespace tarnwick::shell::webkit {

namespace {

using nlohmann::json;

// `handle_request` splits on this prefix: paths under it must come from a page in one of our
// windows, everything else is looked up as a page asset.
constexpr std::string_view kIpcPrefix = "/__ipc/";
// An idle event stream gets a comment this often, which also finds a page that has gone.
constexpr unsigned kKeepAliveSeconds = 15;

// Turns plain text into a JSON string literal, quotes included, so that it can be handed to
// `error_body` or to `reject`, which both expect JSON.
std::string text_json(std::string_view text) { return to_wire(json(std::string(text))); }

// The argument is pasted in as it is, so it must already be valid JSON. The literal "bad", with
// its quotes, gives {"error":"bad"}; bare text would give a body that the page cannot parse.
std::string error_body(std::string_view error_json) { return "{\"error\":" + std::string(error_json) + "}"; }

// A large answer as WebKit reads it. WebKit reads a few KiB at a time and queues each piece for the
// web process at once, which takes them far slower: the pages of the answer it has read are given
// back as it goes, so a whole document is not held twice, once here and once in that queue.
struct AnswerStream {
    // Has to stay the first member: GObject casts between the instance and its parent by address
    // alone.
    GInputStream parent;
    // Owned, and held by pointer because GObject allocates and frees the instance as raw memory,
    // without running C++ constructors or destructors on its members. `answer_stream_finalize`
    // deletes it.
    std::string* body;
    // Count of bytes already handed out. It only grows, because pages behind it may have been
    // given back and would then read as zeros.
    gsize at;
    std::uintptr_t released;  // the body's pages before this address went back
};
struct AnswerStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(AnswerStream, answer_stream, G_TYPE_INPUT_STREAM)

constexpr gsize kStreamedAnswer = gsize{1} << 20;
// Pages go back in steps of at least this much, so that the many small reads do not each cost a
// system call.
constexpr std::uintptr_t kReleaseStep = std::uintptr_t{1} << 20;

// Whole pages only, inside the body: what malloc keeps beside a block is never touched, and the
// block is freed as usual once the stream goes.
void release_read(AnswerStream* self) {
    // The mask below needs a page size that is a power of two, as it is on Linux.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(self->body->data());
    // Rounds down, so a page that is only partly read stays. With 4 KiB pages, data at 0x10010 and
    // 1 MiB read, the position is 0x110010 and `upto` is 0x110000.
    const std::uintptr_t upto = (start + self->at) & ~(page - 1);
    // At the end of the body the step size no longer matters: no later read would come to release
    // a remainder smaller than a step.
    const bool done = self->at == self->body->size();
    // In the same example `released` starts at 0x11000, so after 1 MiB the gap is 0xFF000, just
    // under the step, and nothing happens. One more 4 KiB read makes it 0x100000 and the pages go.
    if (upto <= self->released || (!done && upto - self->released < kReleaseStep)) return;
    // A refusal only keeps the pages.
    if (::madvise(reinterpret_cast<void*>(self->released), upto - self->released, MADV_DONTNEED) == 0)
        self->released = upto;
}

// Copies out as much as is both asked for and left. Once `at` reaches the size this returns 0,
// which GIO takes as the end of the stream; there is no failing path, so the error argument stays
// untouched.
gssize answer_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
    auto* self = reinterpret_cast<AnswerStream*>(stream);
    const gsize n = std::min(count, self->body->size() - self->at);
    std::memcpy(buffer, self->body->data() + self->at, n);
    self->at += n;
    // Comes after the copy and the advance, since it drops everything before `at`.
    release_read(self);
    return static_cast<gssize>(n);
}

// Nothing to do on close: the body goes in finalize, when the last reference to the stream is
// dropped.
gboolean answer_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

// The body is deleted before chaining up, because the parent's finalize ends the life of the
// instance. A stream whose body was never set deletes a null pointer, which does nothing.
void answer_stream_finalize(GObject* object) {
    delete reinterpret_cast<AnswerStream*>(object)->body;
    G_OBJECT_CLASS(answer_stream_parent_class)->finalize(object);
}

void answer_stream_class_init(AnswerStreamClass* type) {
    G_OBJECT_CLASS(type)->finalize = answer_stream_finalize;
    G_INPUT_STREAM_CLASS(type)->read_fn = answer_stream_read;
    G_INPUT_STREAM_CLASS(type)->close_fn = answer_stream_close;
}

void answer_stream_init(AnswerStream* self) {
    self->body = nullptr;
    self->at = 0;
    self->released = 0;
}

// Takes the body over and returns a stream the caller must unref. Below 1 MiB the bytes stay whole
// in a memory stream; from exactly 1 MiB on, the releasing `AnswerStream` is used.
GInputStream* body_stream(std::string body) {
    if (body.size() < kStreamedAnswer) {
        // Moved to the heap before its address is taken: a short string keeps its characters
        // inside the object, so a pointer taken earlier would not survive the move.
        auto* owned = new std::string(std::move(body));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
            owned);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        // The memory stream holds its own reference, so the string is deleted when that stream
        // goes.
        g_bytes_unref(bytes);
        return stream;
    }
    auto* stream = static_cast<AnswerStream*>(g_object_new(answer_stream_get_type(), nullptr));
    stream->body = new std::string(std::move(body));
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to the first whole page inside the body, leaving the page it may share with the
    // allocator's own data alone. Data at 0x10010 gives 0x11000 with 4 KiB pages.
    stream->released = (reinterpret_cast<std::uintptr_t>(stream->body->data()) + page - 1) & ~(page - 1);
    return G_INPUT_STREAM(stream);
}

// Finishes the request with a complete body of known length. It does not drop the caller's
// reference on the request, so whoever took one with `g_object_ref` still has to release it
// afterwards.
void respond(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
             std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
    // Read before the move on the next line, which leaves `body` without its contents.
    const gsize size = body.size();
    GInputStream* stream = body_stream(std::move(body));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    // WebKit takes this as the MIME type itself, so it gets the type without parameters; the header
    // carries the whole value. With nosniff, a style sheet whose response has no text/css header is
    // refused, and so is a module chunk's preloaded style.
    const std::string_view full = content_type;
    // For "text/html; charset=utf-8" this keeps "text/html". Without a semicolon `find` gives npos
    // and `substr` keeps the whole value.
    const std::string mime(full.substr(0, full.find(';')));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* extra = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(extra, "Content-Type", content_type);
    soup_message_headers_append(extra, "Cache-Control", "no-store");
    soup_message_headers_append(extra, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : headers) soup_message_headers_append(extra, name, value.c_str());
    // The response takes ownership of the header object, which is why it is not unreferenced here
    // while the response and the stream are.
    webkit_uri_scheme_response_set_http_headers(response, extra);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Whether the request's own Origin (when it names one) is ours.
bool origin_allowed(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) return true;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    return origin == nullptr || std::string_view(origin) == kOrigin;
}

// The answer of one invoke, taken to the main thread to finish the request.
class InvokeReply final : public ReplySink {
public:
    // Holds the id of the pending request, not the request itself. `impl_` is dereferenced only
    // inside the queued task, and a closed queue takes no more tasks, so an answer that arrives
    // after shutdown is dropped.
    InvokeReply(std::shared_ptr<MainQueue> queue, WebkitShell::Impl* impl, std::uint64_t id)
        : queue_(std::move(queue)), impl_(impl), id_(id) {}
    void resolve(std::string json_text) override { settle(200, std::move(json_text)); }
    // The text is a JSON value that becomes the "error" member, so a plain message has to go
    // through `text_json` first.
    void reject(std::string json_text) override { settle(400, error_body(json_text)); }

private:
    void settle(int status, std::string body) {
        // The first answer wins. The exchange is atomic, so a handler that resolves on one thread
        // while another rejects still finishes the request once.
        if (answered_.exchange(true)) return;
        queue_->post([impl = impl_, id = id_, status, body = std::move(body)]() mutable {
            impl->finish(id, status, std::move(body));
        });
    }
    std::shared_ptr<MainQueue> queue_;
    WebkitShell::Impl* impl_;
    std::uint64_t id_;
    std::atomic<bool> answered_{false};
};

// Called from WebKit's C code, through which an exception must not unwind, hence the guarded call
// around the real handler.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<WebkitShell::Impl*>(data);
    app::run_guarded([&] { impl->handle_request(request); }, kMainLoopTask);
}

gboolean on_keep_alive(gpointer data) {
    auto* impl = static_cast<WebkitShell::Impl*>(data);
    // No label means every window. A stream whose page has gone fails the write, and `send_frame`
    // then takes it out of the list; this also gives a quiet but stalled stream a regular check of
    // its limits.
    ignore_failure(impl->send_frame(std::nullopt,
                                    [](std::string& out, StreamForm form) { out += keep_alive_frame(form); }),
                   "a stream that has ended needs no keep-alive");
    return G_SOURCE_CONTINUE;
}

gboolean quit_main_loop(gpointer) {
    // `exit` may be called when no GTK loop is running, and `gtk_main_quit` needs one.
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
    auto* impl = static_cast<WebkitShell::Impl*>(data);
    app::run_guarded([&] { impl->on_window_destroyed(GTK_WINDOW(widget)); }, kMainLoopTask);
}

// TRUE keeps the window open and FALSE lets GTK destroy it, which then leads to `on_destroy`.
// During shutdown the page is not asked.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* impl = static_cast<WebkitShell::Impl*>(data);
    Window* window = window_of_widget(widget);
    if (impl->shutting_down || window == nullptr) return FALSE;
    // A page that listens for close requests decides; otherwise the window goes.
    return impl->request_close(*window) ? TRUE : FALSE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if (Window* window = window_of_widget(widget)) {
        // This is the complete new state, not just the bits that changed, so each flag can be
        // overwritten.
        const GdkWindowState state = event->new_window_state;
        window->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        window->minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        window->fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        window->above = (state & GDK_WINDOW_STATE_ABOVE) != 0;
        window->focused = (state & GDK_WINDOW_STATE_FOCUSED) != 0;
    }
    return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto* impl = static_cast<WebkitShell::Impl*>(data);
    Window* window = window_of_widget(widget);
    if (window == nullptr) return;
    // GTK allocates again for many reasons besides a resize; without this check the page would get
    // a resize event each time.
    if (allocation->width == window->last_width && allocation->height == window->last_height) return;
    window->last_width = allocation->width;
    window->last_height = allocation->height;
    const int scale = gtk_widget_get_scale_factor(widget);
    // Allocations are in logical pixels while the event carries device pixels: 800 by 600 at scale
    // 2 is sent as 1600 by 1200.
    const json size = {{"width", allocation->width * scale}, {"height", allocation->height * scale}};
    ignore_failure(impl->emit_event(window->label, kResizeEvent, to_wire(size)),
                   "a window closing already takes no more events");
}

void on_e2e_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error != nullptr) {
        std::printf("tarnwick-e2e-error: %s\n", error->message);
        g_error_free(error);
    } else {
        char* text = jsc_value_to_json(value, 0);
        std::printf("tarnwick-e2e-result: %s\n", text != nullptr ? text : "undefined");
        g_free(text);
        g_object_unref(value);
    }
    // Stdout is fully buffered when it is a pipe, so without the flush the line might not appear
    // until the process ends.
    std::fflush(stdout);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<WebkitShell::Impl*>(data);
    Window* window = window_of_widget(view);
    // Signals can still arrive while a window is being taken down, after its record has been
    // detached from the view.
    if (window == nullptr) return;
    // A new page has not subscribed to anything yet.
    if (event == WEBKIT_LOAD_COMMITTED) window->listeners.clear();
    // Runs at the end of each load of the "main" window, so a reload runs the script again.
    if (event == WEBKIT_LOAD_FINISHED && impl->options.e2e_script && window->label == "main") {
        const std::string& script = *impl->options.e2e_script;
        webkit_web_view_call_async_javascript_function(view, script.c_str(),
                                                       static_cast<gssize>(script.size()), nullptr, nullptr,
                                                       nullptr, nullptr, &on_e2e_script_done, nullptr);
    }
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (Window* window = window_of_widget(view)) {
        app::log_error("[shell] the page of window '" + window->label + "' ended (" +
                       (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + ")");
    }
    return FALSE;
}

}  // namespace

// ---- main-thread queue ----

bool MainQueue::post(Task task) {
    {
        // Callable from any thread. Returns false once the queue is closed, in which case the task
        // is destroyed without having run.
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
        // One idle source serves a whole batch: three posts before the loop gets round to it add
        // one source, and `drain` runs all three in the order posted.
        if (scheduled_) return true;
        scheduled_ = true;
    }
    // The source carries its own shared pointer, so the queue outlives it, and the queue must
    // therefore itself be owned by a shared pointer. Default priority keeps tasks from waiting
    // behind redraws, as they would at idle priority.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, new std::shared_ptr<MainQueue>(shared_from_this()),
                    [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    return true;
}

int MainQueue::drain(void* data) {
    MainQueue& queue = **static_cast<std::shared_ptr<MainQueue>*>(data);
    std::deque<Task> batch;
    {
        std::lock_guard lock(queue.mutex_);
        // The batch is swapped out so that tasks run without the lock and may post again. Since
        // `scheduled_` is cleared in the same step, such a post gets a new source and runs in a
        // later turn of the loop.
        batch.swap(queue.tasks_);
        queue.scheduled_ = false;
    }
    for (Task& task : batch) {
        // Asked before each task, because an earlier one in the same batch may have closed the
        // queue. The rest of the batch is then dropped.
        if (queue.closed()) break;
        app::run_guarded([&task] { task(); }, kMainLoopTask);
    }
    return G_SOURCE_REMOVE;
}

void MainQueue::close() {
    // Declared before the lock, so it is destroyed after the lock is released. Destroying a task
    // can run the destructors of whatever it captured, and those may come back to this queue.
    std::deque<Task> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

bool MainQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- event streams ----

EventStream::EventStream(int fd, std::string label, StreamForm form, std::function<void()> room_freed)
    : fd_(fd), label_(std::move(label)), form_(form), room_freed_(std::move(room_freed)) {}

bool EventStream::has_room() const {
    std::lock_guard lock(mutex_);
    // A closed stream counts as having room, so that a sender waiting in `wait_for_room` is not
    // held up by a page that has gone.
    return closed_ || pending_.size() < kStreamRoom;
}

// Needs `mutex_` held, and ends the stream when it returns false. Two things end it: more than
// `kStreamCap` bytes waiting, or waiting bytes of which none has been taken for longer than
// `kStallTimeout`.
bool EventStream::check_bounds_locked() {
    const bool stalled =
        !pending_.empty() && std::chrono::steady_clock::now() - last_progress_ > kStallTimeout;
    if (!stalled && pending_.size() <= kStreamCap) return true;
    app::log_error(
        stream_dropped_text(label_, kStreamCap, stalled ? std::optional(kStallTimeout) : std::nullopt));
    closed_ = true;
    // Swapping with an empty string gives the memory back, whereas `clear` would keep the large
    // buffer for as long as the stream object lives.
    std::string().swap(pending_);
    ::close(fd_);
    fd_ = -1;
    return false;
}

EventStream::~EventStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Queues a frame and sends what the socket takes at once. False means that the stream has ended
// and should be dropped by the caller, as `send_frame` does; true only means accepted, since bytes
// may still be waiting.
bool EventStream::write(std::string_view frame) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // The stall clock starts with the first waiting byte. Without this, a stream that had been
    // idle for longer than `kStallTimeout` would count as stalled on its next frame.
    if (pending_.empty()) last_progress_ = std::chrono::steady_clock::now();
    pending_.append(frame);
    // The limits are looked at before anything is sent, so a single frame larger than `kStreamCap`
    // ends the stream even if nothing was waiting.
    if (!check_bounds_locked()) return false;
    // While a watch exists there are earlier bytes waiting, and `pending_` keeps the new frame
    // behind them.
    if (watch_ != nullptr) return true;  // the main loop sends it when the pipe has room
    if (!flush_locked()) return false;
    if (!pending_.empty()) {
        // The watch holds the stream until the watch is gone; we hold the watch until we drop it.
        watch_ = g_unix_fd_source_new(fd_, G_IO_OUT);
        g_source_set_callback(watch_,
                              G_SOURCE_FUNC(+[](gint fd, GIOCondition condition, gpointer data) -> gboolean {
                                  return on_writable(fd, condition, data);
                              }),
                              new std::shared_ptr<EventStream>(shared_from_this()),
                              [](gpointer data) { delete static_cast<std::shared_ptr<EventStream>*>(data); });
        g_source_attach(watch_, nullptr);
    }
    return true;
}

int EventStream::on_writable(int, unsigned, void* data) {
    // The shared pointer belongs to the source and lives until the source is destroyed, so the
    // stream stays valid throughout this callback.
    EventStream* stream = static_cast<std::shared_ptr<EventStream>*>(data)->get();
    GSource* done = nullptr;
    bool freed = false;
    {
        std::lock_guard lock(stream->mutex_);
        // Compared with the size after sending, so that waiting senders are woken when the backlog
        // crosses below `kStreamRoom`, not after every partial send.
        const bool was_full = stream->pending_.size() >= kStreamRoom;
        const bool open = !stream->closed_ && stream->flush_locked();
        freed = was_full && stream->pending_.size() < kStreamRoom;
        if (open && !stream->pending_.empty()) {
            if (freed && stream->room_freed_) stream->room_freed_();
            return G_SOURCE_CONTINUE;
        }
        // With `watch_` empty again, the next write that cannot send everything makes a new watch.
        // If `close` has already taken the watch, this yields null and there is nothing to
        // release.
        done = std::exchange(stream->watch_, nullptr);
        freed = freed || was_full;
    }
    if (freed && stream->room_freed_) stream->room_freed_();
    // The main loop holds the source while it dispatches; ours can go.
    if (done != nullptr) g_source_unref(done);
    return G_SOURCE_REMOVE;
}

// Needs `mutex_` held. Sends until the buffer is empty or the socket is full; both return true, so
// the caller has to look at `pending_` to tell them apart. False means the peer is gone and the
// stream is now closed.
bool EventStream::flush_locked() {
    std::size_t sent = 0;
    while (sent < pending_.size()) {
        const ssize_t n =
            ::send(fd_, pending_.data() + sent, pending_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            last_progress_ = std::chrono::steady_clock::now();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // The page went away: nothing more can reach it.
            closed_ = true;
            pending_.clear();
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    // Erased once after the loop, not after each send, so the remainder is moved only once. If 64
    // KiB of 100 KiB went out before the socket filled, 36 KiB stay for the watch.
    pending_.erase(0, sent);
    return true;
}

// May be called again, or after the stream has ended by itself: each resource is exchanged for an
// empty value under the lock, so it is released once. The watch is taken even when `closed_` was
// already set.
void EventStream::close() {
    GSource* watch = nullptr;
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        watch = std::exchange(watch_, nullptr);
        if (!closed_) {
            closed_ = true;
            pending_.clear();
            fd = std::exchange(fd_, -1);
        }
    }
    // Outside the lock: destroying the watch may drop the last reference to this stream. The
    // descriptor goes after the watch, so nothing polls a closed one.
    if (watch != nullptr) {
        g_source_destroy(watch);
        g_source_unref(watch);
    }
    if (fd >= 0) ::close(fd);
}

bool EventStream::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- the display ----

namespace {

// Whether GL here can only be software (graphics.h): read once, before the display opens.
bool software_graphics() {
    // A function-local static, so the environment and "/dev" are looked at on the first call and
    // every window gets the same answer.
    static const bool software = [] {
        const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        return graphics_in_software("/dev", always != nullptr ? always : "");
    }();
    return software;
}

}  // namespace

bool open_display() {
    // The first call decides for the life of the process: a failure is remembered too, and later
    // calls do not try again.
    static const bool opened = [] {
        // GTK would otherwise ask the desktop portal for its file chooser; where no portal runs, that can
        // stall for seconds. Our dialogs are GTK's own.
        ::setenv("GTK_USE_PORTAL", "0", 0);
        const auto set = [](const EngineSetting& setting) {
            // A value the user has set wins. Such a variable is also not passed to
            // `keep_from_children`, which is told only about those set here.
            if (std::getenv(setting.name) != nullptr) return;
            ::setenv(setting.name, setting.value, 0);
            app::keep_from_children(setting.name);
        };
        for (const EngineSetting& setting : kEngineSettings) set(setting);
        if (software_graphics())
            for (const EngineSetting& setting : kSoftwareGraphicsSettings) set(setting);
        // Comes after the environment is prepared and before GTK starts, as GTK and the libraries
        // under it read their variables while they initialise.
        if (!display_named()) return false;
        g_set_prgname("tarnwick");
        g_set_application_name("tarnwick");
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return opened;
}

std::filesystem::path web_data_dir(std::string_view identifier) {
    return xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
}

// ---- the shell ----

WebkitShell::WebkitShell() : WebkitShell(Options{}) {}

// Only prepares state; the display and the web context wait for `start`. `Impl` keeps a raw
// pointer back to this object, so the shell must stay at one address.
WebkitShell::WebkitShell(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->options = std::move(options);
}

WebkitShell::~WebkitShell() {
    // Takes down the windows and their web views before the reference to the context they were
    // made with is dropped. After a normal `run` this was already done, and the call returns at
    // once.
    impl_->shutdown();
    if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
}

// Both the base class and `Impl` keep a reference. Meant to come before `start`, which otherwise
// builds a context from the embedded assets.
void WebkitShell::set_context(std::shared_ptr<const app::context::AppContext> context) {
    Shell::set_context(context);
    impl_->context = std::move(context);
}

// Does nothing when already started. `started` is set only at the very end, so after a failure to
// open the display a later call goes through the steps again.
Status WebkitShell::start() {
    Impl& s = *impl_;
    if (s.started) return {};
    if (!open_display()) return std::unexpected(std::string("no display can be opened"));
    if (!s.context) {
        s.context = app::context::build_app_context(app::context::embedded_assets());
        Shell::set_context(s.context);
    }
    const std::string& identifier = s.context->package.identifier;

    const std::filesystem::path data = web_data_dir(identifier);
    const std::filesystem::path cache = xdg_dir("XDG_CACHE_HOME", ".cache") / identifier;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    s.web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    s.set_web_extensions(s.web_context);
    // Pages come from memory; nothing is worth caching.
    webkit_web_context_set_cache_model(s.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // WebKit wants a terminated C string, which a string view does not promise, hence the
    // temporary strings. `s` is handed over as a raw pointer, and `on_scheme_request` casts it
    // back to `Impl`.
    webkit_web_context_register_uri_scheme(s.web_context, std::string(kScheme).c_str(), &on_scheme_request,
                                           &s, nullptr);
    // Browser features reserved for secure contexts, and fetches subject to CORS, are refused to
    // an unknown scheme unless it is registered for both.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

    const app::context::Icon& icon = s.context->window_icon;
    if (icon.width > 0) {
        GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(pixels);
    }
    s.started = true;
    return {};
}

// Blocks until the loop ends and returns the code given to `exit`, or 1 when starting failed. It
// must be called on the thread that is to be the GTK thread, which it records for `run_on_main`.
int WebkitShell::run() {
    Impl& s = *impl_;
    if (auto started = start(); !started) {
        app::log_error("failed to start tarnwick: " + started.error());
        return 1;
    }
    s.running = true;
    s.main_thread = std::this_thread::get_id();
    // The declared windows exist before the start-up hook, which places the restored projects beside
    // them; their pages' calls wait for the loop, which runs after the hook.
    for (const app::context::WindowConfig& config : s.context->config.windows) {
        if (!config.create_at_start) continue;
        {
            std::lock_guard lock(s.streams_mutex);
            // Listing the label reserves it. A second declared window with the same label is
            // skipped, as is one whose label was already reserved by `create_window`.
            if (!s.streams.try_emplace(config.label).second) continue;
        }
        s.open_window(config, config.label, page_url(config.url, config.label), config.title);
    }
    run_startup_hook();
    notify_run_event(RunEvent::ready);
    s.keep_alive_timer = g_timeout_add_seconds(kKeepAliveSeconds, &on_keep_alive, &s);
    // The start-up hook or a listener for the ready event may already have asked to exit. The loop
    // is then not entered, and the closing steps below still run.
    if (!s.exit_requested.load()) gtk_main();
    s.running = false;
    notify_run_event(RunEvent::exit_requested);
    notify_run_event(RunEvent::exit);
    s.shutdown();
    return s.exit_code.load();
}

void WebkitShell::exit(int code) {
    // Only the first call counts, so its code is the one `run` returns. Closing the last window
    // calls this with 0 and cannot replace a code set earlier.
    if (impl_->exit_requested.exchange(true)) return;
    impl_->exit_code = code;
    g_idle_add(&quit_main_loop, nullptr);
}

void WebkitShell::post_to_main(std::move_only_function<void()> task) { impl_->post(std::move(task)); }

// Success means that the label is reserved and the window is queued, not that it exists yet. An
// invalid or already listed label is reported straight away.
Status WebkitShell::create_window(const WindowOptions& options) {
    Impl& s = *impl_;
    if (!is_window_label(options.label))
        return std::unexpected("'" + options.label + "' is not a window label");
    {
        std::lock_guard lock(s.streams_mutex);
        // Checked and reserved in one step under the lock, so of two threads asking for the same
        // label one gets the error. Reserving it now also lets `close_window` or `emit_to` accept
        // the label before the window is open.
        if (!s.streams.try_emplace(options.label).second)
            return std::unexpected("a window with label `" + options.label + "` already exists");
    }
    // An empty address and "/" both open index.html.
    const std::string page = options.url.empty() || options.url == "/" ? "index.html" : options.url;
    s.post([&s, options, url = page_url(page, options.label)] {
        // The main window's configuration supplies everything that `options` leaves out, such as
        // decorations and the default size.
        s.open_window(s.context->main_window(), options.label, url, options.title, options);
    });
    return {};
}

// The label is checked at once for the caller's sake and looked up again on the main thread,
// because the window may go in between. As the queue keeps its order, a window created just before
// is open by the time this runs.
Status WebkitShell::close_window(std::string_view label) {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.streams_mutex);
        if (!s.streams.contains(label)) return std::unexpected(no_window_text(label));
    }
    s.post([&s, label = std::string(label)] {
        if (Window* window = s.window_named(label)) s.destroy_window(*window);
    });
    return {};
}

Status WebkitShell::focus_window(std::string_view label) {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.streams_mutex);
        if (!s.streams.contains(label)) return std::unexpected(no_window_text(label));
    }
    s.post([&s, label = std::string(label)] {
        if (Window* window = s.window_named(label)) {
            // Three separate obstacles are cleared: a minimized window is restored, a hidden one
            // is shown, and then it is raised and given the focus.
            gtk_window_deiconify(window->gtk);
            gtk_widget_show(GTK_WIDGET(window->gtk));
            gtk_window_present(window->gtk);
        }
    });
    return {};
}

// Reads `streams`, not `windows`, because only the former may be touched from other threads. A
// label whose window is still queued for opening is therefore included.
std::vector<std::string> WebkitShell::window_labels() const {
    std::lock_guard lock(impl_->streams_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, streams] : impl_->streams) labels.push_back(label);
    return labels;
}

namespace {

// Converts GDK's logical pixels to device pixels: an area at 10,20 of 800 by 600 at scale 2
// becomes 20,40 of 1600 by 1200. Negative sizes are cut to 0 before the cast, which would
// otherwise turn them into huge unsigned values.
Rect scaled_rect(const GdkRectangle& area, int scale) {
    return Rect{area.x * scale, area.y * scale, static_cast<std::uint32_t>(std::max(area.width, 0) * scale),
                static_cast<std::uint32_t>(std::max(area.height, 0) * scale)};
}

std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area, work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{scaled_rect(area, scale), scaled_rect(work, scale), static_cast<double>(scale)};
}

GdkMonitor* primary_of(GdkDisplay* display) {
    if (display == nullptr) return nullptr;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // GDK has no primary monitor to name on Wayland, for one; the first monitor then stands in.
    // With no monitor at all the result is null, which `monitor_of` turns into no answer.
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
        primary = gdk_display_get_monitor(display, 0);
    return primary;
}

}  // namespace

bool WebkitShell::Impl::listed(std::string_view label) const {
    std::lock_guard lock(streams_mutex);
    return streams.contains(label);
}

bool WebkitShell::Impl::run_on_main(std::move_only_function<void()> task) const {
    // Before `run` no loop would pick the task up, and on the main thread waiting would block the
    // very loop that has to run it. In both cases the task runs right here.
    if (!running || std::this_thread::get_id() == main_thread) {
        task();
        return true;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool ran = false;
    };
    auto done = std::make_shared<Done>();
    const bool posted = queue->post([done, task = std::move(task)]() mutable {
        task();
        {
            std::lock_guard lock(done->mutex);
            done->ran = true;
        }
        done->cv.notify_all();
    });
    if (!posted) return false;
    std::unique_lock lock(done->mutex);
    // A loop that ends meanwhile drops the task: do not wait for it for ever.
    return done->cv.wait_for(lock, std::chrono::seconds(10), [&] { return done->ran; });
}

Status WebkitShell::set_window_title(std::string_view label, std::string_view title) {
    Impl& s = *impl_;
    if (!s.listed(label)) return std::unexpected(no_window_text(label));
    s.post([&s, label = std::string(label), title = std::string(title)] {
        if (Window* window = s.window_named(label)) gtk_window_set_title(window->gtk, title.c_str());
    });
    return {};
}

Status WebkitShell::maximize_window(std::string_view label) {
    Impl& s = *impl_;
    if (!s.listed(label)) return std::unexpected(no_window_text(label));
    s.post([&s, label = std::string(label)] {
        if (Window* window = s.window_named(label)) gtk_window_maximize(window->gtk);
    });
    return {};
}

void WebkitShell::set_page_zoom(double factor) {
    Impl& s = *impl_;
    s.post([&s, factor] {
        // Remembered as well as applied, so that windows opened later start with the same zoom.
        s.zoom = factor;
        for (const auto& [label, window] : s.windows)
            if (window->view != nullptr) webkit_web_view_set_zoom_level(window->view, factor);
    });
}

Status WebkitShell::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
    Impl& s = *impl_;
    if (!s.listed(label)) return std::unexpected(no_window_text(label));
    s.post([&s, label = std::string(label), x, y] {
        if (Window* window = s.window_named(label)) {
            // Positions come in device pixels and GTK wants logical ones: x = 300 at scale 2 moves
            // to 150. The lower bound of 1 keeps the divisions below from dividing by zero.
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->gtk)));
            gtk_window_move(window->gtk, x / scale, y / scale);
        }
    });
    return {};
}

// Asks `ask` on the main thread about the window's GdkWindow; nothing when the window is not listed
// or not realized.
template <class Answer, class Ask>
std::optional<Answer> ask_about_window(const WebkitShell::Impl& s, std::string_view label, Ask ask) {
    if (!s.listed(label)) return std::nullopt;
    std::optional<Answer> answer;
    auto* impl = const_cast<WebkitShell::Impl*>(&s);
    s.run_on_main([impl, &answer, &ask, label = std::string(label)] {
        Window* window = impl->window_named(label);
        if (window == nullptr) return;
        // Null until the widget is realized, so a window that exists but has never been shown
        // gives no answer.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->gtk));
        if (gdk == nullptr) return;
        answer = ask(*window, gdk);
    });
    return answer;
}

std::optional<Monitor> WebkitShell::window_monitor(std::string_view label) const {
    return ask_about_window<Monitor>(*impl_, label, [](Window&, GdkWindow* gdk) {
        return monitor_of(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
    });
}

std::optional<Monitor> WebkitShell::primary_monitor() const {
    // Before `start` GTK may not be initialised and there may be no default display to ask.
    if (!impl_->started) return std::nullopt;
    std::optional<Monitor> answer;
    impl_->run_on_main([&answer] { answer = monitor_of(primary_of(gdk_display_get_default())); });
    return answer;
}

std::optional<Rect> WebkitShell::window_frame(std::string_view label) const {
    return ask_about_window<Rect>(*impl_, label, [](Window& window, GdkWindow* gdk) {
        GdkRectangle frame;
        // The frame extents include the title bar and borders drawn by the window manager, which
        // the widget's own allocation leaves out.
        gdk_window_get_frame_extents(gdk, &frame);
        return scaled_rect(frame, std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window.gtk))));
    });
}

// Gives no label when none of our windows is active, for example while another program has the
// focus.
std::optional<std::string> WebkitShell::focused_window_label() const {
    std::optional<std::string> answer;
    auto* impl = const_cast<Impl*>(impl_.get());
    impl_->run_on_main([impl, &answer] {
        for (const auto& [label, window] : impl->windows) {
            if (window->gtk != nullptr && gtk_window_is_active(window->gtk)) {
                answer = label;
                return;
            }
        }
    });
    return answer;
}

// An event sent to all windows succeeds even if no page has a stream open; such an event is not
// kept for later.
Status WebkitShell::emit(std::string_view event, std::string_view payload_json) {
    return impl_->emit_event(std::nullopt, event, payload_json);
}

Status WebkitShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
    return impl_->emit_event(label, event, payload_json);
}

Status WebkitShell::send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                                 std::string_view message_json, bool end) {
    // The builder runs before `send_frame` returns, so capturing the arguments by reference is
    // enough. When `end` is set, `message_json` is ignored.
    return impl_->send_frame(label, [&](std::string& out, StreamForm form) {
        if (end) {
            append_channel_end_frame(out, form, channel, index);
        } else {
            append_channel_message_frame(out, form, channel, index, message_json);
        }
    });
}

// True when the window's streams all have room, but also when the label is unknown or no stream is
// open, since there is then nothing to wait for. False means that the deadline passed.
bool WebkitShell::wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) {
    return impl_->wait_for_room(label, deadline);
}

Status WebkitShell::post_dialog(DialogRequest request, DialogAnswer answer) {
    Impl& s = *impl_;
    const bool posted =
        s.queue->post([&s, request = std::move(request), answer = std::move(answer)]() mutable {
            s.show_dialog(std::move(request), std::move(answer));
        });
    // On this path the answer callback has been destroyed with the task and will not be called, so
    // the returned error is all that the caller gets.
    if (!posted) return std::unexpected(std::string("the window event loop has ended"));
    return {};
}

// GTK's clipboard lives on the main thread; the file list is its text/uri-list target.
void WebkitShell::read_clipboard_files(std::function<void(std::vector<std::string>)> done) {
    post_to_main([done = std::move(done)]() mutable {
        // GTK's callback takes one plain pointer, so the function is moved to the heap. The
        // callback puts it into a `unique_ptr` first thing, which frees it on every way out.
        auto* box = new std::function<void(std::vector<std::string>)>(std::move(done));
        gtk_clipboard_request_uris(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, gchar** uris, gpointer data) {
                std::unique_ptr<std::function<void(std::vector<std::string>)>> answer(
                    static_cast<std::function<void(std::vector<std::string>)>*>(data));
                std::vector<std::string> paths;
                // `uris` is null when the clipboard holds no file list; the caller then gets an
                // empty vector.
                for (gchar** uri = uris; uri && *uri; ++uri) {
                    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                        paths.push_back(app::to_valid_utf8(path));
                        g_free(path);
                    }
                }
                (*answer)(std::move(paths));
            },
            box);
    });
}

namespace {

// What the clipboard holds while we own it: the file list as URIs, the GNOME file managers' copy form,
// and the paths as text.
struct ClipboardFiles {
    std::string uri_list;
    std::string gnome_copied;
    std::string text;
};

enum ClipboardTarget : guint { kUriList, kGnomeCopied, kText };

void give_clipboard_files(GtkClipboard*, GtkSelectionData* data, guint target, gpointer owned) {
    const auto& files = *static_cast<const ClipboardFiles*>(owned);
    if (target == kText) {
        gtk_selection_data_set_text(data, files.text.c_str(), static_cast<gint>(files.text.size()));
        return;
    }
    // The two file forms differ only in their bytes; the reply is marked with the very target that
    // was asked for, in units of 8 bits.
    const std::string& bytes = target == kUriList ? files.uri_list : files.gnome_copied;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

// GTK calls this when another owner takes the clipboard or new contents replace ours, and that
// ends the life of the data.
void drop_clipboard_files(GtkClipboard*, gpointer owned) { delete static_cast<ClipboardFiles*>(owned); }

}  // namespace

// The file list is text/uri-list with percent-encoded file:// URIs, which file managers and xclip read.
void WebkitShell::write_clipboard_files(std::vector<std::string> paths, std::function<void(bool)> done) {
    post_to_main([paths = std::move(paths), done = std::move(done)]() mutable {
        auto files = std::make_unique<ClipboardFiles>();
        files->gnome_copied = "copy";
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
            if (!uri) continue;  // not absolute: no URI names it
            files->uri_list += std::string(uri) + "\r\n";
            files->gnome_copied += "\n" + std::string(uri);
            g_free(uri);
        }
        // With no usable path the clipboard is left as it was, not emptied.
        if (files->uri_list.empty()) return done(false);
        files->text = clipboard_paths_text(paths);
        // The four text targets share one id, because `gtk_selection_data_set_text` converts to
        // whichever of them was requested.
        static const GtkTargetEntry targets[] = {
            {const_cast<gchar*>("text/uri-list"), 0, kUriList},
            {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopied},
            {const_cast<gchar*>("UTF8_STRING"), 0, kText},
            {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kText},
            {const_cast<gchar*>("STRING"), 0, kText},
            {const_cast<gchar*>("TEXT"), 0, kText},
        };
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        ClipboardFiles* owned = files.release();
        // On failure GTK keeps nothing, so the data is ours to free.
        if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), give_clipboard_files,
                                         drop_clipboard_files, owned)) {
            delete owned;
            return done(false);
        }
        done(true);
    });
}

void WebkitShell::clipboard_has_files(std::function<void(bool)> done) {
    post_to_main([done = std::move(done)]() mutable {
        auto* box = new std::function<void(bool)>(std::move(done));
        // Asks only which formats are on offer, so the owner of the clipboard does not have to
        // produce the list itself.
        gtk_clipboard_request_targets(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
                std::unique_ptr<std::function<void(bool)>> answer(
                    static_cast<std::function<void(bool)>*>(data));
                const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
                bool found = false;
                // Atoms are interned, so comparing them directly is enough. Without an answer
                // `atoms` is null and the result is false.
                for (gint i = 0; i < count && atoms; ++i) found = found || atoms[i] == uri_list;
                (*answer)(found);
            },
            box);
    });
}

// On the main thread, where `__calls` is answered, as every built-in operation.
Result<json> WebkitShell::run_builtin_together(std::string_view label, std::string_view key,
                                               const json& args) {
    // `windows` has no lock of its own, so this call has to be made on the main thread.
    Window* window = impl_->window_named(label);
    if (window == nullptr) return std::unexpected(errors::shell_refused(no_window_text(label)));
    return impl_->run_builtin(*window, key, args);
}

// The visible part of the page, as WebKit paints it, written as PNG by cairo.
void WebkitShell::capture_window(std::string_view label, CaptureAnswer done) {
    Impl& s = *impl_;
    // Shared between the queued task and the failure path at the end, which still needs it after
    // the task was refused and destroyed.
    auto answer = std::make_shared<CaptureAnswer>(std::move(done));
    const bool posted = s.queue->post([&s, label = std::string(label), answer] {
        Window* window = s.window_named(label);
        if (!window || !window->view)
            return (*answer)(std::unexpected(errors::shell_refused("window closed")));
        webkit_web_view_get_snapshot(
            window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<CaptureAnswer> reply(static_cast<CaptureAnswer*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!surface) {
                    std::string text = error ? error->message : "the window gave no picture";
                    if (error) g_error_free(error);
                    return (*reply)(std::unexpected(errors::shell_refused(std::move(text))));
                }
                std::string png;
                const cairo_status_t status = cairo_surface_write_to_png_stream(
                    surface,
                    [](void* closure, const unsigned char* bytes, unsigned int length) {
                        // Cairo hands over the PNG in pieces, which are gathered in `png`. Writing
                        // finishes before the surface is destroyed, and the status tells whether
                        // the picture is complete.
                        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes),
                                                                   length);
                        return CAIRO_STATUS_SUCCESS;
                    },
                    &png);
                cairo_surface_destroy(surface);
                if (status != CAIRO_STATUS_SUCCESS)
                    return (*reply)(std::unexpected(errors::shell_refused(cairo_status_to_string(status))));
                (*reply)(std::move(png));
            },
            new CaptureAnswer(*answer));
    });
    if (!posted) (*answer)(std::unexpected(errors::shell_refused("the window event loop has ended")));
}

// ---- Impl: windows ----

void WebkitShell::Impl::post(MainQueue::Task task) { queue->post(std::move(task)); }

void WebkitShell::Impl::notify_window(WindowEvent::Kind kind, std::string label) {
    // Queued, not called directly, so the listener runs after the opening or closing that caused
    // the event has finished, and may itself open or close windows.
    post([this, event = WindowEvent{kind, std::move(label)}] { self->notify_window_listener(event); });
}

Window* WebkitShell::Impl::window_of(WebKitWebView* view) {
    auto it = by_view.find(view);
    return it == by_view.end() ? nullptr : it->second;
}

Window* WebkitShell::Impl::window_named(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

void WebkitShell::Impl::open_window(const app::context::WindowConfig& config, const std::string& label,
                                    const std::string& url, const std::string& title,
                                    const WindowOptions& extra) {
    // A queued opening can arrive after shutdown has begun or after the label was opened; both are
    // passed over silently.
    if (shutting_down || windows.contains(label)) return;
    auto window = std::make_unique<Window>();
    window->label = label;

    GtkWindow* gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(gtk, title.c_str());
    // Values in `extra`, given for this one window, come before the configuration, here as for the
    // minimum size and the position below.
    const Size size = extra.size.value_or(Size{config.width, config.height});
    gtk_window_set_default_size(gtk, static_cast<int>(size.width), static_cast<int>(size.height));
    gtk_window_set_resizable(gtk, config.resizable);
    gtk_window_set_decorated(gtk, config.decorations);
    gtk_window_set_deletable(gtk, config.closable);
    gtk_window_set_keep_above(gtk, config.always_on_top);
    gtk_window_set_keep_below(gtk, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gtk, config.skip_taskbar);
    gtk_window_set_accept_focus(gtk, config.focusable);
    gtk_window_set_focus_on_map(gtk, config.focus);
    if (config.visible_on_all_workspaces) gtk_window_stick(gtk);
    if (config.maximized) gtk_window_maximize(gtk);
    if (config.fullscreen) gtk_window_fullscreen(gtk);
    if (extra.min_size) {
        gtk_widget_set_size_request(GTK_WIDGET(gtk), static_cast<int>(extra.min_size->width),
                                    static_cast<int>(extra.min_size->height));
    } else if (config.min_width && config.min_height) {
        gtk_widget_set_size_request(GTK_WIDGET(gtk), static_cast<int>(*config.min_width),
                                    static_cast<int>(*config.min_height));
    }
    if (extra.position) {
        gtk_window_move(gtk, static_cast<int>(extra.position->x), static_cast<int>(extra.position->y));
    } else if (config.x && config.y) {
        gtk_window_move(gtk, static_cast<int>(*config.x), static_cast<int>(*config.y));
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
    if (config.devtools) webkit_settings_set_enable_developer_extras(settings, *config.devtools);
    // The page is ours: it may read and write the clipboard from its own actions.
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // Where only the processor draws GL, the page has no WebGL and its terminals draw with the DOM
    // renderer, as in a browser that says its WebGL is software (the web view masks what draws it),
    // and the page is composited without GL: software GL holds its layers' buffers in the web process.
    if (software_graphics()) {
        webkit_settings_set_enable_webgl(settings, FALSE);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (options.e2e_script) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // The page's text and boxes alike, as the user's zoom setting has them.
    webkit_web_view_set_zoom_level(view, zoom);
    if (extra.background) {
        // What shows before the page paints.
        const GdkRGBA colour{extra.background->r / 255.0, extra.background->g / 255.0,
                             extra.background->b / 255.0, extra.background->a / 255.0};
        webkit_web_view_set_background_color(view, &colour);
    }
    gtk_container_add(GTK_CONTAINER(gtk), GTK_WIDGET(view));

    window->gtk = gtk;
    window->view = view;
    // Raw pointers into the record, which stays at its address when the `unique_ptr` moves into
    // `windows`. `on_window_destroyed` clears them before the record goes.
    g_object_set_data(G_OBJECT(gtk), "tarnwick-window", window.get());
    g_object_set_data(G_OBJECT(view), "tarnwick-window", window.get());
    g_signal_connect(gtk, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(gtk, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(gtk, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(view, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    attach_frame_behaviour(*window, content);
    g_object_unref(content);

    // Both maps are filled before the page starts to load, because `handle_request` finds the
    // window of a calling page through `by_view`.
    by_view[view] = window.get();
    windows[label] = std::move(window);
    webkit_web_view_load_uri(view, url.c_str());
    if (config.visible) gtk_widget_show_all(GTK_WIDGET(gtk));
    notify_window(WindowEvent::Kind::created, label);
}

// Only starts the destruction. The "destroy" signal runs `on_window_destroyed`, which erases the
// record, so `window` must not be used after this returns.
void WebkitShell::Impl::destroy_window(Window& window) {
    if (window.gtk != nullptr) gtk_widget_destroy(GTK_WIDGET(window.gtk));
}

void WebkitShell::Impl::on_window_destroyed(GtkWindow* gtk) {
    Window* found = window_of_widget(gtk);
    if (found == nullptr) return;
    // Copied, because the record that holds it is erased further down while the label is still
    // needed.
    const std::string label = found->label;
    // The timer has to go with the window, or it could fire for a record that no longer exists.
    if (found->leave_timer != 0) g_source_remove(found->leave_timer);
    stop_collecting(*found);
    by_view.erase(found->view);
    g_object_set_data(G_OBJECT(gtk), "tarnwick-window", nullptr);
    g_object_set_data(G_OBJECT(found->view), "tarnwick-window", nullptr);
    std::vector<std::shared_ptr<EventStream>> gone;
    {
        std::lock_guard lock(streams_mutex);
        if (auto it = streams.find(label); it != streams.end()) {
            // The streams are moved out under the lock and closed after it is released. Erasing
            // the entry frees the label for a new window.
            gone = std::move(it->second.streams);
            streams.erase(it);
        }
    }
    for (auto& stream : gone) stream->close();
    // Senders waiting for this window look again, no longer find the label and stop waiting.
    room_freed.notify_all();
    windows.erase(label);
    // During shutdown `shutdown` itself handles the exit, and the closed queue would drop the
    // notification anyway.
    if (shutting_down) return;
    notify_window(WindowEvent::Kind::destroyed, label);
    // The last window closed ends the application.
    if (windows.empty() && running) self->exit(0);
}

void WebkitShell::Impl::notify_room() {
    // Taken and let go, so a sender between its look and its wait cannot miss the signal.
    { std::lock_guard lock(streams_mutex); }
    room_freed.notify_all();
}

bool WebkitShell::Impl::wait_for_room(std::string_view label,
                                      std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(streams_mutex);
    return room_freed.wait_until(lock, deadline, [&] {
        auto it = streams.find(label);
        if (it == streams.end()) return true;
        // `all_of` over an empty list is true, so a window without streams does not hold a sender
        // back.
        return std::ranges::all_of(it->second.streams, [](const auto& stream) { return stream->has_room(); });
    });
}

// Holds `streams_mutex` for the whole delivery, so frames sent from different threads reach every
// stream of a window in the same order. An unknown label is an error, while a window without
// streams is not: the frame is simply not delivered.
Status WebkitShell::Impl::send_frame(std::optional<std::string_view> label,
                                     const std::function<void(std::string& out, StreamForm form)>& build) {
    // Built into one buffer per sending thread and form, which keeps its room from message to message.
    thread_local std::string frames[2];
    bool built[2] = {false, false};
    auto frame_of = [&](StreamForm form) -> const std::string& {
        // The form's value is used as an index into both arrays, so they must grow if `StreamForm`
        // ever gets more than two values.
        const auto at = static_cast<std::size_t>(form);
        // Built on first use: three streams of the same form cost one build, and a form that no
        // stream uses costs none.
        if (!built[at]) {
            frames[at].clear();
            build(frames[at], form);
            built[at] = true;
        }
        return frames[at];
    };
    std::lock_guard lock(streams_mutex);
    auto write_all = [this, &frame_of](WindowStreams& window) {
        // A write that fails means an ended stream, which is removed here. Waiting senders are
        // told, since that stream may have been the full one.
        if (std::erase_if(window.streams, [&frame_of](const auto& stream) {
                return !stream->write(frame_of(stream->form()));
            }) > 0)
            room_freed.notify_all();
    };
    if (!label) {
        for (auto& [name, window] : streams) write_all(window);
        return {};
    }
    auto it = streams.find(*label);
    if (it == streams.end()) return std::unexpected(no_window_text(*label));
    write_all(it->second);
    return {};
}

Status WebkitShell::Impl::emit_event(std::optional<std::string_view> target, std::string_view name,
                                     std::string_view payload) {
    return send_frame(target, [&](std::string& out, StreamForm form) {
        // The target is written into the frame as well as used to choose the window.
        append_event_frame(out, form, name, payload, target);
    });
}

// Runs on the main thread, by way of the queue. An id that is no longer listed has been answered
// already, so nothing happens; otherwise the reference taken in `dispatch_invoke` is released
// after the answer.
void WebkitShell::Impl::finish(std::uint64_t id, int status, std::string body) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    WebKitURISchemeRequest* request = it->second;
    pending.erase(it);
    respond(request, status, "application/json", std::move(body));
    g_object_unref(request);
}

void WebkitShell::Impl::shutdown() {
    if (shutting_down) return;
    // Set first, because the steps below set off handlers that look at it: windows are no longer
    // asked whether they may close, and their end no longer asks for an exit.
    shutting_down = true;
    if (keep_alive_timer != 0) g_source_remove(keep_alive_timer);
    keep_alive_timer = 0;
    // From here on late replies and queued window work are refused, so no task touches the state
    // that is being emptied.
    queue->close();
    if (!started) return;
    close_dialogs();
    // The calls still open are answered with 503 so that no request is left unfinished. The map is
    // exchanged for an empty one before the loop starts.
    for (auto& [id, request] : std::exchange(pending, {})) {
        respond(request, 503, "application/json", error_body(text_json("the application is exiting")));
        g_object_unref(request);
    }
    std::map<std::string, WindowStreams, std::less<>> gone;
    {
        std::lock_guard lock(streams_mutex);
        gone.swap(streams);
    }
    for (auto& [label, window] : gone) {
        for (auto& stream : window.streams) stream->close();
    }
    room_freed.notify_all();
    std::vector<GtkWindow*> open;
    // Collected first, because destroying a window erases its entry from `windows`, which would
    // invalidate a loop running over that map.
    for (auto& [label, window] : windows) open.push_back(window->gtk);
    for (GtkWindow* gtk : open) gtk_widget_destroy(GTK_WIDGET(gtk));
    windows.clear();
    by_view.clear();
}

// ---- Impl: the custom scheme ----

void WebkitShell::Impl::handle_request(WebKitURISchemeRequest* request) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string_view path = raw_path != nullptr && raw_path[0] != '\0' ? raw_path : "/";
    if (!path.starts_with(kIpcPrefix)) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const std::string_view whole = uri != nullptr ? uri : "";
        const auto question = whole.find('?');
        const std::string_view query =
            question == std::string_view::npos
                ? std::string_view()
                : whole.substr(question + 1, whole.find('#', question) - question - 1);
        // Page assets are answered before the window and origin checks, which apply only to paths
        // under the IPC prefix.
        auto asset = serve_page(context.get(), path, query);
        if (!asset) {
            respond(request, 404, "text/plain", "not found");
            return;
        }
        respond(request, asset->status, asset->content_type.c_str(), std::move(asset->body),
                {{"Content-Security-Policy", asset->content_security_policy}});
        return;
    }
    // Only a page of ours, in one of our windows, reaches the program.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // Null for a view that is not, or no longer, in `by_view`, so a call from a window already
    // taken down is answered with 403.
    Window* window = view != nullptr ? window_of(view) : nullptr;
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (window == nullptr || page == nullptr || !is_local_page(page) || !origin_allowed(request)) {
        respond(request, 403, "text/plain", "only the application's own pages may call it");
        return;
    }
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = method_text != nullptr ? method_text : "GET";
    if (path == "/__ipc/invoke") {
        if (method != "POST") return respond(request, 405, "text/plain", "invoke takes POST");
        handle_invoke(request, *window);
    } else if (path == "/__ipc/events") {
        if (method != "GET") return respond(request, 405, "text/plain", "the event stream takes GET");
        handle_events(request, *window);
    } else {
        respond(request, 404, "text/plain", "not found");
    }
}

void WebkitShell::Impl::handle_invoke(WebKitURISchemeRequest* request, Window& window) {
    // What the asynchronous read needs when it completes. It keeps the label and not the `Window`,
    // since the window may close while the body is still being read.
    struct Read {
        Impl* impl;
        WebKitURISchemeRequest* request;
        std::string label;
        GOutputStream* sink;
    };
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) {
        // A request without a body goes on as empty text, and `dispatch_invoke` gives the error
        // answer.
        dispatch_invoke(request, window.label, "");
        return;
    }
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    // The extra reference keeps the request alive until the callback has answered it; `sink` is
    // likewise released there.
    auto* read = new Read{this, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), window.label, sink};
    g_output_stream_splice_async(
        sink, body,
        static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                              G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Read> read(static_cast<Read*>(data));
            GError* error = nullptr;
            g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
            if (error != nullptr) {
                g_error_free(error);
                if (!read->impl->shutting_down)
                    respond(read->request, 400, "application/json",
                            error_body(text_json("the invoke body could not be read")));
            } else if (!read->impl->shutting_down) {
                auto* memory = G_MEMORY_OUTPUT_STREAM(read->sink);
                const std::string text(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                       g_memory_output_stream_get_data_size(memory));
                // The real work of a call starts here, inside a GIO callback, so it is guarded in
                // the same way as the scheme handler.
                app::run_guarded([&] { read->impl->dispatch_invoke(read->request, read->label, text); },
                                 kMainLoopTask);
            }
            g_object_unref(read->sink);
            g_object_unref(read->request);
        },
        read);
    g_object_unref(body);
}

void WebkitShell::Impl::dispatch_invoke(WebKitURISchemeRequest* request, const std::string& label,
                                        const std::string& body_text) {
    auto fail = [request](std::string_view text) {
        respond(request, 400, "application/json", error_body(text_json(text)));
    };
    if (Window* window = window_named(label)) note_page_call(*window);
    auto parsed = app::parse_json_bounded<json>(body_text, app::kRequestBodyLimits, "the request body");
    // Exceeding a size limit has its own structured error, which is JSON already and so does not
    // pass through `text_json`.
    if (!parsed && parsed.error().limit)
        return respond(request, 400, "application/json", error_body(parsed.error().limit->to_json_text()));
    if (!parsed || !parsed->is_object()) return fail("the invoke body is not a JSON object");
    json& body = *parsed;
    auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string()) return fail("the invoke body names no command");
    auto args_it = body.find("args");
    // Missing and null arguments both become an empty object. They are moved out of `body`, which
    // afterwards still serves for "cmd" and "id".
    json args = args_it != body.end() && !args_it->is_null() ? std::move(*args_it) : json::object();
    const std::string name = cmd->get<std::string>();

    // The shell's own commands and built-in operations are answered here, after the capability check.
    if (name == "__emit" || is_builtin(name)) {
        Window* window = window_named(label);
        if (window == nullptr) return fail(no_window_text(label));
        if (name != "__emit") {
            auto result = run_builtin(*window, name, args);
            if (!result) return fail(result.error().message());
            respond(request, 200, "application/json", to_wire(*result));
            return;
        }
        // A "target" that is present but null counts as no target, and so asks for the broader
        // permission to emit. A permitted "__emit" leaves this block and goes the common way
        // below.
        const bool targeted = args.is_object() && args.contains("target") && !args["target"].is_null();
        if (auto allowed = check_capability(*window, targeted ? "event:emit_to" : "event:emit"); !allowed)
            return fail(allowed.error());
    }

    // Listed before the command is handled. A handler may answer at once, but `InvokeReply` goes
    // through the queue, so `finish` runs only after this method has returned. The entry stays
    // until `finish` or `shutdown` takes it.
    const std::uint64_t id = next_pending++;
    pending[id] = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    auto reply = std::make_shared<InvokeReply>(queue, this, id);
    Invocation invocation{.cmd = name, .label = label, .args = std::move(args), .reply = reply};
    // A call the page may take back carries its id.
    if (auto call_id = body.find("id"); call_id != body.end() && call_id->is_number_unsigned())
        self->call_cancels().track(invocation, call_id->get<std::uint64_t>());
    if (answer_shell_command(*self, invocation)) return;
    const bool known = self->handle_command(std::move(invocation));
    // The invocation has been moved away, but `reply` was kept as a shared pointer, so the page
    // still learns that no such command exists.
    if (!known) reply->reject(text_json(unknown_command_text(name)));
}

// Opens a stream that the page reads as an endless response: WebKit reads from one end of a socket
// pair and the `EventStream` writes to the other. A page may open several, and each gets every
// frame sent to its window.
void WebkitShell::Impl::handle_events(WebKitURISchemeRequest* request, Window& window) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        respond(request, 500, "text/plain", "the event stream could not be made");
        return;
    }
    ::shutdown(fds[0], SHUT_WR);
    ::shutdown(fds[1], SHUT_RD);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const StreamForm form = stream_form(query_value(uri != nullptr ? uri : "", "form"));
    // From here the stream owns the writing end and closes it, by itself or in its destructor.
    auto stream = std::make_shared<EventStream>(fds[1], window.label, form, [this] { notify_room(); });
    // First the ready mark: from the moment the stream is listed, nothing sent to the window is missed.
    stream->write(ready_frame(form));
    {
        std::lock_guard lock(streams_mutex);
        auto it = streams.find(window.label);
        // If the window is gone from the list the stream is not kept. It ends with its last
        // reference, and the page then reads the end of the response after the ready mark.
        if (it != streams.end()) it->second.streams.push_back(stream);
    }
    // TRUE hands the reading end over to the input stream, which closes it when WebKit is done.
    GInputStream* in = g_unix_input_stream_new(fds[0], TRUE);
    // A length of -1 says that the size is not known, so WebKit reads until the writing end is
    // closed.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(in, -1);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, stream_content_type(form));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the header, not the MIME type WebKit was given (as `respond` does).
    soup_message_headers_append(headers, "Content-Type", stream_content_type(form));
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(in);
}

}  // namespace tarnwick::shell::webkit
