// Go to File on a 100,000-file root: queries of 3 to 6 letters typed one letter at a time, each
// keystroke answered as find_files answers it (the search on the root's copy, the hits written as
// JSON), beside `fzf --filter` on the same list in the same run. Prints p50 and p99 per keystroke
// and their ratios; the target is under 10 ms per keystroke at p99 and at most fzf's time at p50
// (the exit status judges both). Then p50 and p99 per query length: the queries' prefixes and every letter of
// the alphabet alone, against the 30 ms a keystroke may take at most.
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "editor/index/file_map.h"
#include "editor/search/commands.h"
#include "editor/search/search.h"
#include "measure.h"

namespace {

using namespace tarnwick;

constexpr std::size_t kFiles = 100'000;
constexpr int kRounds = 3;

const std::vector<std::string> kWords = {
    "src",     "lib",        "core",    "net",     "http",     "client",  "server", "util",
    "model",   "view",       "test",    "docs",    "api",      "auth",    "config", "data",
    "db",      "cache",      "queue",   "worker",  "ui",       "widgets", "hooks",  "store",
    "parser",  "lexer",      "codegen", "runtime", "platform", "storage", "user",   "session",
    "handler", "controller", "loader",  "router",  "schema",   "index",   "main",   "common"};
const std::vector<std::string> kExtensions = {".rs", ".ts", ".tsx", ".cpp", ".h",
                                              ".py", ".go", ".md",  ".json"};

// A tree of folders named after common words, three to six deep, with files named like code files.
std::vector<std::string> generated_keys() {
    std::mt19937 random(20261219);
    auto word = [&] { return kWords[random() % kWords.size()]; };
    std::vector<std::string> keys;
    keys.reserve(kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
        std::string key;
        const int depth = 2 + static_cast<int>(random() % 4);
        for (int d = 0; d < depth; ++d)
            key += word() + (random() % 3 == 0 ? std::to_string(random() % 10) : "") + "/";
        std::string name = word();
        switch (random() % 3) {
            case 0:
                name += "_" + word();
                break;
            case 1: {
                auto second = word();
                second[0] = static_cast<char>(second[0] - 'a' + 'A');
                name += second;
                break;
            }
            default:
                break;
        }
        key += name + std::to_string(i % 97) + kExtensions[random() % kExtensions.size()];
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace

int main() {
    auto keys = generated_keys();
    std::string list;
    for (const auto& key : keys) list += key + "\n";
    std::vector<std::string> recent(keys.begin(), keys.begin() + 50);
    const double table_ms = bench::time_ms([&] {
        // What the first search after a change of the index pays once: the copy's masks and offsets.
        auto copy = keys;
        (void)editor::search::file_table(std::move(copy));
    });
    const auto table = editor::search::file_table(keys);
    // As Go to File makes it from a root's index: views of the index's own keys, nothing copied; then
    // again after one file came in, from the table before.
    editor::index::FileMap map;
    for (const auto& key : keys) map.append(key, {});
    editor::search::FileTable from_index;
    const double views_ms = bench::time_ms([&] { from_index = editor::search::file_table(map.key_views()); });
    map.insert_or_assign("src/late/added.rs", {});
    const double again_ms =
        bench::time_ms([&] { (void)editor::search::file_table(map.key_views(), &from_index); });

    const std::vector<std::string> queries = {"main",  "usrctl", "cfgld", "hndlr",
                                              "parse", "authsv", "rtr",   "schidx"};
    std::vector<double> ours, fzf;
    // By query length: 1, 2, 3 and more.
    std::map<std::size_t, std::vector<double>> by_length;
    std::size_t keystrokes = 0, hits = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& query : queries)
            for (std::size_t typed = 1; typed <= query.size(); ++typed) {
                const std::string prefix = query.substr(0, typed);
                ours.push_back(bench::time_ms([&] {
                    const auto found =
                        editor::search::find_files_in_index(table, recent, prefix, std::nullopt);
                    const auto answer = editor::search::file_hits_json("/work/repo", found).dump();
                    hits += found.size();
                }));
                by_length[std::min<std::size_t>(typed, 3)].push_back(ours.back());
                fzf.push_back(bench::time_ms([&] {
                    (void)platform::run_and_capture({.argv = {"fzf", "--filter", prefix}}, list);
                }));
                ++keystrokes;
            }
    const double p50 = bench::percentile(ours, 0.5), p99 = bench::percentile(ours, 0.99);
    const double f50 = bench::percentile(fzf, 0.5), f99 = bench::percentile(fzf, 0.99);
    std::printf(
        "%zu files, %zu keystrokes of %zu queries (%d rounds), %.0f hits a keystroke; the copy's table made "
        "once in "
        "%.1f ms\nfind_files p50 %.2f ms p99 %.2f ms; fzf --filter p50 %.2f ms p99 %.2f ms; ratio p50 %.3f "
        "p99 "
        "%.3f (target under 10 ms a keystroke and at most fzf's time)\n",
        keys.size(), keystrokes, queries.size(), kRounds, static_cast<double>(hits) / keystrokes, table_ms,
        p50, p99, f50, f99, p50 / f50, p99 / f99);
    std::printf("the table from the index's keys %.1f ms; again after one file came in %.1f ms\n", views_ms,
                again_ms);
    for (int round = 0; round < kRounds; ++round)
        for (char letter = 'a'; letter <= 'z'; ++letter)
            by_length[1].push_back(bench::time_ms([&] {
                const auto found =
                    editor::search::find_files_in_index(table, recent, std::string(1, letter), std::nullopt);
                (void)editor::search::file_hits_json("/work/repo", found).dump();
            }));
    for (const auto& [length, samples] : by_length)
        std::printf("  %s letter%s: %3zu keystrokes, p50 %.2f ms p99 %.2f ms (target p99 at most 30 ms)\n",
                    length == 3 ? "3+" : std::to_string(length).c_str(), length == 1 ? " " : "s",
                    samples.size(), bench::percentile(samples, 0.5), bench::percentile(samples, 0.99));
    std::printf("load: %s\n", bench::load_average().c_str());
    // The 10 ms is a keystroke's bound: the 99th percentile is held to it, the median to fzf's.
    return p99 < 10.0 && p50 <= f50 ? 0 : 1;
}
