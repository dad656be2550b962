// The close flow's git work on a worktree of 100,000 files (the engine, the forge and the record
// writer as no-ops): status, `diff --check`, staging the task's 200 changed files, commit, push to a
// local bare origin, then one `merge-tree` against the trunk; beside a shell script that runs the same
// git commands on a copy of the same repository. Prints the medians and their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "git/runner.h"
#include "governance/close_flow.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100'000;
constexpr int kChanged = 200;
constexpr int kRounds = 5;

using bench::git;
using bench::median_ms;
using bench::Scratch;
using bench::write;

fs::path file_of(const fs::path& repo, int i) {
    return repo / "src" / ("d" + std::to_string(i / 1000)) / ("f" + std::to_string(i) + ".txt");
}

// A clone of a bare origin holding kFiles files, on the lane branch dev/gov.
void make_repository(const fs::path& base) {
    const fs::path seed = base / "seed";
    for (int i = 0; i < kFiles; ++i) {
        if (i % 1000 == 0) fs::create_directories(file_of(seed, i).parent_path());
        write(file_of(seed, i), "line " + std::to_string(i) + "\n");
    }
    git(seed, {"init", "-q", "-b", "main"});
    git(seed, {"add", "-A"});
    git(seed, {"commit", "-q", "-m", "files"});
    git(base, {"clone", "-q", "--bare", seed.string(), (base / "origin.git").string()});
    git(base, {"clone", "-q", (base / "origin.git").string(), (base / "repo").string()});
    fs::remove_all(seed);
    const fs::path repo = base / "repo";
    git(repo, {"config", "user.name", "Bench"});
    git(repo, {"config", "user.email", "bench@example.invalid"});
    git(repo, {"checkout", "-q", "-b", "dev/gov"});
    git(repo, {"status", "--porcelain"});
}

void change_files(const fs::path& repo, int round) {
    for (int i = 0; i < kChanged; ++i)
        write(file_of(repo, i * (kFiles / kChanged)), "round " + std::to_string(round) + "\n");
}

// The same commands the chain gives git, in its order.
std::string script_text(const fs::path& repo) {
    const std::string r = "'" + repo.string() + "'";
    std::string text = "#!/bin/sh\nset -e\ncd " + r + "\n";
    text += "git diff --check\n";
    text += "git -c core.quotepath=off status --porcelain --untracked-files=all -z > /dev/null\n";
    for (int i = 0; i < kChanged; ++i)
        text += "git add -- " + file_of(fs::path(), i * (kFiles / kChanged)).relative_path().string() + "\n";
    text += "if git diff --cached --quiet; then :; else git commit -q -m 'dev: close T1  [T1]'; fi\n";
    text += "git rev-parse HEAD > /dev/null\n";
    text += "git config --get branch.dev/gov.remote > /dev/null || true\n";
    text += "git config --get branch.dev/gov.merge > /dev/null || true\n";
    text += "git push -q --set-upstream --end-of-options origin refs/heads/dev/gov\n";
    text +=
        "git -c core.quotePath=false merge-tree --write-tree --name-only HEAD origin/main > /dev/null || "
        "true\n";
    return text;
}

}  // namespace

int main() {
    Scratch scratch;
    const fs::path ours_base = scratch.path() / "ours";
    fs::create_directories(ours_base);
    make_repository(ours_base);
    const fs::path plain_base = scratch.path() / "plain";
    auto copied = platform::run_and_capture({.argv = {"cp", "-a", ours_base.string(), plain_base.string()}});
    if (!copied || !copied->status.success()) throw std::runtime_error("the copy failed");
    const fs::path ours = ours_base / "repo", plain = plain_base / "repo";
    bench::git(plain, {"remote", "set-url", "origin", (plain_base / "origin.git").string()});
    const fs::path script = scratch.path() / "close.sh";
    write(script, script_text(plain));
    fs::permissions(script, fs::perms::owner_all);

    governance::CloseContext context{
        .branch = "dev/gov",
        .close_message = governance::close_message("dev", "T1"),
        .done_message = governance::done_message("T1"),
        .thread_id = "t1",
        .task_id = "T1",
        .record_path = scratch.path() / "record.json",
        .engine_path = "quorrel",
        .engine_version = "0.25.0",
        .engine =
            [](const fs::path&, governance::EngineStep step) {
                governance::EngineStepResult result{
                    .output = {}, .exit_code = 0, .owned_resources = {}, .status = {}};
                if (step == governance::EngineStep::owned)
                    result.owned_resources = std::vector<std::string>{"src/**"};
                return result;
            },
        .propose = [](const fs::path&) -> Result<std::string> { return std::string("proposed"); },
        .write_record = [](const fs::path&, const governance::ClosureRecord&) -> Result<void> { return {}; }};

    std::vector<double> ours_ms, plain_ms;
    for (int round = 0; round < kRounds; ++round) {
        change_files(ours, round);
        change_files(plain, round);
        auto start = Clock::now();
        auto closed = governance::run_close_chain(ours, context);
        if (!closed || !closed->commit) throw std::runtime_error("the close failed");
        auto preview = git::run_git_capture(ours,
                                            {"-c", "core.quotePath=false", "merge-tree", "--write-tree",
                                             "--name-only", "--end-of-options", "HEAD", "origin/main"},
                                            "finding what the trunk would clash with");
        if (!preview) throw std::runtime_error("merge-tree failed");
        ours_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        start = Clock::now();
        auto ran = platform::run_and_capture({.argv = {"/bin/sh", script.string()}});
        if (!ran || !ran->status.success())
            throw std::runtime_error("the script failed: " + (ran ? ran->err : ""));
        plain_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double a = median_ms(ours_ms), b = median_ms(plain_ms);
    std::printf("files %d, changed %d, %d rounds\n", kFiles, kChanged, kRounds);
    std::printf("close chain (git work)   median %.1f ms\n", a);
    std::printf("shell script, same git   median %.1f ms\n", b);
    std::printf("ratio %.3f (at most 1.2)\n", a / b);
    return a / b <= 1.2 ? 0 : 1;
}
