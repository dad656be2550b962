#include "shell/http/http_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "core/panic.h"

namespace tarnwick::shell::http {

namespace {

using asio::ip::tcp;

// What one write gives the socket at a time: a stall is counted per slice.
constexpr std::size_t kWriteSlice = 1024 * 1024;
// How long a closing connection lets go of what its peer still sends.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
// No chunk's size line (its size and extensions) is this long.
constexpr std::size_t kChunkLineLimit = 1024;
// How much of a head waiting in the socket the bound on tokenless connections looks at.
constexpr std::size_t kPeekedHead = 4096;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value names `token` (compared in lower case).
bool lists_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (lowered(trimmed(value.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

const char* reason_of(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The status line and headers; Content-Length when `length` is given.
std::string head_text(const HttpResponse& response, std::optional<std::size_t> length, bool close) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    if (length) out += "Content-Length: " + std::to_string(*length) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return {};
}

bool HttpRequest::has_header(std::string_view name) const {
    return std::ranges::any_of(headers, [&](const auto& h) { return h.first == name; });
}

std::optional<std::string> HttpRequest::param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (percent_decoded(pair.substr(0, eq), true) == name)
            return eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

class Connection;

// What lives in the io context (a handler on its way, a connection its handlers hold, a task that
// waits its time) points back at the server by a plain pointer or a weak one, never an owning one:
// the context is the server's, so an owning pointer there would keep the server, and every
// connection its context holds, alive once it stopped. The handles given out (a reply, a stream)
// are what may hold it from outside.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Options options;
    Handlers handlers;
    // The server's thread only: every connection that has not shown the token yet, oldest first
    // (each knows its place, and leaves it when it shows the token, closes or goes). Before the
    // context, so it outlasts the connections the context's handlers hold.
    std::list<Connection*> tokenless;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::atomic<bool> stopped{false};
    // Set under it, and checked under it before a task is posted: once stop has gone through the
    // context, nothing more is posted that could wait in it.
    std::mutex posting;
    // The server's thread only: the tasks of run_after waiting for their time.
    struct Timed {
        explicit Timed(asio::io_context& io) : timer(io) {}
        asio::steady_timer timer;
        std::function<void()> task;
    };
    std::list<std::shared_ptr<Timed>> timed;
    // The server's thread only: each peer's connections, oldest first.
    std::map<std::string, std::list<std::weak_ptr<Connection>>, std::less<>> peers;
    // The server's thread only: the pause in accepting while the system has no descriptor to give.
    asio::steady_timer accept_pause{io};
    const std::shared_ptr<std::atomic<std::size_t>> live = std::make_shared<std::atomic<std::size_t>>(0);

    void accept();
    void admit(std::shared_ptr<Connection> connection, const std::string& peer);
    // Closes the oldest connection that has not shown the token; false when there is none.
    bool drop_oldest_tokenless();
};

// One connection, touched on the server's thread only (the handles post to it).
class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Phase { head, body, answering, stream, closed };

    Connection(HttpServer::Impl& server, tcp::socket socket, std::string peer)
        : server_(server),
          socket_(std::move(socket)),
          deadline_(server_.io),
          stall_(server_.io),
          peer_(std::move(peer)),
          live_(server_.live) {
        live_->fetch_add(1, std::memory_order_relaxed);
    }
    ~Connection() {
        leave_tokenless();
        live_->fetch_sub(1, std::memory_order_relaxed);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& peer() const { return peer_; }
    // What a newcomer of the same peer may take the place of: one that has not shown the token yet,
    // or that waits between two requests.
    bool evictable() const { return phase_ == Phase::head; }
    bool closed() const { return phase_ == Phase::closed; }

    // How far the head has come, what waits in the socket unread counted. It only grows.
    enum class HeadSeen : std::uint8_t { nothing, part_of_a_line, request_line, whole };
    HeadSeen head_seen(std::string& scratch) {
        if (phase_ != Phase::head || seen_ == HeadSeen::whole) return seen_;
        scratch.assign(in_);
        // A head that fills this much is far enough along: its request line is in.
        const std::size_t limit = std::min<std::size_t>(options().head_limit + 4, kPeekedHead);
        if (scratch.size() < limit) {
            const std::size_t had = scratch.size();
            scratch.resize(limit);
            const ssize_t got =
                ::recv(socket_.native_handle(), scratch.data() + had, limit - had, MSG_PEEK | MSG_DONTWAIT);
            scratch.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
        HeadSeen now = HeadSeen::nothing;
        if (scratch.find("\r\n\r\n") != std::string::npos)
            now = HeadSeen::whole;
        else if (scratch.find("\r\n") != std::string::npos)
            now = HeadSeen::request_line;
        else if (!scratch.empty())
            now = HeadSeen::part_of_a_line;
        seen_ = std::max(seen_, now);
        return seen_;
    }
    HeadSeen known_seen() const { return seen_; }

    void begin() {
        std::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        wait_for_head();
        read();
    }

    void close() {
        if (phase_ == Phase::closed) return;
        const Phase was = phase_;
        phase_ = Phase::closed;
        leave_tokenless();
        std::error_code ignored;
        deadline_.cancel();
        stall_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        // A write on its way holds the front of the queue: its handler lets the queue go.
        if (!writing_) outq_.clear();
        if (was == Phase::stream && source_) {
            auto source = std::move(source_);
            source->ended();
        }
    }

    // Counted among the connections that have not shown the token, at the end (the newest).
    void join_tokenless() {
        server_.tokenless.push_back(this);
        tokenless_at_ = std::prev(server_.tokenless.end());
    }

    void leave_tokenless() {
        if (!tokenless_at_) return;
        server_.tokenless.erase(*tokenless_at_);
        tokenless_at_.reset();
    }

    // ---- answers, from the handles (already on the server's thread) ----

    void answer(HttpResponse response, bool keep_alive) {
        if (phase_ != Phase::answering) return;
        send_plain(std::move(response), !keep_alive);
    }

    void pump_stream() {
        if (phase_ != Phase::stream || !source_ || !outq_.empty()) return;
        std::string out;
        const bool more = source_->take(out);
        if (!more) close_after_ = true;
        if (out.empty()) {
            if (close_after_) finish_close();
            return;
        }
        queue(std::move(out));
    }

private:
    const HttpServer::Options& options() const { return server_.options; }

    void wait_for_head() {
        phase_ = Phase::head;
        deadline_.expires_after(options().head_deadline);
        deadline_.async_wait([weak = weak_from_this()](std::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock(); self && self->phase_ == Phase::head) self->close();
        });
    }

    void read() {
        if (phase_ == Phase::closed || reading_) return;
        reading_ = true;
        chunk_.resize(std::max<std::size_t>(1, options().read_size));
        socket_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this()](std::error_code ec, std::size_t got) {
                                    self->reading_ = false;
                                    if (ec) return self->close();
                                    if (self->draining_) return self->drain();
                                    self->in_.append(self->chunk_.data(), got);
                                    self->take_in();
                                });
    }

    // Goes on with what has been read; reads more when that is what it waits for.
    void take_in() {
        switch (phase_) {
            case Phase::head:
                return take_head();
            case Phase::body:
                return take_body();
            case Phase::stream:
                in_.clear();  // a stream's peer has nothing more to say; its reading only finds its end
                return read();
            case Phase::answering:  // a next request waits for this answer
            case Phase::closed:
                return;
        }
    }

    void take_head() {
        const std::size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (in_.size() > options().head_limit) return refuse(431, "the request head is too large");
            return read();
        }
        if (end + 4 > options().head_limit) return refuse(431, "the request head is too large");
        HttpRequest request;
        if (!parse_head(std::string_view(in_).substr(0, end), request))
            return refuse(400, "the request head cannot be read");
        in_.erase(0, end + 4);
        request.peer = peer_;
        deadline_.cancel();
        request_ = std::move(request);
        // Read here, while the request is this connection's: the handler takes it away.
        peer_closes_ = lists_token(request_.header("connection"), "close");
        HttpServer::Head head;
        try {
            head = server_.handlers.head(request_);
        } catch (...) {
            return refuse(500, "the request could not be judged");
        }
        if (head.route != HttpServer::Route::refused) leave_tokenless();
        switch (head.route) {
            case HttpServer::Route::refused:
                return send_plain(std::move(head.refusal), true);
            case HttpServer::Route::stream:
                return start_stream();
            case HttpServer::Route::plain:
                return start_body();
        }
    }

