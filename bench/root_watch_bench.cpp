// Following a large root: a 100,000-file tree of which 50,000 files sit in a node_modules of 50,000
// folders. Prints the time until the follower is ready, the inotify watches it uses, and the time
// from a save (temporary file renamed over the target) to the fs_changed that the editor's listener
// sends for it, as the median and the slowest of the saves; the target for the last is 0.5 s.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "editor/documents/disk_watch.h"
#include "editor/history/follower.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kSourceFolders = 2'500;
constexpr int kFilesPerSourceFolder = 20;
constexpr int kModuleFolders = 50'000;
constexpr int kSaves = 15;

// The watches of every inotify instance of this process.
std::size_t inotify_watches() {
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fdinfo", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto root = scratch.path() / "root";
    int files = 0;
    for (int d = 0; d < kSourceFolders; ++d) {
        const auto folder = root / "src" / ("m" + std::to_string(d / 50)) / ("d" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerSourceFolder; ++f, ++files)
            bench::write(folder / ("f" + std::to_string(f) + ".ts"),
                         "export const x = " + std::to_string(f) + ";\n");
    }
    for (int d = 0; d < kModuleFolders; ++d, ++files) {
        const auto folder =
            root / "node_modules" / ("p" + std::to_string(d / 100)) / ("d" + std::to_string(d));
        fs::create_directories(folder);
        bench::write(folder / "index.js", "module.exports = 1;\n");
    }

    auto history = std::make_shared<editor::history::LocalHistory>(scratch.path() / "history");
    std::mutex lock;
    std::condition_variable seen;
    std::vector<std::pair<fs::path, Clock::time_point>> arrivals;
    // The editor's listener, as the assembly binds it: the documents follow, then fs_changed goes out.
    editor::documents::DocumentStores stores;
    const editor::documents::DiskSyncPorts ports{
        stores, [](const fs::path&) { return std::vector<std::string>{"t1"}; },
        [&](const std::string& thread, const editor::documents::WatchBatch& batch) {
            (void)editor::documents::fs_changed_payload(thread, batch).dump();
            const auto now = Clock::now();
            std::lock_guard guard(lock);
            for (const auto* list : {&batch.created, &batch.modified})
                for (const auto& path : *list) arrivals.emplace_back(path, now);
            seen.notify_all();
        }};
    const auto watches_before = inotify_watches();
    const auto start = Clock::now();
    editor::history::RootFollower follower(history, [&](const editor::documents::WatchBatch& batch) {
        editor::documents::apply_disk_changes(ports, batch);
    });
    follower.follow_roots("t1", {root});
    const double ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const auto watches = inotify_watches() - watches_before;

    std::vector<double> latencies;
    for (int i = 0; i < kSaves; ++i) {
        const auto target = root / "src" / "m7" / "d350" / "f3.ts";
        const auto saved = Clock::now();
        if (!app::write_file_atomic(target, "export const x = " + std::to_string(1000 + i) + ";\n", false)) {
            std::fprintf(stderr, "the save failed\n");
            return 1;
        }
        std::unique_lock guard(lock);
        const bool arrived = seen.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const auto& [path, at] : arrivals)
                if (path == target && at >= saved) return true;
            return false;
        });
        if (!arrived) {
            std::fprintf(stderr, "no fs_changed for the save within 30 s\n");
            return 1;
        }
        for (const auto& [path, at] : arrivals)
            if (path == target && at >= saved) {
                latencies.push_back(std::chrono::duration<double, std::milli>(at - saved).count());
                break;
            }
        arrivals.clear();
    }
    double slowest = 0;
    for (double ms : latencies) slowest = std::max(slowest, ms);
    std::printf(
        "%d files (%d folders in node_modules): ready in %.1f ms, %zu inotify watches; save to fs_changed "
        "median %.1f ms, slowest %.1f ms (target 500 ms)\n",
        files, kModuleFolders, ready_ms, watches, bench::median_ms(latencies), slowest);
    return 0;
}
