#include "shell/http/loopback_shell.h"

#include "shell/frames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/http/http_server.h"

#include "core/error_log.h"
#include "core/json_limits.h"
#include "core/panic.h"
#include "shell/assets.h"
#include "shell/builtins.h"
#include "shell/context/config.h"
#include "shell/page_dialogs.h"

namespace tarnwick::shell::http {

namespace {

using nlohmann::json;

constexpr std::string_view kTokenHeader = "x-tarnwick-token";
constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr std::string_view kAnswerPath = "/__ipc/answer";
constexpr const char* kAnswerType = "application/json; charset=utf-8";
// A body holds one call: room for the largest argument the
// page sends, a 20 MiB pasted terminal image as a list of byte numbers. A request past it is refused
// from its Content-Length, unread.
constexpr std::size_t kBodyLimit = app::kRequestBodyLimits.max_bytes;
// The threads that read the requests' bodies and the page's files, off the server's own thread.
constexpr std::size_t kRequestThreads = 4;
// A writer's buffer keeps its room between writes up to this size.
constexpr std::size_t kKeptBuffer = 1024 * 1024;

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string error_body(std::string_view error_json) { return "{\"error\":" + std::string(error_json) + "}"; }

std::string text_json(std::string_view text) { return to_wire(json(std::string(text))); }

// Every answer, refusals included: nothing here is for a cache, and nothing is to be read as another
// type than the one it says.
HttpResponse answer_of(int status, std::string_view content_type, std::string body) {
    HttpResponse response{.status = status};
    response.set("Cache-Control", "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Type", std::string(content_type));
    response.body = std::move(body);
    return response;
}

HttpResponse text_answer(int status, std::string_view text) {
    return answer_of(status, "text/plain", std::string(text));
}

HttpResponse json_answer(int status, std::string body) {
    return answer_of(status, kAnswerType, std::move(body));
}

HttpResponse json_answer(int status, std::shared_ptr<const std::string> body) {
    auto response = answer_of(status, kAnswerType, {});
    response.shared_body = std::move(body);
    return response;
}

// One connected event stream of a window: the frames wait in one buffer that the server takes whole
// whenever the page has taken the last, so queuing a frame is one copy.
class Subscriber final : public StreamSource {
public:
    Subscriber(const LoopbackShell::Options& options, StreamForm form, std::string label,
               std::function<void()> freed, std::function<void()> gone)
        : form(form),
          room(options.stream_room),
          cap(options.stream_cap),
          stall_(options.stall_timeout),
          label_(std::move(label)),
          freed_(std::move(freed)),
          gone_(std::move(gone)) {
        // The page waits for this: from here on nothing sent to the window is missed.
        waiting_ = ready_frame(form);
    }

    const StreamForm form;
    const std::size_t room;
    const std::size_t cap;
    StreamHandle handle;

    // Appends what `build` writes to the waiting frames; drops the stream when that passes the cap.
    template <class Build>
    void push(Build&& build) {
        bool wake = false;
        bool drop = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            wake = waiting_.empty() && !writing_;
            build(waiting_, form);
            if (waiting_.size() > cap) {
                closed_ = drop = true;
                std::string().swap(waiting_);
            }
        }
        if (drop) {
            app::log_error(stream_dropped_text(label_, cap));
            handle.close();
            freed_();
        } else if (wake) {
            handle.wake();
        }
    }

    // Ends the stream once what waits has gone out.
    void close() {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
        }
        handle.wake();
    }

    enum class Room { free, full, closed };
    Room room_state() {
        std::lock_guard lock(mutex_);
        if (closed_) return Room::closed;
        return waiting_.size() < room ? Room::free : Room::full;
    }

    bool take(std::string& out) override {
        bool was_full = false;
        bool more = true;
        {
            std::lock_guard lock(mutex_);
            was_full = waiting_.size() >= room;
            out.swap(waiting_);
            writing_ = !out.empty();
            more = !closed_;
            // The writer's buffer keeps its room between writes up to a size.
            if (waiting_.capacity() > kKeptBuffer) std::string().swap(waiting_);
            waiting_.clear();
        }
        if (was_full) freed_();
        return more;
    }

    void drained() override {
        std::lock_guard lock(mutex_);
        writing_ = false;
    }

    void idle(std::string& out) override { out = keep_alive_frame(form); }

    void stalled() override { app::log_error(stream_dropped_text(label_, cap, stall_)); }

    void ended() override {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            std::string().swap(waiting_);
        }
        if (gone_) gone_();
    }

