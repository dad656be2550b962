// A second remote operation asked while a fetch runs on the same repository: the time it takes to
// answer that the repository is busy, the fetch held in its git meanwhile. It must not wait for the
// fetch nor run a git of its own: the reference is one git run (`git rev-parse HEAD`), and the
// answer is to take a fraction of it. The run's load is printed beside it.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "scratch.h"
#include "vcs/remote/remote_ops.h"
#include "vcs/state.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
constexpr int kRounds = 20;

}  // namespace

int main() {
    bench::Scratch scratch;
    ::setenv("HOME", scratch.path().c_str(), 1);
    const fs::path origin = scratch.path() / "origin.git", dir = scratch.path() / "r";
    fs::create_directories(origin);
    fs::create_directories(dir);
    bench::git(origin, {"init", "-q", "--bare", "-b", "main"});
    bench::git(dir, {"init", "-q", "-b", "main"});
    bench::write(dir / "README.md", "hello\n");
    bench::git(dir, {"add", "README.md"});
    bench::git(dir, {"commit", "-q", "-m", "first"});
    bench::git(dir, {"remote", "add", "origin", origin.string()});
    bench::git(dir, {"push", "-q", "-u", "origin", "main"});

    // The fetch's git waits at the gate until it is opened; every run is recorded first.
    const fs::path gate = scratch.path() / "gate", record = scratch.path() / "argv";
    if (::mkfifo(gate.c_str(), 0600) != 0) return 2;
    const fs::path wrapper = scratch.path() / "git-held";
    bench::shell_program(wrapper, "printf '%s|' \"$@\" >> '" + record.string() + "'\necho >> '" +
                                      record.string() +
                                      "'\nfor a in \"$@\"; do if [ \"$a\" = fetch ]; then read held < '" +
                                      gate.string() + "'; break; fi; done\nexec git \"$@\"\n");

    vcs::VcsState state;
    state.host.window_project_root = [&](std::string_view) { return std::optional<fs::path>(dir); };
    state.host.configured_git_path = [&] { return std::optional<fs::path>(wrapper); };
    const auto recorded = [&] {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    std::vector<double> busy, git_runs;
    std::uint32_t request = 100;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(record);
        Result<void> first;
        std::thread fetching([&, id = ++request] {
            first = vcs::remote_op_of_window(state, "main", std::nullopt, id, vcs::FetchOp{}, {});
        });
        while (recorded().find("fetch|") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::size_t runs_before = recorded().size();
        Result<void> second;
        busy.push_back(bench::time_ms([&] {
            second = vcs::remote_op_of_window(state, "main", std::nullopt, ++request,
                                              vcs::PushOp{false, false, std::nullopt}, {});
        }));
        const bool ran_git = recorded().size() != runs_before;
        std::ofstream(gate) << "go\n";
        fetching.join();
        if (second || second.error().kind_name() != "vcsRemoteBusy" || ran_git || !first) return 3;
        git_runs.push_back(bench::time_ms([&] { bench::git(dir, {"rev-parse", "HEAD"}); }));
    }
    const double p50 = bench::median_ms(busy), p99 = bench::percentile(busy, 0.99);
    const double git_ms = bench::median_ms(git_runs);
    std::printf(
        "busy answer beside a running fetch: p50 %.2f ms  p99 %.2f ms  (reference one git run %.2f ms, ratio "
        "%.3f)\n",
        p50, p99, git_ms, p50 / git_ms);
    std::printf("load: %s\n", bench::load_average().c_str());
    return p50 < git_ms ? 0 : 1;
}
