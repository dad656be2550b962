// vcs_diff_text of a big file (200,000 lines, one line in a hundred changed, then every line) beside
// `git diff` of the same file in the same repository: the working tree against the index, and the
// index against HEAD.
// Medians of rounds of the wall time and of the CPU time (this process's and its children's, and this
// process's alone), and their ratios; the target is at most 1.1x. Exits non-zero when an answer is not git's
// text.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "scratch.h"
#include "vcs/diff/diff_commands.h"
#include "vcs/encoding.h"
#include "vcs/state.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kLines = 200'000;
constexpr int kRounds = 11;
constexpr double kTarget = 1.1;

using bench::git;
using bench::median_ms;
using bench::time_ms;
using bench::write;

// Every `every`-th line changed; 0: none.
std::string file_text(int every) {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        text +=
            "    result_" + std::to_string(i) + " = combine(left[" + std::to_string(i % 97) + "], right);";
        if (every > 0 && i % every == 0) text += " // changed";
        text += "\n";
    }
    return text;
}

// This process's CPU time, with its children's unless `own`.
double cpu_ms(bool own = false) {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        if (own && who == RUSAGE_CHILDREN) continue;
        rusage usage{};
        ::getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return total;
}

struct Samples {
    std::vector<double> wall, cpu, own;
};

template <class F>
void sample(Samples& into, F&& f) {
    const double cpu = cpu_ms();
    const double own = cpu_ms(true);
    into.wall.push_back(time_ms(f));
    into.cpu.push_back(cpu_ms() - cpu);
    into.own.push_back(cpu_ms(true) - own);
}

// One shape of change; false when a ratio is over the target.
bool measure(const fs::path& folder, int every) {
    const fs::path project = folder / ("project-" + std::to_string(every));
    const fs::path repo = project / "repo";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    write(repo / "big.cpp", file_text(0));
    git(repo, {"add", "big.cpp"});
    git(repo, {"commit", "-q", "-m", "big"});
    write(repo / "big.cpp", file_text(every));

    vcs::VcsState state;
    state.host.window_project_root = [&](std::string_view) { return std::optional<fs::path>(project); };
    // As the program answers for a file no editor holds: from its bytes on disk.
    state.host.file_encoding = [](const std::optional<std::string>&, const fs::path& file) {
        return vcs::detect_file_encoding_of(file);
    };
    const std::string path = (repo / "big.cpp").string();

    bool within = true;
    std::printf("%d lines, one in %d changed, %d rounds (medians)\n", kLines, every, kRounds);
    for (const bool staged : {false, true}) {
        if (staged) git(repo, {"add", "big.cpp"});
        std::vector<std::string> plain_args = {"diff"};
        if (staged) plain_args.push_back("--cached");
        plain_args.insert(plain_args.end(), {"--", "big.cpp"});
        auto ours = [&] {
            auto text = vcs::window_diff_text(state, "bench", path, staged);
            if (!text) throw std::runtime_error(text.error().message());
            return *text;
        };
        auto plain = [&] { return git(repo, plain_args); };
        if (ours() != plain()) throw std::runtime_error("vcs_diff_text answered other text than git diff");
        Samples mine, reference;
        for (int round = 0; round < kRounds; ++round) {
            sample(mine, ours);
            sample(reference, plain);
        }
        const double wall = median_ms(mine.wall) / median_ms(reference.wall);
        const double cpu = median_ms(mine.cpu) / median_ms(reference.cpu);
        const bool ok = wall <= kTarget;
        within = within && ok;
        std::printf("  %-9s git diff%s  %7.1f ms (CPU %7.1f ms)\n", staged ? "staged" : "unstaged",
                    staged ? " --cached" : "         ", median_ms(reference.wall), median_ms(reference.cpu));
        std::printf(
            "  %-9s vcs_diff_text      %7.1f ms (CPU %7.1f ms, %5.1f ms of it outside git)  ratio %.3f "
            "(CPU %.3f)%s\n",
            "", median_ms(mine.wall), median_ms(mine.cpu), median_ms(mine.own), wall, cpu,
            ok ? "" : "  over the target");
    }
    return within;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const bool few = measure(scratch.path(), 100);
    const bool all = measure(scratch.path(), 1);
    return few && all ? 0 : 1;
}
