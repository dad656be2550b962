#include "shell/http/loopback_shell.h"

#include "shell/frames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>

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

constexpr std::string_view kTokenHeader = "X-Tarnwick-Token";
constexpr std::string_view kIpcPrefix = "/__ipc/";
// Command answers go out as they are: the library compresses a bare "application/json" body with
// brotli at its slowest level, which on a loopback connection costs far more than the bytes save
// (a 50,000-entry folder listing took 18 s instead of 1).
constexpr const char* kAnswerType = "application/json; charset=utf-8";
// An idle event stream gets a comment this often, which also finds a page that has gone.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);
// Each event stream holds a thread of the pool for as long as its page is open.
constexpr std::size_t kServerThreads = 128;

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

// A writer of a stream hands the socket this much at a time.
constexpr std::size_t kWriteSlice = 64 * 1024;
// A writer's buffer keeps its room between writes up to this size.
constexpr std::size_t kKeptBuffer = 1024 * 1024;

// One connected event stream of a window: the frames wait in one buffer that the stream's writer
// swaps out and writes whole, so queuing a frame is one copy and allocates nothing once warm.
struct Subscriber {
    Subscriber(const LoopbackShell::Options& options, StreamForm form)
        : form(form), room(options.stream_room), cap(options.stream_cap) {}

    const StreamForm form;
    const std::size_t room;
    const std::size_t cap;
    std::mutex mutex;
    std::condition_variable ready;
    std::string waiting;
    bool closed = false;
    bool dropped = false;  // closed for holding more than the cap
    bool greeted = false;
    std::string writing;  // the writer's own

    // Appends what `build` writes to the waiting frames; drops the stream when that passes the cap.
    template <class Build>
    void push(const std::string& label, Build&& build) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            wake = waiting.empty();
            build(waiting, form);
            if (waiting.size() > cap) {
                app::log_error("[shell] the event stream of window '" + label +
                               "' was dropped: its page took nothing while more than " +
                               std::to_string(cap >> 20) + " MiB waited");
                closed = dropped = true;
                std::string().swap(waiting);
                wake = true;
            }
        }
        if (wake) ready.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify_one();
    }

    bool has_room() {
        std::lock_guard lock(mutex);
        return closed || waiting.size() < room;
    }

    // Writes what is queued, waiting for something to write; false ends the connection. `freed`
    // is called when the frames taken had filled the stream's room.
    template <class Freed>
    bool pump(httplib::DataSink& sink, Freed&& freed) {
        bool ended = false;
        bool was_full = false;
        {
            std::unique_lock lock(mutex);
            if (!greeted) {
                greeted = true;
                lock.unlock();
                // The page waits for this: from here on nothing sent to the window is missed.
                const std::string& hello = ready_frame(form);
                return sink.write(hello.data(), hello.size());
            }
            ready.wait_for(lock, kKeepAliveInterval, [&] { return !waiting.empty() || closed; });
            if (dropped) return false;
            was_full = waiting.size() >= room;
            writing.swap(waiting);
            ended = closed;
        }
        if (was_full) freed();
        // A page that stops reading fails the write after the server's write time-out.
        for (std::size_t at = 0; at < writing.size(); at += kWriteSlice) {
            if (!sink.write(writing.data() + at, std::min(kWriteSlice, writing.size() - at))) return false;
        }
        const bool wrote = !writing.empty();
        writing.clear();
        if (writing.capacity() > kKeptBuffer) std::string().swap(writing);
        if (ended) {
            sink.done();
            return true;
        }
        if (!wrote) {
            const std::string& keep_alive = keep_alive_frame(form);
            return sink.write(keep_alive.data(), keep_alive.size());
        }
        return true;
    }
};

// The answer of one invoke, waited for by the request's thread.
class PendingReply final : public ReplySink {
public:
    void resolve(std::string json_text) override { settle(true, std::move(json_text)); }
    void reject(std::string json_text) override { settle(false, std::move(json_text)); }

    struct Answer {
        bool ok;
        std::string json_text;
    };

