// One JSON-RPC connection per running language server: a reader task that frames and routes what the
// server sends, a writer task that drains a queue bounded by what the server leaves unread, and
// requests with time-outs and cancellation. Over pipes or a TCP socket alike: both are file
// descriptors here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "editor/lsp/async.h"
#include "editor/lsp/limits.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

inline constexpr std::int64_t kRequestCancelled = -32800;
inline constexpr std::string_view kConnectionClosed = "the connection to the language server closed";

// A JSON-RPC error answer, the server's or the transport's own (a time-out, a cancellation, the
// closed connection): its code and its message.
AppError rpc_error(std::int64_t code, std::string message);
// The code of such an answer; 0 for any other failure.
std::int64_t rpc_code(const AppError& error);
// The message, a blank and the code in parentheses.
std::string rpc_display(const AppError& error);
using RpcOutcome = Result<json>;

// What the server's own messages reach: notifications, requests (answered at once) and the end.
class ServerMessageHandler {
public:
    virtual ~ServerMessageHandler() = default;
    virtual void on_notification(const std::string& method, json params) = 0;
    virtual RpcOutcome on_request(const std::string& method, json params) = 0;
    virtual void on_closed() = 0;
};

// Adjusts positions between the editor's unit and the server's. The identity until servers may
// negotiate another encoding.
class PositionConverter {
public:
    virtual ~PositionConverter() = default;
    virtual void convert_incoming(const std::string& /*method*/, json& /*params*/) {}
    virtual void convert_result(const std::string& /*method*/, const std::optional<std::string>& /*uri*/,
                                json& /*result*/) {}
    // The document URI to remember with a request.
    virtual std::optional<std::string> convert_outgoing(const std::string& /*method*/,
                                                        std::optional<std::string> uri, json& /*params*/) {
        return uri;
    }
};

// The first limit a connection's server went past (limits.h), kept once from any thread. Recording
// it cancels the connection's stop token, so the reader ends at once; the server's watch looks for it.
class LimitBreach {
public:
    explicit LimitBreach(CancelToken stop) : stop_(std::move(stop)) {}
    void record(ServerLimit limit);
    std::optional<ServerLimit> limit() const;
    const Latch& recorded() const { return recorded_; }

private:
    mutable std::mutex mutex_;
    std::optional<ServerLimit> limit_;
    CancelToken stop_;
    Latch recorded_;
};

// The queue of messages to write, each as the text it goes out as, so what waits is counted in the
// bytes the server has yet to read. Taking never waits; once the writer has ended it refuses. Past
// kMaxUnreadBytes, or kMaxServerRequests answers, it records the breach, drops what it holds and
// refuses from then on.
class OutgoingQueue {
public:
    explicit OutgoingQueue(const Executor& executor, std::shared_ptr<LimitBreach> breach = nullptr)
        : bell_(std::make_shared<Bell>(executor)), breach_(std::move(breach)) {}
    // `answer`: the answer to one of the server's requests.
    bool push(const json& value, bool answer = false);
    // The next message's text, or none; `ended` when none is left and no sender is either.
    std::optional<std::string> pop(bool& ended);
    void close();  // the writer has ended: refuse and discard
    void add_sender();
    void remove_sender();
    const std::shared_ptr<Bell>& bell() const { return bell_; }

private:
    struct Entry {
        std::string body;
        bool answer = false;
    };
    std::mutex mutex_;
    std::deque<Entry> values_;
    std::size_t bytes_ = 0;
    std::size_t answers_ = 0;
    bool closed_ = false;
    std::size_t senders_ = 0;
    std::shared_ptr<Bell> bell_;
    std::shared_ptr<LimitBreach> breach_;
};

// A holder's right to queue; the writer ends when the last one is gone and the queue is empty.
class QueueSender {
public:
    explicit QueueSender(std::shared_ptr<OutgoingQueue> queue);
    QueueSender(const QueueSender& other) : QueueSender(other.queue_) {}
    QueueSender& operator=(const QueueSender&) = delete;
    ~QueueSender();
    bool send(const json& value) const { return queue_->push(value); }
    bool send_answer(const json& value) const { return queue_->push(value, true); }

private:
    std::shared_ptr<OutgoingQueue> queue_;
};

// The slot a requester waits on: filled once, or closed when its entry goes unfilled.
struct AnswerSlot {
    explicit AnswerSlot(std::shared_ptr<Bell> bell) : bell(std::move(bell)) {}
    ~AnswerSlot();
    std::mutex mutex;
    std::optional<RpcOutcome> value;
    bool closed = false;
    std::shared_ptr<Bell> bell;
    void fill(RpcOutcome outcome);
    void close();
};

struct PendingRequest {
    std::string method;
    std::optional<std::string> uri;
    std::shared_ptr<AnswerSlot> slot;
    PendingRequest(std::string method, std::optional<std::string> uri, std::shared_ptr<AnswerSlot> slot)
        : method(std::move(method)), uri(std::move(uri)), slot(std::move(slot)) {}
    PendingRequest(PendingRequest&&) = default;
    PendingRequest& operator=(PendingRequest&&) = default;
    ~PendingRequest();  // closes an unfilled slot
};

struct PendingRequests {
    std::mutex mutex;
    std::map<std::int64_t, PendingRequest> entries;
    bool closed = false;
    std::size_t size();
};

// Routes one incoming value: a response completes its entry, a notification or server request goes
// to the handler (a request's reply is queued). Anything else is disregarded.
void route_message(json message, ServerMessageHandler& handler, PositionConverter& converter,
                   const QueueSender& replies, PendingRequests& pending);
