// A language server's supervisor, measured on the tests' stand-in server (standin_lsp.py): the
// restart delays after crashes in a row (reference 0.5, 1 and 2 s, from each crash report to the
// next start) and the stop of a server that ignores shutdown and exit (reference 2 s: 1 s for the
// shutdown request, 1 s for the process). The ratios are measured over reference; the run's load is
// printed beside them.
//
//   lsp_supervision_bench [--rounds R]      run from the source folder, or with TARNWICK_SOURCE_DIR
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "editor/lsp/manager.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::editor::lsp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Early is a fault at any load; late is what a busy machine adds.
constexpr double kLateMs = 150;

struct Status {
    Clock::time_point at;
    std::string status;
};

class Statuses {
public:
    void add(std::string status) {
        std::lock_guard lock(mutex_);
        seen_.push_back({Clock::now(), std::move(status)});
    }
    std::vector<Status> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t count(const std::string& status) {
        std::size_t n = 0;
        for (const auto& s : seen()) n += s.status == status;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<Status> seen_;
};

template <class F>
bool wait_for(F done) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!done())
        if (Clock::now() > until)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::count_option(argc, argv, "--rounds", 3);
    const fs::path sources =
        std::getenv("TARNWICK_SOURCE_DIR") ? std::getenv("TARNWICK_SOURCE_DIR") : fs::current_path();
    const fs::path standin = sources / "tests/editor/lsp/standin_lsp.py";
    if (!fs::is_regular_file(standin)) {
        std::fprintf(stderr, "no %s: run from the source folder\n", standin.c_str());
        return 2;
    }
    bench::Scratch scratch;
    int scripts = 0;
    auto config_for = [&](json script) {
        script["log"] = (scratch.path() / "standin.log").string();
        const fs::path file = scratch.path() / ("script" + std::to_string(++scripts) + ".json");
        bench::write(file, script.dump());
        LanguageServerConfig config;
        config.name = "standin";
        config.command = "python3";
        config.args = {standin.string(), "--script", file.string()};
        return config;
    };

    const std::vector<double> schedule = {500, 1000, 2000};
    std::vector<std::vector<double>> delays(schedule.size());
    std::vector<double> stops;
    for (int round = 0; round < rounds; ++round) {
        Statuses statuses;
        LspManagerOptions options;
        options.paths.path_value = std::getenv("PATH") ? std::getenv("PATH") : "";
        options.emit = [&](std::string_view name,
                           std::string_view payload) -> std::expected<void, std::string> {
            if (name == "language_server") statuses.add(json::parse(payload).value("status", ""));
            return {};
        };
        LspManager manager(std::move(options));
        const fs::path root = scratch.path() / ("root" + std::to_string(round));
        fs::create_directories(root);

        // Four quick crashes: three restarts, then none.
        auto crashing = manager.start_server(ServerKey{"thread-1", root, "standin"},
                                             config_for({{"exit_after_initialized", 3}}), "/usr/bin/python3");
        if (!wait_for([&] { return statuses.count("crashed") == 4; })) return 3;
        const auto seen = statuses.seen();
        std::size_t crash = 0;
        for (std::size_t i = 0; i + 1 < seen.size() && crash < schedule.size(); ++i)
            if (seen[i].status == "crashed")
                delays[crash++].push_back(
                    std::chrono::duration<double, std::milli>(seen[i + 1].at - seen[i].at).count());
        manager.stop_servers_and_wait({crashing});

        // A server deaf to shutdown and exit.
        auto deaf = manager.start_server(ServerKey{"thread-1", root, "deaf"},
                                         config_for({{"ignore_shutdown", true}, {"ignore_exit", true}}),
                                         "/usr/bin/python3");
        if (!wait_for([&] { return statuses.count("ready") == 5; })) return 3;
        stops.push_back(bench::time_ms([&] { manager.stop_servers_and_wait({deaf}); }));
    }

    bool within = true;
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        const double p50 = bench::median_ms(delays[i]), worst = bench::percentile(delays[i], 1.0);
        const double least = bench::percentile(delays[i], 0.0);
        std::printf(
            "restart %zu after a crash: p50 %.1f ms  least %.1f ms  worst %.1f ms  (reference %.0f ms, ratio "
            "%.3f)\n",
            i + 1, p50, least, worst, schedule[i], p50 / schedule[i]);
        within = within && least >= schedule[i] - 5 && p50 <= schedule[i] + kLateMs;
    }
    const double stop_p50 = bench::median_ms(stops), stop_least = bench::percentile(stops, 0.0);
    std::printf(
        "stop of a server deaf to shutdown and exit: p50 %.1f ms  least %.1f ms  (reference 2000 ms, ratio "
        "%.3f)\n",
        stop_p50, stop_least, stop_p50 / 2000);
    within = within && stop_least >= 1995 && stop_p50 <= 2000 + kLateMs;
    std::printf("load: %s\n", bench::load_average().c_str());
    return within ? 0 : 1;
}
