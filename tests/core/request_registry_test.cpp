/*
 * Checks that a request is current on its thread, and counted in the registry, for as long as its
 * RunningRequest object lives, and that a cancel by number reaches the request's token whether it
 * comes before or after that object is made.
 */
#include "core/request_registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::app {
namespace {

TEST(RequestRegistry, CurrentRequestNestsAndEntriesAreDroppedAtTheEnd) {
    // A baseline, so the checks hold whatever the registry already has in it.
    auto before = registered_requests();
    EXPECT_EQ(current_request(), std::nullopt);
    {
        RunningRequest outer(501);
        EXPECT_EQ(current_request(), 501u);
        {
            RunningRequest inner(502);
            EXPECT_EQ(current_request(), 502u);
            EXPECT_EQ(registered_requests(), before + 2);
        }
        EXPECT_EQ(current_request(), 501u);
        // Request 501 is open on the outer thread, yet a new thread sees none: the current request
        // belongs to a thread.
        std::thread([] { EXPECT_EQ(current_request(), std::nullopt); }).join();
    }
    EXPECT_EQ(current_request(), std::nullopt);
    EXPECT_EQ(registered_requests(), before);
}

TEST(RequestRegistry, CancelReachesTheRunningRequestAndOneNotStartedYet) {
    RunningRequest running(601);
    EXPECT_FALSE(running.token().cancelled());
    cancel_request(601);
    EXPECT_TRUE(running.token().cancelled());
    // No request 602 is running yet, so the cancel has to be remembered until one starts.
    cancel_request(602);
    RunningRequest later(602);
    EXPECT_TRUE(later.token().cancelled());
}

}  // namespace
}  // namespace tarnwick::app
