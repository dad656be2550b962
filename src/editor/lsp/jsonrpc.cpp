/*
 * Runs a JSON-RPC connection to a language server as two coroutines: one writes queued texts to
 * the server, the other cuts incoming bytes into messages and routes them. A request registers a
 * slot under its id, queues its text and sleeps until the reader fills the slot, the deadline
 * passes or its token is cancelled. Bells merely wake a sleeper; the facts lie in mutex-guarded
 * state that is looked at again after a wake. Exceeding a limit cancels the connection's stop
 * token, which ends both loops. When the reader's loop ends, it fails the requests still waiting
 * and then tells the handler.
 */
#include "editor/lsp/jsonrpc.h"

#include <csignal>

#include <sys/socket.h>

#include <random>

#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/error_log.h"
#include "editor/lsp/framing.h"

namespace tarnwick::editor::lsp {

AppError rpc_error(std::int64_t code, std::string message) {
    return errors::language_server_answer_failed(code, std::move(message));
}

// Reads the first field of the error, which has to exist for this kind. The result 0 stands for an
// error of another kind, a first field that is no integer, and an answer whose code was missing or
// unusable.
std::int64_t rpc_code(const AppError& error) {
    if (error.kind() != ErrorKind::language_server_answer_failed) return 0;
    const auto* code = std::get_if<std::int64_t>(&error.fields().front());
    return code ? *code : 0;
}

// An error without a code is shown with "(0)" after its message.
std::string rpc_display(const AppError& error) {
    return error.message() + " (" + std::to_string(rpc_code(error)) + ")";
}

// Shares its code with cancelled and timed-out requests, so only the text tells them apart.
AppError closed_error() { return rpc_error(kRequestCancelled, std::string(kConnectionClosed)); }

// ---- limits ----

void LimitBreach::record(ServerLimit limit) {
    {
        // The first limit recorded is kept and later ones are ignored. It is stored before the
        // stop is cancelled, so whoever wakes from that finds the reason, and the mutex is
        // released by then, so they can read it.
        std::lock_guard lock(mutex_);
        if (limit_) return;
        limit_ = limit;
    }
    stop_.cancel();
    recorded_.set();
}

std::optional<ServerLimit> LimitBreach::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

// ---- the queue ----

bool OutgoingQueue::push(const json& value, bool answer) {
    // Written out here, outside the lock: the text is what the server has to read, and far smaller
    // than the value.
    std::string body = compact_json(value);
    std::optional<ServerLimit> passed;
    {
        std::lock_guard lock(mutex_);
        // Senders learn from false that the queue takes nothing more, whether close() or an
        // earlier breach shut it.
        if (closed_) return false;
        // Counts the bodies still waiting plus this one, without their headers; a total exactly at
        // the limit is accepted.
        if (bytes_ + body.size() > kMaxUnreadBytes) {
            passed = ServerLimit::unread_bytes;
        } else if (answer && answers_ + 1 > kMaxServerRequests) {
            passed = ServerLimit::server_requests;
        }
        if (passed) {
            // A breach ends the whole queue: this body and those still waiting are dropped, and
            // later pushes return false.
            closed_ = true;
            values_.clear();
            bytes_ = 0;
            answers_ = 0;
        } else {
            bytes_ += body.size();
            if (answer) ++answers_;
            values_.push_back(Entry{std::move(body), answer});
        }
    }
    // Done after the lock is released, because recording cancels the stop token and wakes the
    // writer, which takes this same mutex.
    if (passed && breach_) breach_->record(*passed);
    bell_->ring();
    return !passed;
}

// An empty result has two meanings: with `ended` false more may come and the writer should wait,
// with `ended` true the last sender has gone. Bodies still queued are handed out first even when
// no sender is left.
std::optional<std::string> OutgoingQueue::pop(bool& ended) {
    std::lock_guard lock(mutex_);
    ended = false;
    if (values_.empty()) {
        ended = senders_ == 0;
        return std::nullopt;
    }
    Entry entry = std::move(values_.front());
    values_.pop_front();
    // Both counts cover what is still waiting, so taking an entry makes room under the limits.
    bytes_ -= entry.body.size();
    if (entry.answer) --answers_;
    return std::move(entry.body);
}

// The sender count is left alone, since live QueueSender objects will still subtract themselves.
void OutgoingQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    values_.clear();
    bytes_ = 0;
    answers_ = 0;
}

