// Stashes: the list read from the reflog of refs/stash (no git process), and push, apply or pop,
// stash onto a new branch and drop through git. A stash is named by its position, stash@{n}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/roots.h"

namespace tarnwick::vcs {

struct StashEntry {
    std::uint32_t index = 0;
    std::string message;
    double time_ms = 0;
    bool operator==(const StashEntry&) const = default;
};
nlohmann::ordered_json to_json(const StashEntry& entry);

std::string stash_ref(std::uint32_t index);

// Newest first; empty when the repository never stashed.
Result<std::vector<StashEntry>> list_stashes(const RepoHandle& repo);
// The git argument lists, apart so their options can be checked.
std::vector<std::string> stash_push_args(const std::optional<std::string>& message, bool include_untracked,
                                         bool keep_index);
std::vector<std::string> stash_apply_args(std::uint32_t index, bool pop, bool reinstate_index);

Result<void> stash_push(const RepoHandle& repo, const std::optional<std::string>& message,
                        bool include_untracked, bool keep_index);
Result<void> stash_apply(const RepoHandle& repo, std::uint32_t index, bool pop, bool reinstate_index);
// The name is checked (as for a new branch) before git's `stash branch` runs.
Result<void> stash_branch(const RepoHandle& repo, std::uint32_t index, std::string_view branch);
Result<void> stash_drop(const RepoHandle& repo, std::uint32_t index);

}  // namespace tarnwick::vcs
