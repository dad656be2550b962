// The editor index of a generated repository (100,000 files by default, the first argument; real
// `git init`, under TMPDIR, which should be a tmpfs), beside `git ls-files` and `rg --files` on the
// same tree in the same run:
// - the time until every file is findable by find_files (the search's copy of the index holds them
//   all), against `git ls-files`: the median of a few of each, as one of either varies by half on a
//   loaded machine;
// - the time to "ready" cold with symbols on one parsing thread and on four, in pairs run one after
//   the other (5 by default, the third argument; each in a fresh data folder), each pair's ratio and
//   their median: one run of either
//   varies by half on a shared machine, and the two of a pair see the same load; beside each, the
//   CPU the program spent from the open to "ready" and the cores that kept busy on average (a run
//   that keeps every core it may use busy is bound by its work, not by a step that waits); then cold
//   on the pool, cold without symbols, and warm from the store;
// - the same pairs, and Go to File until "ready", on a second tree of as many files the size of real
//   source files: in the first, each file is a line or two, and walking the tree costs more than
//   parsing it, which is not what a repository of code asks of the parsers;
// - the bytes the index holds per file once ready (the allocator's count before and after);
// - five worktrees of one smaller repository (20,000 files by default, the second argument, of the
//   size of real source files) opened one after another and kept open: the time to "ready" of the second to
//   fifth and the heap of all five, with the parse cache shared by them and with none.
// Fails when the warm start takes more than twice as long as `rg --files`.
#include <malloc.h>
#include <time.h>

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
#include "editor/search/search.h"
#include "editor/search/snapshot.h"
#include "measure.h"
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

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// The CPU of every thread of the program so far.
double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Indexed {
    double ready = 0;     // seconds to "ready"
    double findable = 0;  // seconds until find_files sees every file (when asked for)
    double listed = 0;    // seconds until the map held every file (when asked for)
    double opened = 0;    // seconds until the hub was made with its stored records
    double cpu = 0;       // CPU seconds of the program from the open to "ready"
    double bytes_per_file = 0;
    std::vector<double> keystrokes;  // Go to File from the open until "ready", ms each
};

Indexed index_until_ready(const fs::path& data, const fs::path& repo, editor::index::RootHubOptions options,
                          std::size_t expected, bool findable) {
    const auto matcher = editor::default_exclude_matcher();
    std::optional<editor::index::ExcludeMatcher> exclude = [matcher](std::string_view relative, bool) {
        return editor::is_path_or_ancestor_excluded(matcher, relative);
    };
    Indexed out;
    malloc_trim(0);
    const auto heap_before = heap_in_use();
    const auto cpu_before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto hub = editor::index::RootHub::open(data, repo, exclude, options);
    if (!hub) throw std::runtime_error(hub.error().message());
    out.opened = Seconds(std::chrono::steady_clock::now() - start).count();
    const auto since = [&] { return Seconds(std::chrono::steady_clock::now() - start).count(); };
    // Go to File from the open until "ready", one- and two-letter queries as find_files answers them
    // (the search's copy of the index, made again when it changed); the first copy that holds every
    // file marks the time that all are findable.
    const std::vector<std::string> queries = {"m", "p", "s", "e", "ma", "rs", "tx", "d1"};
    for (std::size_t q = 0; findable && (out.findable == 0 || !(*hub)->status().ready); ++q) {
        if (out.listed == 0 && (*hub)->status().files >= expected) out.listed = since();
        bool any = false;
        const double took = bench::time_ms([&] {
            const auto copy = editor::search::search_cache().files_of(*hub);
            any = !copy.table->files.empty();
            if (out.findable == 0 && copy.table->files.size() >= expected) out.findable = since();
            (void)editor::search::find_files_in_index(*copy.table, copy.recent, queries[q % queries.size()],
                                                      std::nullopt);
        });
        // Keystrokes over an empty index answer nothing and cost nothing.
        if (any) out.keystrokes.push_back(took);
    }
    while (!(*hub)->status().ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    out.ready = since();
    out.cpu = process_cpu_seconds() - cpu_before;
    if ((*hub)->status().files != expected)
        throw std::runtime_error("indexed " + std::to_string((*hub)->status().files) + " files");
    if (!findable) {
        // The scan's own temporaries go just after "ready"; what stays is what the index keeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        malloc_trim(0);
        out.bytes_per_file = (static_cast<double>(heap_in_use()) - static_cast<double>(heap_before)) /
                             static_cast<double>(expected);
    }
    return out;
}

// Files of a function and a struct each, a quarter of them Rust; `functions` more functions a file
// make them the size of a real source file (kSourceFunctions, about 1.6 KB).
constexpr int kSourceFunctions = 40;
void make_tree(const fs::path& repo, long files, int functions = 0) {
    for (long i = 0; i < files; ++i) {
        const auto folder = repo / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 50 % 20));
        if (i % 50 == 0) fs::create_directories(folder);
        std::ofstream out(folder / (std::to_string(i) + (i % 4 == 0 ? ".rs" : ".txt")));
        out << "fn f" << i << "() {}\n";
        for (int k = 0; k < functions; ++k)
            out << "fn f" << i << "_" << k << "(a: i32) -> i32 {\n    a + " << k << "\n}\n";
        out << "struct S" << i << " { x: i32 }\n";
    }
}