void OutgoingQueue::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void OutgoingQueue::remove_sender() {
    {
        std::lock_guard lock(mutex_);
        --senders_;
    }
    // Without this ring a writer asleep on an empty queue would not notice that the last sender
    // has gone.
    bell_->ring();
}

// Ties the sender count to object lifetime. The connection holds one sender and the reader
// another, so the writer sees the end of the queue after both are destroyed.
QueueSender::QueueSender(std::shared_ptr<OutgoingQueue> queue) : queue_(std::move(queue)) {
    queue_->add_sender();
}
QueueSender::~QueueSender() { queue_->remove_sender(); }

// ---- the pending table ----

// A value still here when the slot goes was filled after its requester had gone (the connection
// ended while the requester's task was dropped with the runtime): nobody is left to look at it.
AnswerSlot::~AnswerSlot() {
    if (value) ignore_failure(*value, "its requester had gone");
}

// The first of fill() and close() decides the slot and the later call does nothing. The bell is
// rung after unlocking, so the woken requester does not run into a held mutex.
void AnswerSlot::fill(RpcOutcome outcome) {
    {
        std::lock_guard lock(mutex);
        if (value || closed) return;
        value = std::move(outcome);
    }
    bell->ring();
}

// Ends the wait without an answer; the requester reports it as a closed connection.
void AnswerSlot::close() {
    {
        std::lock_guard lock(mutex);
        if (value || closed) return;
        closed = true;
    }
    bell->ring();
}

// An entry dropped unanswered thus still releases its requester. After a fill() the close has no
// effect. Moving an entry has to leave the old one's slot null, or erasing it from the table would
// close the slot that was just taken out.
PendingRequest::~PendingRequest() {
    if (slot) slot->close();
}

std::size_t PendingRequests::size() {
    std::lock_guard lock(mutex);
    return entries.size();
}

// ---- routing ----

