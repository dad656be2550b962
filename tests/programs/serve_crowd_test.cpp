// tarnwick --serve beside a crowd without the token: two thousand half-sent heads from sixteen
// loopback addresses, while a page with the token saves, lists and makes a thread. Every call with
// the token is answered, and the program spends little of the time on the crowd.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "support/served_program.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kHalfHeads = 2000;
constexpr int kAddresses = 16;

// The CPU time (user and system) a process has spent, in seconds; negative when it cannot be read.
double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the name: state is the 3rd field; utime and stime are the 14th and 15th.
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A connection from `from` that sends the first lines of a head and nothing more; -1 when it
// could not be made.
int half_head(const std::string& from, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string head =
        "POST /__ipc/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 ||
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ServeCrowd : public GitTest {};

TEST_F(ServeCrowd, EveryCallWithTheTokenIsAnsweredBesideTwoThousandHalfHeadsFromSixteenAddresses) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_GE(own.rlim_max, static_cast<rlim_t>(kHalfHeads + 256)) << "the hard limit holds no crowd";
    // The program starts with the soft limit a Debian session gives; this test takes its hard one.
    const rlimit session{.rlim_cur = std::min<rlim_t>(1024, own.rlim_max), .rlim_max = own.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &session), 0);

    const fs::path app = work() / "app";
    init_repo(app);
    write_file(app / "f.txt", "start\n");
    write_file(app / ".tarnwick" / "project.json", json{{"id", "app"}, {"name", "App"}}.dump());
    git_ok(app, {"add", "f.txt", ".tarnwick"});
    git_ok(app, {"commit", "-q", "-m", "files"});

    ServedProgram program(root() / "program.err");
    const rlimit all{.rlim_cur = own.rlim_max, .rlim_max = own.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &all), 0);
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    auto [opened, project] = program.invoke("project_open", {{"root", app.string()}});
    ASSERT_TRUE(opened) << project.dump();
    const auto create = [&](const std::string& name) {
        return program.invoke("thread_create",
                              {{"name", name},
                               {"description", ""},
                               {"agentProfileId", "claude"},
                               {"repos", json::array({json::array({app.string(), "governed"})})}});
    };
    auto [created, record] = create("First");
    ASSERT_TRUE(created) << record.dump();
    const std::string worktree = record["roots"][0]["worktree"];
    auto [open_doc, view] =
        program.invoke("doc_open", {{"threadId", record["id"]}, {"root", worktree}, {"path", "f.txt"}});
    ASSERT_TRUE(open_doc) << view.dump();
    const auto doc = view["id"];

    std::vector<std::string> failures;
    int answered = 0;
    // One round of the page's work: an edit saved, and the projects listed.
    const auto round = [&](int n) {
        auto [snapped, snapshot] = program.invoke("doc_snapshot", {{"doc", doc}});
        auto [edited, edit] = program.invoke(
            "doc_edit", {{"doc", doc},
                         {"baseVersion", snapshot.value("version", 0)},
                         {"changes", {{{"from", 0}, {"to", 0}, {"insert", std::to_string(n) + "\n"}}}}});
        auto [saved, save] = program.invoke("doc_save", {{"doc", doc}, {"reason", "explicit"}});
        auto [listed, projects] = program.invoke("projects_list", json::object());
        for (const auto& [ok, what, answer] :
             {std::tuple{snapped, "doc_snapshot", snapshot}, std::tuple{edited, "doc_edit", edit},
              std::tuple{saved, "doc_save", save}, std::tuple{listed, "projects_list", projects}}) {
            if (ok)
                ++answered;
            else
                failures.push_back(std::string(what) + ": " + answer.dump().substr(0, 200));
        }
    };

    const double cpu_before = cpu_seconds_of(program.pid());
    ASSERT_GE(cpu_before, 0);
    const auto started = std::chrono::steady_clock::now();
    std::vector<int> crowd;
    std::atomic<bool> all_sent{false};
    int unmade = 0;
    std::jthread crowding([&] {
        for (int i = 0; i < kHalfHeads; ++i) {
            const int fd = half_head("127.0.0." + std::to_string(2 + i % kAddresses), program.port());
            if (fd < 0)
                ++unmade;
            else
                crowd.push_back(fd);
        }
        all_sent = true;
    });
    // Rounds while the crowd comes (bounded: it comes within the first few), then a thread made
    // with all of it there, and a round each time some of the crowd is let go, until the program has
    // let all of it go (the newest wait for their head's deadline).
    for (int n = 0; n < 1000 && !all_sent; ++n) round(n);
    crowding.join();
    auto [made, second] = create("Second");
    if (made)
        ++answered;
    else
        failures.push_back("thread_create: " + second.dump().substr(0, 200));
    std::vector<pollfd> held;
    for (const int fd : crowd) held.push_back({.fd = fd, .events = POLLIN, .revents = 0});
    std::size_t let_go = 0;
    for (int n = 0; n < 200 && let_go < held.size(); ++n) {
        round(1000 + n);
        if (::poll(held.data(), held.size(), 2000) <= 0) continue;
        for (auto& one : held) {
            if (one.fd < 0 || one.revents == 0) continue;
            char byte = 0;
            if (::recv(one.fd, &byte, 1, MSG_DONTWAIT) > 0) continue;  // an answer: it is still held
            one.fd = -1;  // let go by the program: poll leaves it out from now on
            ++let_go;
        }
    }
    EXPECT_EQ(let_go, held.size()) << "connections the program never let go";
    const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = cpu_seconds_of(program.pid()) - cpu_before;
    for (const int fd : crowd) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

    EXPECT_EQ(unmade, 0) << "half heads the test could not send";
    EXPECT_TRUE(failures.empty()) << failures.size() << " calls failed, the first: " << failures.front();
    EXPECT_GT(answered, 20);
    EXPECT_LT(cpu, run / 10) << "the program spent " << cpu << " s of CPU in a run of " << run << " s";
    auto [listed, threads] = program.invoke("threads_list", json::object());
    ASSERT_TRUE(listed) << threads.dump();
    EXPECT_EQ(threads.size(), 2u) << threads.dump();
}

}  // namespace
}  // namespace tarnwick::testing
