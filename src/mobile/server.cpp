/*
 * Serves the phone over a loopback HTTP server that runs on its own thread. A request first meets
 * the pre-routing handler, which settles path, method and, for commands, the credential; then a
 * route handler pairs, streams events, runs a command or returns a page file. Commands and files
 * both go through the invoker the access holds at that moment, and without one they are refused.
 * Event streams outlive their handler and watch the server's stopping flag, so destruction sets
 * that flag before it stops the server and joins the thread.
 */
#include "mobile/server.h"
#include "core/expected.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <httplib.h>

#include "core/error_log.h"
#include "core/json_strict.h"
#include "mobile/auth.h"
#include "shell/assets.h"

namespace tarnwick::mobile {

namespace {

using nlohmann::json;

// Requests in flight at once; each command holds its worker until it answers.
constexpr std::size_t kServerThreads = 32;

void answer_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view kind) {
    answer_json(res, status, json{{"kind", kind}});
}

void bad_request(httplib::Response& res, std::string_view message) {
    answer_json(res, 400, json{{"kind", "mobileBadRequest"}, {"message", message}});
}

// httplib keeps headers in a multimap, so a header sent twice yields two entries here and
// authenticate sees both.
HeaderList headers_of(const httplib::Request& req) {
    HeaderList headers;
    for (const auto& [name, value] : req.headers) headers.emplace_back(name, value);
    return headers;
}

void refuse_auth(httplib::Response& res, const AuthResult& auth) {
    if (auth.locked) return refuse(res, 429, "mobileLocked");
    refuse(res, 401, "mobileUnauthorized");
}

// One phone's event stream: each call of the content provider sends what is due or waits a little
// for it, so a stopping server is seen within kStreamSlice.
constexpr auto kStreamSlice = std::chrono::milliseconds(200);

// Holds what one stream needs between calls of pump. The stopping pointer refers to a member of
// Server, whose destructor joins the server thread before its members go away.
struct EventStream {
    EventHub::Subscription subscription;
    std::string device_id;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point next_ping;
    const std::atomic<bool>* stopping;

    // httplib calls this again and again while it returns true. False breaks the connection off,
    // which is what a stopping server or a failed write wants; an orderly end goes through
    // sink.done() instead.
    bool pump(httplib::DataSink& sink) {
        if (*stopping) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_ping) {
            // Counted from the due time, not from now, so a ping sent late does not shift the
            // later ones. After a long delay the overdue pings go out one per call.
            next_ping += interval;
            return sink.write(kSsePing.data(), kSsePing.size());
        }
        // The cast cuts fractions off, so the extra millisecond keeps a wait from ending just
        // short of the ping: 150.6 ms left waits 151 ms, while 5 s left is held to the 200 ms
        // slice.
        const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - now) +
                                       std::chrono::milliseconds(1),
                                   kStreamSlice);
        auto next = subscription.next(wait);
        switch (next.kind) {
            case EventHub::Next::Kind::timeout:
                return true;
            case EventHub::Next::Kind::message:
                if (next.event.kind == PhoneEvent::Kind::forwarded) {
                    const std::string text = sse_event(next.event.name, next.event.payload);
                    return sink.write(text.data(), text.size());
                }
                // An event that is not forwarded concerns a single device. Another phone's is
                // skipped and the stream goes on; this phone's own ends the stream below.
                if (next.event.device_id != device_id) return true;
                break;
            case EventHub::Next::Kind::lagged:
            case EventHub::Next::Kind::closed:
                break;
        }
        // Marks the chunked body as complete, so true here is a normal end and not a request for
        // another call.
        sink.done();
        return true;
    }
};

