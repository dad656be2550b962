// The screen a session's output draws has one owner at a time: a pump held in the middle of a write
// keeps it through a restart, a resize and a view's detach, none of which frees or changes it meanwhile,
// and the session goes on; a storm of restarts, resizes and replays over a program that draws without
// pause leaves every session answering (scripts/asan-restart-storm runs it under AddressSanitizer).
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "session_fixture.h"
#include "sessions/registry.h"
#include "term/kept_output.h"

namespace tarnwick::sessions::testing {
namespace {

const std::string kScreenThread(kThreadId);
using namespace std::chrono_literals;

// Holds the first write whose text holds `marker` until released.
class HeldWrite {
public:
    explicit HeldWrite(std::string marker) : marker_(std::move(marker)) {
        term::hold_kept_writes([this](std::string_view text) {
            if (text.find(marker_) == std::string_view::npos) return;
            std::unique_lock lock(mutex_);
            if (entered_) return;
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~HeldWrite() {
        release();
        term::hold_kept_writes(nullptr);
    }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    bool wait_entered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [this] { return entered_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::string marker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

TEST_F(SessionTest, APumpHeldInItsWriteKeepsItsScreenThroughARestartAResizeAndADetach) {
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kScreenThread, std::nullopt, SizeArg{100, 30}));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; })) << output();
    std::weak_ptr<term::KeptOutput> old_screen;
    {
        auto first = sessions_.find(kScreenThread);
        ASSERT_TRUE(first);
        old_screen = (*first)->kept();
    }

    HeldWrite held("got:HOLD");
    ASSERT_TRUE(session_write(ctx_, kScreenThread, "HOLD\r", std::nullopt, std::nullopt));
    ASSERT_TRUE(held.wait_entered());

    // A resize of the held screen waits for the write to end.
    std::atomic<bool> resized{false};
    auto resize = std::async(std::launch::async, [old_screen, &resized] {
        if (auto screen = old_screen.lock()) screen->resize(40, 120);
        resized = true;
    });
    // The restart replaces the session without waiting for its pump, and frees nothing of it.
    auto restart = std::async(std::launch::async, [&] {
        return session_restart(ctx_, kScreenThread, SizeArg{100, 30}, std::nullopt);
    });
    ASSERT_EQ(restart.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(restart.get());
    EXPECT_FALSE(old_screen.expired());
    // A view that reloads and attaches again: its credit starts over and it gets the new screen.
    EXPECT_TRUE(session_output_credit(ctx_, kScreenThread, "main", {.units = 0}));
    EXPECT_TRUE(session_replay(ctx_, kScreenThread, "main"));
    EXPECT_TRUE(session_resize(ctx_, kScreenThread, 90, 20));
    ASSERT_TRUE(eventually([&] { return output().rfind("agent ready") != output().find("agent ready"); }))
        << output();
    EXPECT_FALSE(resized.load());
    EXPECT_FALSE(old_screen.expired());

    held.release();
    ASSERT_EQ(resize.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(resized.load());
    // The old pump ends with its program, and its screen goes with the last one holding it.
    EXPECT_TRUE(eventually([&] { return old_screen.expired(); }, 30s))
        << "holders " << old_screen.use_count() << ", pumps " << running_session_pumps();
    ASSERT_TRUE(session_write(ctx_, kScreenThread, "ping\r", std::nullopt, std::nullopt));
    EXPECT_TRUE(eventually([&] { return output().find("got:ping") != std::string::npos; })) << output();
}

// Rounds of the storm; scripts/asan-restart-storm asks for more.
int storm_rounds() {
    const char* asked = std::getenv("TARNWICK_STORM_ROUNDS");
    const int rounds = asked ? std::atoi(asked) : 0;
    return rounds > 0 ? rounds : 6;
}

TEST_F(SessionTest, RestartsInARowUnderAProgramThatDrawsWithoutPauseLeaveTheSessionAnswering) {
    // An agent that draws on its alternate screen without pause, as a composer's animation does (a line
    // a frame, so the kept text soon holds more than it keeps), and answers typed lines beside it.
    const fs::path drawing = root() / "draw.sh";
    write_file(drawing,
               "printf '\\033[?1049h'\n"
               "( i=0; while :; do i=$((i+1)); printf '\\033[H\\033[2J\\033[7;5H* thinking %d "
               "\\033[K\\033[%d;1H\\342\\226\\210 \\360\\237\\230\\200 x\\n' $i $((i % 30 + 1)); done ) &\n");
    profile("drawing", {{"env", {{"AGENT_MODE", "escape-stay"}, {"AGENT_ESCAPES", drawing.string()}}}});
    thread("drawing");
    ASSERT_TRUE(session_start(ctx_, kScreenThread, std::nullopt, SizeArg{100, 30}));
    std::atomic<bool> storming{true};
    // Views resizing, attaching and granting all the while, against whichever session runs.
    auto views = std::async(std::launch::async, [&] {
        for (std::uint16_t n = 0; storming.load(); ++n) {
            // Between two restarts there is no session to answer them.
            ignore_failure(session_resize(ctx_, kScreenThread, static_cast<std::uint16_t>(40 + n % 80),
                                          static_cast<std::uint16_t>(5 + n % 40)),
                           "between restarts");
            ignore_failure(session_replay(ctx_, kScreenThread, "main"), "between restarts");
            ignore_failure(
                session_output_credit(ctx_, kScreenThread, "main",
                                      {.units = n % 7 == 0 ? std::uint64_t{0} : std::uint64_t{65536}}),
                "between restarts");
        }
    });
    const int rounds = storm_rounds();
    for (int round = 0; round < rounds; ++round) {
        // Four in a row, as from the tabs, each while the one before still draws.
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(session_restart(ctx_, kScreenThread, SizeArg{100, 30}, std::nullopt));
        // Enough lines each round that the kept text is trimmed and its screen drawn as a picture.
        const auto seen = output().size();
        ASSERT_TRUE(eventually([&] { return output().size() > seen + 512 * 1024; }, 60s))
            << "round " << round;
    }
    storming = false;
    views.get();
    ASSERT_TRUE(session_write(ctx_, kScreenThread, "ping\r", std::nullopt, std::nullopt));
    EXPECT_TRUE(eventually([&] { return output().find("got:ping") != std::string::npos; }, 30s));
}

}  // namespace
}  // namespace tarnwick::sessions::testing
