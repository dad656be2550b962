// The run viewers' watcher and hub following 20 live engine runs of 2,000 dossier files each while one
// file grows every 10 ms: the CPU the watcher's threads take (the watching thread, the folders'
// watches and the viewer's delivery), as a share of one core, beside `inotifywait -r -m` on the same
// tree. Target: under 2 % of a core; exits 1 when missed.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "measure.h"
#include "plugins/runviewer/run_watch.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace std::chrono_literals;

constexpr int kRuns = 20;
constexpr int kFiles = 2000;
constexpr auto kMeasured = 10s;
constexpr double kTargetShare = 0.02;

// Clock ticks of user and system time in a /proc stat line.
long long stat_ticks(const fs::path& stat) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    // The name before this ')' may itself hold spaces or parentheses, so fields are counted from
    // the last one. A thread that ended before its file was opened gives an empty line and counts
    // as 0.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // `close + 2` skips the parenthesis and a space, so the first word read is field 3; utime is
    // field 14 and stime field 15.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// The ticks of this process's threads other than the main one (the writer).
long long worker_ticks() {
    long long ticks = 0;
    const auto self = std::to_string(::getpid());
    // The main thread's id equals the process id, which keeps the cost of the appends out of the
    // sum. A thread that has ended is no longer listed, so the threads measured must live through
    // both samples.
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (task.path().filename() != self) ticks += stat_ticks(task.path() / "stat");
    return ticks;
}

// Ticks become processor seconds, then a fraction of the wall time. At 100 ticks a second, 20
// ticks over 10 s give 20 / 100 / 10 = 0.02.
double share(long long ticks, std::chrono::duration<double> over) {
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / over.count();
}

void grow_for(const fs::path& root, std::chrono::seconds how_long) {
    const auto until = std::chrono::steady_clock::now() + how_long;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const int run = i % kRuns;
        // The temporary stream closes at the end of the statement, so the line reaches the file
        // before the sleep. Runs take turns: with 20 runs and 10 ms steps, one log grows about
        // every 200 ms.
        std::ofstream(root / ("run" + std::to_string(run)) / ".drovik/runs/r1/out.log", std::ios::app)
            << "line\n";
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path dir = scratch.path();
    auto registry = std::make_shared<runs::RunRegistry>(runs::RegistryOptions{.keep_awake = [](bool) {}});
    for (int run = 0; run < kRuns; ++run) {
        const auto folder = dir / ("run" + std::to_string(run)) / ".drovik/runs/r1";
        fs::create_directories(folder / "files");
        bench::write(folder / "state.json", "{}");
        for (int file = 0; file < kFiles; ++file)
            bench::write(folder / "files" / (std::to_string(file) + ".txt"), "x");
        ignore_failure(registry->register_run({.thread_id = "t",
                                               .root = dir / ("run" + std::to_string(run)),
                                               .started_at = "2026-01-01T00:00:00Z"}),
                       "a scratch run; a failure shows in the figures");
    }
    auto hub = plugins::runviewer::RunHub::create();
    std::atomic<std::size_t> delivered{0};
    hub->subscribe("bench", [&](const std::vector<plugins::runviewer::RunChange>& changes) {
        delivered += changes.size();
        return true;
    });
    // These answers must match the registrations above: project p holds thread t, the thread_id
    // each run was given. The subscription is already in place, so changes are counted from the
    // start.
    hub->attach_runs_source({
        .registry = registry,
        .window_project = [](const std::string&) -> Result<std::optional<std::string>> {
            return std::optional<std::string>("p");
        },
        .list_projects = [] { return std::vector<std::string>{"p"}; },
        .project_threads = [](const std::string&) -> Result<std::map<std::string, std::string>> {
            return std::map<std::string, std::string>{{"t", "T"}};
        },
    });
    while (hub->live_watches() < kRuns) std::this_thread::sleep_for(10ms);

    // The wait above keeps the setting up of the watches outside the measured window.
    auto started = std::chrono::steady_clock::now();
    const auto before = worker_ticks();
    grow_for(dir, std::chrono::duration_cast<std::chrono::seconds>(kMeasured));
    const double hub_share = share(worker_ticks() - before, std::chrono::steady_clock::now() - started);
    // Released only after the second sample, because threads that end with the hub would take
    // their ticks out of the sum.
    hub.reset();

    double inotifywait_share = -1;
    const pid_t child = ::fork();
    // The child either becomes inotifywait or leaves through _exit, which does not flush output
    // buffers copied from the parent.
    if (child == 0) {
        ::execlp("inotifywait", "inotifywait", "-q", "-r", "-m", dir.c_str(), "-o", "/dev/null", nullptr);
        ::_exit(127);
    }
    // kill reads 0 and -1 as groups of processes, so only a real child id may pass; a failed fork
    // leaves the share at -1.
    if (child > 1) {
        std::this_thread::sleep_for(2s);  // its watches set up over the 40,000 files' folders
        const fs::path stat = "/proc/" + std::to_string(child) + "/stat";
        // Read after the setup pause, so only the following is charged. The closing read must come
        // before waitpid, which removes the /proc entry.
        const long long start_ticks = stat_ticks(stat);
        started = std::chrono::steady_clock::now();
        grow_for(dir, std::chrono::duration_cast<std::chrono::seconds>(kMeasured));
        inotifywait_share = share(stat_ticks(stat) - start_ticks, std::chrono::steady_clock::now() - started);
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    std::printf("run watch: %d runs x %d files, one append every 10 ms, %zu changes delivered\n", kRuns,
                kFiles, delivered.load());
    std::printf("  hub and watcher: %.2f %% of a core (target under %.0f %%)\n", hub_share * 100,
                kTargetShare * 100);
    if (inotifywait_share >= 0)
        std::printf("  inotifywait -r -m: %.2f %% of a core\n", inotifywait_share * 100);
    else
        std::printf("  inotifywait -r -m: not started (inotify-tools missing)\n");
    // The inotifywait figure is for comparison and does not affect the exit code. The test is
    // strict: a share of exactly 0.02 is a miss.
    return hub_share < kTargetShare ? 0 : 1;
}
