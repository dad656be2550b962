/*
 * Brings a worktree back to HEAD between two readings of git status: git reverts and sweeps, the
 * engine's folder is renamed and then deleted, and the second reading decides whether the reset
 * succeeded. Both readings go through measure_tree, so the lines it leaves out neither start a git
 * reset nor fail one at the end. The worktree's mutex is held throughout, so the git runs inside
 * must be ones that do not take it themselves. Renamed folders carry a fixed prefix, by which a
 * later call finds those an earlier one left behind.
 */
#include "git/reset.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "core/try.h"
#include "git/paths.h"
#include "git/runner.h"

namespace tarnwick::git {

namespace {

// A line of the agent's folder: its path part (after the two status letters and the blank, leading
// white space dropped) is ".agent/..." or a quoted ".agent...".
bool is_agent_status_line(std::string_view line) {
    // A line of three characters or fewer holds no path, and substr would throw if its start lay
    // past the end.
    if (line.size() <= 3) return false;
    auto path = line.substr(3);
    while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
    return path.starts_with(".agent/") || path.starts_with(".agent\"");
}

// The patterns the sweep keeps, in the own-folder order, without their slashes.
constexpr std::string_view kSweepKept[] = {".drovik", ".agent", ".tarnwick/run.local.toml"};

}  // namespace

std::string retired_engine_name() {
    // The remainder keeps only the fraction of the current second, 0 to 999999999, unpadded:
    // process 4242 at 57 ns gives ".drovik.reset-4242-57". A clock set before the epoch leaves 0,
    // so no minus sign gets into the name.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    long long nanos = 0;
    if (since.count() >= 0)
        nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000LL;
    return std::string(retired_engine_prefix) + std::to_string(::getpid()) + "-" + std::to_string(nanos);
}

Result<std::vector<std::string>> measure_tree(const fs::path& folder) {
    auto output =
        TRY(run_git_output(git_command_args(folder, {"status", "--porcelain"}), "measuring the tree"));
    std::vector<std::string> dirty;
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        // The last line may lack a line feed; rest must then become empty by hand, because npos +
        // 1 wraps to 0 and the loop would start over.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || is_agent_status_line(line)) continue;
        dirty.emplace_back(line);
    }
    return dirty;
}

Result<void> reset_worktree(const fs::path& worktree) {
    // std::mutex is not recursive: a caller that already holds this folder's lock, or a step below
    // that took it again, would block for good.
    auto lock = repo_lock(worktree);
    std::lock_guard guard(*lock);

    const auto before = TRY(measure_tree(worktree));
    // A tree that reads as clean skips git's part only. The engine's folder is still retired
    // below, since an ignored folder does not show in the status.
    if (!before.empty()) {
        auto restored = run_noninteractive(git_command_args(worktree, {"reset", "--hard"}), "git",
                                           "restoring the tree to HEAD", {});
        if (!restored) return std::unexpected(errors::worktree_reset_incomplete(restored.error().message()));
        // Without -x git clean leaves ignored files alone; the -e pairs extend that to the kept
        // names even where no ignore rule covers them.
        std::vector<std::string> clean{"clean", "-fd"};
        for (auto kept : kSweepKept) clean.insert(clean.end(), {"-e", std::string(kept)});
        auto swept =
            run_noninteractive(git_command_args(worktree, clean), "git", "sweeping untracked files", {});
        if (!swept) return std::unexpected(errors::worktree_reset_incomplete(swept.error().message()));
    }

    // Leftovers are collected before the rename, so the folder retired below is not listed twice,
    // and nothing is deleted while the directory is being iterated.
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(worktree, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = path_display(it->path().filename());
        if (name.starts_with(retired_engine_prefix)) doomed.push_back(it->path());
    }

    const auto engine = worktree / ".drovik";
    std::error_code stat_ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present.
    const auto engine_status = fs::symlink_status(engine, stat_ec);
    if (!stat_ec && engine_status.type() != fs::file_type::not_found &&
        engine_status.type() != fs::file_type::none) {
        const auto retired = worktree / retired_engine_name();
        std::error_code rename_ec;
        // The rename comes before any deletion: if deleting stops half way, the remains lie under
        // the retired name, not as a damaged .drovik, and the next call picks them up.
        fs::rename(engine, retired, rename_ec);
        if (rename_ec)
            return std::unexpected(errors::worktree_reset_locked(path_display(engine), rename_ec.message()));
        doomed.push_back(retired);
    }

    for (const auto& folder : doomed) {
        std::error_code remove_ec;
        // A plain file of that name is not a retired folder: refusing it leaves it for the user.
        const auto status = fs::symlink_status(folder, remove_ec);
        if (!remove_ec && status.type() != fs::file_type::directory)
            remove_ec = std::make_error_code(std::errc::not_a_directory);
        // A failed status, a wrong type and a failed deletion share remove_ec and one exit. The
        // first failure ends the loop, leaving the remaining folders for a later call.
        if (!remove_ec) fs::remove_all(folder, remove_ec);
        if (remove_ec)
            return std::unexpected(
                errors::worktree_reset_incomplete(path_display(folder) + ": " + remove_ec.message()));
    }

    const auto after = TRY(measure_tree(worktree));
    if (after.empty()) return {};
    std::string joined;
    for (const auto& line : after) {
        if (!joined.empty()) joined += "; ";
        joined += line;
    }
    return std::unexpected(errors::worktree_reset_incomplete(joined));
}

}  // namespace tarnwick::git
