/*
 * Reads the system clock as local time and writes it as zero-padded text. local_now converts a
 * second once per thread, keeps the result and adds fresh milliseconds on each call; local_today
 * takes its date from the same reading.
 */
#include "core/log_time.h"

#include <chrono>
#include <ctime>
#include <limits>

namespace tarnwick::diagnostics {
namespace {

// Zero-padded decimal, at least `width` digits.
void append_padded(std::string& out, std::int64_t value, int width) {
    // The largest 64-bit magnitude has 20 digits, so the buffer cannot overflow.
    char digits[24];
    int n = 0;
    // Negating as unsigned gives the right magnitude even for the smallest int64, whose signed
    // negation would overflow.
    std::uint64_t rest =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits come out lowest first and are read back in reverse below. The do-while gives 0 one
    // digit. With value 7 and width 2, one '0' is padded and the result is "07".
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) out += '-';
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

// YYYY-MM-DD, the day as both the timestamps and the file names write it.
void append_day(std::string& out, const LogDate& date) {
    append_padded(out, date.year, 4);
    out += '-';
    append_padded(out, date.month, 2);
    out += '-';
    append_padded(out, date.day, 2);
}

}  // namespace

LocalTime local_now() {
    // The broken-down local time is worked out once per second per thread: localtime_r takes a
    // process-wide lock that every producer would otherwise queue on.
    struct Cache {
        // No real clock second has this value, so the first call on a thread converts.
        std::int64_t second = std::numeric_limits<std::int64_t>::min();
        LocalTime time;
    };
    thread_local Cache cache;

    auto since = std::chrono::system_clock::now().time_since_epoch();
    // Rounding down keeps the remainder within 0 to 999 ms even before 1970: -0.25 s becomes
    // second -1 and 750 ms.
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs);
    if (secs.count() != cache.second) {
        std::time_t t = static_cast<std::time_t>(secs.count());
        std::tm tm{};
        ::localtime_r(&t, &tm);
        cache.second = secs.count();
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 become 2026 and 3.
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
    append_day(text, time.date);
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
    append_day(text, date);
    return text;
}

}  // namespace tarnwick::diagnostics