    // The answer, or nothing once the shell stops before one came. Taken out, not copied: an answer
    // may be a whole document (a later settle still finds one there and is dropped).
    std::optional<Answer> wait(const std::atomic<bool>& stopping) {
        std::unique_lock lock(mutex_);
        while (!answer_) {
            if (stopping.load(std::memory_order_acquire)) return std::nullopt;
            answered_.wait_for(lock, std::chrono::milliseconds(100));
        }
        return Answer{answer_->ok, std::move(answer_->json_text)};
    }

private:
    void settle(bool ok, std::string json_text) {
        {
            std::lock_guard lock(mutex_);
            if (answer_) return;
            answer_ = Answer{ok, std::move(json_text)};
        }
        answered_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<Answer> answer_;
};

std::optional<std::string> cookie_value(const httplib::Request& req, std::string_view name) {
    const std::string header = req.get_header_value("Cookie");
    std::string_view rest = header;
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
    httplib::Server server;
    std::thread listener;
    std::atomic<bool> listening_ended{false};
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

    bool authorised(const httplib::Request& req, httplib::Response& res) const {
        if (equal_constant_time(req.get_header_value(std::string(kTokenHeader)), token)) return true;
        if (req.method != "GET" || req.path.starts_with(kIpcPrefix)) return false;
        const std::string cookie_name = "tarnwick-token-" + std::to_string(port);
        if (req.has_param("token") && equal_constant_time(req.get_param_value("token"), token)) {
            res.set_header("Set-Cookie",
                           cookie_name + "=" + asset_key + "; Path=/; HttpOnly; SameSite=Strict");
            return true;
        }
        auto cookie = cookie_value(req, cookie_name);
        return cookie && equal_constant_time(*cookie, asset_key);
    }

    void handle_invoke(const httplib::Request& req, httplib::Response& res) {
        auto fail = [&res](int status, std::string_view error_json) {
            res.status = status;
            res.set_content(error_body(error_json), kAnswerType);
        };
        auto parsed = app::parse_json_bounded<json>(req.body, app::kRequestBodyLimits, "the request body");
        if (!parsed && parsed.error().limit) return fail(400, parsed.error().limit->to_json_text());
        if (!parsed || !parsed->is_object())
            return fail(400, text_json("the invoke body is not a JSON object"));
        json& body = *parsed;
        auto cmd = body.find("cmd");
        if (cmd == body.end() || !cmd->is_string())
            return fail(400, text_json("the invoke body names no command"));
        auto label = body.find("label");
        if (label == body.end() || !label->is_string() ||
            !is_window_label(label->get_ref<const std::string&>()))
            return fail(400, text_json("the invoke body needs a window label"));
        auto args = body.find("args");
        if (cmd->get_ref<const std::string&>() == kFolderListCommand) {
            // Off the main loop: a slow disk holds this request only.
            auto listed = list_folder(args != body.end() ? *args : json::object());
            if (!listed) return fail(400, text_json(listed.error().message()));
            res.status = 200;
            res.set_content(to_wire(*listed), kAnswerType);
            return;
        }

        auto reply = std::make_shared<PendingReply>();
        Invocation invocation{
            .cmd = cmd->get<std::string>(),
            .label = label->get<std::string>(),
            .args = args != body.end() ? std::move(*args) : json::object(),
            .reply = reply,
        };
        post([this, invocation = std::move(invocation)]() mutable { deliver(std::move(invocation)); });

        auto answer = reply->wait(stopping);
        if (!answer) return fail(503, text_json("the application is exiting"));
        if (!answer->ok) return fail(400, answer->json_text);
        res.status = 200;
        // Moved in, as set_content would copy it.
        res.body = std::move(answer->json_text);
        res.set_header("Content-Type", kAnswerType);
    }

    void handle_events(const httplib::Request& req, httplib::Response& res) {
        const std::string label = req.get_param_value("label");
        if (!is_window_label(label)) {
            res.status = 400;
            res.set_content("the event stream needs a window label", "text/plain");
            return;
        }
        const StreamForm form = stream_form(req.get_param_value("form"));
        auto subscriber = std::make_shared<Subscriber>(options, form);
        bool created = false;
        {
            std::lock_guard lock(windows_mutex);
            if (stopping.load(std::memory_order_acquire)) {
                res.status = 503;
                res.set_content("the application is exiting", "text/plain");
                return;
            }
            auto [it, added] = windows.try_emplace(label);
            it->second.push_back(subscriber);
            created = added;
        }
        if (created) notify_window(WindowEvent::Kind::created, label);
        res.set_chunked_content_provider(
            stream_content_type(form),
            [this, subscriber](std::size_t, httplib::DataSink& sink) {
                return subscriber->pump(sink, [this] { notify_room(); });
            },
            [this, label, subscriber](bool) { detach(label, subscriber); });
    }

    void handle_asset(const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with(kIpcPrefix)) {
            res.status = 404;
            return;
        }
        const auto question = req.target.find('?');
        const std::string_view query = question == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(req.target).substr(question + 1);
        auto asset = serve_page(owner->context().get(), req.path, query,
                                accepts_brotli(req.get_header_value("Accept-Encoding")));
        if (!asset) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_header("Vary", "Accept-Encoding");
        res.set_header("Content-Security-Policy", asset->content_security_policy);
        // The page's URL carries the token: never send it on as a referrer.
        res.set_header("Referrer-Policy", "no-referrer");
        res.status = asset->status;
        if (!asset->brotli) {
            res.set_content(std::move(asset->body), asset->content_type);
            return;
        }
        // The stored stream as it is. The library would compress a body it holds again (at brotli's
        // slowest level: 0.4 s for the entry script), but not one given by a provider of known length.
        res.set_header("Content-Encoding", "br");
        auto body = std::make_shared<const std::string>(std::move(asset->body));
        res.set_content_provider(body->size(), asset->content_type,
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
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
        std::lock_guard lock(windows_mutex);
        if (!label) {
            for (auto& [name, subscribers] : windows) {
                for (auto& subscriber : subscribers) subscriber->push(name, build);
            }
            return {};
        }
        auto it = windows.find(*label);
        if (it == windows.end()) return std::unexpected(no_window_text(*label));
        for (auto& subscriber : it->second) subscriber->push(it->first, build);
        return {};
    }

    // An event to every window, or to one (its label then goes into the frame as its target).
    Status send_event(std::optional<std::string_view> label, std::string_view event,
                      std::string_view payload_json) {
        return send_built(label, [&](std::string& out, StreamForm form) {
            append_event_frame(out, form, event, payload_json, label);
        });
    }

    bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(windows_mutex);
        return room_freed.wait_until(lock, deadline, [&] {
            if (stopping.load(std::memory_order_acquire)) return true;
            auto it = windows.find(label);
            if (it == windows.end()) return true;
            return std::ranges::all_of(it->second,
                                       [](const auto& subscriber) { return subscriber->has_room(); });
        });
    }

