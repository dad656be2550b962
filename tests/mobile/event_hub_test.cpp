// The phone event hub: the six relayed events reach every subscribed phone stream, others never do;
// with no phone nothing fails or waits; a subscriber more than 256 messages behind loses its place.
#include "mobile/events.h"

#include <gtest/gtest.h>

#include "core/event_listeners.h"
#include "core/events.h"

namespace tarnwick::mobile {
namespace {

using namespace std::chrono_literals;
using Kind = EventHub::Next::Kind;

class PhoneRelay : public ::testing::Test {
protected:
    // Connects the hub to the app's events before each test body, so an ordinary try_emit reaches
    // it.
    PhoneRelay() { hub_.forward_app_events(); }
    EventHub hub_;
};

TEST_F(PhoneRelay, WithNoPhoneTheEmitterGoesOn) {
    // No shell is installed either: the emission fails for the windows, the hub drops it.
    const auto start = std::chrono::steady_clock::now();
    ignore_failure(app::events::try_emit("tasks_changed", "null"),
                   "no window shell runs in this test: the windows refuse it, the phones hub takes it");
    // The bound catches an emitter that waits for a reader when there is none.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(hub_.closed());
    // Nothing raised before a phone subscribed reaches it later.
    auto late = hub_.subscribe();
    // A subscriber starts at the current end of the stream, so the earlier tasks_changed gives a
    // timeout here, not a message.
    EXPECT_EQ(late.next(10ms).kind, Kind::timeout);
}

TEST_F(PhoneRelay, TwoPhonesGetTheRelayedEventsOnly) {
    hub_.forward_app_events();  // a second start registers nothing twice
    auto first = hub_.subscribe();
    auto second = hub_.subscribe();
    // These two names are not in kPhoneEvents. They are raised first, so if either leaked through,
    // it would be the first message read below.
    ignore_failure(app::events::try_emit("projects_changed", R"({"projectIds":[]})"),
                   "no window shell runs in this test: the windows refuse it, the phones hub takes it");
    ignore_failure(app::events::try_emit("thread_state_changed", "{}"),
                   "no window shell runs in this test: the windows refuse it, the phones hub takes it");
    // Events aimed at a single window are relayed as well, not only those sent to all.
    for (std::string_view name : kPhoneEvents)
        ignore_failure(app::events::try_emit_to("main", name, R"({"n":1})"),
                       "no window shell runs in this test: the windows refuse it, the phones hub takes it");
    // Each subscriber keeps its own place: reading everything through first takes nothing away
    // from second.
    for (auto* phone : {&first, &second}) {
        for (std::string_view name : kPhoneEvents) {
            auto next = phone->next(1s);
            ASSERT_EQ(next.kind, Kind::message);
            EXPECT_EQ(next.event.kind, PhoneEvent::Kind::forwarded);
            EXPECT_EQ(next.event.name, name);
            EXPECT_EQ(next.event.payload, R"({"n":1})");
        }
        // An event delivered twice or an unlisted one at the end would show up here as one more
        // message.
        EXPECT_EQ(phone->next(10ms).kind, Kind::timeout);
    }
}

TEST(PhoneHub, AClosedHubEndsItsSubscribersAfterWhatWasSent) {
    EventHub hub;
    auto phone = hub.subscribe();
    // Puts the event straight into this hub, with no need for forward_app_events.
    forward_event(hub, "tasks_changed", "null");
    hub.close();
    EXPECT_TRUE(hub.closed());
    // Closing does not discard what is already queued; the subscriber reads that first and only
    // then sees closed.
    EXPECT_EQ(phone.next(10ms).kind, Kind::message);
    EXPECT_EQ(phone.next(1s).kind, Kind::closed);
}

TEST(PhoneHub, ASubscriberMoreThanTheWindowBehindLagsAndOthersDoNot) {
    EventHub hub;
    auto slow = hub.subscribe();
    auto exact = hub.subscribe();
    auto quick = hub.subscribe();
    for (std::size_t i = 0; i < kHubSlots; ++i) {
        forward_event(hub, "tasks_changed", std::to_string(i));
        // A wait of 0ms is enough, since the message is already in the hub when forward_event
        // returns. Reading at once keeps quick no more than one message behind.
        ASSERT_EQ(quick.next(0ms).event.payload, std::to_string(i));
    }
    // Exactly the window behind: everything is still there.
    for (std::size_t i = 0; i < kHubSlots; ++i) ASSERT_EQ(exact.next(0ms).event.payload, std::to_string(i));
    // One message past the window. slow now has kHubSlots + 1 unread and has lost its place, while
    // exact, having just caught up, has one.
    forward_event(hub, "tasks_changed", "over");
    EXPECT_EQ(slow.next(0ms).kind, Kind::lagged);
    EXPECT_EQ(quick.next(0ms).event.payload, "over");
    EXPECT_EQ(exact.next(0ms).event.payload, "over");
}

TEST(PhoneHub, RevocationsAndTheKeepAliveInterval) {
    EventHub hub;
    EXPECT_EQ(hub.keep_alive(), 25s);
    auto phone = hub.subscribe();
    // Revocations travel through the same stream as forwarded events; the event's kind tells them
    // apart, and device_id says whom it concerns.
    announce_revoked(hub, "device-a");
    auto next = phone.next(1s);
    ASSERT_EQ(next.kind, Kind::message);
    EXPECT_EQ(next.event.kind, PhoneEvent::Kind::revoked);
    EXPECT_EQ(next.event.device_id, "device-a");
}

TEST(PhoneHub, EventsAreFramedAsServerSentEvents) {
    EXPECT_EQ(sse_event("run_exit", R"({"a":1})"), "event: run_exit\ndata: {\"a\":1}\n\n");
    // A line break inside the payload would end the data field early, so each line gets its own
    // "data: " prefix. \n, \r\n and \r each count as one break, which makes four data lines here.
    EXPECT_EQ(sse_event("tasks_changed", "[\n1,\r\n2\r3]"),
              "event: tasks_changed\ndata: [\ndata: 1,\ndata: 2\ndata: 3]\n\n");
    // A line that starts with a colon is a comment in this format, so clients ignore it while the
    // connection still carries traffic.
    EXPECT_EQ(kSsePing, ": ping\n\n");
}

}  // namespace
}  // namespace tarnwick::mobile
