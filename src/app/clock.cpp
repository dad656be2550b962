/*
 * Turns second counts into UTC text and holds one process-wide start stamp behind an atomic
 * pointer. The first recorded stamp stays for the rest of the process, so readers copy it without
 * a lock.
 */
#include "app/clock.h"

#include <atomic>
#include <chrono>

namespace tarnwick::app {

namespace {

// Set once and never freed: readers on any thread may hold on to it.
std::atomic<const std::string*> start_stamp{nullptr};

}  // namespace

std::string utc_stamp_of(long long seconds_since_epoch) {
    using namespace std::chrono;
    if (seconds_since_epoch < 0) seconds_since_epoch = 0;
    const sys_seconds at{seconds{seconds_since_epoch}};
    // Splits off whole days; the rest is the time since midnight. For 90061 the day is 1970-01-02
    // and 3661 seconds remain, giving "1970-01-02T01:01:01Z".
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    const auto two = [](long long value) {
        std::string digits = std::to_string(value);
        return digits.size() < 2 ? "0" + digits : digits;
    };
    std::string year = std::to_string(static_cast<int>(date.year()));
    year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
    return year + "-" + two(static_cast<unsigned>(date.month())) + "-" +
           two(static_cast<unsigned>(date.day())) + "T" + two(time.hours().count()) + ":" +
           two(time.minutes().count()) + ":" + two(time.seconds().count()) + "Z";
}

std::string current_utc_stamp() {
    using namespace std::chrono;
    return utc_stamp_of(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

bool record_start_time(std::string stamp) {
    auto* candidate = new std::string(std::move(stamp));
    const std::string* expected = nullptr;
    // Release ordering publishes the finished string to the acquire load in start_time. A losing
    // call still owns its candidate, which no reader has seen, and deletes it.
    if (start_stamp.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) return true;
    delete candidate;
    return false;
}

std::optional<std::string> start_time() {
    const std::string* stamp = start_stamp.load(std::memory_order_acquire);
    if (stamp == nullptr) return std::nullopt;
    return *stamp;
}

}  // namespace tarnwick::app