    static bool parse_head(std::string_view head, HttpRequest& request) {
        std::size_t eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return false;
        request.method = std::string(line.substr(0, sp1));
        request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        if (!line.substr(sp2 + 1).starts_with("HTTP/1.")) return false;
        if (request.target.empty() || request.target.front() != '/') return false;
        const std::size_t question = request.target.find('?');
        request.path = percent_decoded(std::string_view(request.target).substr(0, question), false);
        if (question != std::string::npos) request.query = request.target.substr(question + 1);
        while (eol != std::string_view::npos) {
            const std::size_t start = eol + 2;
            eol = head.find("\r\n", start);
            const std::string_view field =
                head.substr(start, eol == std::string_view::npos ? head.npos : eol - start);
            if (field.empty()) continue;
            const std::size_t colon = field.find(':');
            if (colon == std::string_view::npos || colon == 0) return false;
            request.headers.emplace_back(lowered(field.substr(0, colon)),
                                         std::string(trimmed(field.substr(colon + 1))));
        }
        return true;
    }

    void refuse_too_large() {
        if (!server_.handlers.too_large) return refuse(413, "the body is larger than this server takes");
        phase_ = Phase::answering;
        send_plain(server_.handlers.too_large(), true);
    }

    void refuse(int status, std::string_view text) {
        HttpResponse response{.status = status};
        response.set("Content-Type", "text/plain");
        response.body = std::string(text);
        phase_ = Phase::answering;
        send_plain(std::move(response), true);
    }