private:
    const std::chrono::milliseconds stall_;
    const std::string label_;
    std::function<void()> freed_;
    std::function<void()> gone_;
    std::mutex mutex_;
    std::string waiting_;
    bool writing_ = false;
    bool closed_ = false;
};

// A browser keeps six connections to a server, and a request that waits for its answer holds one:
// a pile of slow commands (a language server that stopped answering) would hold them all, and every
// other command would wait behind it. So a request waits for its answer this long at most, and
// while this many wait, the one that has waited longest stops waiting; either is answered 202
// {"parked": ID}, and the answer, once in, is kept for the page to take with GET /__ipc/answer.
constexpr auto kAnswerHold = std::chrono::milliseconds(1000);
constexpr std::size_t kHeldAnswers = 3;
// A kept answer is dropped this long after it came, or this long after it was first taken (a page
// whose request failed on the way may ask again).
constexpr auto kParkedKept = std::chrono::seconds(60);
constexpr auto kTakenKept = std::chrono::seconds(10);
// The page asks for it: a request without this header waits for its answer, however long.
constexpr std::string_view kParkHeader = "x-tarnwick-park";
// The event a window's pages get when an answer of theirs was kept: {"id": ID}.
constexpr std::string_view kAnswerKeptEvent = "tarnwick://answer-kept";

// One invoke's answer over HTTP: sent on its request while that waits, kept once it stopped waiting.
class HeldAnswer final : public ReplySink, public std::enable_shared_from_this<HeldAnswer> {
public:
    struct Kept {
        int status;
        // Shared, so that a page asking again is not given a copy of a large answer each time.
        std::shared_ptr<const std::string> body;
    };
    // Tells the shell that a kept answer is in.
    using OnKept = std::function<void(const std::string& label, std::uint64_t id)>;

    HeldAnswer(HttpReply reply, std::string label, OnKept on_kept)
        : reply_(std::move(reply)), label_(std::move(label)), on_kept_(std::move(on_kept)) {}
    ~HeldAnswer() override { settle(503, error_body(text_json("the application is exiting"))); }

    void resolve(std::string json_text) override { settle(200, std::move(json_text)); }
    void resolve_shared(std::shared_ptr<const std::string> json_text) override {
        settle(200, std::move(json_text));
    }
    void reject(std::string json_text) override { settle(400, error_body(json_text)); }

    const std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();

    // Stops the request waiting: answers it 202 with `id`. False when it was answered already.
    bool park(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (state_ != State::held) return false;
        state_ = State::parked;
        id_ = id;
        reply_.send(json_answer(202, to_wire(json{{"parked", id}})));
        return true;
    }

    bool held() {
        std::lock_guard lock(mutex_);
        return state_ == State::held;
    }

    // The kept answer; nothing while it has not come.
    std::optional<Kept> take() {
        std::lock_guard lock(mutex_);
        if (state_ != State::kept) return std::nullopt;
        if (!taken_at_) taken_at_ = std::chrono::steady_clock::now();
        return kept_;
    }

    // Whether a kept answer has been kept long enough.
    bool stale(std::chrono::steady_clock::time_point now) {
        std::lock_guard lock(mutex_);
        if (state_ != State::kept) return false;
        return now - kept_at_ > kParkedKept || (taken_at_ && now - *taken_at_ > kTakenKept);
    }

private:
    enum class State { held, answered, parked, kept };

    static std::shared_ptr<const std::string> shared(std::string body) {
        return std::make_shared<const std::string>(std::move(body));
    }
    static std::shared_ptr<const std::string> shared(std::shared_ptr<const std::string> body) { return body; }

    // `Body`: a string of the answer's own, or one shared with whoever built it.
    template <class Body>
    void settle(int status, Body body) {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            if (state_ == State::held) {
                state_ = State::answered;
                reply_.send(json_answer(status, std::move(body)));
                return;
            }
            if (state_ != State::parked) return;
            state_ = State::kept;
            kept_ = Kept{status, shared(std::move(body))};
            kept_at_ = std::chrono::steady_clock::now();
            id = id_;
        }
        if (on_kept_) on_kept_(label_, id);
    }

    std::mutex mutex_;
    State state_ = State::held;
    HttpReply reply_;
    const std::string label_;
    OnKept on_kept_;
    std::uint64_t id_ = 0;
    std::optional<Kept> kept_;
    std::chrono::steady_clock::time_point kept_at_;
    std::optional<std::chrono::steady_clock::time_point> taken_at_;
};

