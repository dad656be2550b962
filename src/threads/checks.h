// What a deletion of a thread would lose, asked in advance: the worktrees with uncommitted changes,
// and whether the thread's branch is merged in each of its repositories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "git/merge_state.h"
#include "threads/source.h"

namespace tarnwick::threads {

using git::MergeState;

// One root's worktree (as stored), whether it holds local changes, and its git-ignored files
// (.env, build/), which a deletion removes too. A missing or empty worktree is clean; one where git
// fails counts as changed.
struct RootChange {
    std::string worktree;
    bool dirty = false;
    std::vector<std::string> ignored;
    // What a deletion would lose without a word: changes or ignored files.
    bool loses_files() const { return dirty || !ignored.empty(); }
};
Result<std::vector<RootChange>> thread_root_changes(const ThreadSource& threads, std::string_view thread_id);

// One root's repository and how the thread's branch (its `branch`, or its id) stands there, with
// the branch's commits that a deletion would lose: those no other branch and no remote-tracking
// branch holds (a pushed branch loses nothing). Counted only for a branch ahead of its trunk; when
// that cannot be told, every commit ahead counts.
struct RootMerge {
    std::string repo;
    MergeState state;
    std::uint64_t lost = 0;
};
Result<std::vector<RootMerge>> thread_root_merges(const ThreadSource& threads, std::string_view thread_id);

// The answers of thread_dirty_check ({root, dirty, ignored} per root) and thread_merge_check ({repo,
// merged, ahead, branch: null, into, unknown, gone, lost} per root).
nlohmann::ordered_json dirty_check_json(const std::vector<RootChange>& changes);
nlohmann::ordered_json merge_check_json(const std::vector<RootMerge>& merges);

}  // namespace tarnwick::threads
