/*
 * Writes packs to a temporary folder while a watch runs on it, and counts the events that come
 * out. The watch works on its own thread, so the tests wait for an event count, or stop the watch,
 * before they compare. Each start is given the same short timing. The last two tests cover a
 * folder that cannot be made and an emitter that fails.
 */
#include "editor/language/watch.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/event_recorder.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::editor::language {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::TempHome;
using testing::write_file;

constexpr platform::WatchTiming kTiming{.quiet = 200ms, .tick = 25ms};

class LanguagesWatch : public TempHome {
protected:
    fs::path packs() const { return quorrel_home() / "languages"; }

    // Waits for the count of events to reach `count` and for the watch to have handed over every
    // change written so far: whatever it counts then is all that comes of those writes.
    std::size_t settle(std::size_t count) {
        // Waiting for the count alone would return too early to see a surplus event. Waiting for
        // the watch to catch up as well, and returning the real number, lets settle(1) give 2 when
        // one write sent two events.
        EXPECT_TRUE(
            testing::wait_until([&] { return recorder_.events().size() >= count && watched_.caught_up(); }));
        return recorder_.events().size();
    }

    // Declared before the watch and so destroyed after it, which keeps the recorder alive while
    // the watch can still send to it.
    EventRecorder recorder_;
    WatchedLanguages watched_;
};

TEST_F(LanguagesWatch, AddingEditingAndDeletingAPackEachSendOneLanguagesChanged) {
    ASSERT_FALSE(fs::exists(packs()));
    // Starting the watch creates the missing folder, so packs added later are noticed.
    ASSERT_TRUE(watch_languages_folder(watched_, packs(), recorder_.recorder(), kTiming));
    EXPECT_TRUE(fs::is_directory(packs()));

    write_file(packs() / "es-ES.json", R"({"name": "Español"})");
    // Each change is settled before the next is made; otherwise two changes could fall into one
    // batch and give a single event.
    EXPECT_EQ(settle(1), 1u);
    write_file(packs() / "es-ES.json", R"j({"name": "Español (España)"})j");
    EXPECT_EQ(settle(2), 2u);
    fs::remove(packs() / "es-ES.json");
    EXPECT_EQ(settle(3), 3u);
    for (const auto& event : recorder_.events()) {
        EXPECT_EQ(event.name, "languages_changed");
        // The event carries no detail of what changed, so a listener has to read the list again.
        EXPECT_EQ(event.payload, "null");
    }
}

TEST_F(LanguagesWatch, ASecondWatchReplacesTheFirstAndStoppingEndsIt) {
    EventRecorder first;
    // The first recorder is local to this test and goes before the watch does. That is fine
    // because the second start has replaced the watch that used it.
    ASSERT_TRUE(watch_languages_folder(watched_, packs(), first.recorder(), kTiming));
    ASSERT_TRUE(watch_languages_folder(watched_, packs(), recorder_.recorder(), kTiming));
    write_file(packs() / "fr-FR.json", R"({"name": "Français"})");
    EXPECT_EQ(settle(1), 1u);
    EXPECT_TRUE(first.events().empty());

    watched_.stop();
    EXPECT_FALSE(watched_.watching());
    // The watch's thread has ended with stop(), so nothing written now can be told of.
    write_file(packs() / "it-IT.json", R"({"name": "Italiano"})");
    EXPECT_EQ(recorder_.events().size(), 1u);
}

TEST_F(LanguagesWatch, AFolderThatCannotBeMadeIsLeftUnwatched) {
    write_file(quorrel_home(), "a file where the maker's folder should be");
    // Failure is reported by the result, and the object stays idle instead of half started.
    EXPECT_FALSE(watch_languages_folder(watched_, packs(), recorder_.recorder(), kTiming));
    EXPECT_FALSE(watched_.watching());
}

TEST_F(LanguagesWatch, AFailedEmissionIsLoggedAndTheWatchGoesOn) {
    // Atomic because the emitter raises it on the watch's thread while this one reads it.
    std::atomic<int> tries = 0;
    ASSERT_TRUE(watch_languages_folder(
        watched_, packs(),
        [&](std::string_view, std::string_view) -> std::expected<void, std::string> {
            ++tries;
            return std::unexpected(std::string("no windows"));
        },
        kTiming));
    ::testing::internal::CaptureStderr();
    write_file(packs() / "a.json", "{}");
    // The limit keeps a watch that never emits from hanging the test; the check of the count then
    // fails instead.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (tries == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
    watched_.stop();  // waits for the batch under way, so its log line is written
    // Read after stop(), since the log line is written after the emitter returns and could
    // otherwise be missed.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // One write gives one attempt: the failed event is not sent again before the watch ends.
    EXPECT_EQ(tries, 1);
    EXPECT_NE(logged.find("[ipc] languages_changed could not be emitted: no windows"), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace tarnwick::editor::language
