// The loopback shell's HTTP server on its own: a stream whose peer goes while the server still writes;
// nothing of the server left once it stopped, whatever its connections were doing; a body shared with
// its maker sent whole.
#include "shell/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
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

// A server that answers each plain request with the body it read.
HttpServer::Handlers echo_handlers() {
    return HttpServer::Handlers{
        .head = [](const HttpRequest&) { return HttpServer::Head{.route = HttpServer::Route::plain}; },
        .plain =
            [](HttpRequest request, HttpReply reply) {
                reply.send(HttpResponse{.status = 200, .body = std::move(request.body)});
            },
        .stream = [](const HttpRequest&, StreamHandle) { return HttpServer::StreamStart{}; },
    };
}

// Sends the pieces one after another and reads one answer: its status and body (status 0 when none
// came in time).
struct Answer {
    int status = 0;
    std::string body;
};

Answer round_trip(std::uint16_t port, const std::vector<std::string_view>& pieces) {
    const int fd = connect_to(port);
    if (fd < 0) return {};
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const auto piece : pieces)
        if (!send_all(fd, piece)) break;
    std::string in;
    const auto end = std::chrono::steady_clock::now() + 30s;
    Answer answer;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < end) {
        const std::size_t head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::size_t at = in.find("Content-Length: ");
            if (at != std::string::npos && at < head_end) {
                const std::size_t length = std::stoul(in.substr(at + 16));
                if (in.size() >= head_end + 4 + length) {
                    answer.status = std::stoi(in.substr(9, 3));
                    answer.body = in.substr(head_end + 4, length);
                    break;
                }
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string chunk_of(std::string_view data, std::string_view extension = "") {
    char size[32];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + std::string(extension) + "\r\n" + std::string(data) + "\r\n";
}

constexpr std::string_view kChunkedHead =
    "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";

// A chunked body is the same body however the reads cut it: a server that reads one byte at a time
// (every boundary a read's), a few bytes, or much at once; a client that sends it in two pieces cut
// at each byte; and a chunk larger than one read sent in 16 KiB writes.
TEST(HttpServerChunks, AChunkedBodyIsReadWholeWhereverItsReadsAreCut) {
    std::string large(1500, 'a');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
    // A chunk holding line ends of its own, and a chunk over 1 KiB, with an extension and a trailer.
    const std::string body_text = std::string("one\r\ntwo\r\n") + large + "end";
    const std::string wire = std::string(kChunkedHead) + chunk_of("one\r\ntwo\r\n") +
                             chunk_of(large, ";name=value") + chunk_of("end") + "0\r\nX-Trailer: t\r\n\r\n";
    for (const std::size_t read_size :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1024}, std::size_t{64 * 1024}}) {
        HttpServer server(HttpServer::Options{.read_size = read_size}, echo_handlers());
        const auto port = server.start(0);
        ASSERT_TRUE(port);
        const Answer answer = round_trip(*port, {wire});
        EXPECT_EQ(answer.status, 200) << "reads of " << read_size;
        EXPECT_TRUE(answer.body == body_text)
            << "reads of " << read_size << ": " << answer.body.size() << " bytes";
    }
    HttpServer server(HttpServer::Options{}, echo_handlers());
    const auto port = server.start(0);
    ASSERT_TRUE(port);
    for (std::size_t cut = kChunkedHead.size(); cut < wire.size(); ++cut) {
        const std::string_view all = wire;
        const Answer answer = round_trip(*port, {all.substr(0, cut), all.substr(cut)});
        ASSERT_EQ(answer.status, 200) << "cut at " << cut;
        ASSERT_TRUE(answer.body == body_text) << "cut at " << cut << ": " << answer.body.size() << " bytes";
    }
    // 200 KB as one chunk, written 16 KiB at a time.
    const std::string big(200 * 1000, 'z');
    const std::string big_wire = std::string(kChunkedHead) + chunk_of(big) + "0\r\n\r\n";
    std::vector<std::string_view> slices;
    for (std::size_t at = 0; at < big_wire.size(); at += 16 * 1024)
        slices.push_back(std::string_view(big_wire).substr(at, 16 * 1024));
    const Answer answer = round_trip(*port, slices);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), big.size());
    EXPECT_TRUE(answer.body == big);
}

