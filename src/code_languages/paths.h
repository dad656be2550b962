// Paths named relative to a root, and the checks that keep a path to a thread's roots. "/" is the
// only separator: a leading "/" is the root component, repeated and trailing ones separate nothing.
// Nothing here touches the disk.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/io_error.h"

namespace tarnwick::editor::languages {

namespace fs = std::filesystem;

// The components of a path text: "/" first for an absolute one, then the parts between separators.
std::vector<std::string_view> path_components(std::string_view path);
// Whether `path` starts with every component of `root` (the root itself included).
bool starts_with_components(std::string_view root, std::string_view path);
std::size_t component_count(std::string_view path);

// The path below the root with "/" between its components ("" for the root itself); none when the
// path is not under the root or a component is not valid UTF-8.
std::optional<std::string> root_relative_key(const fs::path& root, const fs::path& path);

// "." dropped and ".." taking back the component before it; none when there is none to take back.
std::optional<fs::path> lexical_normalize(const fs::path& path);

// A relative text of names, "." and ".." that never climbs above the root, joined onto it and
// normalised; otherwise the outside-roots failure "{text} is not inside a root of the Thread".
Expected<fs::path, EditorIoError> resolve_inside_root(const fs::path& root, std::string_view text);

// The root the path lies in with the most components; of equal ones the later.
std::optional<fs::path> deepest_root_containing(const std::vector<fs::path>& roots, const fs::path& path);

// Whether the path is one of the roots, component by component and with case (a path below a root
// is not); never with a ".." component.
bool is_within_roots(const std::vector<fs::path>& roots, const fs::path& path);

// The same over a thread's roots as its record gives them (its development's when it has one).
inline bool thread_has_root(const std::vector<fs::path>& thread_roots, const fs::path& path) {
    return is_within_roots(thread_roots, path);
}

// Windows compares a root as text: "/" read as "\", trailing "\" cut, both sides lower-cased. Kept
// for paths that stored files carry; Linux never compares so.
bool windows_root_text_equal(std::string_view a, std::string_view b);

// Whether the path or one of the folders it lies in matches the exclusion test, tried on the first
// component, the first two, and so on.
using ExclusionTest = std::function<bool(std::string_view partial_path)>;
bool is_path_or_ancestor_excluded(const ExclusionTest* patterns, const fs::path& path);

}  // namespace tarnwick::editor::languages
