// The session roots in which an agent has been used at least once, kept in `launched.json` in the
// data folder. A launch profile that resumes by working folder gets its resume arguments only for a
// root in this set. The set only grows.
#pragma once

#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::uistate {

namespace fs = std::filesystem;

// Roots as text, compared by their bytes.
using LaunchedRoots = std::set<std::string>;

struct Launched {
    LaunchedRoots used;
};

Result<fs::path> launched_path();

// One record from JSON text: {"used": [...]} or ["used list"]; the error is recordUnreadable, the
// reader's message.
Result<Launched> read_launched_record(std::string_view text);

// The set; empty when the file is missing or unreadable (content that does not read is logged).
LaunchedRoots read_launched_roots(const fs::path& file);

// Adds `root` to the file at `file`; writes nothing when it is there already.
Result<void> mark_root_launched(const fs::path& file, const fs::path& root);

}  // namespace tarnwick::uistate