// True for an empty body too, since all_of holds over no characters.
bool is_blank(std::string_view body) {
    return std::ranges::all_of(
        body, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

// The body as one JSON value, noting the first key an object names twice.
Expected<PhoneArguments, std::string> read_arguments(std::string_view body) {
    PhoneArguments args;
    // No body means default arguments; the JSON parser would reject the blank text.
    if (is_blank(body)) return args;
    // Answering true for each place puts all objects under watch, nested ones included. A repeated
    // key is no parse error here: it travels in repeated_key, and the invoker receives it with the
    // value.
    app::DuplicateKeyWatch watch([](const app::KeyPlace&, std::string_view) { return true; });
    auto parsed = app::parse_watching_keys<json>(body, watch, app::JsonLimits{.max_bytes = kMaxPhoneBody},
                                                 "the request body");
    if (!parsed) return std::unexpected(std::move(parsed.error().text));
    args.value = std::move(*parsed);
    args.repeated_key = watch.duplicate();
    return args;
}

// For ok and failed the outcome's text is already JSON and is sent unchanged; 422 tells a command
// that ran and failed from a request that was refused.
void answer_outcome(httplib::Response& res, const InvokeOutcome& outcome) {
    switch (outcome.kind) {
        case InvokeOutcome::Kind::ok:
            res.status = 200;
            res.set_content(outcome.json_text, "application/json");
            return;
        case InvokeOutcome::Kind::not_allowed:
            return refuse(res, 403, "mobileNotAllowed");
        case InvokeOutcome::Kind::bad_arguments:
            return bad_request(res, outcome.message);
        case InvokeOutcome::Kind::failed:
            res.status = 422;
            res.set_content(outcome.json_text, "application/json");
            return;
        case InvokeOutcome::Kind::internal:
            return refuse(res, 500, "mobileInternal");
    }
}

class Server final : public MobileServerHandle {
public:
    explicit Server(std::shared_ptr<MobileAccess> access) : access_(std::move(access)) {}

    // The order matters. The flag lets open streams end at their next slice, stop() ends the
    // accept loop, and the join waits for the workers, whose handlers use this object and its
    // members.
    ~Server() override {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    std::uint16_t port() const override { return port_; }

    // Binding happens on the caller's thread, so a busy port is returned as an error before any
    // thread exists. On success the call returns once the accept loop runs or has already ended.
    // Call it once per object.
    Result<void> start(std::uint16_t port) {
        configure();
        if (port == 0) {
            const int bound = server_.bind_to_any_port("127.0.0.1");
            if (bound <= 0) return std::unexpected(errors::io_error(std::strerror(errno)));
            port_ = static_cast<std::uint16_t>(bound);
        } else {
            if (!server_.bind_to_port("127.0.0.1", port))
                return std::unexpected(errors::io_error(std::strerror(errno)));
            port_ = port;
        }
        thread_ = std::thread([this] {
            // Linux allows 15 characters in a thread name; a longer one would be refused and the
            // thread left unnamed.
            pthread_setname_np(pthread_self(), "mobile-server");
            server_.listen_after_bind();
            // Releases the wait in start() when listening ends at once and is_running() would
            // never be seen true.
            ended_ = true;
        });
        // stop() reaches only a server whose accept loop runs.
        while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
    }

private:
    // Paths ending in a slash here are prefixes, the others must match whole: "/mobile/app.js" is
    // a route, "/mobile" is not. Any new route in configure() has to be added here too, or it
    // answers 404.
    static bool is_route(std::string_view path) {
        return path == "/api/health" || path == "/api/pair" || path == "/api/events" ||
               path.starts_with("/api/invoke/") || path == "/" || path.starts_with("/mobile/");
    }

    // Must run before the bind, because the socket options are applied when the listening socket
    // is created.
    void configure() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        server_.set_payload_max_length(kMaxPhoneBody);
        // The library's default adds SO_REUSEPORT, which would let a second listener share the port
        // (and a busy port go unreported): address reuse only.
        server_.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Event streams write small pieces; without this, Nagle's algorithm could hold them back
        // until earlier data is acknowledged.
        server_.set_tcp_nodelay(true);
        // An idle kept-alive connection occupies a worker, so it is let go after 2 seconds.
        server_.set_keep_alive_timeout(2);
        // Runs before the body is read: an unknown path, a wrong method or a caller without a
        // valid credential is answered without reading a byte of it.
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            using Handled = httplib::Server::HandlerResponse;
            if (!is_route(req.path)) {
                res.status = 404;
                return Handled::Handled;
            }
            const bool is_get = req.method == "GET" || req.method == "HEAD";
            const bool invoking = req.path.starts_with("/api/invoke/");
            const bool wants_post = invoking || req.path == "/api/pair";
            if (wants_post ? req.method != "POST" : !is_get) {
                res.status = 405;
                return Handled::Handled;
            }
            // The only credential check for commands: invoke() relies on it and does not repeat
            // it. Pairing has no credential yet, and open_stream() authenticates by itself because
            // it needs the device id.
            if (invoking) {
                if (auto auth = authenticate(*access_, headers_of(req)); !auth.device_id) {
                    refuse_auth(res, auth);
                    return Handled::Handled;
                }
            }
            return Handled::Unhandled;
        });
        server_.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
            answer_json(res, 200, json{{"ok", true}});
        });
        server_.Post("/api/pair",
                     [this](const httplib::Request& req, httplib::Response& res) { pair(req.body, res); });
        server_.Get("/api/events",
                    [this](const httplib::Request& req, httplib::Response& res) { open_stream(req, res); });
        // The pattern takes exactly one segment, so "/api/invoke/a/b" passes the prefix test above
        // but finds no handler and ends as 404.
        server_.Post(R"(/api/invoke/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            invoke(req.matches[1].str(), req.body, res);
        });
        server_.Get("/", [this](const httplib::Request&, httplib::Response& res) { serve_file("/", res); });
        server_.Get(R"(/mobile/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            serve_file("/mobile/" + req.matches[1].str(), res);
        });
    }

    // The lock is tested before the body is parsed. A malformed request answers 400 and is not
    // passed to access_->refuse, whereas a code that was not accepted is.
    void pair(const std::string& body, httplib::Response& res) {
        if (access_->locked(access_->now_secs())) return refuse(res, 429, "mobileLocked");
        auto request = parse_pair_request(body);
        if (!request) return refuse(res, 400, "mobileBadRequest");
        auto paired = access_->complete_pairing(request->code, access_->now_secs(), request->name);
        // Two cases share the 410: an error while completing, which is also logged, and an empty
        // result, meaning the code was not accepted.
        if (!paired || !*paired) {
            if (!paired)
                app::log_error("[mobile] a pairing could not be completed: " + paired.error().message());
            (void)access_->refuse(access_->now_secs());
            return refuse(res, 410, "mobilePairingInvalid");
        }
        access_->notify_changed();
        res.set_header("Set-Cookie", credential_cookie((*paired)->credential));
        answer_json(res, 200,
                    json{{"deviceId", (*paired)->device_id}, {"credential", (*paired)->credential}});
    }

    void open_stream(const httplib::Request& req, httplib::Response& res) {
        auto auth = authenticate(*access_, headers_of(req));
        if (!auth.device_id) return refuse_auth(res, auth);
        const EventHub& hub = access_->events();
        // Subscribing comes before the device_active check below. A revocation ahead of the
        // subscription is caught by that check, a later one arrives as an event; the other order
        // would leave a gap. The shared pointer keeps the subscription alive after this function
        // returns, until httplib drops the provider.
        auto stream = std::make_shared<EventStream>(
            EventStream{hub.subscribe(), *auth.device_id, hub.keep_alive(), {}, &stopping_});
        stream->next_ping = std::chrono::steady_clock::now() + stream->interval;
        res.status = 200;
        res.set_header("Cache-Control", "no-cache");
        // Revoked between the check and the subscription: an empty stream.
        if (!access_->device_active(stream->device_id)) return res.set_content("", "text/event-stream");
        res.set_chunked_content_provider("text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
            return stream->pump(sink);
        });
    }

    // The allow list comes first, so a command outside it answers 403 whatever its body holds and
    // whether or not an invoker is present.
    void invoke(const std::string& command, const std::string& body, httplib::Response& res) {
        if (!is_phone_command(command)) return refuse(res, 403, "mobileNotAllowed");
        auto invoker = access_->invoker();
        if (!invoker) return refuse(res, 503, "mobileUnavailable");
        auto args = read_arguments(body);
        if (!args) return bad_request(res, args.error());
        InvokeOutcome outcome;
        // An exception becomes an ordinary 500 answer; its text goes to the log and not to the
        // phone.
        try {
            outcome = invoker->invoke(command, std::move(*args));
        } catch (const std::exception& e) {
            app::log_error("[mobile] the command " + command + " failed: " + e.what());
            outcome = {InvokeOutcome::Kind::internal, {}, {}};
        } catch (...) {
            outcome = {InvokeOutcome::Kind::internal, {}, {}};
        }
        answer_outcome(res, outcome);
    }

    // Without an invoker the answer is the same 404 as for a file that does not exist.
    void serve_file(const std::string& path, httplib::Response& res) {
        auto invoker = access_->invoker();
        std::optional<PhoneAsset> asset = invoker ? invoker->asset(path) : std::nullopt;
        if (!asset) {
            res.status = 404;
            return;
        }
        res.status = 200;
        res.set_content(std::move(asset->bytes), asset->mime);
    }

    std::shared_ptr<MobileAccess> access_;
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> stopping_{false};
    std::uint16_t port_ = 0;
};

}  // namespace