    void start_body() {
        // One length only: two that differ leave the body's end for the reader to guess.
        std::optional<std::string_view> named;
        for (const auto& [name, value] : request_.headers) {
            if (name != "content-length") continue;
            for (std::string_view rest = value; !rest.empty();) {
                const std::size_t comma = rest.find(',');
                const std::string_view item = trimmed(rest.substr(0, comma));
                if (named && item != *named) return refuse(400, "the request gives two different lengths");
                named = item;
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
        // A length beside the chunks: read as chunks, and the connection closed after the answer,
        // since whoever sent it may read the stream the other way.
        if (named && request_.has_header("transfer-encoding")) peer_closes_ = true;
        if (request_.has_header("transfer-encoding")) {
            // A chunked body is read while it stays within the limit, and refused once it passes it.
            if (lowered(request_.header("transfer-encoding")) != "chunked")
                return refuse(411, "a body needs its Content-Length or chunks");
            chunked_ = true;
            chunk_part_ = ChunkPart::size;
            chunk_left_ = 0;
            body_length_ = 0;
            request_.body.clear();
            phase_ = Phase::body;
            if (lists_token(request_.header("expect"), "100-continue"))
                queue("HTTP/1.1 100 Continue\r\n\r\n");
            return take_body();
        }
        chunked_ = false;
        std::size_t length = 0;
        const std::string_view given = named.value_or(std::string_view());
        if (!given.empty()) {
            const auto [end, ec] = std::from_chars(given.data(), given.data() + given.size(), length);
            if (ec != std::errc() || end != given.data() + given.size())
                return refuse(400, "the Content-Length cannot be read");
        }
        if (length > options().body_limit) return refuse_too_large();
        body_length_ = length;
        phase_ = Phase::body;
        if (length > in_.size() && lists_token(request_.header("expect"), "100-continue"))
            queue("HTTP/1.1 100 Continue\r\n\r\n");
        take_body();
    }

    // Takes what `in_` holds of the chunks, whatever the reads cut them into: a chunk's data may come
    // in any number of pieces, and its closing line end is checked. Answers whether the last chunk
    // and its trailer are in, or what refuses the body.
    enum class Chunks { partial, whole, too_large, malformed };
    Chunks take_chunks() {
        for (;;) {
            switch (chunk_part_) {
                case ChunkPart::size: {
                    const std::size_t eol = in_.find("\r\n");
                    if (eol == std::string::npos)
                        return in_.size() > kChunkLineLimit ? Chunks::malformed : Chunks::partial;
                    if (eol > kChunkLineLimit) return Chunks::malformed;
                    std::size_t size = 0;
                    const std::string_view line =
                        std::string_view(in_).substr(0, std::min(eol, in_.find(';')));
                    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
                    if (ec == std::errc::result_out_of_range) return Chunks::too_large;
                    if (line.empty() || ec != std::errc() || end != line.data() + line.size())
                        return Chunks::malformed;
                    if (size > options().body_limit - std::min(options().body_limit, request_.body.size()))
                        return Chunks::too_large;
                    in_.erase(0, eol + 2);
                    chunk_left_ = size;
                    chunk_part_ = size == 0 ? ChunkPart::trailer : ChunkPart::data;
                    trailer_taken_ = 0;
                    continue;
                }
                case ChunkPart::data: {
                    const std::size_t taken = std::min(chunk_left_, in_.size());
                    request_.body.append(in_, 0, taken);
                    in_.erase(0, taken);
                    chunk_left_ -= taken;
                    if (chunk_left_ > 0) return Chunks::partial;
                    chunk_part_ = ChunkPart::data_end;
                    continue;
                }
                case ChunkPart::data_end:
                    if (!in_.empty() && in_[0] != '\r') return Chunks::malformed;
                    if (in_.size() < 2) return Chunks::partial;
                    if (in_[1] != '\n') return Chunks::malformed;
                    in_.erase(0, 2);
                    chunk_part_ = ChunkPart::size;
                    continue;
                case ChunkPart::trailer: {
                    // Trailer lines end at an empty one; together they are held to a head's size.
                    const std::size_t eol = in_.find("\r\n");
                    const std::size_t seen = trailer_taken_ + (eol == std::string::npos ? in_.size() : eol);
                    if (seen > options().head_limit) return Chunks::malformed;
                    if (eol == std::string::npos) return Chunks::partial;
                    in_.erase(0, eol + 2);
                    trailer_taken_ += eol + 2;
                    if (eol == 0) {
                        chunk_part_ = ChunkPart::size;
                        return Chunks::whole;
                    }
                    continue;
                }
            }
        }
    }

    void take_body() {
        if (chunked_) {
            const Chunks taken = take_chunks();
            if (taken == Chunks::too_large) return refuse_too_large();
            if (taken == Chunks::malformed) return refuse(400, "a chunk of the body cannot be read");
            if (taken == Chunks::partial) {
                arm_deadline(options().stall_timeout);
                return read();
            }
            deadline_.cancel();
            return hand_on();
        }
        if (in_.size() < body_length_) {
            // A body that stops coming is dropped after the stall time.
            arm_deadline(options().stall_timeout);
            return read();
        }
        deadline_.cancel();
        request_.body = in_.substr(0, body_length_);
        in_.erase(0, body_length_);
        hand_on();
    }

    void hand_on() {
        phase_ = Phase::answering;
        auto state = std::make_shared<HttpReply::State>();
        bind_reply(*state);
        try {
            server_.handlers.plain(std::move(request_), HttpReply(std::move(state)));
        } catch (...) {
            app::record_panic("a request's handler ended by an exception");
        }
    }

    void bind_reply(HttpReply::State& state);

    void arm_deadline(std::chrono::milliseconds after) {
        deadline_.expires_after(after);
        deadline_.async_wait([weak = weak_from_this(), phase = phase_](std::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock(); self && self->phase_ == phase) self->close();
        });
    }

    void send_plain(HttpResponse response, bool close) {
        const bool keep = !close && !peer_closes_;
        auto& shared = response.shared_body;
        const std::string& body = shared ? *shared : response.body;
        std::string out = head_text(response, body.size(), !keep);
        close_after_ = !keep;
        answered_ = true;
        // A large body (a file's text) goes out as it is, after its head, rather than copied behind it.
        if (body.size() > kWriteSlice) {
            queue(std::move(out));
            if (shared) return queue(std::move(shared));
            return queue(std::move(response.body));
        }
        out += body;
        queue(std::move(out));
    }

    void start_stream() {
        StreamHandle handle(make_stream_state());
        HttpServer::StreamStart start;
        try {
            start = server_.handlers.stream(request_, handle);
        } catch (...) {
            return refuse(500, "the stream could not be opened");
        }
        if (start.head.status != 200 || !start.source) {
            phase_ = Phase::answering;
            return send_plain(std::move(start.head), false);
        }
        source_ = std::move(start.source);
        phase_ = Phase::stream;
        // Its body lasts until the connection closes.
        queue(head_text(start.head, std::nullopt, true));
        arm_idle();
        read();
    }

    std::shared_ptr<StreamHandle::State> make_stream_state();

    void arm_idle() {
        deadline_.expires_after(options().stream_idle);
        deadline_.async_wait([weak = weak_from_this()](std::error_code ec) {
            if (ec) return;
            auto self = weak.lock();
            if (!self || self->phase_ != Phase::stream) return;
            if (self->outq_.empty() && self->source_) {
                std::string out;
                self->source_->idle(out);
                if (!out.empty()) self->queue(std::move(out));
            }
            self->arm_idle();
        });
    }

    // ---- writing ----

    // Bytes waiting to go out: the connection's own, or shared with whoever built them.
    struct Pending {
        std::string own;
        std::shared_ptr<const std::string> shared;
        const std::string& bytes() const { return shared ? *shared : own; }
    };

    void queue(std::string bytes) { queue(Pending{.own = std::move(bytes)}); }
    void queue(std::shared_ptr<const std::string> bytes) {
        if (bytes) queue(Pending{.shared = std::move(bytes)});
    }
    void queue(Pending piece) {
        if (phase_ == Phase::closed || piece.bytes().empty()) return;
        outq_.push_back(std::move(piece));
        if (!writing_) write_next();
    }

    void write_next() {
        if (phase_ == Phase::closed) return;
        if (outq_.empty()) return written();
        writing_ = true;
        const std::string& front = outq_.front().bytes();
        const std::size_t slice = std::min(kWriteSlice, front.size() - front_at_);
        stall_.expires_after(options().stall_timeout);
        stall_.async_wait([weak = weak_from_this()](std::error_code ec) {
            if (ec) return;
            auto self = weak.lock();
            if (!self || !self->writing_) return;
            if (self->phase_ == Phase::stream && self->source_) self->source_->stalled();
            self->close();
        });
        asio::async_write(socket_, asio::buffer(front.data() + front_at_, slice),
                          [self = shared_from_this()](std::error_code ec, std::size_t wrote) {
                              self->writing_ = false;
                              self->stall_.cancel();
                              // Closed meanwhile (its peer's end was read first), a write that went
                              // through finds its queue as close left it.
                              if (ec || self->phase_ == Phase::closed) {
                                  self->close();
                                  self->outq_.clear();
                                  return;
                              }
                              self->front_at_ += wrote;
                              if (self->front_at_ >= self->outq_.front().bytes().size()) {
                                  self->outq_.pop_front();
                                  self->front_at_ = 0;
                              }
                              self->write_next();
                          });
    }

    // Everything queued has been written.
    void written() {
        if (close_after_) return finish_close();
        if (phase_ == Phase::stream) {
            if (source_) source_->drained();
            return pump_stream();
        }
        if (phase_ == Phase::answering && answered_) {
            answered_ = false;
            request_ = HttpRequest();
            wait_for_head();
            if (!in_.empty()) return take_head();
            return read();
        }
    }

    // Sends what was written, then closes: the peer reads the answer before the end. What it still
    // sends (a body refused from its head) is let go unkept for a moment, so that the closing does
    // not reset the connection before the peer has read the answer.
    void finish_close() {
        std::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (phase_ == Phase::closed) return;
        draining_ = true;
        arm_drain_end();
        drain();
    }

    void arm_drain_end() {
        deadline_.expires_after(kDrainTime);
        deadline_.async_wait([weak = weak_from_this()](std::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->close();
        });
    }

    void drain() {
        if (phase_ == Phase::closed || reading_) return;
        reading_ = true;
        chunk_.resize(std::max<std::size_t>(1, options().read_size));
        socket_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this()](std::error_code ec, std::size_t) {
                                    self->reading_ = false;
                                    if (ec) return self->close();
                                    self->drain();
                                });
    }

