// The phone relay: the six relayed events reach every subscribed phone stream, others never do, and
// with no phone nothing fails or waits.
#include "projects/phone_relay.h"

#include <gtest/gtest.h>

#include "core/event_listeners.h"
#include "core/events.h"

namespace tarnwick::projects {
namespace {

using namespace std::chrono_literals;

class PhoneRelay : public ::testing::Test {
protected:
    ~PhoneRelay() override {
        for (auto id : ids_) app::events::unlisten(id);
    }
    PhoneBroadcast broadcast_;
    std::vector<std::uint64_t> ids_ = relay_phone_events(broadcast_);
};

TEST_F(PhoneRelay, WithNoPhoneTheEmitterGoesOn) {
    // No shell is installed either: the emission fails for the windows, the relay drops it.
    const auto start = std::chrono::steady_clock::now();
    (void)app::events::try_emit("tasks_changed", "null");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(broadcast_.closed());
}

TEST_F(PhoneRelay, TwoPhonesGetTheRelayedEventsOnly) {
    auto first = broadcast_.subscribe();
    auto second = broadcast_.subscribe();
    (void)app::events::try_emit("projects_changed", R"({"projectIds":[]})");
    (void)app::events::try_emit("thread_state_changed", "{}");
    for (std::string_view name : kPhoneEvents) (void)app::events::try_emit_to("main", name, R"({"n":1})");
    for (auto* phone : {&first, &second}) {
        for (std::string_view name : kPhoneEvents) {
            auto event = phone->next(1s);
            ASSERT_TRUE(event);
            EXPECT_EQ(event->name, name);
            EXPECT_EQ(event->payload, R"({"n":1})");
        }
        EXPECT_FALSE(phone->next(10ms));
    }
}

TEST(PhoneBroadcastSenders, TheLastSenderClosesIt) {
    PhoneBroadcast broadcast;
    auto phone = broadcast.subscribe();
    {
        auto a = broadcast.sender();
        auto b = broadcast.sender();
        EXPECT_TRUE(a.send({"tasks_changed", "null"}));
    }
    EXPECT_TRUE(broadcast.closed());
    EXPECT_TRUE(phone.next(10ms));
    EXPECT_FALSE(phone.next(1s));
}

}  // namespace
}  // namespace tarnwick::projects
