// The .editorconfig properties of 10,000 files in a tree ten folders deep, an .editorconfig with a few
// sections in every folder: resolved with a cache that starts empty (cold), with the cache kept from
// a previous pass (cached), and with a new cache per file (every file read for every file, as a
// program without a cache does), beside one run of Debian's `editorconfig` given the same files.
// Prints the medians and the ratio of cached to the program (target: at most 1/10).
#include <cstdio>

#include "filedefaults/editorconfig.h"
#include "measure.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;
namespace ec = editor::filedefaults;

constexpr int kLevels = 10;
constexpr int kFiles = 10'000;
constexpr int kRounds = 5;

std::string level_config(int level) {
    std::string text = level == 0 ? "root = true\n\n" : "";
    text += "[*]\nindent_style = space\nindent_size = " + std::to_string(2 + level % 3) + "\n";
    text +=
        "end_of_line = lf\ncharset = utf-8\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n\n";
    text += "[*.{js,ts,jsx,tsx}]\nindent_size = 2\n\n[*.md]\ntrim_trailing_whitespace = false\n\n";
    text += "[{Makefile,*.mk}]\nindent_style = tab\n\n[lib/**.py]\nmax_line_length = 100\n\n";
    text += "[file{1..50}.txt]\ntab_width = 8\n";
    return text;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    std::vector<fs::path> folders;
    fs::path folder = fs::canonical(scratch.path()) / "tree";
    for (int level = 0; level < kLevels; ++level) {
        fs::create_directories(folder);
        bench::write(folder / ".editorconfig", level_config(level));
        folders.push_back(folder);
        folder /= "level" + std::to_string(level + 1);
    }
    static constexpr const char* kNames[] = {"a.js", "b.ts",      "README.md", "Makefile",
                                             "x.py", "file7.txt", "main.c"};
    std::vector<fs::path> files;
    std::string listed;
    for (int i = 0; i < kFiles; ++i) {
        const auto& at = folders[static_cast<std::size_t>(i % kLevels)];
        files.push_back(at / (std::to_string(i) + "-" + kNames[i % 7]));
        listed += files.back().string() + "\n";
    }

    std::size_t answered = 0;
    auto pass = [&](ec::EditorConfigCache& cache) {
        for (const auto& file : files) answered += ec::resolve_editorconfig(cache, file).has_value();
    };
    std::vector<double> cold, cached, uncached, program;
    for (int round = 0; round < kRounds; ++round) {
        ec::EditorConfigCache cache;
        cold.push_back(bench::time_ms([&] { pass(cache); }));
        cached.push_back(bench::time_ms([&] { pass(cache); }));
        uncached.push_back(bench::time_ms([&] {
            for (const auto& file : files) {
                ec::EditorConfigCache fresh;
                answered += ec::resolve_editorconfig(fresh, file).has_value();
            }
        }));
        program.push_back(bench::time_ms([&] {
            auto run = platform::run_and_capture({.argv = {"editorconfig", "-"}}, listed);
            if (!run || !run->status.success()) throw std::runtime_error("editorconfig did not run");
        }));
    }
    const double c = bench::median_ms(cached), p = bench::median_ms(program);
    std::printf("editorconfig: %d files, %d levels (answers %zu)\n", kFiles, kLevels, answered);
    std::printf("  cold cache       %8.2f ms\n", bench::median_ms(cold));
    std::printf("  cached           %8.2f ms\n", c);
    std::printf("  no cache         %8.2f ms\n", bench::median_ms(uncached));
    std::printf("  editorconfig -   %8.2f ms\n", p);
    std::printf("  cached / program %8.3f (target at most 0.100)\n", c / p);
    return c / p <= 0.1 ? 0 : 1;
}