    // Its handlers live in the server's context, so the server outlives them (see Impl).
    HttpServer::Impl& server_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    asio::steady_timer stall_;
    std::string peer_;
    Phase phase_ = Phase::head;
    std::string in_;
    std::string chunk_;
    bool reading_ = false;
    HttpRequest request_;
    std::size_t body_length_ = 0;
    bool chunked_ = false;
    // Where the chunked body's reading stands: a size line, a chunk's data, its line end, the trailer.
    enum class ChunkPart { size, data, data_end, trailer };
    ChunkPart chunk_part_ = ChunkPart::size;
    std::size_t chunk_left_ = 0;
    std::size_t trailer_taken_ = 0;
    bool answered_ = false;
    bool close_after_ = false;
    HeadSeen seen_ = HeadSeen::nothing;
    // The request being answered asked for the connection's end (or came in a form that needs it).
    bool peer_closes_ = false;
    std::deque<Pending> outq_;
    std::size_t front_at_ = 0;
    bool writing_ = false;
    std::shared_ptr<StreamSource> source_;
    bool draining_ = false;
    std::optional<std::list<Connection*>::iterator> tokenless_at_;
    const std::shared_ptr<std::atomic<std::size_t>> live_;
};

// ---- the handles ----

// Holds its connection while the request waits for its answer (nothing else reads it meanwhile).
struct HttpReply::State {
    std::shared_ptr<HttpServer::Impl> server;
    std::shared_ptr<Connection> connection;
    std::atomic<bool> sent{false};
};