bool is_phone_command(std::string_view name) {
    return std::ranges::find(kPhoneCommands, name) != kPhoneCommands.end();
}

// For "/mobile/app" the lookup is asked for "mobile/app", "mobile/app.html" and
// "mobile/app/index.html" in turn, and the first acceptable one wins. An empty path, or one made
// of slashes only, gives nothing.
std::optional<PhoneAsset> phone_asset(std::string_view path, const AssetLookup& lookup) {
    std::string key;
    if (path == "/") {
        key = "mobile.html";
    } else {
        const std::size_t start = path.find_first_not_of('/');
        if (start == std::string_view::npos) return std::nullopt;
        key = std::string(path.substr(start));
    }
    // The explicit length is needed: built from the literal alone, the view would stop at the
    // leading NUL, hold no characters and refuse nothing.
    if (key.find_first_of(std::string_view("\0%\\", 3)) != std::string::npos) return std::nullopt;
    // Compares whole segments, so "a..b" passes while "a/../b" is refused at its second segment.
    // For the last segment find() gives npos, which min() turns into the key's end.
    for (std::size_t at = 0; at <= key.size();) {
        const std::size_t end = std::min(key.find('/', at), key.size());
        if (std::string_view(key).substr(at, end - at) == "..") return std::nullopt;
        at = end + 1;
    }
    // A store that answers its desktop page for a name it lacks must not hand that page on.
    const auto desktop = lookup("index.html");
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        auto found = lookup(candidate);
        // A candidate with the desktop page's bytes counts as not found, and the next one is
        // tried.
        if (found && !(desktop && desktop->bytes == found->bytes)) return found;
    }
    return std::nullopt;
}

// Asset keys carry no leading slash, while serve_asset is given a path, so one is put in front.
std::optional<PhoneAsset> embedded_phone_file(std::string_view key) {
    auto served = shell::serve_asset("/" + std::string(key));
    if (!served) return std::nullopt;
    return PhoneAsset{std::move(served->body), std::move(served->content_type)};
}

Result<std::unique_ptr<MobileServerHandle>> start_mobile_server(std::shared_ptr<MobileAccess> access,
                                                                std::uint16_t port) {
    auto server = std::make_unique<Server>(std::move(access));
    // On failure no thread has been started, and the unique_ptr destroys the server on return.
    if (auto started = server->start(port); !started) return std::unexpected(started.error());
    return server;
}

}  // namespace tarnwick::mobile
