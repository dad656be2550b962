// The threads whose agent session the user killed, kept in `stopped.json` in the data folder so the
// stop survives closing the application; the next start of the thread's session takes it off.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::sessions {

namespace fs = std::filesystem;

using StoppedSet = std::set<std::string>;  // byte order

// <data folder>/stopped.json.
Result<fs::path> stopped_path();

// The set; empty when the file is missing or cannot be read (a file that does not read is logged).
StoppedSet read_stopped_threads(const fs::path& file);
// Rewrites the file only when the id was not there.
Result<void> add_stopped_thread(const fs::path& file, std::string_view id);
// Rewrites the file only when the id was there.
Result<void> remove_stopped_thread(const fs::path& file, std::string_view id);
Result<void> write_stopped_threads(const fs::path& file, const StoppedSet& set);
// The file's text: pretty, two-space indentation, no line break at the end.
std::string render_stopped(const StoppedSet& set);

}  // namespace tarnwick::sessions
