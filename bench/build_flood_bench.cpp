// A build's output to a page, end to end: a real `tarnwick --serve` whose thread t1 has a Cargo
// root, a stand-in `cargo` on its search path that prints N MB of numbered lines, and a client of
// window main's event stream on loopback that reads build_run's onEvent channel as a page does.
// Every byte of output that arrives is checked against what the tool printed.
//
//   build_flood_bench [--mb N] [--stall S] [--tarnwick PATH]
//
// 1. N MB (200) through build_run to the client: MB/s (target 50).
// 2. A stalled client: it stops reading for S seconds (10) a quarter into a second build; the
//    server's resident memory before and at most during the stall (target: under 20 MB more); then
//    it reads on and every byte is checked again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "loopback_client.h"
#include "measure.h"
#include "numbered_flood.h"
#include "scratch.h"
#include "serve_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// Window main's event stream: the output records of channel `channel` unescaped into the checker
// until the tool's bytes are in (the build's closing line after them is not the tool's), and the
// channel's end.
class BuildEventClient {
public:
    BuildEventClient(std::uint16_t port, const std::string& token) : frames_(port, token) {}

    void wait_ready() { frames_.wait_ready(); }
    void follow(std::uint64_t channel, bench::FloodChecker* checker, std::uint64_t bytes) {
        bytes_ = bytes;
        prefix_ = "event: channel\ndata: {\"id\":" + std::to_string(channel) + ",";
        checker_ = checker;
        ended_ = false;
    }
    // Until the channel ends, or a bad byte; false then.
    bool until_end() {
        while (!ended_ && ok_) read_some();
        return ok_;
    }
    bool ok() const { return ok_; }
    void read_some() {
        frames_.read([this](std::string_view frame) {
            if (!prefix_.empty() && frame.starts_with(prefix_)) record(frame);
        });
    }

private:
    void record(std::string_view frame) {
        if (frame.find(",\"end\":true}") != std::string_view::npos) {
            ended_ = true;
            return;
        }
        if (frame.find("\"type\":\"output\"") == std::string_view::npos) return;
        const auto start = frame.find("\"text\":\"");
        if (start == std::string_view::npos) return;
        text_.clear();
        bench::append_unescaped(frame, start + 8, text_);
        const std::uint64_t left = bytes_ - checker_->arrived();
        ok_ = ok_ && checker_->take(std::string_view(text_).substr(0, left));
    }

    bench::EventFrames frames_;
    std::string text_, prefix_;
    bool ended_ = false, ok_ = true;
    bench::FloodChecker* checker_ = nullptr;
    std::uint64_t bytes_ = 0;
};

std::string build_body(std::uint64_t channel) {
    return R"({"cmd":"build_run","label":"main","args":{"threadId":"t1","rebuild":false,"onEvent":{"__channel":)" +
           std::to_string(channel) + "}}}";
}

// build_run on a thread of its own, since it answers when the build ends.
class BuildCall {
public:
    BuildCall(const bench::Serve& serve, std::uint64_t channel)
        : thread_([this, port = serve.port, token = serve.token, channel] {
              answer_ = bench::invoke(port, token, build_body(channel));
          }) {}
    // The answer, once the build ended.
    const std::string& answer() {
        if (thread_.joinable()) thread_.join();
        return answer_;
    }
    ~BuildCall() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::string answer_;
    std::thread thread_;
};

bool succeeded(const std::string& answer) {
    if (answer.find("\"correcta\"") != std::string::npos) return true;
    std::fprintf(stderr, "build_run: %s\n", answer.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const auto [megabytes, stall_seconds, tarnwick] = bench::flood_options(argc, argv, self);
    bench::Scratch scratch;
    const fs::path input = scratch.path() / "output.txt", root = scratch.path() / "root",
                   tools = scratch.path() / "bin";
    fs::create_directories(root);
    fs::create_directories(tools);
    const std::uint64_t lines = megabytes * 1'000'000 / bench::kFloodLine;
    bench::write_numbered_lines(input.string(), lines);
    const std::uint64_t written = lines * bench::kFloodLine;
    bench::write(root / "Cargo.toml", "[package]\nname = \"flood\"\nversion = \"0.1.0\"\n");
    // The stand-in tool: whatever cargo is asked, it prints the lines.
    bench::write(tools / "cargo", "#!/bin/sh\nexec cat '" + input.string() + "'\n");
    fs::permissions(tools / "cargo", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    bench::Serve serve = bench::start_serve(tarnwick, scratch.path() / "home", root, tools);
    BuildEventClient client(serve.port, serve.token);
    client.wait_ready();

    // 1: the whole output, read as fast as it comes.
    bool intact = false;
    double rate = 0;
    {
        bench::FloodChecker checker(false);
        client.follow(1, &checker, written);
        const auto start = Clock::now();
        BuildCall call(serve, 1);
        intact = client.until_end() && checker.arrived() == written;
        rate =
            static_cast<double>(written) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
        intact = succeeded(call.answer()) && intact;
    }

    // 2: the stall, a quarter into the second build.
    std::size_t before = 0, peak = 0;
    bool stall_intact = false;
    {
        bench::FloodChecker checker(false);
        client.follow(2, &checker, written);
        before = bench::resident_bytes(serve.process.pid());
        BuildCall call(serve, 2);
        while (checker.arrived() < written / 4 && client.ok()) client.read_some();
        peak = bench::peak_resident_over(serve.process.pid(), stall_seconds);
        stall_intact = client.until_end() && checker.arrived() == written;
        stall_intact = succeeded(call.answer()) && stall_intact;
    }
    if (serve.process.pid() > 1) serve.process.kill_group();
    (void)serve.process.wait();

    std::printf("%zu MB of build output to the onEvent channel: %.1f MB/s (target 50)%s\n", megabytes, rate,
                intact ? "" : " BYTES LOST OR CHANGED");
    const double growth = bench::report_stall(stall_seconds, before, peak, stall_intact);
    return intact && stall_intact && rate >= 50 && growth < 20 ? 0 : 1;
}
