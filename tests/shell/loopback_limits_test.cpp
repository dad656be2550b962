// What a peer of the loopback server may cost it, for real over TCP: a head that drips, a body too
// large or sent without the token, more connections than a peer may hold, an event stream nobody
// reads, and commands that wait on a peer that does not answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "core/events.h"
#include "core/runtime.h"
#include "shell/frames.h"
#include "shell/http/loopback_shell.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A raw TCP connection to the server, for requests no HTTP client would send.
class Raw {
public:
    explicit Raw(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Raw() { ::close(fd_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads until `done` holds of what came, the peer closes, or `limit` passes; answers what came.
    std::string read_until(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done(in_) && !closed_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            in_.append(buffer, static_cast<std::size_t>(n));
        }
        return in_;
    }
    // Whether the server closed the connection (within the limit).
    bool wait_closed(std::chrono::milliseconds limit = 60s) {
        read_until([](const std::string&) { return false; }, limit);
        return closed_;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string in_;
};

bool has_head(const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; }

class LoopbackLimits : public TempHome {
protected:
    explicit LoopbackLimits(shell::http::LoopbackShell::Options options =
                                {// No stream here is dropped for its page's silence: what an unread
                                 // stream costs the others is what is looked at.
                                 .stall_timeout = 600s})
        : shell_(options), app_{shell_, runtime_, state_, {.e2e_hooks = true}} {
        shell_.set_command_handler([this](shell::Invocation&& invocation) {
            return app::dispatch_command(app_, app::CommandCall(std::move(invocation)));
        });
        auto started = shell_.start();
        EXPECT_TRUE(started) << (started ? "" : started.error());
        app::events::install_shell(&shell_);
        loop_ = std::thread([this] { shell_.run(); });
    }
    ~LoopbackLimits() override {
        release_held();
        shell_.exit(0);
        if (loop_.joinable()) loop_.join();
        runtime_.shutdown();
        app::events::install_shell(nullptr);
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", shell_.port());
        c.set_read_timeout(60s);
        return c;
    }
    httplib::Headers auth(bool park = false) const {
        httplib::Headers headers{{"X-Tarnwick-Token", shell_.token()}};
        if (park) headers.emplace("X-Tarnwick-Park", "1");
        return headers;
    }
    httplib::Result invoke(const std::string& cmd, const json& args, bool park = false) {
        return client().Post("/__ipc/invoke", auth(park),
                             json{{"cmd", cmd}, {"label", "main"}, {"args", args}}.dump(),
                             "application/json");
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(shell_.port()); }
    json holding() { return json::parse(invoke("e2e_holding", json::object())->body); }
    bool wait_holding(unsigned held) {
        for (int i = 0; i < 3000; ++i) {
            if (holding()["held"] == held) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void release_held() { (void)invoke("e2e_release", json::object()); }

    shell::http::LoopbackShell shell_;
    app::AppState state_;
    app::Runtime runtime_{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app_;
    std::thread loop_;
};

// Two hundred connections that send their head one byte at a time, with no token, hold none of the
// server's threads: a command with the token is answered while they drip.
TEST_F(LoopbackLimits, ACommandIsAnsweredWhileTwoHundredConnectionsDripTheirHeads) {
    std::vector<std::unique_ptr<Raw>> drips;
    for (int i = 0; i < 200; ++i) {
        drips.push_back(std::make_unique<Raw>(shell_.port()));
        ASSERT_TRUE(drips.back()->connected());
    }
    const std::string head = "POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2\r\n";
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        for (std::size_t at = 0; dripping && at < head.size(); ++at) {
            for (auto& drip : drips) (void)drip->send(head.substr(at, 1));
            std::this_thread::sleep_for(20ms);
        }
    });
    auto answered = invoke("e2e_echo", {{"while", "dripping"}});
    dripping = false;
    dripper.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(json::parse(answered->body), json({{"while", "dripping"}}));
}

// The whole head must come within its deadline: a connection still dripping is closed.
class LoopbackHeadDeadline : public LoopbackLimits {
protected:
    LoopbackHeadDeadline() : LoopbackLimits({.head_deadline = 300ms}) {}
};

TEST_F(LoopbackHeadDeadline, AHeadThatDoesNotComeWithinItsDeadlineIsClosed) {
    Raw drip(shell_.port());
    ASSERT_TRUE(drip.connected());
    ASSERT_TRUE(drip.send("GET / HTTP/1.1\r\n"));
    bool closed = false;
    for (int i = 0; i < 3000 && !closed; ++i) {
        (void)drip.send("X");
        closed = drip.wait_closed(20ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(drip.read_until([](const std::string&) { return true; }), "") << "nothing is answered to it";
    // A kept-alive connection that says nothing goes the same way; a whole request is still served.
    auto answered = invoke("e2e_echo", {{"n", 1}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
}

// A body is judged from the head: without the token it is refused 401 and the connection closed
// before the client sent one byte of it; with the token, one past the limit is refused 413 unread.
TEST_F(LoopbackLimits, AGibibyteBodyIsRefusedFromItsHeadBeforeItIsSent) {
    struct Case {
        std::string what;
        std::string token_line;
        std::string status;
    };
    for (const auto& [what, token_line, status] : std::vector<Case>{
             {"no token", "", "HTTP/1.1 401 "},
             {"a wrong token", "X-Tarnwick-Token: " + std::string(64, '0') + "\r\n", "HTTP/1.1 401 "},
             {"the token", "X-Tarnwick-Token: " + shell_.token() + "\r\n", "HTTP/1.1 413 "}}) {
        Raw raw(shell_.port());
        ASSERT_TRUE(raw.connected()) << what;
        ASSERT_TRUE(raw.send("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\n" + token_line +
                             "Content-Length: 1073741824\r\n\r\n"))
            << what;
        const std::string answer = raw.read_until(has_head);
        EXPECT_TRUE(answer.starts_with(status)) << what << ": " << answer.substr(0, 40);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << what;
        EXPECT_TRUE(raw.wait_closed()) << what;
    }
    // A chunked body is counted as it comes and refused once it passes the limit.
    Raw chunked(shell_.port());
    ASSERT_TRUE(chunked.send("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nX-Tarnwick-Token: " +
                             shell_.token() + "\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n"));
    EXPECT_TRUE(chunked.read_until(has_head).starts_with("HTTP/1.1 413 "));
    EXPECT_TRUE(chunked.wait_closed());
}

// A peer past its connections: a new one takes the place of its oldest that has shown no token yet.
class LoopbackPeerLimit : public LoopbackLimits {
protected:
    LoopbackPeerLimit() : LoopbackLimits({.peer_connections = 8}) {}
};

TEST_F(LoopbackPeerLimit, ANewConnectionTakesThePlaceOfTheOldestThatShowedNoToken) {
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Raw>(shell_.port()));
        ASSERT_TRUE(idle.back()->send("G"));
    }
    auto answered = invoke("e2e_echo", {{"n", 2}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_TRUE(idle.front()->wait_closed()) << "the oldest idle connection made room";
}

// A request that asks for it stops waiting for a slow answer: past a few held at once, the one that
// waited longest is answered 202 with an id; the answer, once in, is told on the window's stream and
// read from /__ipc/answer. A request that does not ask waits for its answer.
TEST_F(LoopbackLimits, SlowAnswersAreKeptApartFromTheirRequests) {
    httplib::Client stream_client("127.0.0.1", shell_.port());
    stream_client.set_read_timeout(60s);
    std::mutex mutex;
    std::condition_variable changed;
    std::string streamed;
    std::thread stream([&] {
        (void)stream_client.Get("/__ipc/events?label=main", auth(), [&](const char* data, size_t size) {
            std::lock_guard lock(mutex);
            streamed.append(data, size);
            changed.notify_all();
            return true;
        });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return streamed.starts_with(shell::ready_frame()); }));
    }
    std::vector<std::thread> callers;
    std::vector<std::optional<httplib::Result>> held(5);
    for (std::size_t i = 0; i < held.size(); ++i)
        callers.emplace_back([&, i] { held[i].emplace(invoke("e2e_hold", json::object(), true)); });
    for (auto& caller : callers) caller.join();
    std::vector<std::uint64_t> ids;
    for (const auto& one : held) {
        const httplib::Result& result = *one;
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 202) << result->body;
        ids.push_back(json::parse(result->body)["parked"].get<std::uint64_t>());
    }
    EXPECT_TRUE(wait_holding(5));
    auto not_yet = client().Get("/__ipc/answer?id=" + std::to_string(ids[0]), auth());
    ASSERT_TRUE(not_yet);
    EXPECT_EQ(not_yet->status, 204);

    release_held();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 30s, [&] {
            return streamed.find("\"id\":" + std::to_string(ids.back())) != std::string::npos;
        })) << streamed;
        EXPECT_NE(streamed.find("tarnwick://answer-kept"), std::string::npos);
    }
    for (auto id : ids) {
        auto kept = client().Get("/__ipc/answer?id=" + std::to_string(id), auth());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 200);
        EXPECT_EQ(json::parse(kept->body), json({{"held", false}}));
    }
    auto unknown = client().Get("/__ipc/answer?id=987654321", auth());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);

