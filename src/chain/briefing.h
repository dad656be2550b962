// What a run hands the engine as reading is bounded: one document at most 64 KiB, one collection at
// most 256 KiB together. The files of a collection are kept in order, once each, and what does not
// fit is left out with a log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chain {

namespace fs = std::filesystem;

inline constexpr std::uintmax_t kDocumentCeiling = 65'536;
inline constexpr std::uintmax_t kCollectionCeiling = 262'144;

// The files kept so far and their sizes together.
struct Briefing {
    std::vector<fs::path> files;
    std::uintmax_t total = 0;
};

// Appends `file` when it is a regular file that fits; a path already kept (compared component by
// component) is dropped. Not a file: "[chain] context omitted: <path> is what the task declares as
// its spec and is not a file" unless quiet; too big for the ceilings: "[chain] context omitted:
// <path> (<size> bytes) does not fit the briefing ceiling". An unreadable size drops it silently.
void push_context_file(Briefing& briefing, const fs::path& file, bool quiet);
// The files of `files` that fit, in order, from a fresh briefing (not quiet).
std::vector<fs::path> context_files_within_budget(const std::vector<fs::path>& files);
// The file when it alone fits the document ceiling (logged as push_context_file logs), else none.
std::optional<fs::path> context_file_if_small(const fs::path& file);

// Whether an owned-resource pattern covers a tracked path: equal texts; "<folder>/**" covers the
// folder and everything below it; a pattern with "*", "?" or "[" is matched against the whole path
// ("*" crosses "/", "\" is an ordinary character); anything else is false.
bool resource_matches(std::string_view pattern, std::string_view path);
// Whether a resource is a glob pattern at all.
bool is_glob_pattern(std::string_view resource);

}  // namespace tarnwick::chain
