/*
 * Converts between dates and day file names, and counts the days between two dates. The name
 * parser decides which folder entries count as day files, both for listing days and for deleting
 * old files, so a change to the pattern affects both.
 */
#include "diagnostics/log_file.h"

#include <charconv>
#include <vector>

namespace tarnwick::diagnostics {
namespace {

// A decimal piece of a file name: an optional '+', then digits only.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars takes a leading minus for signed types, so it has to be refused here.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses overflow as well as trailing characters: "07x" stops before the end and gives
    // nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm), wide enough for any parsed year.
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
    // The counted year starts in March, which puts the leap day last; January and February belong
    // to the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, and
    // 584388 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives
    // era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::string log_file_name(const LogDate& date) { return "tarnwick-" + day_text(date) + ".log"; }

std::optional<LogDate> parse_log_file_name(std::string_view name) {
    constexpr std::string_view prefix = "tarnwick-", suffix = ".log";
    // The size test comes first so that prefix and suffix cannot overlap and the middle has at
    // least one character.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t dash = middle.find('-', start);
        pieces.push_back(middle.substr(start, dash == std::string_view::npos ? dash : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    auto year = parse_number<std::int64_t>(pieces[0]);
    auto month = parse_number<std::uint32_t>(pieces[1]);
    auto day = parse_number<std::uint32_t>(pieces[2]);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    return LogDate{*year, *month, *day};
}

std::optional<std::string> log_file_day(const fs::directory_entry& entry) {
    auto date = parse_log_file_name(entry.path().filename().string());
    if (!date) return std::nullopt;
    return day_text(*date);
}

std::int64_t days_between(const LogDate& from, const LogDate& to) {
    return days_from_civil(to.year, to.month, to.day) - days_from_civil(from.year, from.month, from.day);
}

}  // namespace tarnwick::diagnostics
