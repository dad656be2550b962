// The page's command channel under `--serve` beside what a silent or hostile peer leaves on it, each
// against the same on a quiet program:
//   - a plain command's p99 while 200 commands wait on a peer that never answers (goal <= 2x);
//   - the same command, with the token, beside 200 connections dripping their heads (goal <= 2x);
//   - a window's reading stream's flood rate while a second stream of it is left unread (goal >= 0.8x
//     its rate alone).
// The commands go as the page sends them (POST /__ipc/invoke with the park header, kept-alive); the
// flood is events sent as a terminal's output is, waiting for the window's room.
//
//   command_channel_bench [--calls N] [--flood-mib M]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "measure.h"
#include "served_program.h"

namespace {

using namespace tarnwick;
using nlohmann::json;
using namespace std::chrono_literals;

struct Program : bench::ServedProgram {
    httplib::Headers headers() const {
        return {{"X-Tarnwick-Token", shell.token()}, {"X-Tarnwick-Park", "1"}};
    }
};

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    return fd;
}

// The p99 of `calls` round trips of an asynchronous command and a synchronous one, taken in turn.
double command_p99_ms(Program& program, int calls) {
    httplib::Client client("127.0.0.1", program.shell.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const std::string body =
            json{{"cmd", i % 2 ? "e2e_fail" : "e2e_echo"}, {"label", "main"}, {"args", {{"n", i}}}}.dump();
        ms.push_back(bench::time_ms([&] {
            auto result = client.Post("/__ipc/invoke", program.headers(), body, "application/json");
            if (!result || (result->status != 200 && result->status != 400)) std::abort();
        }));
    }
    return bench::percentile(ms, 0.99);
}

// A window's event stream read to its end marker: the bytes per second it took in.
double flood_rate_mib_s(Program& program, std::size_t mib, bool second_unread) {
    std::unique_ptr<int, void (*)(int*)> unread(nullptr, [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    const std::string open = "GET /__ipc/events?label=main HTTP/1.1\r\nHost: " + program.host() +
                             "\r\nX-Tarnwick-Token: " + program.shell.token() + "\r\n\r\n";
    if (second_unread) {
        unread.reset(new int(connect_to(program.shell.port())));
        (void)!::send(*unread, open.data(), open.size(), MSG_NOSIGNAL);
    }
    const int reader = connect_to(program.shell.port());
    (void)!::send(reader, open.data(), open.size(), MSG_NOSIGNAL);
    // Its head and ready frame first, so the flood starts on a registered stream.
    std::string in;
    char buffer[1 << 16];
    while (in.find("event: ready") == std::string::npos) {
        const ssize_t n = ::recv(reader, buffer, sizeof buffer, 0);
        if (n <= 0) std::abort();
        in.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string payload = json{{"text", std::string(60 * 1024, 'x')}}.dump();
    const std::size_t frames = (mib << 20) / payload.size();
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        for (std::size_t i = 0; i < frames; ++i) {
            while (!program.shell.wait_for_room("main", std::chrono::steady_clock::now() + 1s)) {
            }
            (void)program.shell.emit_to("main", "flood", payload);
        }
        (void)program.shell.emit_to("main", "flood_end", "null");
    });
    std::size_t got = 0;
    std::string tail;
    for (;;) {
        const ssize_t n = ::recv(reader, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        tail.append(buffer, static_cast<std::size_t>(n));
        if (tail.find("flood_end") != std::string::npos) break;
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    ::close(reader);
    return static_cast<double>(got) / (1 << 20) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = bench::count_option(argc, argv, "--calls", 2000);
    const auto flood_mib = static_cast<std::size_t>(bench::count_option(argc, argv, "--flood-mib", 512));
    Program program;
    httplib::Client warm("127.0.0.1", program.shell.port());
    (void)warm.Post("/__ipc/invoke", program.headers(), R"({"cmd":"e2e_echo","label":"main","args":{}})",
                    "application/json");

    const double quiet = command_p99_ms(program, calls);

    // 200 commands waiting on a peer that does not answer, sent as the page sends them.
    {
        std::vector<std::thread> senders;
        for (int i = 0; i < 200; ++i)
            senders.emplace_back([&] {
                httplib::Client c("127.0.0.1", program.shell.port());
                (void)c.Post("/__ipc/invoke", program.headers(),
                             R"({"cmd":"e2e_hold","label":"main","args":{}})", "application/json");
            });
        for (auto& s : senders) s.join();
    }
    httplib::Client check("127.0.0.1", program.shell.port());
    const auto held =
        json::parse(check
                        .Post("/__ipc/invoke", program.headers(),
                              R"({"cmd":"e2e_holding","label":"main","args":{}})", "application/json")
                        ->body)["held"];
    const double beside_silent = command_p99_ms(program, calls);
    (void)check.Post("/__ipc/invoke", program.headers(), R"({"cmd":"e2e_release","label":"main","args":{}})",
                     "application/json");

    // 200 connections dripping a head without the token, a byte a connection every 100 ms.
    std::vector<int> drips;
    for (int i = 0; i < 200; ++i) drips.push_back(connect_to(program.shell.port()));
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        while (dripping) {
            for (int fd : drips) (void)!::send(fd, "X", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
        }
    });
    const double beside_drips = command_p99_ms(program, calls);
    dripping = false;
    dripper.join();
    for (int fd : drips) ::close(fd);

    const double alone = flood_rate_mib_s(program, flood_mib, false);
    const double with_unread = flood_rate_mib_s(program, flood_mib, true);

    std::printf("command p99, quiet program: %.2f ms (%d calls)\n", quiet, calls);
    std::printf(
        "command p99 beside %d commands waiting on a silent peer: %.2f ms  (ratio %.2fx, goal <= 2x)\n",
        held.get<int>(), beside_silent, beside_silent / quiet);
    std::printf(
        "command p99 beside 200 connections dripping their heads: %.2f ms  (ratio %.2fx, goal <= 2x)\n",
        beside_drips, beside_drips / quiet);
    std::printf(
        "reading stream's flood, alone: %.0f MiB/s; beside an unread second stream: %.0f MiB/s  "
        "(ratio %.2fx, goal >= 0.8x; %zu MiB each)\n",
        alone, with_unread, with_unread / alone, flood_mib);
    std::printf("load: %s\n", bench::load_average().c_str());
    const bool met = beside_silent / quiet <= 2 && beside_drips / quiet <= 2 && with_unread / alone >= 0.8;
    return met ? 0 : 1;
}
