// The footprint the server leaves after each answered `initialize`: the thread it serves (from
// TARNWICK_THREAD) and when, in the data folder where the workbench reads it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::mcp {

// Writes this thread's footprint; without TARNWICK_THREAD nothing. A failure goes to standard error
// only.
void write_footprint();

// Writes `<thread>.json` in `folder` through a temporary file and a rename; a failure is
// errors::footprint_not_written with why.
Result<void> write_footprint_file(const std::filesystem::path& folder, std::string_view thread,
                                  std::string_view at);

}  // namespace tarnwick::mcp