void Connection::bind_reply(HttpReply::State& state) {
    state.server = server_.shared_from_this();
    state.connection = shared_from_this();
}

void HttpReply::send(HttpResponse response) {
    if (!state_ || state_->sent.exchange(true)) return;
    auto connection = std::move(state_->connection);
    asio::post(state_->server->io,
               [connection = std::move(connection), response = std::move(response)]() mutable {
                   connection->answer(std::move(response), true);
               });
}

HttpReply::~HttpReply() {
    if (!state_ || state_->sent.load()) return;
    HttpResponse response{.status = 500};
    response.set("Content-Type", "text/plain");
    response.body = "the request ended without an answer";
    send(std::move(response));
}

// A stream's source keeps its handle, and its connection keeps the source: the handle holds the
// server only while it posts.
struct StreamHandle::State {
    std::weak_ptr<HttpServer::Impl> server;
    std::weak_ptr<Connection> connection;
};

std::shared_ptr<StreamHandle::State> Connection::make_stream_state() {
    auto state = std::make_shared<StreamHandle::State>();
    state->server = server_.weak_from_this();
    state->connection = weak_from_this();
    return state;
}

void StreamHandle::wake() const {
    if (!state_) return;
    auto server = state_->server.lock();
    if (!server || server->stopped.load(std::memory_order_acquire)) return;
    asio::post(server->io, [weak = state_->connection] {
        if (auto connection = weak.lock()) connection->pump_stream();
    });
}

