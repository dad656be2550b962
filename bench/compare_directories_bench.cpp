// The folder comparison of two 70,000-file trees (the same files but a handful changed, added or
// removed, so nearly every file is read on both sides) beside `diff -rq` on the same trees, both with
// a warm page cache. Prints the medians and their ratio; the target is at most 1.5.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/files/compare.h"
#include "editor/files/ignore.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
namespace files = tarnwick::editor::files;

constexpr int kFolders = 700;
constexpr int kFilesPerFolder = 100;
constexpr int kRounds = 5;

void write_tree(const fs::path& root) {
    for (int d = 0; d < kFolders; ++d) {
        const auto folder = root / ("pkg" + std::to_string(d / 50)) / ("mod" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::string text;
            for (int line = 0; line < 6; ++line)
                text += "line " + std::to_string(line) + " of " + std::to_string(d) + "/" + std::to_string(f) + "\n";
            bench::write(folder / ("file" + std::to_string(f) + ".txt"), text);
        }
    }
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto left = scratch.path() / "left";
    const auto right = scratch.path() / "right";
    write_tree(left);
    write_tree(right);
    bench::write(right / "pkg3" / "mod150" / "file7.txt", "changed, same size? no\n");
    bench::write(right / "pkg9" / "mod450" / "added.txt", "added\n");
    fs::remove(right / "pkg13" / "mod650" / "file99.txt");
    {
        // Equal size, last byte different: read to the end on both sides.
        auto text = std::string("line 0 of 10/10\n");
        bench::write(left / "pkg0" / "mod10" / "tail.txt", text);
        text.back() = '!';
        bench::write(right / "pkg0" / "mod10" / "tail.txt", text);
    }

    std::size_t rows = 0, differing = 0;
    std::vector<double> ours, diff;
    for (int round = 0; round <= kRounds; ++round) {
        files::CompareReporter reporter([](const files::CompareProgress&) {});
        app::CancelToken token;
        std::vector<files::CompareEntry> answer;
        const double a = bench::time_ms([&] {
            auto result = files::compare_directories({left, files::default_exclude_globs()},
                                                     {right, files::default_exclude_globs()}, token, reporter);
            if (result) answer = std::move(*result);
        });
        const double b = bench::time_ms([&] {
            (void)platform::run_and_capture({.argv = {"diff", "-rq", left.string(), right.string()}});
        });
        // The first round only warms the cache.
        if (round == 0) continue;
        ours.push_back(a);
        diff.push_back(b);
        rows = answer.size();
        differing = 0;
        for (const auto& row : answer) differing += row.status != files::CompareStatus::equal;
    }
    const double a = bench::median_ms(ours), b = bench::median_ms(diff);
    std::printf("%d files a side, %zu rows (%zu not equal), %d rounds: fs_compare_directories median %.1f ms, "
                "diff -rq median %.1f ms, ratio %.3f (target at most 1.5)\n",
                kFolders * kFilesPerFolder, rows, differing, kRounds, a, b, a / b);
    return 0;
}
