/*
 * Pins the exact JSON text that to_json gives for the session records, and the rounding and lower
 * limit of the microsecond timestamps. The first test compares dumped strings with a table, so a
 * change in key names, key order or null handling fails it. The second feeds fixed time points to
 * the conversion, then holds the current-time variant against a lower bound.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "sessions/events.h"

namespace tarnwick::sessions {
namespace {

TEST(SessionEvents, RecordsWriteTheirMembersInOrder) {
    // Members left unset are dropped from the output, so this status gives three keys and a
    // default one gives {}.
    SessionStatus partial{.model = "opus", .context_used = 1500.0, .work_ms = 250.5};
    // A member that is set but not finite keeps its key: JSON has no NaN or infinity, and the
    // library dumps both as null.
    SessionStatus not_finite{.context_used = std::numeric_limits<double>::quiet_NaN(),
                             .context_size = std::numeric_limits<double>::infinity()};
    struct Case {
        std::string name;
        ordered_json actual;
        std::string expected;
    };
    // Absence takes two forms here: a missing exit code or status becomes null under its key,
    // while a missing prompt source leaves the key out.
    const Case cases[] = {
        {"exit with code", to_json(SessionCode{"t1", -3}), R"({"threadId":"t1","code":-3})"},
        {"exit without code", to_json(SessionCode{"t1", std::nullopt}), R"({"threadId":"t1","code":null})"},
        {"presence", to_json(AgentPresence{"t1", true}), R"({"threadId":"t1","present":true})"},
        {"hold", to_json(DeliveryHold{"t1", DeliveryVia::handoff, DeliveryCause::dialog, {"a", "b"}, 1200}),
         R"({"threadId":"t1","via":"handoff","cause":"dialog","detail":["a","b"],"elapsedMs":1200})"},
        {"hold without detail",
         to_json(DeliveryHold{"t1", DeliveryVia::thread_prompt, DeliveryCause::timeout, {}, 0}),
         R"({"threadId":"t1","via":"thread_prompt","cause":"timeout","detail":[],"elapsedMs":0})"},
        {"hold after exit", to_json(DeliveryHold{"t1", DeliveryVia::automatic, DeliveryCause::exited, {}, 5}),
         R"({"threadId":"t1","via":"automatic","cause":"exited","detail":[],"elapsedMs":5})"},
        {"ref", to_json(ThreadRef{"t1"}), R"({"threadId":"t1"})"},
        {"waiting", to_json(AgentWaitingMark{"t1", true}), R"({"threadId":"t1","waiting":true})"},
        {"working", to_json(AgentWorkingMark{"t1", false}), R"({"threadId":"t1","working":false})"},
        {"error", to_json(AgentErrorMark{"t1", true}), R"({"threadId":"t1","error":true})"},
        {"status with some members", to_json(SessionStatusChange{"t1", partial}),
         R"({"threadId":"t1","status":{"model":"opus","contextUsed":1500.0,"workMs":250.5}})"},
        {"status with no member", to_json(SessionStatusChange{"t1", SessionStatus{}}),
         R"({"threadId":"t1","status":{}})"},
        {"no status", to_json(SessionStatusChange{"t1", std::nullopt}), R"({"threadId":"t1","status":null})"},
        {"numbers not finite", to_json(SessionStatusChange{"t1", not_finite}),
         R"({"threadId":"t1","status":{"contextUsed":null,"contextSize":null}})"},
        {"status in member order", to_json(SessionStatus{"m", "plan", 1.0, 2.0, "high", 3.0}),
         R"({"model":"m","mode":"plan","contextUsed":1.0,"contextSize":2.0,"effort":"high","workMs":3.0})"},
        {"prompt from the front end",
         to_json(PromptSubmitted{"t1", "fix it", "2026-03-07T09:05:00Z", std::nullopt}),
         R"({"threadId":"t1","text":"fix it","via":"user","at":"2026-03-07T09:05:00Z"})"},
        {"prompt rebuilt", to_json(PromptSubmitted{"t1", "x", "A", PromptSource::reconstructed}),
         R"({"threadId":"t1","text":"x","via":"user","at":"A","source":"reconstructed"})"},
        {"prompt declared", to_json(PromptSubmitted{"t1", "x", "A", PromptSource::declared}),
         R"({"threadId":"t1","text":"x","via":"user","at":"A","source":"declared"})"},
        {"marks", to_json(AgentMarksAnswer{{{"t1", true, false, true}}}),
         R"({"marks":[{"threadId":"t1","waiting":true,"working":false,"error":true}]})"},
        {"no marks", to_json(AgentMarksAnswer{}), R"({"marks":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual.dump(), c.expected) << c.name;
}

TEST(SessionEvents, SentAtIsMicrosecondsAndZeroBefore1970) {
    using namespace std::chrono;
    // This compiles only where system_clock ticks at least as finely as a nanosecond, as in
    // libstdc++.
    const auto when = system_clock::time_point(seconds(1700000000) + nanoseconds(123456789));
    // 123456789 ns is 123456.789 microseconds; the fraction is cut off, not rounded up to 123457.
    EXPECT_EQ(sent_at_micros(when), 1700000000123456);
    EXPECT_EQ(sent_at_micros(system_clock::time_point(seconds(-5))), 0);
    // Rounding down would give -1 here, so the limit of 0 must also hold less than a microsecond
    // before the epoch.
    EXPECT_EQ(sent_at_micros(system_clock::time_point(nanoseconds(-1))), 0);
    // A result in seconds or milliseconds would fall far below this bound.
    EXPECT_GT(sent_at_now(), 1700000000000000);
}

}  // namespace
}  // namespace tarnwick::sessions
