// Go to File with a full path pasted: the files of web/node_modules (about 22,000; a generated tree of
// as many when it is missing) as a root's keys, and paths of 60 characters (keys of that length, or
// the ends of longer ones) pasted whole, each answered as find_files answers it (the search and its
// hits as JSON). The reference is the ordinary keystrokes of short queries typed letter by letter on
// the same table in the same run. Prints p50 and p99 of each, their ratio and the load; the target is
// a pasted path under 10 ms at p99 (before the long-query bound: p99 26.8 ms here, 4.7-33 ms a key in a real
// tree). Exits 1 when it is missed or a pasted key that names a file does not rank first. Run from the source
// folder (or with TARNWICK_SOURCE_DIR).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editor/search/commands.h"
#include "editor/search/search.h"
#include "measure.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

constexpr std::size_t kFiles = 22'120;
constexpr std::size_t kPathLength = 60;
constexpr int kRounds = 3;

std::vector<std::string> tree_keys() {
    std::vector<std::string> keys;
    const char* source = std::getenv("TARNWICK_SOURCE_DIR");
    const fs::path root = (source ? fs::path(source) : fs::current_path()) / "web";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root / "node_modules", error);
         !error && it != fs::recursive_directory_iterator() && keys.size() < kFiles; it.increment(error)) {
        if (it->is_regular_file(error))
            keys.push_back(fs::relative(it->path(), root, error).generic_string());
    }
    std::mt19937 random(177);
    const std::vector<std::string> words = {"lib", "dist", "src", "esm", "cjs", "types", "utils", "core"};
    for (std::size_t i = keys.size(); i < kFiles; ++i)
        keys.push_back("node_modules/pkg" + std::to_string(i % 300) + "/" + words[random() % words.size()] +
                       "/" + words[random() % words.size()] + "/file" + std::to_string(i) + ".js");
    std::ranges::sort(keys);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace

int main() {
    const auto keys = tree_keys();
    const auto table = editor::search::file_table(keys);
    const std::vector<std::string> recent;

    // Whole keys of the length, and the ends of longer keys cut at a "/" (a path pasted from a
    // subfolder), spread over the tree.
    std::vector<std::string> exact, ends;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& key = keys[i];
        if (key.size() == kPathLength && exact.size() < 100 && i % 7 == 0) exact.push_back(key);
        if (key.size() > kPathLength + 10 && ends.size() < 100 && i % 11 == 0)
            ends.push_back(key.substr(key.size() - kPathLength));
    }
    std::vector<double> pasted;
    std::size_t first = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const auto* set : {&exact, &ends})
            for (const auto& query : *set) {
                std::vector<editor::search::FileMatch> found;
                pasted.push_back(bench::time_ms([&] {
                    found = editor::search::find_files_in_index(table, recent, query, std::nullopt);
                    (void)editor::search::file_hits_json("/work/repo", found).dump();
                }));
                if (set == &exact && !found.empty() && found.front().file->key == query) ++first;
            }

    const std::vector<std::string> typed_queries = {"index", "reactdom", "tsconf", "pkgjs", "utils", "esmin"};
    std::vector<double> typed;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& query : typed_queries)
            for (std::size_t n = 1; n <= query.size(); ++n)
                typed.push_back(bench::time_ms([&] {
                    const auto found =
                        editor::search::find_files_in_index(table, recent, query.substr(0, n), std::nullopt);
                    (void)editor::search::file_hits_json("/work/repo", found).dump();
                }));

    // The same paths typed key by key: every length from one character to the whole path.
    std::vector<double> typed_paths;
    for (std::size_t i = 0; i < exact.size() && i < 20; ++i)
        for (std::size_t n = 1; n <= exact[i].size(); ++n)
            typed_paths.push_back(bench::time_ms([&] {
                const auto found =
                    editor::search::find_files_in_index(table, recent, exact[i].substr(0, n), std::nullopt);
                (void)editor::search::file_hits_json("/work/repo", found).dump();
            }));

    const double p50 = bench::percentile(pasted, 0.5), p99 = bench::percentile(pasted, 0.99);
    const double r50 = bench::percentile(typed, 0.5), r99 = bench::percentile(typed, 0.99);
    const std::size_t exact_runs = exact.size() * kRounds;
    std::printf("%zu files; %zu pasted paths of %zu characters (%zu whole keys, %zu ends), %d rounds\n",
                keys.size(), exact.size() + ends.size(), kPathLength, exact.size(), ends.size(), kRounds);
    std::printf("reference (short queries typed, %zu keystrokes): p50 %.2f ms p99 %.2f ms\n", typed.size(),
                r50, r99);
    std::printf(
        "pasted path: p50 %.2f ms p99 %.2f ms (target p99 under 10 ms; before: p99 26.8 ms here, 4.7-33 ms a "
        "key in a real tree)\n",
        p50, p99);
    std::printf("ratio to the reference: p50 %.2f p99 %.2f\n", p50 / r50, p99 / r99);
    std::printf("a path typed key by key (%zu keystrokes of 1 to %zu characters): p50 %.2f ms p99 %.2f ms\n",
                typed_paths.size(), kPathLength, bench::percentile(typed_paths, 0.5),
                bench::percentile(typed_paths, 0.99));
    std::printf("whole keys ranked first: %zu of %zu\n", first, exact_runs);
    std::printf("load: %s\n", bench::load_average().c_str());
    return p99 < 10.0 && first == exact_runs && !exact.empty() ? 0 : 1;
}