// A chunk whose data is not followed by its line end, or a size line that is not one, is refused 400,
// one byte at a time or all at once.
TEST(HttpServerChunks, AChunkWithoutItsClosingLineEndOrWithABadSizeIsRefused) {
    struct Case {
        std::string what;
        std::string body;
    };
    const std::vector<Case> cases{
        {"data longer than its size", "5\r\nabcdeXY\r\n0\r\n\r\n"},
        {"a carriage return without its line feed", "5\r\nabcde\rX0\r\n\r\n"},
        {"a line feed alone", "5\r\nabcde\n0\r\n\r\n"},
        {"the next size line where the line end goes", "5\r\nabcde0\r\n\r\n"},
        {"a line end turned round", "5\r\nabcde\n\r0\r\n\r\n"},
        {"a size that is no number", "zz\r\nabcde\r\n0\r\n\r\n"},
        {"an empty size line", "\r\nabcde\r\n0\r\n\r\n"},
        {"a size line past its length", std::string(2000, '0') + "5\r\nabcde\r\n0\r\n\r\n"},
    };
    for (const std::size_t read_size : {std::size_t{1}, std::size_t{64 * 1024}}) {
        HttpServer server(HttpServer::Options{.read_size = read_size}, echo_handlers());
        const auto port = server.start(0);
        ASSERT_TRUE(port);
        for (const auto& [what, body] : cases) {
            const std::string wire = std::string(kChunkedHead) + body;
            EXPECT_EQ(round_trip(*port, {wire}).status, 400) << what << ", reads of " << read_size;
        }
        // The same server takes a sound one.
        const std::string sound = std::string(kChunkedHead) + "5\r\nabcde\r\n0\r\n\r\n";
        const Answer answer = round_trip(*port, {sound});
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "abcde");
    }
}

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// With no descriptor left to take a connection with, the server pauses its accepting rather than
// trying again at once (the connection waiting keeps the listener ready), gives up the oldest
// connection that showed no token, and serves again once descriptors are free.
TEST(HttpServerDescriptors, WithNoDescriptorLeftTheServerPausesItsAcceptingAndServesAgainAfter) {
    HttpServer server(HttpServer::Options{}, echo_handlers());
    const auto port = server.start(0);
    ASSERT_TRUE(port);
    // Four connections the server took; then eight more, their sockets made before this process had
    // no descriptor left, which the server has none to take with.
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(connect_to(*port));
        ASSERT_GE(clients.back(), 0);
    }
    const auto live = server.live_connections();
    ASSERT_TRUE(testing::wait_until([&] { return live->load() == 4; }));
    std::vector<int> waiting;
    for (int i = 0; i < 8; ++i) waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    std::size_t open_now = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++open_now;
    }
    // The listing's own descriptor is counted and closed again.
    const rlimit none_left{.rlim_cur = open_now - 1, .rlim_max = before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const int fd : waiting) {
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        clients.push_back(fd);
    }
    // What the process spends while the server finds no descriptor: it gives up one connection
    // without the token each time, and a few of them are waited for.
    std::vector<pollfd> watched;
    for (const int fd : clients) watched.push_back({.fd = fd, .events = POLLIN, .revents = 0});
    const double cpu_before = process_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::size_t let_go = 0;
    while (let_go < 4 && std::chrono::steady_clock::now() - wall_before < 30s) {
        if (::poll(watched.data(), watched.size(), 200) <= 0) continue;
        for (auto& one : watched) {
            char byte = 0;
            if (one.fd < 0 || one.revents == 0 || ::recv(one.fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
            one.fd = -1;
            ++let_go;
        }
    }
    const double cpu = process_cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    for (const int fd : clients) ::close(fd);
    EXPECT_EQ(let_go, 4u) << "connections the server gave up for a descriptor";
    EXPECT_LT(cpu, wall / 10) << cpu << " s of CPU in " << wall << " s";
    const std::string request = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nok";
    const Answer answer = round_trip(*port, {request});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
}

// A body shared with whoever made it goes out whole, small or many writes long, and the server lets
// it go once it is written.
TEST(HttpServerShared, ASharedBodyGoesOutWholeAndIsLetGoOnceWritten) {
    for (const std::size_t size : {std::size_t{5}, std::size_t{3 * 1024 * 1024 + 7}}) {
        std::string expected(size, ' ');
        for (std::size_t i = 0; i < size; ++i) expected[i] = static_cast<char>('a' + i % 26);
        std::shared_ptr<const std::string> slot = std::make_shared<const std::string>(expected);
        const std::weak_ptr<const std::string> weak = slot;
        HttpServer server(
            HttpServer::Options{},
            HttpServer::Handlers{
                .head =
                    [](const HttpRequest&) { return HttpServer::Head{.route = HttpServer::Route::plain}; },
                .plain =
                    [&](HttpRequest, HttpReply reply) {
                        HttpResponse response{.status = 200};
                        response.shared_body = std::move(slot);
                        reply.send(std::move(response));
                    },
                .stream = [](const HttpRequest&, StreamHandle) { return HttpServer::StreamStart{}; },
            });
        const auto port = server.start(0);
        ASSERT_TRUE(port);
        const Answer answer = round_trip(*port, {"GET /shared HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
        EXPECT_EQ(answer.status, 200) << size << " bytes";
        EXPECT_TRUE(answer.body == expected) << size << " bytes: " << answer.body.size() << " came";
        EXPECT_TRUE(testing::wait_until([&] { return weak.expired(); })) << size << " bytes still held";
    }
}

// Reads a connection until the server closes it or `limit` passes: what came, and whether it closed.
struct Heard {
    std::string bytes;
    bool closed = false;
};
Heard read_to_close(int fd, std::chrono::milliseconds limit = 20s) {
    Heard heard;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return heard;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            heard.closed = true;
            return heard;
        }
        heard.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The answers in what a connection heard: each one's status, body and whether it said
// Connection: close.
struct Heard1 {
    int status = 0;
    std::string body;
    bool says_close = false;
};
std::vector<Heard1> answers_in(std::string_view bytes) {
    std::vector<Heard1> out;
    for (;;) {
        const std::size_t head_end = bytes.find("\r\n\r\n");
        if (head_end == std::string_view::npos || !bytes.starts_with("HTTP/1.1 ")) return out;
        const std::string_view head = bytes.substr(0, head_end);
        Heard1 answer{.status = std::stoi(std::string(bytes.substr(9, 3)))};
        answer.says_close = head.find("\r\nConnection: close") != std::string_view::npos;
        std::size_t length = 0;
        if (const std::size_t at = head.find("\r\nContent-Length: "); at != std::string_view::npos)
            length = std::stoul(std::string(head.substr(at + 18)));
        answer.body = std::string(bytes.substr(head_end + 4, length));
        out.push_back(std::move(answer));
        bytes.remove_prefix(std::min(bytes.size(), head_end + 4 + length));
    }
}

// HTTP/1.1's rules for a connection's end and a body's length: a request that asks for the end gets
// it right after its answer; a body with two lengths that differ is refused; one with a length and
// chunks is read as chunks and the connection ended after it. A connection that asks for nothing stays
// open for the next request. (The head deadline, which ends an idle connection, is set long, so an
// end that comes is the answer's.)
TEST(HttpServerConnections, TheConnectionRulesOfHttp11Hold) {
    struct Case {
        std::string what;
        std::string head_lines;  // after the request line and Host
        std::string body;
        int status;
        std::string answered_body;
        bool ends;
    };
    const std::vector<Case> cases{
        {"Connection: close", "Connection: close\r\nContent-Length: 3\r\n", "abc", 200, "abc", true},
        {"close among other options", "Connection: keep-alive, Close\r\nContent-Length: 3\r\n", "abc", 200,
         "abc", true},
        {"two lengths that differ", "Content-Length: 3\r\nContent-Length: 4\r\n", "abcd", 400, "", true},
        {"a list of lengths that differ", "Content-Length: 3, 4\r\n", "abcd", 400, "", true},
        {"one length named twice", "Content-Length: 3\r\nContent-Length: 3\r\n", "abc", 200, "abc", false},
        {"a length beside chunks", "Content-Length: 50\r\nTransfer-Encoding: chunked\r\n",
         "3\r\nabc\r\n0\r\n\r\n", 200, "abc", true},
        {"nothing asked", "Content-Length: 3\r\n", "abc", 200, "abc", false},
    };
    HttpServer server(HttpServer::Options{.head_deadline = 120s}, echo_handlers());
    const auto port = server.start(0);
    ASSERT_TRUE(port);
    for (const auto& c : cases) {
        const int fd = connect_to(*port);
        ASSERT_GE(fd, 0) << c.what;
        std::string wire = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.head_lines + "\r\n" + c.body;
        // A connection kept: the next request on it, which asks for the end, is answered too.
        if (!c.ends)
            wire +=
                "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
                "4\r\n\r\nnext";
        ASSERT_TRUE(send_all(fd, wire)) << c.what;
        const Heard heard = read_to_close(fd);
        ::close(fd);
        EXPECT_TRUE(heard.closed) << c.what << ": the connection stayed open after\n" << heard.bytes;
        const auto answers = answers_in(heard.bytes);
        ASSERT_EQ(answers.size(), c.ends ? 1u : 2u) << c.what << ":\n" << heard.bytes;
        EXPECT_EQ(answers[0].status, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(answers[0].body, c.answered_body) << c.what;
        }
        EXPECT_EQ(answers[0].says_close, c.ends) << c.what;
        if (!c.ends) {
            EXPECT_EQ(answers[1].body, "next") << c.what;
            EXPECT_TRUE(answers[1].says_close) << c.what;
        }
    }
}

// The trailer after the last chunk ends at its empty line, however many lines it has: the request
// sent behind it on the same connection is the next request, not the trailer's rest.
TEST(HttpServerChunks, ATrailerOfSeveralLinesEndsAtItsEmptyLineAndTheNextRequestFollows) {
    for (const std::string trailer :
         {"", "X-One: 1\r\n", "X-One: 1\r\nX-Two: 2\r\n", "X-One: 1\r\nX-Two: 2\r\nX-Three: 3\r\n"}) {
        HttpServer server(HttpServer::Options{}, echo_handlers());
        const auto port = server.start(0);
        ASSERT_TRUE(port);
        const int fd = connect_to(*port);
        ASSERT_GE(fd, 0);
        const std::string wire = std::string(kChunkedHead) + chunk_of("abc") + "0\r\n" + trailer + "\r\n" +
                                 "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                 "Content-Length: 4\r\n\r\nnext";
        ASSERT_TRUE(send_all(fd, wire));
        const Heard heard = read_to_close(fd);
        ::close(fd);
        const auto answers = answers_in(heard.bytes);
        ASSERT_EQ(answers.size(), 2u) << "trailer " << trailer << ":\n" << heard.bytes;
        EXPECT_EQ(answers[0].status, 200) << trailer;
        EXPECT_EQ(answers[0].body, "abc") << trailer;
        EXPECT_EQ(answers[1].status, 200) << trailer;
        EXPECT_EQ(answers[1].body, "next") << trailer;
    }
}

// Waits until at least `enough` of the connections have been closed by the server; how many were.
std::size_t closed_among(const std::vector<int>& fds, std::size_t enough) {
    std::vector<bool> closed(fds.size(), false);
    std::size_t count = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (count < enough && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> open;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (!closed[i]) open.push_back({.fd = fds[i], .events = POLLIN, .revents = 0});
        if (::poll(open.data(), open.size(), 1000) <= 0) continue;
        for (const auto& p : open) {
            if (p.revents == 0) continue;
            char byte = 0;
            if (::recv(p.fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
            const auto at = std::ranges::find(fds, p.fd) - fds.begin();
            closed[static_cast<std::size_t>(at)] = true;
            ++count;
        }
    }
    return count;
}

// Past the bound on connections that showed no token, a client is not the one closed for a crowd
// that sends a byte, nor for one that sends a request line and no more: not once its whole request
// is in (its token among its headers) though the server has not read its head yet, nor while it
// has sent nothing yet. The server reads a byte at a time, so the crowd comes in while it reads
// the client's head.
TEST(HttpServerBound, AClientWhoseRequestIsInIsNotClosedForACrowdOfHalfHeads) {
    for (const std::string crowd_sends : {"G", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: "}) {
        HttpServer server(
            HttpServer::Options{.tokenless_connections = 8, .read_size = 1},
            HttpServer::Handlers{
                .head =
                    [](const HttpRequest& request) {
                        if (request.header("x-token") == "t")
                            return HttpServer::Head{.route = HttpServer::Route::plain};
                        return HttpServer::Head{.route = HttpServer::Route::refused,
                                                .refusal = HttpResponse{.status = 401}};
                    },
                .plain =
                    [](HttpRequest request, HttpReply reply) {
                        reply.send(HttpResponse{.status = 200, .body = std::move(request.body)});
                    },
                .stream = [](const HttpRequest&, StreamHandle) { return HttpServer::StreamStart{}; },
            });
        const auto port = server.start(0);
        ASSERT_TRUE(port);
        for (int round = 0; round < 10; ++round) {
            // Every other round the client connects before the crowd and sends only after it: a
            // connection that has sent nothing yet is closed after the half heads.
            const bool sends_late = round % 2 == 1;
            const std::string request =
                "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: t\r\n"
                "Connection: close\r\nContent-Length: 2\r\n\r\nok";
            const int client = connect_to(*port);
            ASSERT_GE(client, 0);
            if (!sends_late) {
                ASSERT_TRUE(send_all(client, request));
            }
            std::vector<int> crowd;
            for (int i = 0; i < 24; ++i) {
                const int fd = connect_to(*port);
                if (fd < 0) continue;
                // One the server already closed to make room takes no bytes; it is let go.
                if (send_all(fd, crowd_sends)) {
                    crowd.push_back(fd);
                } else {
                    ::close(fd);
                }
            }
            if (sends_late) {
                // Once the bound has made its room (25 connections for 8 places), the client sends.
                ASSERT_GE(closed_among(crowd, 16), 16u) << "the crowd was not cut to the bound";
                ASSERT_TRUE(send_all(client, request)) << "the silent client was closed";
            }
            const Heard heard = read_to_close(client);
            ::close(client);
            for (const int fd : crowd) ::close(fd);
            const auto answers = answers_in(heard.bytes);
            ASSERT_EQ(answers.size(), 1u) << "crowd sending '" << crowd_sends << "', round " << round
                                          << ": the client was closed unanswered";
            EXPECT_EQ(answers[0].body, "ok");
        }
    }
}

}  // namespace
}  // namespace tarnwick::shell::http