void StreamHandle::close() const {
    if (!state_) return;
    auto server = state_->server.lock();
    if (!server) return;
    asio::post(server->io, [weak = state_->connection] {
        if (auto connection = weak.lock()) connection->close();
    });
}

// ---- the server ----

// Whether an accept failed for want of a descriptor or of memory: the connection stays waiting, so
// the server pauses rather than trying again at once.
bool lacks_descriptors(const std::error_code& ec) {
    if (ec.category() != asio::error::get_system_category() && ec.category() != std::system_category() &&
        ec.category() != std::generic_category())
        return false;
    const int code = ec.value();
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

void HttpServer::Impl::accept() {
    acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
        if (stopped.load(std::memory_order_acquire) || !acceptor.is_open()) return;
        if (lacks_descriptors(ec)) {
            // A descriptor for the next one (the page's, perhaps) is one that showed no token.
            drop_oldest_tokenless();
            accept_pause.expires_after(kAcceptPause);
            accept_pause.async_wait([this](std::error_code waited) {
                if (!waited && !stopped.load(std::memory_order_acquire) && acceptor.is_open()) accept();
            });
            return;
        }
        if (!ec) {
            std::error_code peer_ec;
            const auto remote = socket.remote_endpoint(peer_ec);
            std::string peer = peer_ec ? std::string("?") : remote.address().to_string();
            auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
            admit(std::move(connection), peer);
        }
        accept();
    });
}

void HttpServer::Impl::admit(std::shared_ptr<Connection> connection, const std::string& peer) {
    auto& held = peers[peer];
    std::erase_if(held, [](const std::weak_ptr<Connection>& weak) {
        auto c = weak.lock();
        return !c || c->closed();
    });
    if (held.size() >= options.peer_connections) {
        std::shared_ptr<Connection> oldest;
        for (const auto& weak : held) {
            if (auto c = weak.lock(); c && c->evictable()) {
                oldest = std::move(c);
                break;
            }
        }
        if (!oldest) {
            connection->close();
            return;
        }
        oldest->close();
        std::erase_if(held, [](const std::weak_ptr<Connection>& weak) {
            auto c = weak.lock();
            return !c || c->closed();
        });
    }
    held.push_back(connection);
    if (tokenless.size() >= options.tokenless_connections) drop_oldest_tokenless();
    connection->join_tokenless();
    connection->begin();
}

