// The repository's commit-graph file read directly, to tell which log tips are ancestors of other
// tips: git's topological walk explores down to its lowest tip, so a tip that adds no commit (a
// branch merged long ago) costs a walk of the whole history for nothing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tarnwick::vcs {

using Sha1Bytes = std::array<std::uint8_t, 20>;

// For each tip, whether another tip reaches it. All false when the file is missing, split, not
// SHA-1, or malformed; a tip the file does not hold is kept and not walked.
std::vector<bool> tips_reached_by_others(const std::filesystem::path& objects_dir,
                                         const std::vector<Sha1Bytes>& tips);

}  // namespace tarnwick::vcs