    // Without asking, the request itself carries the answer, however long it takes.
    std::optional<httplib::Result> waited;
    std::thread caller([&] { waited.emplace(invoke("e2e_hold", json::object())); });
    ASSERT_TRUE(wait_holding(1));
    release_held();
    caller.join();
    ASSERT_TRUE(*waited);
    EXPECT_EQ((*waited)->status, 200);
    EXPECT_EQ(json::parse((*waited)->body), json({{"held", false}}));
    stream_client.stop();
    stream.join();
}

// A call the page takes back: its command is told, and the peer it waits on can be stopped.
TEST_F(LoopbackLimits, ACallThePageTakesBackIsToldToItsCommand) {
    std::optional<httplib::Result> held;
    std::thread caller([&] {
        held.emplace(client().Post(
            "/__ipc/invoke", auth(),
            json{{"id", 41}, {"cmd", "e2e_hold"}, {"label", "main"}, {"args", json::object()}}.dump(),
            "application/json"));
    });
    ASSERT_TRUE(wait_holding(1));
    // Another window's id reaches nothing.
    auto other = client().Post(
        "/__ipc/invoke", auth(),
        json{{"cmd", "__cancel"}, {"label", "project-1"}, {"args", {{"id", 41}}}}.dump(), "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_EQ(holding()["held"], 1);
    auto cancelled = invoke("__cancel", {{"id", 41}});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 200);
    caller.join();
    ASSERT_TRUE(*held);
    EXPECT_EQ((*held)->status, 200);
    EXPECT_EQ(json::parse((*held)->body), json({{"cancelled", true}}));
    EXPECT_EQ(holding()["cancelled"], 1);
    EXPECT_EQ(shell_.call_cancels().size(), 0u) << "an answered call is forgotten";
}

