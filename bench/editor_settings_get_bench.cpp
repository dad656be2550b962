// editor_settings_get end to end: a real `tarnwick --serve`, a thread whose root has a project layer
// over a global layer, and the call over loopback HTTP; p50 and p99 beside a no-op command (e2e_echo)
// in the same run, the two interleaved so both see the same machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loopback_client.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 400;

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

double call_ms(std::uint16_t port, const std::string& token, const std::string& body, std::size_t& bytes) {
    const auto started = Clock::now();
    bytes = bench::invoke(port, token, body).size();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path tarnwick = self.parent_path().parent_path() / "programs" / "tarnwick";
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string_view(argv[i]) == "--tarnwick") tarnwick = argv[i + 1];

    bench::Scratch scratch;
    const fs::path home = scratch.path() / "home", quorrel = home / ".quorrel",
                   root = scratch.path() / "root";
    write_text(
        quorrel / "threads" / "t1.json",
        R"({"id": "t1", "name": "bench", "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z",
                   "roots": [{"repo": ")" +
            root.string() + R"(", "worktree": ")" + root.string() + R"(", "role": "governed"}]})");
    write_text(quorrel / "ui-state" / "editor" / "settings.toml",
               "[editor]\ntabSize = 2\nfontSize = 13\n\n[terminal]\nfontSize = 12\n\n[files]\nexclude = "
               "[\"**/.git\", \"**/build\"]\n");
    write_text(root / ".tarnwick" / "settings.toml",
               "[editor]\ntabSize = 4\n\n[spelling]\nprojectWords = [\"x\"]\n");

    auto process = platform::spawn_process(
        {.argv = {tarnwick.string(), "--serve", "--port", "0", "--e2e-hooks"},
         .env = {.set = {{"HOME", home.string()}, {"QUORREL_HOME", quorrel.string()}}},
         .out = platform::Stdio::pipe,
         .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "%s did not start\n", tarnwick.c_str());
        return 1;
    }
    const auto address = bench::read_serve_line(process->stdout_pipe().get());
    const std::string get = R"({"cmd":"editor_settings_get","label":"main","args":{"threadId":"t1"}})";
    const std::string noop = R"({"cmd":"e2e_echo","label":"main","args":{"threadId":"t1","n":42}})";

    std::size_t get_bytes = 0, noop_bytes = 0;
    for (int i = 0; i < 20; ++i) {  // warm: the settings built on first use, the layers read once
        call_ms(address.port, address.token, get, get_bytes);
        call_ms(address.port, address.token, noop, noop_bytes);
    }
    std::vector<double> gets, noops;
    for (int i = 0; i < kRounds; ++i) {
        gets.push_back(call_ms(address.port, address.token, get, get_bytes));
        noops.push_back(call_ms(address.port, address.token, noop, noop_bytes));
    }
    process->kill_group();
    (void)process->wait();

    std::printf(
        "editor_settings_get over loopback HTTP (%d calls, answer %zu bytes): p50 %.3f ms, p99 %.3f ms\n",
        kRounds, get_bytes, bench::percentile(gets, 0.5), bench::percentile(gets, 0.99));
    std::printf("e2e_echo (no-op) in the same run: p50 %.3f ms, p99 %.3f ms\n", bench::percentile(noops, 0.5),
                bench::percentile(noops, 0.99));
    return 0;
}
