// A small HTTP/1.1 server on one thread of its own, for the loopback shell. Every connection is read
// and written without a thread of its own, so a peer that sends slowly, or a request that waits on a
// slow command, holds nothing another request needs. What a peer may cost is bounded: the whole
// request head within a deadline, a head and a body of at most a size, the connections it holds at
// once, and those that have not shown the token from every peer together; and the head is judged
// (the token) before one byte of the body is read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tarnwick::shell::http {

// The whole request head (the request line and every header) must arrive within this, counted from
// the connection's start or the end of its previous answer; a kept-alive connection that sends
// nothing for this long is closed too.
inline constexpr std::chrono::milliseconds kHeadDeadline{10000};
// A request head past this is refused (431).
inline constexpr std::size_t kHeadLimit = 64 * 1024;
// The connections one peer address holds at once. A new one past it takes the place of that
// peer's oldest connection that has not shown the token yet (or waits between two requests);
// with none such, the new one is closed. A page holds a handful: its stream, its socket, a few
// requests.
inline constexpr std::size_t kPeerConnections = 256;
// The connections that have not shown the token yet (no head of theirs let through), from every
// address together: many addresses (127.0.0.2, .3, ...) each within its own bound would still take
// every descriptor the program has. A new one past it takes the place of the oldest of them.
inline constexpr std::size_t kTokenlessConnections = 512;
// How long the server stops accepting when the system has no descriptor to give (EMFILE, ENFILE):
// the connection waiting stays ready, so accepting again at once would only spin.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded, without the query
    std::string query;   // as sent, without the '?'
    // Names in lower case, values trimmed, in the order sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer;  // the peer's address

    // The first header of that (lower-case) name; empty when there is none.
    std::string_view header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // A query parameter, percent-decoded; nothing when absent.
    std::optional<std::string> param(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body instead, sent without a copy: bytes that others still read while they go
    // out (a large file's answer, whose document is built from the same text).
    std::shared_ptr<const std::string> shared_body;

    void set(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// What the server sends for one request: an answer given once, from any thread. Dropped unanswered,
// it answers 500, so no peer waits on nothing.
class HttpReply {
public:
    struct State;
    explicit HttpReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    HttpReply(HttpReply&&) noexcept = default;
    HttpReply& operator=(HttpReply&&) noexcept = default;
    ~HttpReply();
    void send(HttpResponse response);

private:
    std::shared_ptr<State> state_;
};

// A long answer (an event stream): the server asks its source for what waits whenever the peer has
// taken the last of it; the source wakes the server when it has more.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Moves what waits into `out` (left empty when nothing does); false ends the stream once `out`
    // is written.
    virtual bool take(std::string& out) = 0;
    // The peer took everything given so far.
    virtual void drained() {}
    // Nothing was sent for a while: what keeps the connection open (and finds a peer that has gone).
    virtual void idle(std::string& out) = 0;
    // The peer took nothing for the stall time, and the connection is closed: called before `ended`.
    virtual void stalled() {}
    // The connection is gone; called once.
    virtual void ended() = 0;
};

class StreamHandle {
public:
    struct State;
    StreamHandle() = default;
    explicit StreamHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // From any thread: the source has something to take.
    void wake() const;
    // From any thread: ends the stream now, what waits unsent.
    void close() const;

private:
    std::shared_ptr<State> state_;
};

class HttpServer {
public:
    struct Options {
        std::chrono::milliseconds head_deadline = kHeadDeadline;
        std::size_t head_limit = kHeadLimit;
        std::size_t peer_connections = kPeerConnections;
        std::size_t tokenless_connections = kTokenlessConnections;
        // A body past this is refused (413) before it is read.
        std::size_t body_limit = 1 << 20;
        // What one read of a connection takes at most (its tests take less, to cut what comes anywhere).
        std::size_t read_size = 64 * 1024;
        // An answer or stream whose peer takes nothing for this long is dropped.
        std::chrono::milliseconds stall_timeout{30000};
        // A stream that has sent nothing for this long is asked for a keep-alive (StreamSource::idle).
        std::chrono::milliseconds stream_idle{15000};
    };

    // How a request goes on once its head is in.
    enum class Route { refused, plain, stream };
    struct Head {
        Route route = Route::plain;
        // For `refused`: sent as it is, and the connection is closed without reading the body.
        HttpResponse refusal;
    };
    struct StreamStart {
        HttpResponse head;  // its status and headers; a status other than 200 is a plain answer
        std::shared_ptr<StreamSource> source;
    };
    struct Handlers {
        // On the server's thread, once the head is in and before any body is read.
        std::function<Head(const HttpRequest&)> head;
        // A whole request of route `plain`; on the server's thread (hand anything slow on).
        std::function<void(HttpRequest, HttpReply)> plain;
        std::function<StreamStart(const HttpRequest&, StreamHandle)> stream;
        // The 413 of a body past the limit (sent with the connection closed); none: a plain text.
        std::function<HttpResponse()> too_large;
    };

    HttpServer(Options options, Handlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1 on the port (0: any free one) and starts serving; answers the port.
    Result<std::uint16_t> start(std::uint16_t port);
    // Closes the listener and every connection, and waits for the server's thread.
    void stop();
    // Runs `task` on the server's thread once `after` has passed (never, once it stopped).
    void run_after(std::chrono::milliseconds after, std::function<void()> task);

    // For its tests: what lives while the server does, and how many of its connections live; both
    // outlast the server, so a test sees that nothing of it is left once it stopped and went.
    std::weak_ptr<const void> lifetime() const;
    std::shared_ptr<const std::atomic<std::size_t>> live_connections() const;

    // What the server and its connections share.
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::shell::http
