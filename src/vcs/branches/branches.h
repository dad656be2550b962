// Branches and where HEAD stands, read in-process (no git process), and the creation of a branch
// through git with the name checks that the other branch operations reuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/roots.h"

namespace tarnwick::vcs {

struct Branch {
    std::string name;
    bool remote = false;
    bool current = false;
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    double last_commit_ms = 0;
    std::string commit;
    bool operator==(const Branch&) const = default;
};
nlohmann::ordered_json to_json(const Branch& branch);

struct BranchInfo {
    std::optional<std::string> head;
    std::optional<std::string> head_commit;
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::optional<std::string> operation;
    bool operator==(const BranchInfo&) const = default;
};
nlohmann::ordered_json to_json(const BranchInfo& info);

// Stable sort: the current branch, then newest commit, local before remote, then name bytes.
void sort_branches(std::vector<Branch>& branches);
// Local branches, then remote-tracking ones (no ".../HEAD"), in the order above.
Result<std::vector<Branch>> list_branches(const RepoHandle& repo);
Result<BranchInfo> branch_info(const RepoHandle& repo);

// Trimmed; refused when empty, starting with "-", exactly "HEAD" or refused by
// `check-ref-format --branch`: "'<name>' is not a valid branch name". Answers the trimmed name.
Result<std::string> checked_branch_name(const RepoHandle& repo, std::string_view name);
// `switch -c` (checkout) or `branch --` with the name, then the start point when one is given.
Result<void> create_branch(const RepoHandle& repo, std::string_view name,
                           const std::optional<std::string>& start, bool checkout);
// Nothing when the trimmed name is an existing local branch.
Result<std::string> ensure_local_branch(const RepoHandle& repo, std::string_view name);

}  // namespace tarnwick::vcs