std::optional<std::string> cookie_value(const HttpRequest& req, std::string_view name) {
    std::string_view rest = req.header("cookie");
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace

std::string make_token() {
    unsigned char bytes[32];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 0xf];
    }
    return token;
}

bool is_loopback_host(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    if (!host.ends_with(suffix)) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || name == "[::1]" || iequals_ascii(name, "localhost");
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
    constexpr std::string_view scheme = "http://";
    return origin.starts_with(scheme) && is_loopback_host(origin.substr(scheme.size()), port);
}

struct LoopbackShell::Impl {
    LoopbackShell* owner = nullptr;
    Options options;
    std::string token;
    // What the asset cookie holds: it opens the page's files only. Browsers send a cookie of
    // 127.0.0.1 to every port there, so it must never be the token.
    std::string asset_key;
    std::uint16_t port = 0;
    std::unique_ptr<HttpServer> server;
    // Reads bodies and answers files.
    asio::thread_pool requests{kRequestThreads};
    // The answers whose requests wait for them, oldest first, and the answers kept by their ids.
    std::mutex parking_mutex;
    std::vector<std::weak_ptr<HeldAnswer>> waiting_answers;
    std::map<std::uint64_t, std::shared_ptr<HeldAnswer>> parked;
    std::uint64_t next_parked = 1;
    bool started = false;
    bool shut_down = false;

    std::mutex main_mutex;
    std::condition_variable main_wakeup;
    std::deque<std::move_only_function<void()>> tasks;
    bool exit_requested = false;
    int exit_code = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex windows_mutex;
    std::map<std::string, std::vector<std::shared_ptr<Subscriber>>, std::less<>> windows;
    // With windows_mutex: each window's page (its path inside the application), and, by opener, the
    // windows a command made or focused for that opener's page to show.
    std::map<std::string, std::string, std::less<>> pages;
    std::map<std::string, std::deque<json>, std::less<>> to_show;
    // Signalled (with windows_mutex) when a stream that was full has been taken out, or has gone.
    std::condition_variable room_freed;
    // Main loop only: the shell events each window's pages listen to. No page load is seen from here,
    // so it lasts as long as the window.
    std::map<std::string, PageListeners, std::less<>> listeners;
    PageDialogs dialogs;

    void post(std::move_only_function<void()> task) {
        {
            std::lock_guard lock(main_mutex);
            if (exit_requested) return;  // dropped: the loop is ending
            tasks.push_back(std::move(task));
        }
        main_wakeup.notify_one();
    }

    void notify_window(WindowEvent::Kind kind, std::string label) {
        post([this, event = WindowEvent{kind, std::move(label)}] { owner->notify_window_listener(event); });
    }

    // Leaves the window in the opener's list; windows_mutex held.
    void queue_shown(std::string_view opener, std::string_view label) {
        if (opener.empty() || !windows.contains(opener)) return;
        auto page = pages.find(label);
        std::deque<json>& list = to_show[std::string(opener)];
        list.push_back(json{{"label", std::string(label)},
                            {"url", page != pages.end() ? page->second : std::string("index.html")}});
        while (list.size() > kWindowsToShowLimit) list.pop_front();
    }

    json take_shown(std::string_view opener) {
        std::lock_guard lock(windows_mutex);
        json list = json::array();
        auto it = to_show.find(opener);
        if (it == to_show.end()) return list;
        for (json& item : it->second) list.push_back(std::move(item));
        to_show.erase(it);
        return list;
    }

    // On the main loop, like a native dialog's answer.
    bool answer_dialog_command(Invocation& invocation) {
        if (invocation.cmd == kDialogsOpenCommand) {
            invocation.reply->resolve(to_wire(dialogs.open_requests()));
            return true;
        }
        if (invocation.cmd != kDialogAnswerCommand) return false;
        auto settled = dialogs.answer(invocation.args);
        if (!settled) {
            invocation.reply->reject(text_json(settled.error().message()));
            return true;
        }
        // Every other window closes its copy.
        ignore_failure(send_event(std::nullopt, kDialogClosedEvent, to_wire(json{{"id", *settled}})),
                       "a window closing already takes no more events");
        invocation.reply->resolve("null");
        return true;
    }

