// Blame of a file beside `git blame --porcelain` of the file on disk, for a 6,000-line file with 60
// commits of history and a 2,000-line one with 3: the file as on disk, and an unsaved text with
// three lines changed. Medians of rounds and their ratios; the target is at most 1.2x. Exits
// non-zero over the target, and when a blame does not cover the text line for line.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "scratch.h"
#include "vcs/diff/blame.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kRounds = 15;
constexpr double kTarget = 1.2;

using bench::git;
using bench::median_ms;
using bench::time_ms;
using bench::write;

std::string file_at(int lines, int commits, int commit) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // Each commit rewrites every commits-th line, so the history is spread over the file.
        const int touched = i % commits <= commit ? i % commits : -1;
        text += "    value_" + std::to_string(i) + " = compute(" + std::to_string(touched) + ");\n";
    }
    return text;
}

void check(const char* what, const std::vector<vcs::BlameLine>& lines, std::size_t count,
           std::size_t uncommitted) {
    const auto zero =
        std::ranges::count_if(lines, [](const auto& l) { return l.commit == std::string(40, '0'); });
    if (lines.size() != count || static_cast<std::size_t>(zero) != uncommitted)
        throw std::runtime_error(std::string(what) + ": " + std::to_string(lines.size()) + " lines, " +
                                 std::to_string(zero) + " uncommitted; wanted " + std::to_string(count) +
                                 " and " + std::to_string(uncommitted));
}

// One file of `lines` lines and `commits` commits; false when a ratio is over the target.
bool measure(const fs::path& folder, int lines, int commits) {
    const fs::path root = folder / ("repo-" + std::to_string(lines) + "-" + std::to_string(commits));
    fs::create_directories(root);
    git(root, {"init", "-q", "-b", "main"});
    for (int commit = 0; commit < commits; ++commit) {
        write(root / "big.cpp", file_at(lines, commits, commit));
        git(root, {"add", "big.cpp"});
        git(root, {"commit", "-q", "-m", "change " + std::to_string(commit)});
    }
    auto repo = vcs::open_repo_handle(root);
    if (!repo) throw std::runtime_error(repo.error().message());
    std::string edited = file_at(lines, commits, commits - 1);
    for (std::size_t at : {edited.size() / 10, edited.size() / 2, edited.size() * 9 / 10})
        edited.insert(edited.find('\n', at), " // edited");

    auto ours = [&](const std::optional<std::string>& text) {
        auto blamed =
            vcs::blame_file(**repo, root / "big.cpp", text, std::nullopt, vcs::TextEncoding::utf8());
        if (!blamed) throw std::runtime_error(blamed.error().message());
        return *blamed;
    };
    auto plain = [&] { return git(root, {"blame", "--porcelain", "--", "big.cpp"}); };
    check("the file on disk", ours(std::nullopt), lines, 0);
    check("the edited text", ours(edited), lines, 3);
    if (vcs::parse_blame_porcelain(plain()).size() != static_cast<std::size_t>(lines))
        throw std::runtime_error("git blame did not cover the file");

    std::vector<double> disk, unsaved, reference;
    for (int round = 0; round < kRounds; ++round) {
        disk.push_back(time_ms([&] { ours(std::nullopt); }));
        unsaved.push_back(time_ms([&] { ours(edited); }));
        reference.push_back(time_ms(plain));
    }
    const double git_ms = median_ms(reference);
    bool within = true;
    std::printf("%d lines, %d commits, %d rounds (medians)\n", lines, commits, kRounds);
    std::printf("  git blame --porcelain of the file on disk  %8.2f ms\n", git_ms);
    for (const auto& [name, samples] : {std::pair{"blame_file, the file on disk", &disk},
                                        std::pair{"blame_file, 3 lines unsaved", &unsaved}}) {
        const double ms = median_ms(*samples);
        const bool ok = ms / git_ms <= kTarget;
        within = within && ok;
        std::printf("  %-42s %8.2f ms  ratio %.3f%s\n", name, ms, ms / git_ms, ok ? "" : "  over the target");
    }
    return within;
}

}  // namespace

int main() {
    // As the program does (app/run.cpp): a git that ends before reading its input is an answer.
    std::signal(SIGPIPE, SIG_IGN);
    bench::Scratch scratch;
    // A long history, where git's own walk is the cost, and a short one, where every extra git is.
    const bool long_history = measure(scratch.path(), 6'000, 60);
    const bool short_history = measure(scratch.path(), 2'000, 3);
    return long_history && short_history ? 0 : 1;
}
