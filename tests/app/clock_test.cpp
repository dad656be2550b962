/*
 * UTC stamps are checked for fixed instants and for the shape of the current one, and the recorded
 * start time for keeping its first value.
 */
#include <regex>

#include <gtest/gtest.h>

#include "app/clock.h"

namespace tarnwick::testing {
namespace {

TEST(Clock, UtcStamps) {
    struct Case {
        long long seconds;
        const char* stamp;
    };
    // A negative count gives the epoch's stamp; 951868799 is the last second of a leap day and
    // 253402300799 the last with a four-digit year.
    for (auto [seconds, stamp] : std::initializer_list<Case>{
             {0, "1970-01-01T00:00:00Z"},
             {-5, "1970-01-01T00:00:00Z"},
             {1772355907, "2026-03-01T09:05:07Z"},
             {951868799, "2000-02-29T23:59:59Z"},
             {253402300799, "9999-12-31T23:59:59Z"},
         }) {
        EXPECT_EQ(app::utc_stamp_of(seconds), stamp) << seconds;
    }
    EXPECT_TRUE(std::regex_match(app::current_utc_stamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(Clock, StartTimeIsSetOnce) {
    EXPECT_TRUE(app::record_start_time("2026-03-01T09:05:07Z"));
    EXPECT_FALSE(app::record_start_time("2030-01-01T00:00:00Z"));
    EXPECT_EQ(app::start_time(), "2026-03-01T09:05:07Z");
}

}  // namespace
}  // namespace tarnwick::testing
