// vcs_log's first page (300 commits) and tenth page on a repository of 100,000 commits with merges
// and 2,000 references made by `git fast-import`, warm, beside
// `git log --topo-order -n 300 --format=%H%x00%P` on the same repository; as fast-import leaves it,
// then as gc leaves it (packed references, a commit-graph file). Prints the medians and ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "scratch.h"
#include "vcs/log/history_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// Builds one synthetic history, then times pages of it through the window's log call and through a
// git process in turn. import_stream writes the history as text, main feeds it to git in one go,
// and measure runs twice over the same repository and VcsState, before and after the references
// are packed. A page of the wrong size throws; the ratios are only printed, so a slow result still
// exits with 0.
constexpr int kCommits = 100'000;
constexpr int kMergeEvery = 50;  // a two-commit side line merged back every 50 commits
constexpr int kBranches = 1'000;
constexpr int kTags = 1'000;
constexpr int kPage = 300;
constexpr int kRounds = 9;

using bench::git;
using bench::median_ms;
using bench::Scratch;

// Main-line commits touch one of 1,000 files; every kMergeEvery-th is a merge of a side line of two.
std::string import_stream() {
    std::string s;
    // A commit takes under 300 bytes, so 40 MiB holds the whole stream without regrowing.
    s.reserve(40 << 20);
    int mark = 0;
    // commit counts mark up before using it, so 0 is no commit's mark and can stand for "no parent
    // yet".
    int previous = 0;
    std::vector<int> main_marks;
    auto commit = [&](const std::string& ref, std::vector<int> parents, int n) {
        ++mark;
        // One minute per mark keeps a child later than its parents; mark 100,000 gives
        // 1,606,000,000, which still fits an int.
        const std::string when = std::to_string(1600000000 + mark * 60) + " +0000";
        const std::string message =
            "change " + std::to_string(n) + "\n\nbody of commit " + std::to_string(n) + "\n";
        s += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
        s += "author Bench Person <bench@example.invalid> " + when + "\n";
        s += "committer Bench Person <bench@example.invalid> " + when + "\n";
        // fast-import reads exactly this many bytes as the message, so a wrong count would make it
        // look for the next command in the wrong place.
        s += "data " + std::to_string(message.size()) + "\n" + message;
        // The first parent goes in as from, further ones as merge. With no parents neither line is
        // written, and the first commit becomes a root.
        for (std::size_t i = 0; i < parents.size(); ++i)
            s += (i == 0 ? "from :" : "merge :") + std::to_string(parents[i]) + "\n";
        const std::string content = "value " + std::to_string(n) + "\n";
        // n = 1234 writes d4/f234: the last digit is part of the last three, so a file name
        // belongs to one folder only.
        s += "M 100644 inline d" + std::to_string(n % 10) + "/f" + std::to_string(n % 1000) + "\ndata " +
             std::to_string(content.size()) + "\n" + content + "\n";
        return mark;
    };
    int made = 0;
    while (made < kCommits) {
        // The + 3 keeps a group from overshooting the total. The group at made = 50 takes 50, 51
        // and 52; single commits then run from 53 to 99, so 100 is met exactly.
        if (made > 0 && made % kMergeEvery == 0 && made + 3 <= kCommits) {
            int a = commit("refs/heads/side", {previous}, made++);
            int b = commit("refs/heads/side", {a}, made++);
            int m = commit("refs/heads/main", {previous, b}, made++);
            previous = m;
        } else {
            previous =
                commit("refs/heads/main", previous ? std::vector<int>{previous} : std::vector<int>{}, made++);
        }
        // Side commits are left out: a merge adds one entry for its three commits, which leaves
        // 96,002 entries.
        main_marks.push_back(previous);
    }
    // Spreads the branches evenly from the oldest commit: b1 gets index 96 and b999 index 95,905,
    // always below the size. The tags land on the same commits as long as both counts are equal.
    for (int i = 0; i < kBranches; ++i)
        s += "reset refs/heads/b" + std::to_string(i) +
             "\nfrom :" + std::to_string(main_marks[main_marks.size() * i / kBranches]) + "\n\n";
    for (int i = 0; i < kTags; ++i)
        s += "reset refs/tags/t" + std::to_string(i) +
             "\nfrom :" + std::to_string(main_marks[main_marks.size() * i / kTags]) + "\n\n";
    return s;
}

struct Figures {
    double first, tenth, git_first, git_tenth;
};

Figures measure(vcs::VcsState& state, const fs::path& repo) {
    auto page = [&](std::uint32_t skip) {
        vcs::LogQuery query{.skip = skip, .limit = kPage};
        auto start = Clock::now();
        auto got = vcs::log_of_window(state, "bench", std::nullopt, query);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Checked after the clock is read, so it adds nothing to the sample.
        if (!got || got->size() != kPage) throw std::runtime_error("wrong log page");
        return ms;
    };
    auto git_page = [&](int skip) {
        auto start = Clock::now();
        git(repo, {"log", "--topo-order", "--skip=" + std::to_string(skip), "-n", std::to_string(kPage),
                   "--format=%H%x00%P"});
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    page(0);  // warm: the scope, the reader, the page cache
    git_page(0);
    std::vector<double> first, tenth, git_first, git_tenth;
    // Taking the four pages in turn spreads a slow spell of the machine over both sides.
    for (int round = 0; round < kRounds; ++round) {
        first.push_back(page(0));
        tenth.push_back(page(9 * kPage));
        git_first.push_back(git_page(0));
        git_tenth.push_back(git_page(9 * kPage));
    }
    return {median_ms(first), median_ms(tenth), median_ms(git_first), median_ms(git_tenth)};
}

// The 300 and 2700 in the labels are fixed text and have to follow a change of kPage.
void print(const char* title, const Figures& f) {
    std::printf("%s\n", title);
    std::printf("  vcs_log page 1                       median %7.1f ms\n", f.first);
    std::printf("  git log --topo-order -n 300          median %7.1f ms   ratio %.2f\n", f.git_first,
                f.first / f.git_first);
    std::printf("  vcs_log page 10                      median %7.1f ms\n", f.tenth);
    std::printf("  git log --topo-order --skip=2700     median %7.1f ms   ratio %.2f\n", f.git_tenth,
                f.tenth / f.git_tenth);
}

}  // namespace

int main() {
    Scratch scratch;
    fs::path repo = scratch.path() / "repo";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    // fast-import writes objects and references but no index or working tree, which is enough for
    // a log.
    git(repo, {"fast-import", "--quiet"}, import_stream());
    git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});

    vcs::VcsState state;
    state.host.window_project_root = [&](std::string_view) { return std::optional<fs::path>(repo); };
    // The 2 are main and side.
    std::printf("commits %d (a merge every %d), references %d, page %d, %d rounds, warm\n", kCommits,
                kMergeEvery, kBranches + kTags + 2, kPage, kRounds);
    print("as fast-import leaves it (loose references, no commit-graph):", measure(state, repo));
    git(repo, {"pack-refs", "--all"});
    git(repo, {"commit-graph", "write", "--reachable"});
    // The state is reused, so measure's untimed pages absorb the first read of the new layout.
    print("with packed references and a commit-graph file (as gc leaves it):", measure(state, repo));
    return 0;
}