    void deliver(Invocation invocation) {
        if (answer_shell_command(*owner, invocation)) return;
        if (answer_dialog_command(invocation)) return;
        if (invocation.cmd == kWindowsToShowCommand)
            return invocation.reply->resolve(to_wire(take_shown(invocation.label)));
        if (is_builtin(invocation.cmd)) {
            auto answer = run_builtin(invocation.label, invocation.cmd, invocation.args);
            if (!answer) return invocation.reply->reject(text_json(answer.error().message()));
            return invocation.reply->resolve(to_wire(*answer));
        }
        auto reply = invocation.reply;
        const std::string cmd = invocation.cmd;
        const bool known = owner->handle_command(std::move(invocation));
        if (!known) reply->reject(text_json(unknown_command_text(cmd)));
    }

    // The built-in operations a page calls ("window:is_maximized", "path:resolve_directory", ...), as
    // far as they mean anything for a browser tab.
    BuiltinAnswer run_builtin(const std::string& label, std::string_view key, const json& args) {
        auto context = owner->context();
        if (!context) return std::unexpected(errors::shell_refused(builtin_unavailable_text(key)));
        // Every page here is one of ours: it holds the token.
        if (auto allowed = context->capabilities.check(key, label, app::context::PageOrigin::local); !allowed)
            return std::unexpected(std::move(allowed).error());
        BuiltinAnswer answer = run_allowed_builtin(*context, label, listeners[label], key, args);
        if (auto it = listeners.find(label); it != listeners.end() && it->second.empty()) listeners.erase(it);
        return answer;
    }

    BuiltinAnswer run_allowed_builtin(const app::context::AppContext& context, const std::string& label,
                                      PageListeners& page, std::string_view key, const json& args) {
        if (auto common = answer_common_builtin(*owner, context, page, key, args)) return std::move(*common);
        // A browser tab is neither moved, resized nor minimized from here: refused as the desktop
        // refuses an operation it does not grant, so a page offers no control that does nothing.
        if (key == "window:minimize" || key == "window:toggle_maximize" ||
            key == "window:internal_toggle_maximize" || key == "window:start_dragging" ||
            key == "window:is_maximized" || key == "window:is_minimized" || key == "window:is_fullscreen") {
            return std::unexpected(errors::shell_refused(app::context::refusal_text(key, label)));
        }
        if (key == "window:get_all_windows") return owner->window_labels();
        if (key == "window:close" || key == "window:destroy") {
            if (key == "window:close" && request_close(*owner, label, page)) return nullptr;
            if (auto closed = owner->close_window(label); !closed)
                return std::unexpected(errors::shell_refused(closed.error()));
            return nullptr;
        }
        return std::unexpected(errors::shell_refused(builtin_unavailable_text(key)));
    }

    // The token, from the headers alone: in X-Tarnwick-Token, or (a page's own files, which cannot
    // carry a header) in the query or as the asset key in the cookie.
    bool authorised(const HttpRequest& req) const {
        if (equal_constant_time(req.header(kTokenHeader), token)) return true;
        if (req.method != "GET" || req.path.starts_with(kIpcPrefix)) return false;
        if (auto given = req.param("token"); given && equal_constant_time(*given, token)) return true;
        auto cookie = cookie_value(req, cookie_name());
        return cookie && equal_constant_time(*cookie, asset_key);
    }

    std::string cookie_name() const { return "tarnwick-token-" + std::to_string(port); }

    // Judged from the head alone, before any body is read.
    HttpServer::Head judge(const HttpRequest& req) const {
        using Route = HttpServer::Route;
        if (!is_loopback_host(req.header("host"), port))
            return {Route::refused, text_answer(403, "this server answers only on a loopback name")};
        // A browser names the page a request comes from; a page of another site that got hold of the
        // token (a leaked URL) still cannot drive this one.
        const bool has_origin = req.has_header("origin");
        if (has_origin && !is_own_origin(req.header("origin"), port))
            return {Route::refused, text_answer(403, "this server answers only its own pages")};
        if (!authorised(req)) return {Route::refused, text_answer(401, "a valid token is required")};
        if (req.method == "GET" && req.path == "/__ipc/events") return {Route::stream, {}};
        return {Route::plain, {}};
    }

    void answer_plain(HttpRequest req, HttpReply reply) {
        asio::post(requests, [this, req = std::move(req), reply = std::move(reply)]() mutable {
            if (req.path == "/__ipc/invoke") {
                if (req.method != "POST") return reply.send(text_answer(405, "invoke takes POST"));
                return handle_invoke(req.body, std::move(reply), req.header(kParkHeader) == "1");
            }
            if (req.path == kAnswerPath) return reply.send(take_kept(req));
            if (req.method != "GET") return reply.send(text_answer(405, "this address takes GET"));
            reply.send(handle_asset(req));
        });
    }

