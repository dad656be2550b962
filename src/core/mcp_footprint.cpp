/*
 * Reads footprint files and turns RFC 3339 stamps into instants that can be compared.
 * read_footprints keeps `at` as the text it found, unchecked; parsing it is a separate step.
 * parse_rfc3339 cuts the text down piece by piece, first the date, then the offset, the fraction
 * and the clock, and days_from_civil turns the date into a day count.
 */
#include "core/mcp_footprint.h"

#include <charconv>

#include "core/folders.h"
#include "core/json_limits.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::app {

namespace {

// A decimal integer with an optional leading '+', nothing else.
std::optional<std::int64_t> rfc3339_number(std::string_view text) {
    // from_chars accepts no leading '+', so it is taken off here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters, as in "12x"; a number too large for 64 bits sets
    // ec.
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Gives one part more than there are separators, empty ones included: "12::30" yields "12", "" and
// "30". The empty part is later refused by rfc3339_number.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

Result<fs::path> footprints_dir() { return TRY(ui_state_dir()) / "mcp" / "footprints"; }

std::vector<McpFootprint> read_footprints(const fs::path& folder) {
    std::vector<McpFootprint> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const auto& entry : it) {
        const fs::path& file = entry.path();
        if (file.extension() != ".json" || file.stem().empty()) continue;
        auto text = read_stored_file(file);
        if (!text) continue;
        auto value = parse_json_bounded<nlohmann::json>(*text, kStoredFileLimits, "footprint");
        if (!value || !value->is_object()) continue;
        const auto thread = value->find("thread");
        const auto at = value->find("at");
        // The types are checked first because get<std::string> throws on a member that is not a
        // string.
        if (thread == value->end() || at == value->end() || !thread->is_string() || !at->is_string())
            continue;
        out.push_back({thread->get<std::string>(), at->get<std::string>()});
    }
    return out;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    // An era is 400 years, or 146097 days. Integer division truncates toward zero, so 399 is
    // subtracted to round negative years down: y = -1 gives era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself, y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

std::optional<UtcInstant> parse_rfc3339(std::string_view text) {
    const auto t = text.find_first_of("Tt");
    if (t == std::string_view::npos) return std::nullopt;
    const auto date = split_on(text.substr(0, t), '-');
    std::string_view time = text.substr(t + 1);
    if (date.size() != 3) return std::nullopt;
    const auto year = rfc3339_number(date[0]), month = rfc3339_number(date[1]), day = rfc3339_number(date[2]);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

    std::int64_t offset = 0;
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
        time.remove_suffix(1);
    } else {
        // The date was cut off at the 'T', so its hyphens cannot be taken for the offset's sign.
        const auto sign = time.find_last_of("+-");
        if (sign == std::string_view::npos) return std::nullopt;
        const std::string_view zone = time.substr(sign + 1);
        const auto colon = zone.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto hh = rfc3339_number(zone.substr(0, colon)), mm = rfc3339_number(zone.substr(colon + 1));
        // rfc3339_number lets a leading '+' through, so it is refused here. Both indexes are in
        // range, since hh and mm are set only for non-empty parts.
        if (!hh || !mm || zone[0] == '+' || zone[colon + 1] == '+') return std::nullopt;
        offset = *hh * 3600 + *mm * 60;
        // The offset is added to reach UTC, so its sign is turned around: 10:00+02:00 gives -7200
        // and thus 08:00Z.
        if (time[sign] == '+') offset = -offset;
        time = time.substr(0, sign);
    }

    std::uint32_t nanos = 0;
    if (const auto dot = time.find('.'); dot != std::string_view::npos) {
        std::string_view fraction = time.substr(dot + 1).substr(0, 9);
        time = time.substr(0, dot);
        if (!fraction.empty()) {
            // The first digit is worth 100 million nanoseconds, each later one a tenth of that:
            // ".25" gives 200,000,000 + 50,000,000.
            std::uint32_t scale = 100'000'000;
            for (const char c : fraction) {
                if (c < '0' || c > '9') return std::nullopt;
                nanos += static_cast<std::uint32_t>(c - '0') * scale;
                scale /= 10;
            }
        }
    }
    const auto clock = split_on(time, ':');
    if (clock.size() != 3) return std::nullopt;
    const auto hour = rfc3339_number(clock[0]), minute = rfc3339_number(clock[1]),
               second = rfc3339_number(clock[2]);
    // Second 60 admits a leap second; 23:59:60 gives the same instant as 00:00:00 of the next day.
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::int64_t seconds =
        days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second + offset;
    return UtcInstant{seconds, nanos};
}

}  // namespace tarnwick::app
