/*
 * Looks at each root of a thread through git and turns the findings into JSON for the front end.
 * The thread_root_* functions look the thread up first, so an unknown thread fails the whole
 * check, while a git failure inside one root is folded into that root's entry. Entries keep the
 * order of the thread's roots. The *_json functions only reshape those entries and run no git.
 */
#include "threads/checks.h"

#include <charconv>

#include "core/path_text.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/runner.h"

namespace tarnwick::threads {
namespace {

bool worktree_is_dirty(const fs::path& worktree) {
    std::error_code ec;
    // The link itself is examined, so a dangling symlink does not count as missing and goes on to
    // git. An error other than not-found also falls through, which leaves the verdict to the
    // checks below.
    if (fs::symlink_status(worktree, ec).type() == fs::file_type::not_found) return false;
    if (fs::is_directory(worktree, ec) && git::dir_is_empty(worktree)) return false;
    auto changed = git::worktree_has_changes(worktree);
    return !changed || *changed;
}

// Counts commits reachable from the branch but from no other local branch and no remote-tracking
// one. With ahead = 3 and two of those commits pushed, the result is 1. The exclusion must stand
// before --branches, since it applies to the next such option only; --remotes therefore still sees
// the pushed copy.
std::uint64_t commits_held_nowhere_else(const fs::path& repo, const std::string& branch,
                                        std::uint64_t ahead) {
    // Branch names cannot hold glob characters, so the exclusion matches this one branch only.
    auto counted = git::run_git_args(repo,
                                     {"rev-list", "--count", "refs/heads/" + branch, "--not",
                                      "--exclude=" + branch, "--branches", "--remotes"},
                                     "counting the commits no other branch holds");
    if (!counted) return ahead;
    std::uint64_t lost = 0;
    const std::string text = app::trimmed(*counted);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), lost);
    // The whole text must be a number: "3" gives 3, while "3x" or an empty text falls back to
    // ahead, so a doubtful count overstates the loss instead of hiding it.
    return ec == std::errc() && end == text.data() + text.size() ? lost : ahead;
}

}  // namespace

Result<std::vector<RootChange>> thread_root_changes(const ThreadSource& threads, std::string_view thread_id) {
    auto thread = TRY(threads.get_thread(thread_id));
    std::vector<RootChange> changes;
    for (const auto& root : thread.roots) {
        RootChange change{root.worktree, worktree_is_dirty(root.worktree), {}};
        std::error_code ec;
        // A failed listing leaves ignored empty; the entry is still reported with its dirty flag.
        if (fs::is_directory(root.worktree, ec) && !git::dir_is_empty(root.worktree))
            if (auto ignored = git::ignored_entries(root.worktree)) change.ignored = std::move(*ignored);
        changes.push_back(std::move(change));
    }
    return changes;
}

Result<std::vector<RootMerge>> thread_root_merges(const ThreadSource& threads, std::string_view thread_id) {
    auto thread = TRY(threads.get_thread(thread_id));
    const std::string& branch = thread_branch(thread);
    std::vector<RootMerge> merges;
    for (const auto& root : thread.roots) {
        RootMerge merge{root.repo, branch_merge_state(root.repo, branch)};
        // For a merged, gone or unknown state lost stays 0, and no second git run is made.
        if (const auto* ahead = std::get_if<git::AheadOf>(&merge.state))
            merge.lost = commits_held_nowhere_else(root.repo, branch, ahead->count);
        merges.push_back(std::move(merge));
    }
    return merges;
}

nlohmann::ordered_json dirty_check_json(const std::vector<RootChange>& changes) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& change : changes) {
        auto ignored = nlohmann::ordered_json::array();
        for (const auto& name : change.ignored) ignored.push_back(app::path_to_text(name));
        out.push_back(
            {{"root", app::path_to_text(change.worktree)}, {"dirty", change.dirty}, {"ignored", ignored}});
    }
    return out;
}

nlohmann::ordered_json merge_check_json(const std::vector<RootMerge>& merges) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& merge : merges) {
        // Every key is set up front, so the reader finds the full set whatever the state; the
        // branches below overwrite only what applies.
        nlohmann::ordered_json item = {{"repo", app::path_to_text(merge.repo)},
                                       {"merged", false},
                                       {"ahead", 0},
                                       {"branch", nullptr},
                                       {"into", nullptr},
                                       {"unknown", nullptr},
                                       {"gone", false}};
        if (const auto* merged = std::get_if<MergedInto>(&merge.state)) {
            item["merged"] = true;
            item["into"] = merged->trunk;
        } else if (const auto* ahead = std::get_if<AheadOf>(&merge.state)) {
            item["ahead"] = ahead->count;
        } else if (std::holds_alternative<BranchGone>(merge.state)) {
            // A branch that no longer exists has nothing left to merge, so it reports merged true
            // with gone true and into null.
            item["merged"] = true;
            item["gone"] = true;
        } else {
            item["unknown"] = std::get<MergeUnknown>(merge.state).message;
        }
        item["lost"] = merge.lost;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace tarnwick::threads