    void configure() {
        server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        server.set_keep_alive_max_count(100000);
        // Headers and body go out in separate writes: without this the second waits for a delayed ACK.
        server.set_tcp_nodelay(true);
        // Also bounds how long stopping waits for an idle kept-alive connection.
        server.set_keep_alive_timeout(2);
        // A page whose stream takes nothing for this long is dropped; its frames wait no longer.
        server.set_write_timeout(
            std::chrono::duration_cast<std::chrono::microseconds>(options.stall_timeout));
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Every answer, refusals included: nothing here is for a cache, and nothing is to be
            // read as another type than the one it says.
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            if (!is_loopback_host(req.get_header_value("Host"), port)) {
                res.status = 403;
                res.set_content("this server answers only on a loopback name", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A browser names the page a request comes from; a page of another site that got hold
            // of the token (a leaked URL) still cannot drive this one.
            if (req.has_header("Origin") && !is_own_origin(req.get_header_value("Origin"), port)) {
                res.status = 403;
                res.set_content("this server answers only its own pages", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!authorised(req, res)) {
                res.status = 401;
                res.set_content("a valid token is required", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Post("/__ipc/invoke",
                    [this](const httplib::Request& req, httplib::Response& res) { handle_invoke(req, res); });
        server.Get("/__ipc/events",
                   [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
        server.Get(".*",
                   [this](const httplib::Request& req, httplib::Response& res) { handle_asset(req, res); });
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
        if (started) {
            server.stop();
            if (listener.joinable()) listener.join();
        }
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
    if (s.options.port == 0) {
        const int port = s.server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return std::unexpected("could not bind 127.0.0.1: " + std::string(std::strerror(errno)));
        s.port = static_cast<std::uint16_t>(port);
    } else {
        if (!s.server.bind_to_port("127.0.0.1", s.options.port)) {
            return std::unexpected("could not bind 127.0.0.1:" + std::to_string(s.options.port) + ": " +
                                   std::strerror(errno));
        }
        s.port = s.options.port;
    }
    s.listener = std::thread([&s] {
        s.server.listen_after_bind();
        s.listening_ended = true;
    });
    // stop() only reaches a server that is running: wait for the accept loop to begin.
    while (!s.server.is_running() && !s.listening_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
            subscriber->push(it->first, [label](std::string& out, StreamForm form) {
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