// One window's two streams: one read, one never read. A sender that waits for room (a terminal's
// output) follows the reader, and the unread stream costs only itself: it is dropped at its cap.
TEST_F(LoopbackLimits, AnUnreadStreamCostsOnlyItselfAndTheReaderGetsTheWholeFlood) {
    Raw unread(shell_.port());
    ASSERT_TRUE(unread.send("GET /__ipc/events?label=main HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Tarnwick-Token: " + shell_.token() + "\r\n\r\n"));
    ASSERT_TRUE(has_head(unread.read_until(has_head)));
    // It takes nothing more: what the kernel holds for it fills, then its queue.

    Raw reader(shell_.port());
    ASSERT_TRUE(reader.send("GET /__ipc/events?label=main HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Tarnwick-Token: " + shell_.token() + "\r\n\r\n"));
    ASSERT_TRUE(has_head(reader.read_until(has_head)));

    const std::string payload = json{{"text", std::string(60 * 1024, 'x')}}.dump();
    constexpr int kFrames = 800;  // some 48 MiB: three times the unread stream's cap
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (int i = 0; i < kFrames; ++i) {
            while (!shell_.wait_for_room("main", std::chrono::steady_clock::now() + 1s)) {
            }
            (void)shell_.emit_to("main", "flood", payload);
        }
        (void)shell_.emit_to("main", "flood_end", "null");
        sent = true;
    });
    const std::string got = reader.read_until(
        [](const std::string& text) { return text.find("flood_end") != std::string::npos; }, 300s);
    sender.join();
    EXPECT_TRUE(sent.load());
    std::size_t frames = 0;
    for (std::size_t at = got.find("\"event\":\"flood\""); at != std::string::npos;
         at = got.find("\"event\":\"flood\"", at + 1))
        ++frames;
    EXPECT_EQ(frames, static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(unread.wait_closed()) << "the unread stream was dropped at its cap";
}

}  // namespace
}  // namespace tarnwick::testing