// No cache: every file parsed, its bytes not hashed.
std::shared_ptr<editor::index::ParseCache> no_cache() { return editor::index::ParseCache::make(0); }

struct Worktrees {
    std::vector<double> ready;  // seconds, of the second to fifth
    double heap_mb = 0;         // all five open, with the cache
};

Worktrees open_worktrees(const fs::path& data, const std::vector<fs::path>& trees,
                         const std::shared_ptr<editor::index::ParseCache>& cache, std::size_t expected) {
    const auto matcher = editor::default_exclude_matcher();
    std::optional<editor::index::ExcludeMatcher> exclude = [matcher](std::string_view relative, bool) {
        return editor::is_path_or_ancestor_excluded(matcher, relative);
    };
    Worktrees out;
    std::vector<std::shared_ptr<editor::index::RootHub>> opened;
    malloc_trim(0);
    const auto heap_before = heap_in_use();
    {
        // Made here, so its records count in the heap of this case.
        auto own = cache ? cache : editor::index::ParseCache::make(editor::index::kParseCacheBytes);
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto hub = editor::index::RootHub::open(data, trees[i], exclude, {.parse_cache = own});
            if (!hub) throw std::runtime_error(hub.error().message());
            while (!(*hub)->status().ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if ((*hub)->status().files != expected)
                throw std::runtime_error("indexed " + std::to_string((*hub)->status().files) + " files");
            if (i > 0) out.ready.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
            opened.push_back(std::move(*hub));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        malloc_trim(0);
        out.heap_mb =
            (static_cast<double>(heap_in_use()) - static_cast<double>(heap_before)) / (1024.0 * 1024.0);
    }
    return out;
}

std::string joined(const std::vector<double>& values) {
    std::string out;
    for (const double value : values) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.3f", out.empty() ? "" : " ", value);
        out += text;
    }
    return out;
}

// One parse thread and a pool of four, alternately, each in a fresh data folder.
struct Pairs {
    std::vector<double> one, four, ratios, one_cpu, four_cpu, one_busy, four_busy;
};

