// The project tree and the watch on a generated repository under TMPDIR (a tmpfs, ideally; real
// `git init`): 20 folder expansions of a 100,000-file repository (the first argument) beside one
// `git status` in the same run, and a checkout that touches 20,000 files (the second): the time from
// the end of the checkout to the watch's last batch, the batches, and the inotify watches used.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor/files/listing.h"
#include "editor/files/root_watch.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Runs a command to its end and returns the seconds it took, process start and output capture
// included. The argument list needs at least two entries, because the error text names the first
// two.
double run(const std::vector<std::string>& argv, const fs::path& cwd) {
    platform::SpawnOptions options;
    options.argv = argv;
    options.cwd = cwd;
    const auto start = Clock::now();
    auto done = platform::run_and_capture(options);
    if (!done || done->status.as_code() != 0) throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
    return Seconds(Clock::now() - start).count();
}

// One thread with the repository as its root.
class OneThread final : public threads::ThreadSource {
public:
    explicit OneThread(const fs::path& root) {
        record_.id = "bench";
        record_.name = "bench";
        record_.roots.push_back({root.string(), root.string(), threads::Role::governed});
    }
    // The id is ignored: whichever thread is asked for, the one record is the answer.
    Result<threads::ThreadRecord> get_thread(std::string_view) const override { return record_; }
    Result<std::vector<threads::ThreadRecord>> list_threads() const override {
        return std::vector<threads::ThreadRecord>{record_};
    }

private:
    threads::ThreadRecord record_;
};

// Spreads the files 50 to a folder and 20 folders to each d folder. File 12,345 goes to d12/e6,
// since 12345 / 50 is 246 and 246 % 20 is 6. The folder is created at its first file, which works
// because the numbers run upwards without gaps. Called again with other content, it rewrites the
// same paths.
void generate(const fs::path& repo, long files, const std::string& content) {
    for (long i = 0; i < files; ++i) {
        const auto folder = repo / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 50 % 20));
        if (i % 50 == 0) fs::create_directories(folder);
        std::ofstream(folder / (std::to_string(i) + ".txt")) << content << i << "\n";
    }
}

// The inotify watches this process holds, from the kernel's own table.
std::size_t inotify_watches() {
    // The kernel lists one such line per watch under each inotify descriptor. The sum covers the
    // whole process, so a caller compares two readings to learn what one component added.
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(fd.path());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

void commit_all(const fs::path& repo, const std::string& message) {
    // Staging with -A takes new and rewritten files alike, so the same helper serves the first
    // commit and the later one.
    run({"git", "add", "-A"}, repo);
    run({"git", "-c", "user.name=bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m",
         message},
        repo);
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
    const long touched = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20'000;
    // Text that is not a number is read as 0 and is refused here too.
    if (files <= 0 || touched <= 0) throw std::invalid_argument("the file counts must be positive");
    bench::Scratch scratch;

    // Folder expansions beside one git status.
    const auto repo = scratch.path() / "repo";
    fs::create_directories(repo);
    run({"git", "init", "-q", "-b", "main"}, repo);
    generate(repo, files, "line ");
    commit_all(repo, "tree");
    // Written after the commit, so these 200 files are untracked and git status has something to
    // report.
    for (long i = 0; i < 200; ++i) std::ofstream(repo / "d0" / "e0" / (std::to_string(i) + ".new")) << i;
    const double status = run({"git", "status", "--porcelain=v1"}, repo);
    OneThread thread(repo);
    editor::files::StatusCache cache;
    cache.watch({repo});
    const editor::files::ListingPorts ports{thread, {}, cache};
    const auto start = Clock::now();
    std::size_t entries = 0;
    for (int i = 0; i < 20; ++i) {
        // The first round lists the root, the others one folder each: round 7 lists d7/e7. The
        // last, d19/e19, begins at file 19,950, so the repository needs more files than that for
        // all of them to exist.
        const std::string folder =
            i == 0 ? "" : "d" + std::to_string(i % 100) + "/e" + std::to_string(i % 20);
        auto listed =
            editor::files::list_directory_entries(ports, std::string("bench"), repo.string(), folder);
        if (!listed) throw std::runtime_error(listed.error().message());
        entries += listed->size();
    }
    const double expansions = Seconds(Clock::now() - start).count();
    std::printf("%ld files: 20 folder expansions (%zu entries) %.3f s, one git status %.3f s, ratio %.2f\n",
                files, entries, expansions, status, expansions / status);

    // A checkout that touches `touched` files, followed by the watch.
    const auto big = scratch.path() / "checkout";
    fs::create_directories(big);
    run({"git", "init", "-q", "-b", "main"}, big);
    generate(big, touched, "one ");
    commit_all(big, "one");
    // The branch starts from the commit of main and rewrites every file there. Going back to main
    // before the watch starts leaves the later checkout with all the files to change.
    run({"git", "switch", "-q", "-c", "other"}, big);
    generate(big, touched, "two ");
    commit_all(big, "two");
    run({"git", "switch", "-q", "main"}, big);

    // Guards the three values below, which the watch's callback writes while the loop further down
    // reads them.
    std::mutex lock;
    // The default value means that no batch has come yet.
    Clock::time_point last{};
    std::size_t batches = 0, paths = 0;
    editor::files::RootWatchPorts watch_ports;
    watch_ports.exclude_patterns = [](const fs::path&) -> Result<std::vector<std::string>> {
        return editor::default_exclude_patterns();
    };
    watch_ports.documents = [&](const editor::documents::WatchBatch& batch) {
        std::lock_guard held(lock);
        last = Clock::now();
        ++batches;
        paths += batch.created.size() + batch.modified.size() + batch.removed.size();
    };
    std::vector<fs::path> missing;
    // Read before the watch starts; the difference taken before the checkout is what the start
    // itself used.
    const auto before = inotify_watches();
    auto watch = editor::files::RootWatch::start({big}, watch_ports, missing);
    if (!watch) throw std::runtime_error(watch.error().message());
    const auto watches = inotify_watches() - before;
    run({"git", "checkout", "-q", "other"}, big);
    const auto checked_out = Clock::now();
    // Done once nothing has come for two seconds.
    for (;;) {
        // The sleep comes before the lock, leaving the callback free to record batches in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard held(lock);
        // Without the first test, the default time could look more than two seconds old and end
        // the wait before a batch arrived.
        if (last != Clock::time_point{} && Clock::now() - last > std::chrono::seconds(2)) break;
        if (Clock::now() - checked_out > std::chrono::seconds(120)) throw std::runtime_error("no batch came");
    }
    // Still needed for printing, since the watch is alive. Being declared after the watch, this
    // lock is released before the watch is destroyed.
    std::lock_guard held(lock);
    std::printf(
        "checkout touching %ld files: last batch %.3f s after the checkout ended, %zu batches, %zu paths, "
        "%zu inotify watches\n",
        touched, Seconds(last - checked_out).count(), batches, paths, watches);
    // No target is enforced here; failures leave through exceptions.
    return 0;
}
