// A real `tarnwick --serve` on a home of its own that holds thread t1 with one root, for the
// benchmarks that drive a thread's commands through the loopback client.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "loopback_client.h"
#include "measure.h"
#include "platform/process.h"

namespace tarnwick::bench {

struct Serve {
    platform::Process process;
    std::uint16_t port = 0;
    std::string token;
};

// The server on `home`, whose thread t1 has `root`; `path_first` (when given) goes before the search
// path, where a stand-in tool waits. Exits the benchmark when the server does not start.
// The flood benchmarks' options: --mb N (200), --stall S (10), --tarnwick PATH (the build's).
struct FloodOptions {
    std::size_t megabytes = 200;
    int stall_seconds = 10;
    std::filesystem::path tarnwick;
};
inline FloodOptions flood_options(int argc, char** argv, const std::filesystem::path& self) {
    FloodOptions options{.tarnwick = self.parent_path().parent_path() / "programs" / "tarnwick"};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--mb") options.megabytes = std::stoull(argv[i + 1]);
        if (flag == "--stall") options.stall_seconds = std::stoi(argv[i + 1]);
        if (flag == "--tarnwick") options.tarnwick = argv[i + 1];
    }
    return options;
}

inline Serve start_serve(const std::filesystem::path& tarnwick, const std::filesystem::path& home,
                         const std::filesystem::path& root, const std::filesystem::path& path_first = {}) {
    const std::filesystem::path quorrel = home / ".quorrel";
    std::filesystem::create_directories(quorrel / "threads");
    write(quorrel / "threads" / "t1.json",
          R"({"id": "t1", "name": "flood", "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z",
                   "roots": [{"repo": ")" +
              root.string() + R"(", "worktree": ")" + root.string() + R"(", "role": "governed"}]})");
    platform::SpawnOptions options{
        .argv = {tarnwick.string(), "--serve", "--port", "0"},
        .env = {.set = {{"HOME", home.string()}, {"QUORREL_HOME", quorrel.string()}}},
        .out = platform::Stdio::pipe,
        .err = platform::Stdio::null};
    if (!path_first.empty()) {
        const char* path = std::getenv("PATH");
        options.env.set.emplace_back("PATH", path_first.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    auto process = platform::spawn_process(options);
    if (!process) {
        std::fprintf(stderr, "%s did not start\n", tarnwick.c_str());
        std::exit(1);
    }
    auto address = read_serve_line(process->stdout_pipe().get());
    return Serve{std::move(*process), address.port, std::move(address.token)};
}

}  // namespace tarnwick::bench
