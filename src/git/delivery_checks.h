// Two questions a delivery asks git before it commits or reports what a task touched: whether the
// index holds staged changes, and which files a range or the worktree changed.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// diff --cached --quiet: false on exit 0, true on exit 1; any other exit is gitError with git's words.
Result<bool> index_has_staged_changes(const fs::path& dir);

// The names `git -c core.quotePath=false <a> <b> <c>` prints, one a line, trimmed, blank lines left
// out; empty when git fails (nothing changed and "could not tell" read alike to its callers).
std::vector<std::string> git_changed_names(const fs::path& dir, std::string_view a, std::string_view b,
                                           std::string_view c);

}  // namespace tarnwick::git
