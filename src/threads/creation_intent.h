// What a thread creation, a duplicate or a root added to a thread is about to make, written before git
// runs and removed when the operation has finished or cleaned up after itself. A process killed in
// between leaves the file behind; the next start rolls back what the operation made and no record
// owns, unless it holds work, and files a created thread under the project the intent names.
//
// File: <threads folder>/<thread id>.creating (never read as a thread record, which is <id>.json),
// written with the stores' atomic writer:
//   {"id": "...", "pid": 123, "branch": "fix-login", "projectId": "..." (only when filed under one),
//    "roots": [{"repo": "...", "worktree": "...", "start": "<commit>" | null, "branchExisted": false}]}
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

inline constexpr std::string_view creation_intent_extension = ".creating";

struct IntentRoot {
    fs::path repo;
    fs::path worktree;
    std::optional<std::string> start;  // the commit the new branch starts at, when known
    bool branch_existed = false;       // the branch was there before: the creation cannot have made it
    bool operator==(const IntentRoot&) const = default;
};

struct CreationIntent {
    std::string id;
    std::uint32_t pid = 0;  // the creating process
    std::string branch;
    std::vector<IntentRoot> roots;
    std::optional<std::string> project_id;  // the project whose list the new thread joins
    bool operator==(const CreationIntent&) const = default;
};

Result<void> write_creation_intent(const fs::path& threads_folder, const CreationIntent& intent);
Result<CreationIntent> read_creation_intent(const fs::path& file);
// Removes the file; a failure is logged (the next start finds the record and drops the file).
void remove_creation_intent(const fs::path& threads_folder, std::string_view id);

// What the start-up roll-back did.
struct InterruptedCreations {
    std::vector<std::string> rolled_back;  // each worktree removed with its branch
    std::vector<std::string> kept;         // what holds work, or is not surely ours, and stays
    std::vector<std::string> filed;        // threads filed under the project their creation named
    std::vector<std::string> failures;     // what could not be read or removed; its file stays
};

// For every intent file whose process no longer runs, each root the thread's record names is the
// thread's (a record that cannot be read owns them all). For each other root:
//  - a worktree git never finished adding (it still holds the lock git takes while it checks out)
//    goes with its branch when the branch has no commit past its start: nobody was told of it;
//  - a worktree git lists at the path on the branch goes with the branch when it holds no work:
//    clean (no changes, no untracked files) and no commit on the branch past its start;
//  - git can make the branch and die before the worktree (a killed `worktree add` cleans up its
//    worktree, not the branch it made first): a branch that did not exist before, is checked out
//    nowhere and has no commit past its start goes;
//  - an empty folder at the path goes (nothing was there when the creation began);
// anything else stays and is told in `kept`; a branch that existed before is never touched. When
// the record is there and the intent names a project, the thread joins that project's list. The
// file goes unless a removal or that filing failed.
InterruptedCreations roll_back_interrupted_creations(const fs::path& threads_folder);

// The same for the one root whose `worktree add` failed in this process: git may have made the branch
// (and a folder) before it failed. Answers what stays, by the texts above; nothing when all went.
std::vector<std::string> roll_back_failed_root(const IntentRoot& root, const std::string& branch);

// The test hook that kills the process after a step of a creation, a duplicate or an added root:
// 1 the intent written, then one step per worktree made, the record written, the thread registered,
// and (a creation in a project) the thread filed under it. Off unless armed.
void creation_step_done(int step);
void arm_creation_kill_from_environment();

}  // namespace tarnwick::threads