Pairs ready_pairs(const fs::path& scratch, const std::string& tag, const fs::path& repo, std::size_t expected,
                  long pairs) {
    Pairs out;
    for (long i = 0; i < pairs; ++i) {
        const auto at = tag + std::to_string(i);
        const auto one = index_until_ready(
            scratch / ("data-one-" + at), repo,
            {.pool = editor::index::ParsePool::make(1), .parse_cache = no_cache()}, expected, false);
        const auto four = index_until_ready(
            scratch / ("data-four-" + at), repo,
            {.pool = editor::index::ParsePool::make(4), .parse_cache = no_cache()}, expected, false);
        out.one.push_back(one.ready);
        out.four.push_back(four.ready);
        out.one_cpu.push_back(one.cpu);
        out.four_cpu.push_back(four.cpu);
        out.one_busy.push_back(one.cpu / one.ready);
        out.four_busy.push_back(four.cpu / four.ready);
        out.ratios.push_back(four.ready / one.ready);
    }
    return out;
}

void print_pairs(const Pairs& pairs) {
    std::printf("  ready, cold, symbols on, %zu pairs of 1 parse thread then a pool of 4:\n",
                pairs.ratios.size());
    std::printf("    1 thread                                %s\n", joined(pairs.one).c_str());
    std::printf("    pool of 4                               %s\n", joined(pairs.four).c_str());
    std::printf("    ratio of each pair                      %s\n", joined(pairs.ratios).c_str());
    std::printf("    CPU seconds open to ready, 1 thread     %s\n", joined(pairs.one_cpu).c_str());
    std::printf("    CPU seconds open to ready, pool of 4    %s\n", joined(pairs.four_cpu).c_str());
    std::printf("    cores busy on average, median, 1 thread %.2f, pool of 4 %.2f\n",
                bench::percentile(pairs.one_busy, 0.5), bench::percentile(pairs.four_busy, 0.5));
    std::printf("  ready, pool of 4 to 1 thread, median of the pairs %.2f (target at most 0.35)\n",
                bench::percentile(pairs.ratios, 0.5));
}

