// How a branch stands against its repository's trunk: merged into it, ahead of it by some commits,
// gone, or not to be told. The trunk is the first of main, master and develop that exists, each
// tried locally and then under origin/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::git {

namespace fs = std::filesystem;

struct MergedInto {
    std::string trunk;  // the reference that holds the branch, as tried ("main", "origin/main", ...)
    bool operator==(const MergedInto&) const = default;
};
struct AheadOf {
    std::vector<std::string> trunks;  // every trunk reference that exists, in the order tried
    std::uint64_t count = 0;          // the fewest commits the branch has beyond any of them
    bool operator==(const AheadOf&) const = default;
};
struct BranchGone {
    bool operator==(const BranchGone&) const = default;
};
struct MergeUnknown {
    std::string message;
    bool operator==(const MergeUnknown&) const = default;
};
using MergeState = std::variant<MergedInto, AheadOf, BranchGone, MergeUnknown>;

inline constexpr std::string_view trunk_names[] = {"main", "master", "develop"};

// Never fails: every failure is MergeUnknown with its reason. `preferred` references are tried
// before the built-in trunk names. The branch reaches git only after --end-of-options.
MergeState branch_merge_state(const fs::path& repo, std::string_view branch,
                              const std::vector<std::string>& preferred = {});

}  // namespace tarnwick::git
