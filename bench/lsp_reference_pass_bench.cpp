// The project-wide reference pass's candidate search on a large tree (Debian's linux-source-6.1,
// about 70,000 files, unpacked into a scratch folder unless --tree names one): the files of the
// C language holding a rare and a common identifier as a whole word, beside `rg -w -l` on the same
// tree with one thread. Target: at most 3 times rg's time.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "code_languages/embedded.h"
#include "editor/lsp/requests/project_pass.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

double since_ms(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// rg's file list for the word, one thread, the same 1 MiB limit and C files only.
std::size_t rg_files(const fs::path& tree, const std::string& word, double& ms) {
    const auto started = Clock::now();
    auto run = platform::spawn_process({.argv = {"rg", "-w", "-l", "-j1", "--max-filesize", "1M", "-t", "c",
                                                 "-F", "--", word, tree.string()},
                                        .out = platform::Stdio::pipe,
                                        .err = platform::Stdio::null});
    if (!run) {
        std::fprintf(stderr, "rg did not start\n");
        std::exit(1);
    }
    std::size_t lines = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(run->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
        for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    (void)run->wait();
    ms = since_ms(started);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Scratch scratch;
    fs::path tree;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string_view(argv[i]) == "--tree") tree = argv[i + 1];
    if (tree.empty()) {
        const fs::path tarball = "/usr/src/linux-source-6.1.tar.xz";
        if (!fs::exists(tarball)) {
            std::fprintf(stderr, "%s is missing: apt-get install linux-source-6.1, or give --tree\n",
                         tarball.c_str());
            return 1;
        }
        auto unpack =
            platform::spawn_process({.argv = {"tar", "-xf", tarball.string(), "-C", scratch.path().string()},
                                     .out = platform::Stdio::null});
        if (!unpack || !unpack->wait()) return 1;
        tree = scratch.path() / "linux-source-6.1";
    }
    auto registry = editor::languages::builtin_language_configs();
    if (!registry) return 1;
    const std::set<std::string> languages{"c"};
    // A rare word (a handful of files) and a common one (more files than the pass takes).
    for (const std::string word : {"kvm_arch_vcpu_ioctl_run", "mutex_lock"}) {
        double rg_ms = 0;
        const std::size_t rg_count = rg_files(tree, word, rg_ms);
        const auto started = Clock::now();
        const auto found = editor::lsp::candidate_files(**registry, tree, languages, word);
        const double ms = since_ms(started);
        std::printf(
            "%-24s candidates %zu%s in %.0f ms; rg -w -l -j1: %zu files in %.0f ms; ratio %.2f (target 3)\n",
            word.c_str(), found.paths.size(), found.too_many ? " (too many: stopped)" : "", ms, rg_count,
            rg_ms, ms / rg_ms);
    }
    return 0;
}