    // Reads one call's body and hands it to the main loop; its request waits for the answer while
    // the answer is quick and few others wait.
    void handle_invoke(std::string_view text, HttpReply http_reply, bool may_park) {
        auto fail = [&http_reply](std::string_view error_json) {
            http_reply.send(json_answer(400, error_body(error_json)));
        };
        auto parsed = app::parse_json_bounded<json>(text, app::kRequestBodyLimits, "the request body");
        if (!parsed && parsed.error().limit) return fail(parsed.error().limit->to_json_text());
        if (!parsed || !parsed->is_object()) return fail(text_json("the invoke body is not a JSON object"));
        json& body = *parsed;
        auto cmd = body.find("cmd");
        if (cmd == body.end() || !cmd->is_string())
            return fail(text_json("the invoke body names no command"));
        auto label = body.find("label");
        if (label == body.end() || !label->is_string() ||
            !is_window_label(label->get_ref<const std::string&>()))
            return fail(text_json("the invoke body needs a window label"));
        auto args = body.find("args");
        if (cmd->get_ref<const std::string&>() == kFolderListCommand) {
            // Off the main loop: a slow disk holds this request only.
            auto listed = list_folder(args != body.end() ? *args : json::object());
            if (!listed) return fail(text_json(listed.error().message()));
            return http_reply.send(json_answer(200, to_wire(*listed)));
        }
        auto reply = hold(std::move(http_reply), label->get<std::string>(), may_park);
        Invocation invocation{
            .cmd = cmd->get<std::string>(),
            .label = label->get<std::string>(),
            .args = args != body.end() ? std::move(*args) : json::object(),
            .reply = reply,
        };
        // A call the page may take back carries its id.
        if (auto id = body.find("id"); id != body.end() && id->is_number_unsigned())
            owner->call_cancels().track(invocation, id->get<std::uint64_t>());
        post([this, invocation = std::move(invocation)]() mutable { deliver(std::move(invocation)); });
    }

    HttpServer::StreamStart start_stream(const HttpRequest& req, StreamHandle handle) {
        const std::string label = req.param("label").value_or("");
        if (!is_window_label(label))
            return {text_answer(400, "the event stream needs a window label"), nullptr};
        const StreamForm form = stream_form(req.param("form").value_or(""));
        auto subscriber = std::make_shared<Subscriber>(
            options, form, label, [this] { notify_room(); }, nullptr);
        subscriber->handle = handle;
        // Its end takes it out of the window; set once the stream is there to take out.
        std::weak_ptr<Subscriber> weak = subscriber;
        bool created = false;
        {
            std::lock_guard lock(windows_mutex);
            if (stopping.load(std::memory_order_acquire))
                return {text_answer(503, "the application is exiting"), nullptr};
            auto [it, added] = windows.try_emplace(label);
            it->second.push_back(subscriber);
            created = added;
        }
        if (created) notify_window(WindowEvent::Kind::created, label);
        HttpResponse head = answer_of(200, stream_content_type(form), "");
        return {std::move(head), std::make_shared<EndedSubscriber>(subscriber, [this, label, weak] {
                    if (auto gone = weak.lock()) detach(label, gone);
                })};
    }

    // What the server holds of a stream: the window's subscriber, and its taking out at the end.
    class EndedSubscriber final : public StreamSource {
    public:
        EndedSubscriber(std::shared_ptr<Subscriber> subscriber, std::function<void()> gone)
            : subscriber_(std::move(subscriber)), gone_(std::move(gone)) {}
        bool take(std::string& out) override { return subscriber_->take(out); }
        void drained() override { subscriber_->drained(); }
        void idle(std::string& out) override { subscriber_->idle(out); }
        void stalled() override { subscriber_->stalled(); }
        void ended() override {
            subscriber_->ended();
            gone_();
        }

    private:
        std::shared_ptr<Subscriber> subscriber_;
        std::function<void()> gone_;
    };

    // ---- answers that stop waiting on their request ----