// The reader's end: every waiting request fails with the closed-connection error, then the handler
// learns of it.
void end_connection(PendingRequests& pending, ServerMessageHandler& handler);

// One direction of a stream: a pipe end or one half of a socket (its own descriptor).
class ByteStream {
public:
    ByteStream(const Executor& executor, platform::UniqueFd fd, bool socket);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    struct ReadState;
    // Starts one read; `state` learns the outcome and rings its bell.
    void start_read(const std::shared_ptr<ReadState>& state);
    asio::awaitable<asio::error_code> write(std::string_view header, std::string_view body);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct ByteStream::ReadState {
    explicit ReadState(std::shared_ptr<Bell> bell) : bell(std::move(bell)) {}
    std::shared_ptr<Bell> bell;
    char buffer[8192];
    std::mutex mutex;
    bool done = false;
    asio::error_code error;
    std::size_t count = 0;
};

class RpcConnection {
public:
    RpcConnection(const Executor& executor, std::shared_ptr<PositionConverter> converter);
    const std::shared_ptr<OutgoingQueue>& queue() const { return queue_; }
    QueueSender& sender() { return sender_; }
    PendingRequests& pending() { return *pending_; }
    const std::shared_ptr<PendingRequests>& pending_handle() const { return pending_; }
    PositionConverter& converter() { return *converter_; }
    const std::shared_ptr<PositionConverter>& converter_handle() const { return converter_; }
    // Cancelling it ends the reader at once and lets the writer finish its queue.
    const CancelToken& stop() const { return stop_; }
    std::int64_t take_id() { return next_id_.fetch_add(1); }
    // Set when the reader has ended (for any cause).
    const Latch& closed() const { return closed_; }
    Latch& closed_signal() { return closed_; }
    // Set when the writer has ended.
    const Latch& writer_ended() const { return writer_ended_; }
    Latch& writer_ended_signal() { return writer_ended_; }
    // Where the server's going past one of its limits is recorded.
    LimitBreach& breach() { return *breach_; }

private:
    CancelToken stop_;
    std::shared_ptr<LimitBreach> breach_ = std::make_shared<LimitBreach>(stop_);
    std::shared_ptr<OutgoingQueue> queue_;
    QueueSender sender_;
    std::shared_ptr<PendingRequests> pending_ = std::make_shared<PendingRequests>();
    std::shared_ptr<PositionConverter> converter_;
    std::atomic<std::int64_t> next_id_{1};
    Latch closed_;
    Latch writer_ended_;
};

// Starts the writer and the reader on `executor`; both are detached and end by themselves.
std::shared_ptr<RpcConnection> start_connection(const Executor& executor, platform::UniqueFd from_server,
                                                platform::UniqueFd to_server, bool socket,
                                                std::shared_ptr<ServerMessageHandler> handler,
                                                std::shared_ptr<PositionConverter> converter);

// Queues a notification; false when the writer has ended.
bool send_notification(RpcConnection& connection, const std::string& method, json params);

// A request that waits for its answer at most `time_out` and gives up when `token` is cancelled;
// either way the server gets "$/cancelRequest". One more than kMaxPendingRequests waiting records
// the breach and fails. A waiting request that is dropped (its task
// abandoned) takes its entry out and sends "$/cancelRequest" too.
asio::awaitable<RpcOutcome> send_request_with(std::shared_ptr<RpcConnection> connection, std::string method,
                                              json params, std::chrono::steady_clock::duration time_out,
                                              std::optional<std::string> uri,
                                              std::optional<CancelToken> token);
asio::awaitable<RpcOutcome> send_request(std::shared_ptr<RpcConnection> connection, std::string method,
                                         json params, std::chrono::steady_clock::duration time_out);

AppError closed_error();

// Runs `work` on the language-server runtime and blocks this thread (never one of that runtime's)
// until it is done; `missing` when the task is dropped unrun. `look`, when given, runs every 10 ms
// of the wait (to cancel the work on something that has no waiters of its own).
template <class T>
T block_on_lsp_runtime(const Executor& executor, std::function<asio::awaitable<T>()> work, T missing,
                       const std::function<void()>& look = {}) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<T> value;
        bool gone = false;
    };
    auto shared = std::make_shared<Shared>();
    // Told when the task's frame goes, whether it delivered or not.
    struct Notifier {
        std::shared_ptr<Shared> shared;
        ~Notifier() {
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            shared->gone = true;
            shared->cv.notify_all();
        }
    };
    auto notifier = std::make_shared<Notifier>();
    notifier->shared = shared;
    asio::co_spawn(
        executor,
        [work = std::move(work), notifier = std::move(notifier)]() -> asio::awaitable<void> {
            T value = co_await work();
            std::lock_guard lock(notifier->shared->mutex);
            notifier->shared->value = std::move(value);
            notifier->shared->cv.notify_all();
        },
        asio::detached);
    std::unique_lock lock(shared->mutex);
    auto done = [&] { return shared->value.has_value() || shared->gone; };
    if (!look) {
        shared->cv.wait(lock, done);
    } else {
        while (!shared->cv.wait_for(lock, std::chrono::milliseconds(10), done)) {
            lock.unlock();
            look();
            lock.lock();
        }
    }
    if (shared->value) {
        if constexpr (requires { missing.mark_checked(); })
            ignore_failure(missing, "the task ran, so the answer for one dropped unrun is not needed");
        return std::move(*shared->value);
    }
    return missing;
}

}  // namespace tarnwick::editor::lsp
