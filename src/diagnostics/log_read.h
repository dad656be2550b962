// Reading the diagnostics log back for the front end: the days that have a file, and one day's
// lines a page at a time, newest last. Never writes and never locks; it sees what the writer has
// put on disk so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::diagnostics {

// At most this many lines are held at once, whatever the file's size.
inline constexpr std::uint64_t kDiagnosticsPageMax = 2000;

struct DiagnosticsPage {
    std::vector<std::string> lines;  // in file order, without line ends
    std::uint64_t total = 0;         // lines read, those skipped by `before` included
    std::uint64_t offset = 0;        // file index of lines.front(); 0 when empty
    bool missing = false;            // no file for that day
};

// {"lines":[…],"total":…,"offset":…,"missing":…}
nlohmann::ordered_json to_json(const DiagnosticsPage& page);

// Day texts (2025-03-07) of the day files in the log folder, newest first. Never fails.
std::vector<std::string> list_log_days();

// A page of one day's file (today's local date without `day`): lines with an index below `before`,
// at most `limit` of them (1 to 2000; 2000 when absent), the latest ones. A day that does not parse
// or has no file gives the missing page; only an existing file that cannot be opened is an error.
// A front end pages backwards by passing the page's offset as the next `before`.
Result<DiagnosticsPage> read_log_day(std::optional<std::string_view> day, std::optional<std::uint64_t> before,
                                     std::optional<std::uint64_t> limit);

}  // namespace tarnwick::diagnostics