void print_keystrokes(const std::vector<double>& keystrokes) {
    if (keystrokes.empty()) return;
    std::printf(
        "  Go to File until ready, 1-2 letters     p50 %.2f ms p99 %.2f ms (%zu keystrokes, target p99 "
        "at most 30 ms)\n",
        bench::percentile(keystrokes, 0.5), bench::percentile(keystrokes, 0.99), keystrokes.size());
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
    if (files <= 0) throw std::invalid_argument("the file count must be positive");
    const long tree_files = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20'000;
    if (tree_files <= 0) throw std::invalid_argument("the worktrees' file count must be positive");
    const long pairs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 5;
    if (pairs <= 0 || pairs > 100) throw std::invalid_argument("the pairs' count must be 1 to 100");
    bench::Scratch scratch;
    const auto repo = scratch.path() / "repo";
    make_tree(repo, files);
    run({"git", "init", "-q"}, repo);
    (void)run({"git", "add", "-A"}, repo);
    const double rg = run({"rg", "--files"}, repo);

    const auto expected = static_cast<std::size_t>(files);
    constexpr int kFindableRuns = 5;
    std::vector<double> ls_runs, findable_runs, listed_runs;
    Indexed found;
    for (int i = 0; i < kFindableRuns; ++i) {
        ls_runs.push_back(run({"git", "ls-files"}, repo));
        found = index_until_ready(scratch.path() / ("data-find-" + std::to_string(i)), repo,
                                  {.parse_cache = no_cache()}, expected, true);
        findable_runs.push_back(found.findable);
        listed_runs.push_back(found.listed);
    }
    const double ls_files = bench::percentile(ls_runs, 0.5);
    const double findable = bench::percentile(findable_runs, 0.5);
    const auto tiny = ready_pairs(scratch.path(), "", repo, expected, pairs);
    const double one_ready = bench::percentile(tiny.one, 0.5);
    const auto cold =
        index_until_ready(scratch.path() / "data", repo, {.parse_cache = no_cache()}, expected, false);
    const auto plain =
        index_until_ready(scratch.path() / "data-plain", repo, {.symbols = false}, expected, false);
    const auto warm =
        index_until_ready(scratch.path() / "data", repo, {.parse_cache = no_cache()}, expected, false);

    // Five worktrees of one repository, each with its own stores.
    const auto shared_repo = scratch.path() / "shared";
    make_tree(shared_repo, tree_files, kSourceFunctions);
    run({"git", "init", "-q"}, shared_repo);
    (void)run({"git", "add", "-A"}, shared_repo);
    (void)run({"git", "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "-m", "tree"},
              shared_repo);
    std::vector<fs::path> trees = {shared_repo};
    for (int i = 2; i <= 5; ++i) {
        trees.push_back(scratch.path() / ("worktree-" + std::to_string(i)));
        (void)run({"git", "worktree", "add", "-q", "--detach", trees.back().string()}, shared_repo);
    }
    const auto tree_expected = static_cast<std::size_t>(tree_files);
    const auto apart = open_worktrees(scratch.path() / "data-apart", trees, no_cache(), tree_expected);
    const auto shared = open_worktrees(scratch.path() / "data-shared", trees, nullptr, tree_expected);

    // As many files again, each the size of a real source file.
    const auto sources = scratch.path() / "sources";
    make_tree(sources, files, kSourceFunctions);
    run({"git", "init", "-q"}, sources);
    (void)run({"git", "add", "-A"}, sources);
    const auto sources_found = index_until_ready(scratch.path() / "data-sources-find", sources,
                                                 {.parse_cache = no_cache()}, expected, true);
    const auto sources_pairs = ready_pairs(scratch.path(), "sources-", sources, expected, pairs);

    std::printf("%ld files, seconds\n", files);
    std::printf("  git ls-files                              %8.3f (median of %d)\n", ls_files,
                kFindableRuns);
    std::printf("  rg --files                                %8.3f\n", rg);
    std::printf(
        "  every file findable by find_files         %8.3f (ratio to git ls-files %.2f, target at most 2)\n",
        findable, findable / ls_files);
    std::printf("    of which every file in the index's map  %8.3f\n", bench::percentile(listed_runs, 0.5));
    print_pairs(tiny);
    std::printf("  ready, cold, symbols on, pool of %zu       %8.3f (ratio to the median 1 thread %.2f)\n",
                editor::index::parse_threads(), cold.ready, cold.ready / one_ready);
    print_keystrokes(found.keystrokes);
    std::printf("  ready, cold, symbols off                  %8.3f\n", plain.ready);
    std::printf(
        "  ready, warm from the store                %8.3f (of which opening with the records %.3f)\n",
        warm.ready, warm.opened);
    std::printf("  ratio warm / rg --files                   %8.2f (target at most 2)\n", warm.ready / rg);
    std::printf("  heap bytes per file once ready, cold      %8.0f (symbols off %.0f)\n", cold.bytes_per_file,
                plain.bytes_per_file);
    std::printf(
        "five worktrees of a %ld-file repository (%d more functions a file) opened one after another, "
        "seconds to ready\n",
        tree_files, kSourceFunctions);
    std::printf("  2nd-5th, no parse cache                   %s\n", joined(apart.ready).c_str());
    std::printf("  2nd-5th, parse cache shared               %s (ratio of medians %.2f)\n",
                joined(shared.ready).c_str(),
                bench::percentile(shared.ready, 0.5) / bench::percentile(apart.ready, 0.5));
    std::printf("  heap of all five, MB, no cache %.1f, cache shared %.1f (ratio %.2f)\n", apart.heap_mb,
                shared.heap_mb, shared.heap_mb / apart.heap_mb);
    std::printf("%ld files of the size of a source file (%d more functions a file), seconds\n", files,
                kSourceFunctions);
    std::printf("  every file findable by find_files         %8.3f (ratio to git ls-files %.2f, one run)\n",
                sources_found.findable, sources_found.findable / ls_files);
    print_pairs(sources_pairs);
    print_keystrokes(sources_found.keystrokes);

    return warm.ready <= 2 * rg ? 0 : 1;
}
