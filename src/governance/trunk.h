// Which ref a repository's trunk is: the branch chosen by the one trunk rule (the governance model,
// then the project's setting, then "main"), found as origin/<trunk> or as the local branch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/governance_cache.h"
#include "threads/record.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

// "origin/<branch>" when that remote-tracking branch exists, else the branch when it exists locally;
// none for a name git would not take as a branch (one starting with '-' among them) or a ref not there.
std::optional<std::string> remote_or_local_trunk_ref(const fs::path& repository, std::string_view branch);

struct TrunkLookup {
    fs::path repository;  // where the refs are looked up
    std::vector<threads::Root> roots;
    std::optional<std::string> development_id;
};
// The trunk ref of the thread's governance repository: none without a governance root, without a
// development, when no project lists the development, or when the ref is not there. The model is
// read through the cache when one is given (an unreadable one is logged and left out).
std::optional<std::string> trunk_ref_for_repo(const TrunkLookup& lookup, projects::Cache* cache = nullptr);

}  // namespace tarnwick::governance
