// When the shell asks for a collection of the page's heap: once a burst of calls is followed by the
// quiet, never for a few calls, and the count starts again after each burst.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "shell/webkit/collect.h"

namespace tarnwick::shell::webkit {
namespace {

using namespace std::chrono_literals;
using Clock = QuietCollect::Clock;

// Calls at these offsets, the timer fired as the shell fires it (kCollectQuiet after a call that
// started one, then after each wait it is told), until the given end: the collections asked, with
// their calls.
std::vector<std::uint64_t> collections(const std::vector<Clock::duration>& calls, Clock::duration end) {
    const Clock::time_point start{};
    QuietCollect bursts;
    std::vector<std::uint64_t> asked;
    std::optional<Clock::time_point> timer;
    std::size_t next = 0;
    for (;;) {
        const bool call_first = next < calls.size() && (!timer || start + calls[next] <= *timer);
        if (call_first) {
            const Clock::time_point now = start + calls[next++];
            if (bursts.call(now)) timer = now + kCollectQuiet;
        } else if (timer && *timer <= start + end) {
            const Clock::time_point now = *timer;
            timer.reset();
            const QuietCollect::Fired fired = bursts.fired(now);
            if (fired.wait > Clock::duration::zero()) {
                timer = now + fired.wait;
            } else if (fired.collect > 0) {
                asked.push_back(fired.collect);
            }
        } else {
            return asked;
        }
    }
}

std::vector<Clock::duration> burst(Clock::duration from, std::uint64_t count, Clock::duration every) {
    std::vector<Clock::duration> out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(from + i * every);
    return out;
}

std::vector<Clock::duration> join(std::vector<Clock::duration> a, const std::vector<Clock::duration>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(QuietCollect, ABurstEndedByTheQuietIsCollectedOnceAndAPageAtRestNever) {
    const struct {
        const char* name;
        std::vector<Clock::duration> calls;
        std::vector<std::uint64_t> asked;
    } cases[] = {
        {"nothing called", {}, {}},
        {"one burst", burst(0s, 40, 10ms), {40}},
        {"a burst of exactly the threshold", burst(0s, kCollectBurst, 10ms), {kCollectBurst}},
        {"too few calls", burst(0s, kCollectBurst - 1, 10ms), {}},
        // A long burst with pauses shorter than the quiet is one burst, collected once at its end.
        {"a burst with short pauses", burst(0s, 100, kCollectQuiet / 2), {100}},
        {"two bursts apart", join(burst(0s, 40, 10ms), burst(4 * kCollectQuiet, 35, 10ms)), {40, 35}},
        // A call every so often (a poll) never adds up to a burst: each quiet forgets it.
        {"a call now and then", burst(0s, 200, kCollectQuiet + 1s), {}},
        {"a burst, then calls now and then",
         join(burst(0s, 40, 10ms), burst(3 * kCollectQuiet, 50, kCollectQuiet * 2)),
         {40}},
    };
    for (const auto& c : cases) {
        const Clock::duration end = (c.calls.empty() ? 0s : c.calls.back()) + 2 * kCollectQuiet;
        EXPECT_EQ(collections(c.calls, end), c.asked) << c.name;
    }
}

TEST(QuietCollect, TheTimerIsStartedOnceABurstAndToldToWaitForTheRestOfTheQuiet) {
    QuietCollect bursts;
    const Clock::time_point t{};
    EXPECT_TRUE(bursts.call(t));
    EXPECT_FALSE(bursts.call(t + 1s));
    EXPECT_FALSE(bursts.call(t + 2s));
    // Fired kCollectQuiet after the first call: the quiet since the last one lacks 2 s.
    const QuietCollect::Fired early = bursts.fired(t + kCollectQuiet);
    EXPECT_EQ(early.wait, std::chrono::duration_cast<Clock::duration>(2s));
    EXPECT_EQ(early.collect, 0u);
    const QuietCollect::Fired end = bursts.fired(t + 2s + kCollectQuiet);
    EXPECT_EQ(end.wait, Clock::duration::zero());
    EXPECT_EQ(end.collect, 0u);  // three calls are not a burst
    // The next call starts a timer again.
    EXPECT_TRUE(bursts.call(t + 2s + 2 * kCollectQuiet));
}

}  // namespace
}  // namespace tarnwick::shell::webkit