    std::shared_ptr<HeldAnswer> hold(HttpReply http_reply, std::string label, bool may_park) {
        auto held = std::make_shared<HeldAnswer>(
            std::move(http_reply), std::move(label), [this](const std::string& to, std::uint64_t id) {
                // A window without a stream has no page to tell; a page whose stream comes back asks
                // for every answer it waits for.
                ignore_failure(send_event(to, kAnswerKeptEvent, to_wire(json{{"id", id}})),
                               "a window with no page has nobody to tell");
            });
        if (!may_park) return held;
        std::shared_ptr<HeldAnswer> oldest;
        {
            std::lock_guard lock(parking_mutex);
            std::erase_if(waiting_answers, [](const std::weak_ptr<HeldAnswer>& weak) {
                auto h = weak.lock();
                return !h || !h->held();
            });
            waiting_answers.push_back(held);
            if (waiting_answers.size() > kHeldAnswers) oldest = waiting_answers.front().lock();
        }
        if (oldest) park(oldest);
        server->run_after(std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerHold),
                          [this, weak = std::weak_ptr<HeldAnswer>(held)] {
                              if (auto late = weak.lock()) park(late);
                          });
        return held;
    }

    void park(const std::shared_ptr<HeldAnswer>& held) {
        std::lock_guard lock(parking_mutex);
        const std::uint64_t id = next_parked++;
        if (!held->park(id)) return;
        std::erase_if(waiting_answers,
                      [&](const std::weak_ptr<HeldAnswer>& weak) { return weak.lock() == held; });
        // What was kept too long goes.
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(parked, [now](const auto& entry) { return entry.second->stale(now); });
        parked[id] = held;
    }

    // GET /__ipc/answer?id=ID: the kept answer (as the invoke would have answered); 204 while it has
    // not come; 404 for an id with none.
    HttpResponse take_kept(const HttpRequest& req) {
        std::uint64_t id = 0;
        const std::string given = req.param("id").value_or("");
        const auto [end, ec] = std::from_chars(given.data(), given.data() + given.size(), id);
        if (given.empty() || ec != std::errc() || end != given.data() + given.size())
            return text_answer(400, "the answer needs its id");
        std::shared_ptr<HeldAnswer> held;
        {
            std::lock_guard lock(parking_mutex);
            auto it = parked.find(id);
            if (it == parked.end()) return text_answer(404, "no answer is kept under that id");
            held = it->second;
        }
        auto kept = held->take();
        if (!kept) return answer_of(204, "text/plain", "");
        return json_answer(kept->status, std::move(kept->body));
    }

    HttpResponse handle_asset(const HttpRequest& req) {
        if (req.path.starts_with(kIpcPrefix)) return text_answer(404, "not found");
        auto asset = serve_page(owner->context().get(), req.path, req.query,
                                accepts_brotli(req.header("accept-encoding")));
        if (!asset) return text_answer(404, "not found");
        HttpResponse res = answer_of(asset->status, asset->content_type, std::move(asset->body));
        res.set("Vary", "Accept-Encoding");
        res.set("Content-Security-Policy", asset->content_security_policy);
        // The page's URL carries the token: never send it on as a referrer.
        res.set("Referrer-Policy", "no-referrer");
        if (asset->brotli) res.set("Content-Encoding", "br");
        // A page load that carried the token in its URL: the files it loads next pass by the cookie.
        if (auto given = req.param("token"); given && equal_constant_time(*given, token))
            res.set("Set-Cookie", cookie_name() + "=" + asset_key + "; Path=/; HttpOnly; SameSite=Strict");
        return res;
    }

    void detach(const std::string& label, const std::shared_ptr<Subscriber>& subscriber) {
        {
            std::lock_guard lock(windows_mutex);
            auto it = windows.find(label);
            if (it == windows.end()) return;
            std::erase(it->second, subscriber);
        }
        room_freed.notify_all();
        notify_window(WindowEvent::Kind::stream_ended, label);
    }

    void notify_room() {
        // Taken and let go, so a sender between its look and its wait cannot miss the signal.
        { std::lock_guard lock(windows_mutex); }
        room_freed.notify_all();
    }

    // Appends a frame (what `build` writes) to every stream of the window, or of every window.
    template <class Build>
    Status send_built(std::optional<std::string_view> label, Build&& build) {
        std::vector<std::shared_ptr<Subscriber>> to;
        {
            std::lock_guard lock(windows_mutex);
            if (!label) {
                for (auto& [name, subscribers] : windows)
                    to.insert(to.end(), subscribers.begin(), subscribers.end());
            } else {
                auto it = windows.find(*label);
                if (it == windows.end()) return std::unexpected(no_window_text(*label));
                to = it->second;
            }
        }
        for (auto& subscriber : to) subscriber->push(build);
        return {};
    }

    // An event to every window, or to one (its label then goes into the frame as its target).
    Status send_event(std::optional<std::string_view> label, std::string_view event,
                      std::string_view payload_json) {
        return send_built(label, [&](std::string& out, StreamForm form) {
            append_event_frame(out, form, event, payload_json, label);
        });
    }

    // Waits while every stream of the window is full: the sender follows the page that reads fastest.
    // A stream whose page reads slower, or not at all (a page reloaded and not yet gone), costs only
    // itself: its frames wait up to its cap, then it is dropped.
    bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(windows_mutex);
        return room_freed.wait_until(lock, deadline, [&] {
            if (stopping.load(std::memory_order_acquire)) return true;
            auto it = windows.find(label);
            if (it == windows.end()) return true;
            // A sender follows the streams that read. One closed (dropped at its cap, or ended) and
            // not yet gone from the window holds nobody back and lets nobody on: counted as room, it
            // let a flood into the streams still open for as long as it stayed listed.
            bool open = false;
            for (const auto& subscriber : it->second) {
                switch (subscriber->room_state()) {
                    case Subscriber::Room::free:
                        return true;
                    case Subscriber::Room::full:
                        open = true;
                        break;
                    case Subscriber::Room::closed:
                        break;
                }
            }
            return !open;
        });
    }

    void configure() {
        HttpServer::Options server_options{
            .head_deadline = options.head_deadline,
            .peer_connections = options.peer_connections,
            .tokenless_connections = options.tokenless_connections,
            .body_limit = kBodyLimit,
            .stall_timeout = options.stall_timeout,
        };
        server = std::make_unique<HttpServer>(
            server_options,
            HttpServer::Handlers{
                .head = [this](const HttpRequest& req) { return judge(req); },
                .plain = [this](HttpRequest req,
                                HttpReply reply) { answer_plain(std::move(req), std::move(reply)); },
                .stream = [this](const HttpRequest& req,
                                 StreamHandle handle) { return start_stream(req, handle); },
                // What the page reads as the body's own refusal.
                .too_large =
                    [] {
                        return json_answer(
                            413, error_body(
                                     errors::json_too_large("the request body", kBodyLimit).to_json_text()));
                    },
            });
    }

    void shutdown() {
        if (shut_down) return;
        shut_down = true;
        stopping.store(true, std::memory_order_release);
        {
            std::lock_guard lock(windows_mutex);
            for (auto& [name, subscribers] : windows) {
                for (auto& subscriber : subscribers) subscriber->close();
            }
        }
        room_freed.notify_all();
        if (server) server->stop();
        requests.join();
        std::deque<std::move_only_function<void()>> dropped;
        {
            std::lock_guard lock(main_mutex);
            exit_requested = true;
            dropped.swap(tasks);
        }
        dialogs.close_all();
    }
};