namespace {

// The message is the router's own: its params are moved out, not copied.
json take_params(json& message) {
    // The member stays in the object and only its value is moved out, so the `id` iterator that
    // route_message holds remains valid. Missing params become null.
    auto it = message.find("params");
    return it == message.end() ? json(nullptr) : std::move(*it);
}

std::optional<std::int64_t> integer_id(const json& id) {
    if (id.is_number_integer()) {
        // is_number_integer() is true for unsigned values as well, and one such as
        // 9223372036854775808 would turn negative in the conversion below.
        if (id.is_number_unsigned() && id.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return id.get<std::int64_t>();
    }
    return std::nullopt;
}

}  // namespace

void route_message(json message, ServerMessageHandler& handler, PositionConverter& converter,
                   const QueueSender& replies, PendingRequests& pending) {
    // Sorts by two members: a method without an id is a notification, a method with an id is a
    // request to answer, and no method means an answer to one of our requests. Anything that is
    // not an object, arrays included, is dropped.
    if (!message.is_object()) return;
    std::optional<std::string> method;
    if (auto it = message.find("method"); it != message.end() && it->is_string())
        method = it->get<std::string>();
    auto id_it = message.find("id");
    const bool has_id = id_it != message.end() && !id_it->is_null();

    if (method && !has_id) {
        json params = take_params(message);
        converter.convert_incoming(*method, params);
        handler.on_notification(*method, std::move(params));
        return;
    }
    if (method) {
        json params = take_params(message);
        converter.convert_incoming(*method, params);
        // Runs inside the reader, so no further message is read until the handler returns.
        RpcOutcome outcome = handler.on_request(*method, std::move(params));
        // The id goes back exactly as received, so a string id is answered with the same string.
        json reply = {{"jsonrpc", "2.0"}, {"id", *id_it}};
        if (outcome) {
            reply["result"] = std::move(*outcome);
        } else {
            reply["error"] = {{"code", rpc_code(outcome.error())}, {"message", outcome.error().message()}};
        }
        replies.send_answer(reply);
        return;
    }
    if (id_it == message.end()) return;
    // Our own ids are 64-bit integers, so an id of another type cannot belong to a pending
    // request.
    auto id = integer_id(*id_it);
    if (!id) return;
    // The entry is removed under the lock and filled after it. A second answer, or one that comes
    // after its request timed out, finds no entry and is dropped.
    std::optional<PendingRequest> entry;
    {
        std::lock_guard lock(pending.mutex);
        auto it = pending.entries.find(*id);
        if (it == pending.entries.end()) return;
        entry.emplace(std::move(it->second));
        pending.entries.erase(it);
    }
    // The presence of `error` decides, even if a result is there too. Parts that are missing or of
    // the wrong type leave code 0 and an empty text.
    if (auto error = message.find("error"); error != message.end()) {
        std::int64_t code = 0;
        std::string text;
        if (error->is_object()) {
            if (auto given = error->find("code"); given != error->end())
                code = integer_id(*given).value_or(0);
            if (auto given = error->find("message"); given != error->end() && given->is_string())
                text = given->get<std::string>();
        }
        entry->slot->fill(std::unexpected(rpc_error(code, std::move(text))));
        return;
    }
    // An answer with neither error nor result counts as a success with null.
    json result;
    if (auto it = message.find("result"); it != message.end()) result = std::move(*it);
    // The answer does not name its method or document, so both come from the entry stored when the
    // request was sent.
    converter.convert_result(entry->method, entry->uri, result);
    entry->slot->fill(std::move(result));
}

void end_connection(PendingRequests& pending, ServerMessageHandler& handler) {
    std::map<std::int64_t, PendingRequest> taken;
    {
        std::lock_guard lock(pending.mutex);
        // Set under the same lock as the swap: a request is either in `taken` and failed here, or
        // sees `closed` when it tries to register. Without that, one could be added after the swap
        // and wait for an answer that cannot come.
        pending.closed = true;
        taken.swap(pending.entries);
    }
    for (auto& [id, entry] : taken) entry.slot->fill(std::unexpected(closed_error()));
    taken.clear();
    // Comes last, so the handler hears of the end once the waiting requests have their outcome.
    handler.on_closed();
}

// ---- streams ----

struct ByteStream::Impl {
    // Owns the file descriptor from construction on, since the constructor is given the released
    // one.
    asio::posix::stream_descriptor descriptor;
    bool socket;
    Impl(const Executor& executor, int fd, bool socket) : descriptor(executor, fd), socket(socket) {}
};

ByteStream::ByteStream(const Executor& executor, platform::UniqueFd fd, bool socket)
    : impl_(std::make_unique<Impl>(executor, fd.release(), socket)) {
    // A server that went away makes a write fail with EPIPE, which the writer reports; the signal
    // would end the whole process. The process layer gives children its default back.
    static const bool pipe_signal_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipe_signal_ignored;
}

ByteStream::~ByteStream() {
    // A socket's sending half is shut down, so the server sees the end although the reading half
    // (its own descriptor of the same socket) may still be open.
    if (impl_->socket && impl_->descriptor.is_open()) ::shutdown(impl_->descriptor.native_handle(), SHUT_WR);
    // The overload with an error code is used so that a failing close cannot throw from the
    // destructor.
    asio::error_code ignored;
    impl_->descriptor.close(ignored);
}

// One read at a time per state, because its buffer is reused. `done` is cleared before the read
// starts, as the completion may run on another thread straight away. The completion holds the
// state itself, so the buffer outlives a stream that is closed in the middle of a read.
void ByteStream::start_read(const std::shared_ptr<ReadState>& state) {
    {
        std::lock_guard lock(state->mutex);
        state->done = false;
    }
    impl_->descriptor.async_read_some(asio::buffer(state->buffer),
                                      [state](const asio::error_code& ec, std::size_t n) {
                                          {
                                              std::lock_guard lock(state->mutex);
                                              state->done = true;
                                              state->error = ec;
                                              state->count = n;
                                          }
                                          state->bell->ring();
                                      });
}

// Sends both parts in one operation without joining them into a new string. The two views must
// stay valid until the await finishes. A failure comes back as an error code instead of an
// exception.
asio::awaitable<asio::error_code> ByteStream::write(std::string_view header, std::string_view body) {
    std::array<asio::const_buffer, 2> buffers = {asio::buffer(header), asio::buffer(body)};
    auto written = co_await asio::async_write(impl_->descriptor, buffers,
                                              asio::experimental::as_tuple(asio::use_awaitable));
    co_return std::get<0>(written);
}

// ---- the writer and the reader ----

namespace {

// Sends bodies in queue order until the stop is cancelled, the last sender has gone or a write
// fails.
asio::awaitable<void> run_writer(std::unique_ptr<ByteStream> stream, CancelToken stop,
                                 std::shared_ptr<OutgoingQueue> queue, Latch ended) {
    RingOnCancel on_stop(stop, queue->bell());
    auto write = [&](const std::string& body) -> asio::awaitable<bool> {
        // The length is in bytes of the body, so "{}" is announced as 2. The header lives in this
        // coroutine's frame, which lasts through the write.
        std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        co_return !(co_await stream->write(header, body));
    };
    for (;;) {
        // After a stop, what is already queued is still written, until the queue is empty or a
        // write fails. After a breach there is nothing left, since push() has emptied the queue.
        if (stop.cancelled()) {
            bool ended_queue = false;
            while (auto value = queue->pop(ended_queue))
                if (!co_await write(*value)) break;
            break;
        }
        bool no_senders = false;
        if (auto value = queue->pop(no_senders)) {
            if (!co_await write(*value)) break;
            continue;
        }
        if (no_senders) break;
        if (!co_await queue->bell()->wait()) break;
    }
    // Closed before the stream, so that from here on senders get false instead of queueing texts
    // that nobody will write. The latch comes last and means the descriptor is already closed.
    queue->close();
    stream.reset();
    ended.set();
}

asio::awaitable<void> run_reader(std::unique_ptr<ByteStream> stream, CancelToken stop,
                                 std::shared_ptr<ServerMessageHandler> handler,
                                 std::shared_ptr<PositionConverter> converter, QueueSender replies,
                                 std::shared_ptr<PendingRequests> pending, Latch closed) {
    auto bell = std::make_shared<Bell>(co_await asio::this_coro::executor);
    RingOnCancel on_stop(stop, bell);
    auto read = std::make_shared<ByteStream::ReadState>(bell);
    FrameReader frames;
    // A view into the read buffer, not a copy. The next read starts once it is empty, because that
    // read would overwrite the bytes it shows.
    std::string_view unread;
    bool reading = false;
    for (;;) {
        // Also checked between two messages of the same read, so a stop leaves the rest of the
        // buffer unhandled.
        if (stop.cancelled()) break;
        if (!unread.empty()) {
            auto event = frames.feed(unread);
            // With no event, feed() must have consumed all of `unread`, or this loop would spin
            // without reading on. The start of an unfinished message is kept in `frames`.
            if (!event) continue;
            if (auto* message = std::get_if<FrameMessage>(&*event)) {
                route_message(std::move(message->value), *handler, *converter, replies, *pending);
                continue;
            }
            if (auto* error = std::get_if<AppError>(&*event))
                app::log_error("[lsp] a message of a language server was unreadable: " + error->message());
            // An event other than a message ends the connection, since after a framing error the
            // start of the next message is unknown.
            break;
        }
        if (!reading) {
            stream->start_read(read);
            reading = true;
        }
        bool done = false;
        asio::error_code error;
        std::size_t count = 0;
        {
            std::lock_guard lock(read->mutex);
            done = read->done;
            error = read->error;
            count = read->count;
        }
        // The bell also rings for a stop, so waking does not prove that the read has finished.
        // `reading` stays true meanwhile, which prevents a second read into the same buffer.
        if (!done) {
            if (!co_await bell->wait()) break;
            continue;
        }
        reading = false;
        if (error || count == 0) {
            if (error && error != asio::error::eof) {
                app::log_error("[lsp] a message of a language server was unreadable: " + error.message());
                break;
            }
            // At the end of the stream the frame reader may still yield a last message, which is
            // routed like the others, or an error for one that was cut off.
            auto event = frames.finish();
            if (auto* error_event = std::get_if<AppError>(&event))
                app::log_error("[lsp] a message of a language server was unreadable: " +
                               error_event->message());
            else if (auto* message = std::get_if<FrameMessage>(&event))
                route_message(std::move(message->value), *handler, *converter, replies, *pending);
            break;
        }
        unread = std::string_view(read->buffer, count);
    }
    // Requests are settled before the latch is set, so whoever waits for `closed` finds none of
    // them still pending.
    end_connection(*pending, *handler);
    stream.reset();
    closed.set();
}

}  // namespace

// Members are initialised in the order of their declaration, so `breach_` has to be declared
// before `queue_`, and `queue_` before `sender_`.
RpcConnection::RpcConnection(const Executor& executor, std::shared_ptr<PositionConverter> converter)
    : queue_(std::make_shared<OutgoingQueue>(executor, breach_)),
      sender_(queue_),
      converter_(std::move(converter)) {}

std::shared_ptr<RpcConnection> start_connection(const Executor& executor, platform::UniqueFd from_server,
                                                platform::UniqueFd to_server, bool socket,
                                                std::shared_ptr<ServerMessageHandler> handler,
                                                std::shared_ptr<PositionConverter> converter) {
    auto connection = std::make_shared<RpcConnection>(executor, converter);
    const auto& queue = connection->queue();
    auto writer_stream = std::make_unique<ByteStream>(executor, std::move(to_server), socket);
    // Only the writer's stream may be marked as a socket: closing the reader's would otherwise
    // shut down sending while the writer could still have bodies to write.
    auto reader_stream = std::make_unique<ByteStream>(executor, std::move(from_server), false);
    asio::co_spawn(
        executor, run_writer(std::move(writer_stream), connection->stop(), queue, connection->writer_ended()),
        kRecordPanics);
    // Both coroutines are given the shared parts and not the connection, so their arguments do not
    // keep it alive.
    asio::co_spawn(
        executor,
        run_reader(std::move(reader_stream), connection->stop(), std::move(handler), std::move(converter),
                   QueueSender(queue), connection->pending_handle(), connection->closed()),
        kRecordPanics);
    return connection;
}

// ---- requests ----

bool send_notification(RpcConnection& connection, const std::string& method, json params) {
    // Positions are converted before the text is queued. No id is used and nothing is registered,
    // so false, meaning a closed queue, is the one sign of failure.
    connection.converter().convert_outgoing(method, std::nullopt, params);
    return connection.sender().send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

namespace {

// The entry of `id`, taken out of the table (none when it is gone already).
std::optional<PendingRequest> take_pending(PendingRequests& pending, std::int64_t id) {
    // Whoever removes the entry settles the request; a later caller gets nothing.
    std::lock_guard lock(pending.mutex);
    auto it = pending.entries.find(id);
    if (it == pending.entries.end()) return std::nullopt;
    std::optional<PendingRequest> entry(std::move(it->second));
    pending.entries.erase(it);
    return entry;
}

// Takes the entry out and tells the server, unless the request has ended some other way.
struct Abandon {
    // Also acts on destruction, which covers a requester whose coroutine is destroyed while it
    // waits. Disarming makes a direct call followed by the destructor send one cancellation and
    // not two.
    std::shared_ptr<RpcConnection> connection;
    std::int64_t id;
    bool armed = true;
    void operator()() {
        if (!armed) return;
        armed = false;
        // Dropping the slot first keeps the entry's destructor from closing it, as the requester
        // already has its outcome. The notification goes out even if the entry was gone, for
        // instance when the answer was routed but not yet seen.
        if (auto entry = take_pending(connection->pending(), id)) entry->slot.reset();
        send_notification(*connection, "$/cancelRequest", {{"id", id}});
    }
    ~Abandon() { (*this)(); }
};

bool coin() {
    // One engine per thread, so concurrent requests need no lock for it.
    thread_local std::minstd_rand engine{std::random_device{}()};
    return (engine() & 1) != 0;
}

}  // namespace

asio::awaitable<RpcOutcome> send_request_with(std::shared_ptr<RpcConnection> connection, std::string method,
                                              json params, std::chrono::steady_clock::duration time_out,
                                              std::optional<std::string> uri,
                                              std::optional<CancelToken> token) {
    CancelToken cancel = token.value_or(CancelToken{});
    auto fail = [&](std::string text) -> RpcOutcome {
        return std::unexpected(rpc_error(kRequestCancelled, std::move(text)));
    };
    // Checked before an id is taken, so a request cancelled beforehand leaves no trace in the
    // table or at the server.
    if (cancel.cancelled()) co_return fail(method + " was cancelled");
    const std::int64_t id = connection->take_id();
    auto executor = co_await asio::this_coro::executor;
    auto bell = std::make_shared<Bell>(executor);
    auto slot = std::make_shared<AnswerSlot>(bell);
    {
        auto& pending = connection->pending();
        std::lock_guard lock(pending.mutex);
        // Pairs with end_connection(), which sets the flag under this lock.
        if (pending.closed) co_return fail(std::string(kConnectionClosed));
        if (pending.entries.size() >= kMaxPendingRequests) {
            // Too many pending requests end the whole connection, not just this request.
            connection->breach().record(ServerLimit::pending_requests);
            co_return fail(std::string(kConnectionClosed));
        }
        auto remembered = connection->converter().convert_outgoing(method, std::move(uri), params);
        // Registered before sending, because the answer may be routed as soon as the text is in
        // the queue.
        pending.entries.insert_or_assign(id, PendingRequest(method, std::move(remembered), slot));
    }
    json request = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    if (!connection->sender().send(request)) {
        // The server has not seen this request, so the entry is removed without a cancellation;
        // `abandon` is created after this point for that reason.
        take_pending(connection->pending(), id);
        co_return fail(std::string(kConnectionClosed));
    }
    Abandon abandon{connection, id};

    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Compares without adding, since now + time_out would overflow for a huge duration. Passing
    // duration::max() thus means no deadline and no timer.
    if (time_out < std::chrono::steady_clock::time_point::max() - now) deadline = now + time_out;
    asio::steady_timer timer(executor);
    if (deadline) {
        timer.expires_at(*deadline);
        // The error code is ignored: a wait aborted with the timer just rings a bell, which the
        // handler keeps alive.
        timer.async_wait([bell](const asio::error_code&) { bell->ring(); });
    }
    RingOnCancel on_cancel(cancel, bell);

    for (;;) {
        // The slot and the token are looked at in a random order each time, so neither starves.
        auto answered = [&]() -> std::optional<RpcOutcome> {
            std::lock_guard lock(slot->mutex);
            if (slot->value) return std::move(*slot->value);
            if (slot->closed) return fail(std::string(kConnectionClosed));
            return std::nullopt;
        };
        auto check_a = [&]() -> std::optional<RpcOutcome> {
            // The answer is looked at before the clock, so one that has arrived is returned even
            // if the deadline has passed. Disarming then keeps a cancellation from being sent for
            // a finished request.
            if (auto outcome = answered()) {
                abandon.armed = false;
                return outcome;
            }
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                abandon();
                return fail(method + " timed out");
            }
            return std::nullopt;
        };
        auto check_b = [&]() -> std::optional<RpcOutcome> {
            if (!cancel.cancelled()) return std::nullopt;
            abandon();
            return fail(method + " was cancelled");
        };
        // One draw sets the order and both checks still run in each pass, so a lone event is found
        // whichever comes first. The order matters when an answer and a cancellation are both
        // there.
        const bool a_first = coin();
        if (auto outcome = a_first ? check_a() : check_b()) co_return std::move(*outcome);
        if (auto outcome = a_first ? check_b() : check_a()) co_return std::move(*outcome);
        if (!co_await bell->wait()) co_return fail(method + " was cancelled");  // dropped: `abandon` runs
    }
}

asio::awaitable<RpcOutcome> send_request(std::shared_ptr<RpcConnection> connection, std::string method,
                                         json params, std::chrono::steady_clock::duration time_out) {
    // Without a token, this request ends by an answer, the time-out or the end of the connection.
    return send_request_with(std::move(connection), std::move(method), std::move(params), time_out,
                             std::nullopt, std::nullopt);
}

}  // namespace tarnwick::editor::lsp
