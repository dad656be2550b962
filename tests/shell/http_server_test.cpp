// The loopback shell's HTTP server on its own: a stream whose peer goes while the server still writes;
// nothing of the server left once it stopped, whatever its connections were doing.
#include "shell/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_test_support.h"

namespace tarnwick::shell::http {
namespace {

using namespace std::chrono_literals;

// A source that always has more: the server writes to its peer without a pause.
class Endless final : public StreamSource {
public:
    explicit Endless(std::function<void()> on_end) : on_end_(std::move(on_end)) {}
    bool take(std::string& out) override {
        out.assign(4096, 'x');
        return true;
    }
    void idle(std::string& out) override { out = ":\n\n"; }
    void ended() override { on_end_(); }

private:
    std::function<void()> on_end_;
};

// A stream with nothing to send yet, which keeps its handle to wake the server as a window's does.
class Quiet final : public StreamSource {
public:
    explicit Quiet(StreamHandle handle) : handle_(std::move(handle)) {}
    bool take(std::string& out) override {
        out.clear();
        return true;
    }
    void idle(std::string& out) override { out = ":\n\n"; }
    void ended() override {}

private:
    StreamHandle handle_;
};

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads what comes until `enough` bytes are in or the server closes; false when neither came in time.
bool read_until(int fd, std::size_t enough, bool& closed, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t got = 0;
    char buffer[65536];
    while (got < enough) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            return true;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

TEST(HttpServerStream, APeerThatGoesWhileItsStreamIsWrittenEndsItOnceAndTheServerServesOn) {
    std::mutex mutex;
    std::condition_variable changed;
    int ended = 0;
    HttpServer server(
        HttpServer::Options{},
        HttpServer::Handlers{
            .head = [](const HttpRequest&) { return HttpServer::Head{.route = HttpServer::Route::stream}; },
            .plain = [](HttpRequest, HttpReply) {},
            .stream =
                [&](const HttpRequest&, StreamHandle) {
                    return HttpServer::StreamStart{.head = {.status = 200},
                                                   .source = std::make_shared<Endless>([&] {
                                                       std::lock_guard lock(mutex);
                                                       ++ended;
                                                       changed.notify_all();
                                                   })};
                },
        });
    const auto port = server.start(0);
    ASSERT_TRUE(port);
    // Each page reads a little, then says it has nothing more to send (its end reaches the server's
    // reading while writes of the stream are on their way) and reads on until the server closes.
    constexpr int kPages = 300;
    for (int page = 0; page < kPages; ++page) {
        const int fd = connect_to(*port);
        ASSERT_GE(fd, 0) << "page " << page;
        ASSERT_TRUE(send_all(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        bool closed = false;
        ASSERT_TRUE(read_until(fd, 64 * 1024, closed)) << "page " << page;
        ASSERT_FALSE(closed) << "page " << page;
        ::shutdown(fd, SHUT_WR);
        ASSERT_TRUE(read_until(fd, static_cast<std::size_t>(-1), closed)) << "page " << page;
        EXPECT_TRUE(closed) << "page " << page;
        ::close(fd);
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return ended == kPages; })) << ended;
    lock.unlock();
    server.stop();
    EXPECT_EQ(ended, kPages);
}

// Stopped with a connection in each state (a head half sent, one kept alive after its answer, a
// stream, a request whose answer is still to come) and a task waiting to run, the server and every
// connection are gone once the server is; the answer that comes after the stop holds nothing either.
TEST(HttpServerStop, LeavesNoConnectionAndNothingOfTheServerWhateverItsConnectionsWereDoing) {
    std::mutex mutex;
    std::vector<HttpReply> held;
    int streams = 0;
    int answered = 0;
    auto server = std::make_unique<HttpServer>(
        HttpServer::Options{},
        HttpServer::Handlers{
            .head =
                [](const HttpRequest& request) {
                    return HttpServer::Head{.route = request.path == "/events" ? HttpServer::Route::stream
                                                                               : HttpServer::Route::plain};
                },
            .plain =
                [&](HttpRequest request, HttpReply reply) {
                    std::lock_guard lock(mutex);
                    if (request.path == "/hold") {
                        held.push_back(std::move(reply));
                        return;
                    }
                    ++answered;
                    reply.send(HttpResponse{.status = 200, .body = "ok"});
                },
            .stream =
                [&](const HttpRequest&, StreamHandle handle) {
                    std::lock_guard lock(mutex);
                    ++streams;
                    return HttpServer::StreamStart{.head = {.status = 200},
                                                   .source = std::make_shared<Quiet>(handle)};
                },
        });
    const auto port = server->start(0);
    ASSERT_TRUE(port);
    const std::weak_ptr<const void> lifetime = server->lifetime();
    const auto live = server->live_connections();
    server->run_after(std::chrono::hours(1), [] {});

    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) {
        fds.push_back(connect_to(*port));
        ASSERT_GE(fds.back(), 0);
    }
    ASSERT_TRUE(send_all(fds[0], "GET /half HTTP/1.1\r\nHost: 1"));
    ASSERT_TRUE(send_all(fds[1], "GET /quick HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(send_all(fds[2], "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(send_all(fds[3], "GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The kept-alive one has its answer: it waits for its next head.
    bool closed = false;
    ASSERT_TRUE(read_until(fds[1], 1, closed));
    ASSERT_FALSE(closed);
    ASSERT_TRUE(read_until(fds[2], 1, closed));
    ASSERT_FALSE(closed);
    ASSERT_TRUE(testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return held.size() == 1 && streams == 1 && answered == 1 && live->load() == 4;
    }));

    server->stop();
    server.reset();
    // An answer that comes once the server has gone.
    std::vector<HttpReply> late;
    {
        std::lock_guard lock(mutex);
        late.swap(held);
    }
    late.front().send(HttpResponse{.status = 200, .body = "late"});
    late.clear();

    EXPECT_TRUE(lifetime.expired());
    EXPECT_EQ(live->load(), 0u);
    for (const int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace tarnwick::shell::http
