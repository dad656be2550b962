// What the MCP server leaves behind and the workbench reads: one footprint per thread in the data
// folder's `mcp/footprints`, and the UTC stamps both sides compare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

// The server of `thread` answered an `initialize` at `at`.
struct McpFootprint {
    std::string thread;
    std::string at;
    bool operator==(const McpFootprint&) const = default;
};

// <data folder>/mcp/footprints; not created here.
Result<fs::path> footprints_dir();

// Every `<name>.json` of the folder that holds an object with string members `thread` and `at`, in
// the order the system lists them; anything else is skipped. An unreadable folder gives none.
std::vector<McpFootprint> read_footprints(const fs::path& folder);

// An instant as (seconds since 1970, nanoseconds); compared first by seconds, then nanoseconds.
struct UtcInstant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
    auto operator<=>(const UtcInstant&) const = default;
};

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
// An RFC 3339 stamp ("2025-03-01T09:15:00Z", with an optional fraction or offset); none when it is
// not one.
std::optional<UtcInstant> parse_rfc3339(std::string_view text);

}  // namespace tarnwick::app
