// Small operations that many areas share: path normalisation, the absolute-path check of paths from
// the page, trimming, the UTC stamp, the path of a run's MCP server file, and text of a path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/utf8.h"  // to_valid_utf8, shared like the operations below

namespace tarnwick::app {

namespace fs = std::filesystem;

// The canonical form when the path exists; otherwise the path normalised by its text alone
// (see normalize_lexically). Never fails.
fs::path normalize_path(const fs::path& path);

// Drops "." components and folds "name/.." pairs without consulting the disk; a ".." that has
// nothing to remove (at the start, after another "..", or right after the root) is kept.
fs::path normalize_lexically(const fs::path& path);

// The path `text` names when it is absolute; nothing when it is empty, relative or holds a NUL byte.
// A relative path from the page would be resolved against the program's working folder, which the user
// never chose, so every path the page sends passes this first.
std::optional<fs::path> absolute_path_of(std::string_view text);

// A Windows canonical path without its verbatim prefix: `\\?\C:\a` becomes `C:\a`, while a
// `\\?\UNC\` path and any other text come back unchanged. Stored paths may carry these forms.
std::string strip_verbatim_prefix(std::string_view text);

// The text without the blanks (space, tab, line breaks, vertical tab, form feed) at both ends.
std::string_view trim_ascii_space(std::string_view text);
std::string trimmed(std::string_view text);
// The parts with `separator` between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// Every occurrence of a non-empty `needle`, left to right and not overlapping, replaced by `with`.
std::string replace_all(std::string_view text, std::string_view needle, std::string_view with);

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ", whole seconds. Never fails.
std::string current_utc_stamp();
// The same stamp for a count of seconds since the epoch; a negative count counts as 0.
std::string utc_stamp_of_seconds(std::int64_t seconds);

// <data folder>/mcp/<name>/run-<run>.json, or the text of what went wrong: no data folder, or a
// name that is not one plain path component.
Expected<fs::path, std::string> mcp_run_file_path(std::string_view name, std::uint64_t run);

}  // namespace tarnwick::app
