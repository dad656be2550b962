// The index's memory while a tree of real code builds: the files of web/node_modules (about 22,000,
// most of them JavaScript and TypeScript to parse) linked into a fresh repository and committed, then
// indexed cold with symbols into an empty data folder, as the program opens a root (its allocator's
// arenas capped and trimmed every few seconds as the program's are). Prints the process's resident
// memory before the open, its peak from the open to "ready", at "ready" and 20 s after; the
// reference is the index's share 20 s after "ready" (the resident memory then less that before the
// open) and the ratio is the peak's share to it: the target is at most 1.5 (before: 105-250 MB at
// "ready" against 48 MB 20 s later in the program; 6.57 here, a peak of +328 MB; 2.1 after the large
// files were parsed first). Also the build's time and CPU, and the heap in use at the highest sample
// (what the allocator holds beyond it is freed memory not yet given back). Exits 1 when it is
// missed. Run from the source folder (or with TARNWICK_SOURCE_DIR).
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/memory_trim.h"
#include "editor/index/root_hub.h"
#include "editor/root_changes.h"
#include "measure.h"
#include "platform/allocator.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

// From here VmHWM is the peak since now.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    if (!clear.flush()) throw std::runtime_error("the peak of resident memory cannot be reset");
}

// The CPU this process has used, user and system, in seconds.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The heap's blocks in use, in MB.
double heap_in_use_mb() {
    const auto info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void run(const std::vector<std::string>& argv) {
    auto done = platform::run_and_capture({.argv = argv});
    if (!done || done->status.as_code() != 0)
        throw std::runtime_error(argv[0] + " failed: " + (done ? done->err : ""));
}

}  // namespace

int main() {
    // As the program starts: before any other thread.
    (void)platform::limit_allocator_arenas(8);
    app::start_memory_trimmer();

    const char* source = std::getenv("TARNWICK_SOURCE_DIR");
    const fs::path modules = (source ? fs::path(source) : fs::current_path()) / "web" / "node_modules";
    if (!fs::is_directory(modules)) throw std::runtime_error("no " + modules.string());
    bench::Scratch scratch;
    const auto repo = scratch.path() / "repo";
    // Hard links where the scratch folder is on the same disk, copies where it is not.
    try {
        run({"cp", "-al", modules.string(), repo.string()});
    } catch (const std::runtime_error&) {
        fs::remove_all(repo);
        run({"cp", "-a", modules.string(), repo.string()});
    }
    bench::git(repo, {"init", "-q"});
    bench::git(repo, {"-c", "core.compression=0", "add", "-A", "-f"});
    bench::git(repo, {"commit", "-q", "-m", "modules", "--no-verify"});

    const auto matcher = editor::default_exclude_matcher();
    std::optional<editor::index::ExcludeMatcher> exclude = [matcher](std::string_view relative, bool) {
        return editor::is_path_or_ancestor_excluded(matcher, relative);
    };
    app::release_and_trim_memory();
    const double before = status_mb("VmRSS");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    auto hub = editor::index::RootHub::open(scratch.path() / "data", repo, exclude);
    if (!hub) throw std::runtime_error(hub.error().message());
    // When the peak came and how many parses were left then.
    double top = 0, top_at = 0, top_heap = 0, top_anonymous = 0, top_mapped = 0;
    std::size_t top_left = 0;
    while (!(*hub)->status().ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (const double now = status_mb("VmRSS"); now > top) {
            top = now;
            top_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            top_left = (*hub)->unparsed();
            top_heap = heap_in_use_mb();
            top_anonymous = status_mb("RssAnon");
            top_mapped = status_mb("RssFile");
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    const double peak = status_mb("VmHWM");
    const double at_ready = status_mb("VmRSS");
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double after = status_mb("VmRSS");
    const double anonymous = status_mb("RssAnon"), mapped = status_mb("RssFile");

    const double kept = after - before;
    const double ratio = (peak - before) / kept;
    std::printf("%zu files indexed cold in %.2f s, %.2f s of CPU\n", (*hub)->status().files, seconds, cpu);
    std::printf("resident before the open: %.1f MB\n", before);
    std::printf(
        "peak to ready: %.1f MB (+%.1f); the highest sample %.1f MB at %.2f s, %zu parses left, %.1f MB of "
        "heap in use then (%.1f MB anonymous, %.1f MB of files)\n",
        peak, peak - before, top, top_at, top_left, top_heap, top_anonymous, top_mapped);
    std::printf("at ready: %.1f MB (+%.1f)\n", at_ready, at_ready - before);
    std::printf("reference (20 s after ready): %.1f MB (+%.1f; %.1f MB anonymous, %.1f MB of files)\n", after,
                kept, anonymous, mapped);
    std::printf(
        "ratio: %.2f (the peak's share to the share kept; target <= 1.5; last turn 2.1; before it 6.57 here, "
        "a peak of +328 MB against +50 MB kept; 105-250 MB at ready against 48 MB 20 s later in the "
        "program)\n",
        ratio);
    std::printf("whole process: peak %.2f x what it holds 20 s after ready\n", peak / after);
    std::printf("load: %s\n", bench::load_average().c_str());
    return ratio <= 1.5 ? 0 : 1;
}
