// The paths of the regular files git's index file lists, read from the file itself: what
// `git ls-files --stage` prints with modes 100644 and 100755, in its order, without starting git
// (whose printing of each entry's object name is most of the listing's time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::editor::index {

struct GitIndexPaths {
    std::string bytes;                    // the file as read, and the rebuilt paths of a version 4 index
    std::vector<std::string_view> paths;  // views into `bytes`, one an entry (a conflicted path once a stage)
    std::vector<std::uint32_t> sizes;     // each path's size as git last saw it (its low 32 bits)
};

// The paths of a plain index of version 2, 3 or 4 with SHA-1 names, at most `max_bytes` long.
// Nothing when the file is in any other form (a split or sparse index, another hash, an unknown
// version, a damaged or cut entry) or cannot be read: the caller then asks git.
std::optional<GitIndexPaths> read_git_index_paths(const std::filesystem::path& file, std::size_t max_bytes);

// The same for the index's bytes.
std::optional<GitIndexPaths> parse_git_index_paths(std::string bytes);

}  // namespace tarnwick::editor::index