LoopbackShell::LoopbackShell() : LoopbackShell(Options{}) {}

LoopbackShell::LoopbackShell(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->options = options;
}

LoopbackShell::~LoopbackShell() { impl_->shutdown(); }

Status LoopbackShell::start() {
    Impl& s = *impl_;
    if (s.started) return {};
    s.token = make_token();
    s.asset_key = make_token();
    if (s.token.empty() || s.asset_key.empty())
        return std::unexpected(std::string("could not read /dev/urandom for the token"));
    s.configure();
    auto bound = s.server->start(s.options.port);
    if (!bound) {
        const std::string where =
            s.options.port == 0 ? "127.0.0.1" : "127.0.0.1:" + std::to_string(s.options.port);
        return std::unexpected("could not bind " + where + ": " + bound.error().message());
    }
    s.port = *bound;
    s.started = true;
    return {};
}

std::uint16_t LoopbackShell::port() const { return impl_->port; }

const std::string& LoopbackShell::token() const { return impl_->token; }

std::string LoopbackShell::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

int LoopbackShell::run() {
    Impl& s = *impl_;
    if (auto started = start(); !started) {
        app::log_error("failed to start tarnwick: " + started.error());
        return 1;
    }
    // The declared windows are expected from the start: the page that connects as `main` is that
    // window.
    if (auto context = this->context()) {
        for (const app::context::WindowConfig& config : context->config.windows) {
            if (!config.create_at_start) continue;
            bool added = false;
            {
                std::lock_guard lock(s.windows_mutex);
                added = s.windows.try_emplace(config.label).second;
                s.pages.try_emplace(config.label, config.url);
            }
            if (added) s.notify_window(WindowEvent::Kind::created, config.label);
        }
    }
    run_startup_hook();
    notify_run_event(RunEvent::ready);
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(s.main_mutex);
            s.main_wakeup.wait(lock, [&s] { return !s.tasks.empty() || s.exit_requested; });
            if (s.exit_requested) break;
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
        }
        app::run_guarded(task, kMainLoopTask);
    }
    notify_run_event(RunEvent::exit_requested);
    notify_run_event(RunEvent::exit);
    s.shutdown();
    std::lock_guard lock(s.main_mutex);
    return s.exit_code;
}

