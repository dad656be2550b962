// The line diff of the gutter on a 10,000-line file: a small edit and a full rewrite, each timed
// (median of rounds) beside `git diff --no-index --histogram` on the same pair of files. Prints the
// medians and their ratio; the target is under 20 ms for each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "scratch.h"
#include "vcs/diff/line_diff.h"

namespace {

using tarnwick::bench::median_ms;
using tarnwick::bench::write;

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 10'000;
constexpr int kRounds = 15;

// Code-like text: indented blocks with repeated braces and blank lines.
std::string source_text(const std::string& word) {
    std::string text;
    for (int i = 0; i * 7 < kLines; ++i) {
        text += "int " + word + "_" + std::to_string(i) + "(int x) {\n";
        text += "    if (x > " + std::to_string(i % 17) + ") {\n";
        text += "        return x * " + std::to_string(i) + ";\n";
        text += "    }\n    return 0;\n}\n\n";
    }
    return text;
}

struct Figures {
    double ours;
    double git;
    std::size_t hunks;
};

Figures measure(const fs::path& folder, const std::string& before, const std::string& after) {
    write(folder / "old.txt", before);
    write(folder / "new.txt", after);
    std::vector<double> ours, plain;
    std::size_t hunks = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        hunks = vcs::diff_hunks(before, after).size();
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        auto run = platform::run_and_capture(
            {.argv = {"git", "diff", "--no-index", "--histogram", "--no-color", (folder / "old.txt").string(),
                      (folder / "new.txt").string()}});
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!run || run->status.as_code() != 1) throw std::runtime_error("git diff --no-index failed");
    }
    return {median_ms(ours), median_ms(plain), hunks};
}

}  // namespace

int main() {
    bench::Scratch scratch;
    auto before = source_text("calc");
    auto small = before;
    for (std::size_t at : {small.size() / 10, small.size() / 2, small.size() * 9 / 10}) {
        auto line_end = small.find('\n', at);
        small.insert(line_end, " // edited");
    }
    auto rewrite = source_text("other");
    auto report = [](const char* name, const Figures& f) {
        std::printf(
            "%-13s hunks %5zu  diff_hunks median %7.2f ms  git diff --no-index --histogram median %7.2f ms  "
            "ratio %.3f\n",
            name, f.hunks, f.ours, f.git, f.ours / f.git);
    };
    std::printf("%d lines, %d rounds\n", kLines, kRounds);
    report("small edit", measure(scratch.path(), before, small));
    report("full rewrite", measure(scratch.path(), before, rewrite));
    return 0;
}
