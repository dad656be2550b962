// Requests over a real pipe pair: the test plays the server, reading the frames we write.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime.h"
#include "editor/lsp/framing.h"
#include "editor/lsp/jsonrpc.h"

namespace tarnwick::editor::lsp {
namespace {

// An answer as text: the result's JSON, or the error's message and code ("no (-32601)").
std::string outcome_text(const RpcOutcome& outcome) {
    return outcome ? outcome->dump() : rpc_display(outcome.error());
}

using namespace std::chrono_literals;
using nlohmann::json;

// The server's side of two pipes: what we write to it, and what it writes back.
class PipeServer {
public:
    PipeServer() {
        int to[2], from[2];
        // With O_CLOEXEC a program started meanwhile doesn't inherit these ends; an inherited copy
        // of a write end would keep its pipe open, and the reader would not see the end.
        EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
        // Index 0 of a pipe is its read end and 1 its write end, so the test keeps to[0] and
        // from[1], and the other two wait for the connection to take them.
        reads_.reset(to[0]);
        to_server_.reset(to[1]);
        from_server_.reset(from[0]);
        writes_.reset(from[1]);
    }
    platform::UniqueFd take_to_server() { return std::move(to_server_); }
    platform::UniqueFd take_from_server() { return std::move(from_server_); }

