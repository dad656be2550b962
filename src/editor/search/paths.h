// Paths the user types or that stand in a file: the entries of one folder of a root that complete a
// partly typed path, and a textual reference (`src/main.rs:12:5`) turned into a file of the
// thread's roots. Both stay inside the roots, lexically and again after links are resolved.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/io_error.h"
#include "editor/index/hub.h"

namespace tarnwick::editor::search {

namespace fs = std::filesystem;

inline constexpr std::size_t kCompletionLimit = 200;

struct PathCompletion {
    std::string name;
    bool is_dir = false;
    friend bool operator==(const PathCompletion&, const PathCompletion&) = default;
};
// {name, isDir}
nlohmann::ordered_json to_json(const PathCompletion& completion);

// The entries of the folder `baseDir`/(`partial` up to its last "/") that complete the rest of
// `partial`: prefix matches (any case) first, then fuzzy ones; all of them, folders first, for an
// empty rest. At most 200; never the root's own ".git" nor what the exclusion test leaves out.
Expected<std::vector<PathCompletion>, EditorIoError> list_path_completions(
    const fs::path& root, std::string_view base_dir, std::string_view partial,
    const std::optional<index::ExcludeMatcher>& exclude);

struct Position {
    std::uint32_t line = 0;
    std::uint32_t col = 0;
    friend bool operator==(const Position&, const Position&) = default;
};
struct PathWithPosition {
    std::string path;
    std::optional<Position> position;
};
// "file.rs:12:5" is file.rs at line 11, column 4 (0-based); "file.rs:12" line 11, column 0.
PathWithPosition parse_position_suffix(std::string_view text);

struct ResolvedReference {
    bool found = false;
    std::string root;
    std::string path;
    std::optional<Position> position;
};
// {found, root?, path?, line?, col?}: absent values left out.
nlohmann::ordered_json to_json(const ResolvedReference& reference);

// The reference `value` met in the file `key` of root `root`, among the thread's `roots`: tried
// beside the file (inside it when `key` is a folder or empty), then at the root (or as written, for
// rooted and absolute ones). A candidate outside every root, lexically or after its links, ends the
// search with outside roots.
Expected<ResolvedReference, EditorIoError> resolve_reference(const std::vector<fs::path>& roots,
                                                             const fs::path& root, std::string_view key,
                                                             std::string_view value);

}  // namespace tarnwick::editor::search