void LoopbackShell::exit(int code) {
    {
        std::lock_guard lock(impl_->main_mutex);
        if (impl_->exit_requested) return;
        impl_->exit_requested = true;
        impl_->exit_code = code;
    }
    impl_->main_wakeup.notify_all();
}

void LoopbackShell::post_to_main(std::move_only_function<void()> task) { impl_->post(std::move(task)); }

Status LoopbackShell::create_window(const WindowOptions& options) {
    if (!is_window_label(options.label))
        return std::unexpected("'" + options.label + "' is not a window label");
    {
        std::lock_guard lock(impl_->windows_mutex);
        auto [it, added] = impl_->windows.try_emplace(options.label);
        if (!added) return std::unexpected("a window with label `" + options.label + "` already exists");
        impl_->pages[options.label] = options.url;
        // A browser opens the page itself, in a tab the opener's page opens on the label.
        impl_->queue_shown(options.opener, options.label);
    }
    impl_->notify_window(WindowEvent::Kind::created, options.label);
    return {};
}

Status LoopbackShell::close_window(std::string_view label) {
    {
        std::lock_guard lock(impl_->windows_mutex);
        auto it = impl_->windows.find(label);
        if (it == impl_->windows.end()) return std::unexpected(no_window_text(label));
        // The pages close their tabs; the frame goes before the end of each stream.
        for (auto& subscriber : it->second) {
            subscriber->push([label](std::string& out, StreamForm form) {
                append_event_frame(out, form, kWindowClosedEvent, "null", label);
            });
            subscriber->close();
        }
        impl_->windows.erase(it);
        if (auto page = impl_->pages.find(label); page != impl_->pages.end()) impl_->pages.erase(page);
        if (auto shown = impl_->to_show.find(label); shown != impl_->to_show.end())
            impl_->to_show.erase(shown);
    }
    impl_->room_freed.notify_all();
    impl_->post([impl = impl_.get(), label = std::string(label)] { impl->listeners.erase(label); });
    impl_->notify_window(WindowEvent::Kind::destroyed, std::string(label));
    return {};
}

Status LoopbackShell::focus_window(std::string_view label) {
    // A browser tab cannot be raised from here; a known window counts as focused.
    std::lock_guard lock(impl_->windows_mutex);
    if (!impl_->windows.contains(label)) return std::unexpected(no_window_text(label));
    return {};
}

Status LoopbackShell::focus_window_for(std::string_view label, std::string_view opener) {
    // The opener's page raises the tab, or opens one when none shows the window (never opened, or
    // closed by the user).
    std::lock_guard lock(impl_->windows_mutex);
    if (!impl_->windows.contains(label)) return std::unexpected(no_window_text(label));
    impl_->queue_shown(opener, label);
    return {};
}

std::vector<std::string> LoopbackShell::window_labels() const {
    std::lock_guard lock(impl_->windows_mutex);
    std::vector<std::string> labels;
    labels.reserve(impl_->windows.size());
    for (const auto& [label, subscribers] : impl_->windows) labels.push_back(label);
    return labels;
}

Status LoopbackShell::emit(std::string_view event, std::string_view payload_json) {
    return impl_->send_event(std::nullopt, event, payload_json);
}

Status LoopbackShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
    return impl_->send_event(label, event, payload_json);
}

Status LoopbackShell::send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                                   std::string_view message_json, bool end) {
    return impl_->send_built(label, [&](std::string& out, StreamForm form) {
        if (end) return append_channel_end_frame(out, form, channel, index);
        append_channel_message_frame(out, form, channel, index, message_json);
    });
}

bool LoopbackShell::wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) {
    return impl_->wait_for_room(label, deadline);
}

// On the main loop, where `__calls` is answered, as every built-in operation.
Result<json> LoopbackShell::run_builtin_together(std::string_view label, std::string_view key,
                                                 const json& args) {
    return impl_->run_builtin(std::string(label), key, args);
}

Status LoopbackShell::post_dialog(DialogRequest request, DialogAnswer answer) {
    if (impl_->stopping.load(std::memory_order_acquire))
        return std::unexpected(std::string("the application is exiting"));
    const json shown = impl_->dialogs.open(request, std::move(answer));
    return emit(kDialogRequestedEvent, to_wire(shown));
}

}  // namespace tarnwick::shell::http