    // The raw bytes that arrive within the time, up to `count`.
    std::string read_bytes(std::size_t count, std::chrono::milliseconds limit = 20s) {
        std::string bytes;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{reads_.get(), POLLIN, 0};
            // Waits in slices of 100 ms, so the deadline is looked at again even when nothing
            // arrives.
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            // Asks for no more than is still missing, so bytes beyond count stay in the pipe for
            // the next call.
            ssize_t n = ::read(reads_.get(), buffer, std::min(sizeof buffer, count - bytes.size()));
            // At the end of the pipe read gives 0, and what came so far is returned without
            // waiting for the limit.
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    // The next frame we wrote, parsed.
    json next_message(std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string_view rest = pending_;
            auto event = reader_.feed(rest);
            // What feed leaves in rest is kept for the next round; rest points into pending_, so
            // it is copied to a new string before pending_ is replaced.
            pending_ = std::string(rest);
            if (event) {
                if (auto* message = std::get_if<FrameMessage>(&*event)) return message->value;
                // A framing fault and silence come back as the strings "fault" and "nothing", so a
                // comparison with the expected message fails and shows which of the two it was.
                return json("fault");
            }
            // Taking single bytes leaves whatever follows this frame in the pipe, where a later
            // read_bytes still finds it.
            std::string more = read_bytes(1, 200ms);
            if (more.empty()) continue;
            pending_ += more;
        }
        return json("nothing");
    }
    void write(const json& message) {
        std::string bytes = frame_bytes(message);
        ASSERT_EQ(::write(writes_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Closes the write end the test holds, which is how the connection comes to read the end of
    // the server's output.
    void close_output() { writes_.reset(); }

private:
    platform::UniqueFd reads_, to_server_, from_server_, writes_;
    FrameReader reader_;
    std::string pending_;
};

struct NullHandler : ServerMessageHandler {
    // Atomic because the connection runs on the runtime's threads while the test reads the count
    // on its own.
    std::atomic<int> closed{0};
    void on_notification(const std::string&, json) override {}
    RpcOutcome on_request(const std::string&, json) override { return json(nullptr); }
    void on_closed() override { ++closed; }
};

// Each test gets its own fixture, so its own pipes and connection, and its request ids start at 1
// again.
class LspRequests : public ::testing::Test {
protected:
    LspRequests() : runtime_(app::Runtime::Options{.workers = 2, .blocking = 2}) {
        handler_ = std::make_shared<NullHandler>();
        connection_ = start_connection(runtime_.io().get_executor(), server_.take_from_server(),
                                       server_.take_to_server(), false, handler_,
                                       std::make_shared<PositionConverter>());
    }
    ~LspRequests() override {
        // Stopping is what ends the requests still waiting, so the outcomes are looked at only
        // after the connection is stopped and the runtime shut down.
        connection_->stop().cancel();
        connection_.reset();
        runtime_.shutdown();
        // A request a test left waiting ends with the connection, perhaps only now: its outcome is not
        // what the test was about.
        for (auto& outcome : issued_) {
            // get would block on a future that has no outcome yet, so one that isn't ready is
            // passed over.
            if (outcome.wait_for(0s) != std::future_status::ready) continue;
            try {
                ignore_failure(outcome.get(), "left waiting by the test");
            } catch (const std::future_error&) {
                // Dropped with the runtime: nothing was kept.
            }
        }
    }
    std::shared_future<RpcOutcome> request(std::string method, std::chrono::milliseconds time_out,
                                           std::optional<CancelToken> token = std::nullopt) {
        // The coroutine's lambda holds the promise: if it is destroyed before set_value, the
        // future gets a broken promise error in place of an outcome, which is what the destructor
        // catches.
        auto promise = std::make_shared<std::promise<RpcOutcome>>();
        // A shared future can be read more than once, which is needed here: the test calls get on
        // its copy and the destructor calls it on the one in issued_.
        auto future = issued_.emplace_back(promise->get_future().share());
        asio::co_spawn(
            runtime_.io(),
            [connection = connection_, method, time_out, token, promise]() -> asio::awaitable<void> {
                promise->set_value(co_await send_request_with(connection, method, json::object(), time_out,
                                                              std::nullopt, token));
            },
            asio::detached);
        return future;
    }

    app::Runtime runtime_;
    PipeServer server_;
    std::shared_ptr<NullHandler> handler_;
    std::shared_ptr<RpcConnection> connection_;
    std::vector<std::shared_future<RpcOutcome>> issued_;
};

TEST_F(LspRequests, WrittenBytesAndAnswer) {
    auto first = request("textDocument/hover", 20s);
    // The keys stand in alphabetical order because nlohmann's json sorts them. Content-Length
    // counts the bytes of this body alone, without the header and the blank line.
    const std::string body = R"({"id":1,"jsonrpc":"2.0","method":"textDocument/hover","params":{}})";
    const std::string expected = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(server_.read_bytes(expected.size()), expected);
    server_.write({{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"contents", "x"}}}});
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(outcome_text(first.get()), json({{"contents", "x"}}).dump());
    auto second = request("m", 20s);
    EXPECT_EQ(server_.next_message()["id"], 2);
    server_.write({{"jsonrpc", "2.0"}, {"id", 2}, {"error", {{"code", -32601}, {"message", "no"}}}});
    EXPECT_EQ(outcome_text(second.get()), "no (-32601)");
}

TEST_F(LspRequests, TimeOutThenCancelRequest) {
    auto slow = request("slow", 200ms);
    json sent = server_.next_message();
    EXPECT_EQ(sent["method"], "slow");
    ASSERT_EQ(slow.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(outcome_text(slow.get()), "slow timed out (-32800)");
    EXPECT_EQ(server_.next_message(),
              (json{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", sent["id"]}}}}));
    // The time out has already taken the request off the pending ones, so the late answer below
    // has no request to go to.
    EXPECT_EQ(connection_->pending().size(), 0u);
    // A late answer changes nothing.
    server_.write({{"jsonrpc", "2.0"}, {"id", sent["id"]}, {"result", 1}});

    CancelToken token;
    // With 60 s allowed, the time out can't be what ends this request. Both endings carry the code
    // -32800, so the text has to tell them apart.
    auto cancelled = request("c", 60s, token);
    json second = server_.next_message();
    token.cancel();
    EXPECT_EQ(outcome_text(cancelled.get()), "c was cancelled (-32800)");
    EXPECT_EQ(server_.next_message()["params"], (json{{"id", second["id"]}}));
    // A token cancelled beforehand uses no id and writes nothing.
    EXPECT_EQ(outcome_text(request("d", 60s, token).get()), "d was cancelled (-32800)");
    auto next = request("e", 60s);
    // Ids count up from 1: slow has 1, c has 2, and e gets 3. Had d taken an id, e would be two
    // after c.
    EXPECT_EQ(server_.next_message()["id"], second["id"].get<int>() + 1);
}

TEST_F(LspRequests, DroppedRequestIsCancelled) {
    using namespace asio::experimental::awaitable_operators;
    std::promise<void> done;
    asio::co_spawn(
        runtime_.io(),
        [connection = connection_, &done]() -> asio::awaitable<void> {
            // 300 ms against the request's 60 s: the $/cancelRequest read below therefore comes
            // from dropping the request and not from its time out.
            asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
            // The timer wins; the request is dropped with its task, its failure looked at on the way.
            auto answered = [](asio::awaitable<RpcOutcome> request) -> asio::awaitable<bool> {
                co_return (co_await std::move(request)).has_value();
            };
            // The || operator finishes when one side succeeds and cancels the other, so done is
            // set only once the request has been dropped.
            co_await (answered(send_request(connection, "never", json::object(), 60s)) ||
                      timer.async_wait(asio::use_awaitable));
            done.set_value();
        },
        asio::detached);
    json sent = server_.next_message();
    EXPECT_EQ(sent["method"], "never");
    EXPECT_EQ(server_.next_message(),
              (json{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", sent["id"]}}}}));
    EXPECT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(connection_->pending().size(), 0u);
}

TEST_F(LspRequests, ClosingFailsEveryPendingRequest) {
    std::vector<std::shared_future<RpcOutcome>> waiting;
    for (const char* method : {"a", "b", "c"}) waiting.push_back(request(method, 60s));
    // Reading three frames first makes sure that a, b and c are written and waiting; closing
    // earlier could fail one that was never sent.
    for (int i = 0; i < 3; ++i) server_.next_message();
    server_.close_output();
    for (auto& outcome : waiting) {
        ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(outcome_text(outcome.get()), "the connection to the language server closed (-32800)");
    }
    // One closing is reported once, not once for each of the three requests.
    EXPECT_EQ(handler_->closed, 1);
    // Afterwards a request fails at once and writes nothing.
    EXPECT_EQ(outcome_text(request("late", 60s).get()),
              "the connection to the language server closed (-32800)");
}

TEST_F(LspRequests, BlockOnRuntimeAndStopWritesWhatWasQueued) {
    // The last argument, 0, differs from the 7 the coroutine returns, so the 7 shows that it ran.
    EXPECT_EQ(block_on_lsp_runtime<int>(
                  runtime_.io().get_executor(), []() -> asio::awaitable<int> { co_return 7; }, 0),
              7);
    EXPECT_TRUE(send_notification(*connection_, "exit", nullptr));
    // Stop follows the sending directly, so the frame may still be queued; it has to reach the
    // server all the same.
    connection_->stop().cancel();
    EXPECT_EQ(server_.next_message(), (json{{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", nullptr}}));
    // Then the writer closes our end: the server reads the end at once.
    auto before = std::chrono::steady_clock::now();
    // read_bytes also gives an empty string when its 10 s run out; the time taken, under 8 s,
    // shows that it met the end of the pipe instead.
    EXPECT_EQ(server_.read_bytes(1, 10s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
}

}  // namespace
}  // namespace tarnwick::editor::lsp