bool HttpServer::Impl::drop_oldest_tokenless() {
    if (tokenless.empty()) return false;
    // Closed first, the oldest of: those that sent part of a line and no more, then those that sent a
    // request line and not the rest of their head (a crowd of half heads), then those that sent
    // nothing yet (a client is one for a moment after its connect); one whose whole head waits unread
    // (a client whose token is in) only when every one is. One pass: the socket is looked into only
    // for those not yet seen as far as a request line (what was seen only grows).
    using Seen = Connection::HeadSeen;
    Connection* first[4] = {nullptr, nullptr, nullptr, nullptr};
    std::string scratch;
    for (Connection* connection : tokenless) {
        const Seen seen = connection->known_seen() >= Seen::request_line ? connection->known_seen()
                                                                         : connection->head_seen(scratch);
        auto& slot = first[static_cast<std::size_t>(seen)];
        if (!slot) slot = connection;
        if (seen == Seen::part_of_a_line) break;
    }
    Connection* chosen = nullptr;
    for (const Seen sought : {Seen::part_of_a_line, Seen::request_line, Seen::nothing, Seen::whole})
        if (!chosen) chosen = first[static_cast<std::size_t>(sought)];
    if (!chosen) chosen = tokenless.front();
    // Its close takes it out of the list.
    chosen->close();
    return true;
}

HttpServer::HttpServer(Options options, Handlers handlers) : impl_(std::make_shared<Impl>()) {
    impl_->options = options;
    impl_->handlers = std::move(handlers);
}

HttpServer::~HttpServer() { stop(); }

Result<std::uint16_t> HttpServer::start(std::uint16_t port) {
    std::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    const std::uint16_t bound = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    impl_->thread = std::thread([impl = impl_] {
        for (;;) {
            try {
                impl->io.run();
                return;
            } catch (const std::exception& e) {
                app::record_panic(e.what());
            } catch (...) {
                app::record_panic("the loopback server's handler ended by an exception of unknown type");
            }
        }
    });
    return bound;
}

void HttpServer::run_after(std::chrono::milliseconds after, std::function<void()> task) {
    std::lock_guard lock(impl_->posting);
    if (impl_->stopped.load(std::memory_order_acquire)) return;
    asio::post(impl_->io, [impl = impl_.get(), after, task = std::move(task)]() mutable {
        // Posted before the stop, run after it (by the stop's last round): dropped.
        if (impl->stopped.load(std::memory_order_acquire)) return;
        auto timed = std::make_shared<Impl::Timed>(impl->io);
        timed->task = std::move(task);
        impl->timed.push_back(timed);
        auto at = std::prev(impl->timed.end());
        timed->timer.expires_after(after);
        timed->timer.async_wait([impl, at](std::error_code ec) {
            if (impl->stopped.load(std::memory_order_acquire)) return;  // the stop took the list
            const auto taken = std::move(*at);
            impl->timed.erase(at);
            if (!ec && taken->task) taken->task();
        });
    });
}

std::weak_ptr<const void> HttpServer::lifetime() const { return impl_; }

std::shared_ptr<const std::atomic<std::size_t>> HttpServer::live_connections() const { return impl_->live; }

void HttpServer::stop() {
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->posting);
        if (impl_->stopped.exchange(true)) return;
    }
    asio::post(impl_->io, [impl = impl_.get()] {
        std::error_code ignored;
        impl->acceptor.close(ignored);
        impl->accept_pause.cancel();
        for (auto& [peer, held] : impl->peers) {
            for (auto& weak : held)
                if (auto c = weak.lock()) c->close();
        }
        impl->peers.clear();
        // A task waiting its time may hold what holds the server (an answer's reply).
        for (const auto& timed : impl->timed) timed->timer.cancel();
        impl->timed.clear();
        impl->io.stop();
    });
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            impl_->thread.detach();
            return;
        }
        impl_->thread.join();
    }
    // One last round, on this thread now that the server's has ended: the handlers that the closing
    // made ready (a read or a timer cancelled) let go of their connections, and a task posted just
    // before the stop is dropped. What is sent on a reply later holds its connection, not the server.
    impl_->io.restart();
    impl_->io.poll();
}

}  // namespace tarnwick::shell::http
