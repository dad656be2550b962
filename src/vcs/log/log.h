// The commit log: the commits of one repository, filtered and paged as a LogQuery asks, each with
// the parents the graph draws and its reference decorations. Reading only; no lock.
#pragma once

#include <vector>

#include "vcs/history/history_records.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

Result<std::vector<LogCommit>> read_commit_log(const RepoHandle& repo, const LogQuery& query);

// Unicode lower case (ICU, root locale) of UTF-8 text; invalid sequences become U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace tarnwick::vcs
