// Recording a 10,000-file change in the local history (hash, blob, index line per file, in the
// watcher's batches of 500) beside `git hash-object -w --stdin-paths` on the same files into a fresh
// object store. Prints the medians and their ratio; the target is at most 1.0.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/history/store.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;
constexpr int kRounds = 5;

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto root = scratch.path() / "root";
    std::vector<fs::path> files;
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        // The remainder puts 100 files in each of 100 folders: f0, f100 and f200 land in d0.
        const auto folder = root / ("d" + std::to_string(i % 100));
        fs::create_directories(folder);
        files.push_back(folder / ("f" + std::to_string(i) + ".txt"));
        std::string text;
        // Each line carries the file's number, so no two files share their content and neither
        // store can save a write by finding the blob already there.
        for (int line = 0; line < 20; ++line)
            text += "line " + std::to_string(line) + " of file " + std::to_string(i) + " with some words\n";
        bench::write(files.back(), text);
        list += files.back().string() + "\n";
    }
    std::vector<double> ours, git;
    for (int round = 0; round < kRounds; ++round) {
        // A new folder for every round, as with the git repository below, so that nothing recorded
        // earlier shortens a later round.
        const auto base = scratch.path() / ("history" + std::to_string(round));
        const auto start = Clock::now();
        editor::history::LocalHistory history(base);
        for (std::size_t at = 0; at < files.size(); at += editor::history::kDiskBatchLimit) {
            // The minimum cuts the last batch at the end of the list. With batches of 500 the last
            // runs from 9,500 to 10,000.
            const auto end = std::min(files.size(), at + editor::history::kDiskBatchLimit);
            history.record_disk_changes(root, {files.begin() + static_cast<std::ptrdiff_t>(at),
                                               files.begin() + static_cast<std::ptrdiff_t>(end)});
        }
        // The clock stops while the history object is still alive; its destructor runs at the end
        // of the round, outside both timings.
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        const auto repo = scratch.path() / ("git" + std::to_string(round));
        fs::create_directories(repo);
        bench::git(repo, {"init", "-q"});
        // The clock starts after git init, so git's time covers one process start and the hashing
        // and writing of all the files.
        const auto git_start = Clock::now();
        bench::git(repo, {"hash-object", "-w", "--stdin-paths"}, list);
        git.push_back(std::chrono::duration<double, std::milli>(Clock::now() - git_start).count());
    }
    const double a = bench::median_ms(ours), b = bench::median_ms(git);
    std::printf(
        "%d files, %d rounds: history median %.1f ms, git hash-object -w median %.1f ms, ratio %.3f\n",
        kFiles, kRounds, a, b, a / b);
    return 0;
}
