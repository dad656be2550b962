// The editor index of a generated repository (100,000 files by default, the first argument; real
// `git init`, under TMPDIR, which should be a tmpfs): time to "ready" cold with symbols, cold
// without, and warm from the store, beside `git ls-files` and `rg --files` on the same tree in the
// same run. Fails when the warm start takes more than twice as long as `rg --files`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor/index/root_hub.h"
#include "editor/root_changes.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Seconds = std::chrono::duration<double>;

double run(const std::vector<std::string>& argv, const fs::path& cwd) {
    platform::SpawnOptions options;
    options.argv = argv;
    options.cwd = cwd;
    const auto start = std::chrono::steady_clock::now();
    auto done = platform::run_and_capture(options);
    if (!done || done->status.as_code() != 0) throw std::runtime_error(argv[0] + " failed");
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// Seconds until the hub was made with its stored records (its walk runs meanwhile), kept for the
// report.
double opened_after = 0;

double index_until_ready(const fs::path& data, const fs::path& repo, bool symbols, std::size_t expected) {
    const auto matcher = editor::default_exclude_matcher();
    std::optional<editor::index::ExcludeMatcher> exclude = [matcher](std::string_view relative, bool) {
        return editor::is_path_or_ancestor_excluded(matcher, relative);
    };
    const auto start = std::chrono::steady_clock::now();
    auto hub = editor::index::RootHub::open(data, repo, exclude, {.symbols = symbols});
    if (!hub) throw std::runtime_error(hub.error().message());
    opened_after = Seconds(std::chrono::steady_clock::now() - start).count();
    while (!(*hub)->status().ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double took = Seconds(std::chrono::steady_clock::now() - start).count();
    if ((*hub)->status().files != expected)
        throw std::runtime_error("indexed " + std::to_string((*hub)->status().files) + " files");
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
    if (files <= 0) throw std::invalid_argument("the file count must be positive");
    bench::Scratch scratch;
    const auto repo = scratch.path() / "repo";
    for (long i = 0; i < files; ++i) {
        const auto folder = repo / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 50 % 20));
        if (i % 50 == 0) fs::create_directories(folder);
        std::ofstream out(folder / (std::to_string(i) + (i % 4 == 0 ? ".rs" : ".txt")));
        out << "fn f" << i << "() {}\nstruct S" << i << " { x: i32 }\n";
    }
    run({"git", "init", "-q"}, repo);
    const double ls_files_first = run({"git", "add", "-A"}, repo);
    (void)ls_files_first;
    const double ls_files = run({"git", "ls-files"}, repo);
    const double rg = run({"rg", "--files"}, repo);

    const auto expected = static_cast<std::size_t>(files);
    const double cold = index_until_ready(scratch.path() / "data", repo, true, expected);
    const double cold_plain = index_until_ready(scratch.path() / "data-plain", repo, false, expected);
    const double warm = index_until_ready(scratch.path() / "data", repo, true, expected);
    const double warm_open = opened_after;

    std::printf("%ld files, seconds to \"ready\"\n", files);
    std::printf("  git ls-files                 %8.3f\n", ls_files);
    std::printf("  rg --files                   %8.3f\n", rg);
    std::printf("  cold, symbols on             %8.3f\n", cold);
    std::printf("  cold, symbols off            %8.3f\n", cold_plain);
    std::printf("  warm from the store          %8.3f (of which opening with the records %.3f)\n", warm,
                warm_open);
    std::printf("  ratio warm / rg --files      %8.2f (target at most 2)\n", warm / rg);
    return warm <= 2 * rg ? 0 : 1;
}
