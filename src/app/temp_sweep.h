// Temporary files the writers leave behind when their process dies between creating the file and
// renaming it into place (platform/temp_files.h tells them apart), and the data folder's own access
// rights.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_files.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

using platform::TempSweep;

// Over every folder the stores write: the threads, developments and agents folders, the data folder
// and its subfolders, and each registered project's `.tarnwick` folder and its subfolders.
TempSweep sweep_store_temp_files();

// The bounds of one walk of a tree the user works in.
struct TreeWalkLimits {
    std::size_t entries = 1'000'000;  // names looked at in one tree
    int depth = 64;                   // folders below the root
};

// The editor's temporary files (".tarnwick-tmp-" names only) whose writer no longer runs, anywhere
// in the trees the program knows of: each registered project's root and the worktrees of the
// stored threads, developments and live leases. Links are not followed, `.git` folders are passed
// over, and a tree below another is walked once.
TempSweep sweep_worktree_temp_files(const TreeWalkLimits& limits = {});
// The same over the given trees.
TempSweep sweep_temp_files_in_trees(const std::vector<fs::path>& roots, const TreeWalkLimits& limits = {});

// Creates the data folder when it is missing and keeps it readable by its owner only (0700): it
// holds the preferences, the logs and the stores. The failure's text, or none.
std::optional<std::string> make_data_folder_private();

}  // namespace tarnwick::app
