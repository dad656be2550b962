/*
 * Checks that the first recorded start time stays: a second call answers false and leaves the
 * value alone.
 */
#include <gtest/gtest.h>

#include "core/clock.h"

namespace tarnwick::testing {
namespace {

TEST(Clock, StartTimeIsSetOnce) {
    EXPECT_TRUE(app::record_start_time("2026-03-01T09:05:07Z"));
    EXPECT_FALSE(app::record_start_time("2030-01-01T00:00:00Z"));
    EXPECT_EQ(app::start_time(), "2026-03-01T09:05:07Z");
}

}  // namespace
}  // namespace tarnwick::testing
