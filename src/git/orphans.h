// What the disk and git say about the worktree slots of a project (<root>/.worktrees/<repo>/<slot>):
// which entries are slots, how big each is, and its state in git. Who owns a slot is decided above
// this layer, from the stored records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/merge_state.h"
#include "git/runner.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

struct SlotCandidate {
    std::string repo_dir;  // the repository folder's name under .worktrees
    fs::path path;
};

// An entry under .worktrees that is not taken as a slot, and why.
struct IgnoredEntry {
    std::string path;
    std::string why;
};

struct SlotScan {
    std::vector<SlotCandidate> candidates;  // by path
    std::vector<IgnoredEntry> ignored;      // by path
};

// The slots under the worktrees folder whose repository folder is named like one of `root_names`
// (same_path_text). Links are never entered; the scan never fails.
SlotScan scan_worktree_slots(const fs::path& worktrees_folder, const std::vector<std::string>& root_names);

struct TreeSize {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool incomplete = false;  // part of the tree could not be read
};
// Files (anything but folders) below the folder and their sizes; links are counted, never followed.
TreeSize measure_tree_size(const fs::path& folder);

// What git and the disk say of one slot.
struct SlotGitFacts {
    OptionalBool registered = OptionalBool::unknown;  // git lists it as a linked worktree
    std::optional<fs::path> repository;               // the main worktree git names for it
    bool has_git_file = false;                        // a ".git" file, as a linked worktree has
    bool empty = false;                               // the folder has no entries
    std::optional<fs::path> run_record;               // the engine's latest run folder in it
    std::optional<std::string> branch;                // "HEAD" when detached
    std::optional<bool> dirty;                        // none: could not be told
    std::optional<MergeState> merge;                  // for a known repository and branch
};
// `ignored_changes`: changed paths that do not make the slot dirty.
SlotGitFacts read_slot_facts(const fs::path& slot, const std::vector<fs::path>& ignored_changes);

}  // namespace tarnwick::git
