#include "diagnostics/log_file.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>
#include <vector>

namespace tarnwick::diagnostics {
namespace {

// Zero-padded decimal, at least `width` digits.
void append_padded(std::string& out, std::int64_t value, int width) {
    char digits[24];
    int n = 0;
    std::uint64_t rest =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) out += '-';
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

// A decimal piece of a file name: an optional '+', then digits only.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm), wide enough for any parsed year.
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

LocalTime local_now() {
    // The broken-down local time is worked out once per second per thread: localtime_r takes a
    // process-wide lock that every producer would otherwise queue on.
    struct Cache {
        std::int64_t second = std::numeric_limits<std::int64_t>::min();
        LocalTime time;
    };
    thread_local Cache cache;

    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs);
    if (secs.count() != cache.second) {
        std::time_t t = static_cast<std::time_t>(secs.count());
        std::tm tm{};
        ::localtime_r(&t, &tm);
        cache.second = secs.count();
        cache.time.date = {tm.tm_year + 1900LL, static_cast<std::uint32_t>(tm.tm_mon + 1),
                           static_cast<std::uint32_t>(tm.tm_mday)};
        cache.time.hour = static_cast<std::uint32_t>(tm.tm_hour);
        cache.time.minute = static_cast<std::uint32_t>(tm.tm_min);
        cache.time.second = static_cast<std::uint32_t>(tm.tm_sec);
    }
    LocalTime local = cache.time;
    local.millisecond = static_cast<std::uint32_t>(millis.count());
    return local;
}

LogDate local_today() { return local_now().date; }

std::string format_ts(const LocalTime& time) {
    std::string text;
    text.reserve(24);
    append_padded(text, time.date.year, 4);
    text += '-';
    append_padded(text, time.date.month, 2);
    text += '-';
    append_padded(text, time.date.day, 2);
    text += 'T';
    append_padded(text, time.hour, 2);
    text += ':';
    append_padded(text, time.minute, 2);
    text += ':';
    append_padded(text, time.second, 2);
    text += '.';
    append_padded(text, time.millisecond, 3);
    return text;
}

std::string day_text(const LogDate& date) {
    std::string text;
    append_padded(text, date.year, 4);
    text += '-';
    append_padded(text, date.month, 2);
    text += '-';
    append_padded(text, date.day, 2);
    return text;
}

std::string log_file_name(const LogDate& date) { return "tarnwick-" + day_text(date) + ".log"; }

std::optional<LogDate> parse_log_file_name(std::string_view name) {
    constexpr std::string_view prefix = "tarnwick-", suffix = ".log";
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
