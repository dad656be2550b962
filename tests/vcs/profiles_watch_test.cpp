#include "vcs/profiles_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/digest.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;

// The events a watch sent, in order.
struct SentEvents {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<nlohmann::json> payloads;

    WatchedProfilesFile::Emit emit() {
        return [this](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
            EXPECT_EQ(name, "drovik-profiles-file-changed");
            std::lock_guard guard(lock);
            payloads.push_back(nlohmann::json::parse(payload));
            arrived.notify_all();
            return {};
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return payloads.size();
    }
    std::size_t wait_for(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, limit, [&] { return payloads.size() >= count; });
        return payloads.size();
    }
};

// A clock that stands still until the test moves it: a burst is one change however slowly the machine
// runs it, and the watch decides when the test says the quiet time has passed.
struct HeldClock {
    const ChangeStamp::Instant base = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> moved_ms{0};
    ChangeStamp::Clock clock() {
        return [this] { return base + std::chrono::milliseconds(moved_ms.load()); };
    }
    // Past the quiet time of every change stamped so far.
    void pass_quiet_time() { moved_ms += 200; }
};

class ProfilesWatchTest : public testing::TempHome {};

TEST_F(ProfilesWatchTest, AnnouncesASettledChangeOfTheBytesOnce) {
    fs::path file = home() / "profiles" / "drovik.toml";
    testing::write_file(file, "a = 1\n");
    SentEvents sent;
    HeldClock time;
    WatchedProfilesFile watching;
    ASSERT_TRUE(watching.watch(file, sent.emit(), time.clock()));

    // A burst of writes (each emptying the file first) gives one event with the last content's digest.
    for (int i = 0; i < 5; ++i) testing::write_file(file, "a = " + std::to_string(i + 2) + "\n");
    testing::write_file(home() / "profiles" / "other.toml", "x\n");
    ASSERT_TRUE(testing::wait_until([&] {
        time.pass_quiet_time();
        return sent.count() >= 1;
    }));
    // The first event already carries the last bytes, so no later one can differ from it.
    ASSERT_EQ(sent.count(), 1u);
    EXPECT_EQ(sent.payloads[0]["path"], file.string());
    EXPECT_EQ(sent.payloads[0]["sha256"], app::sha256_hex("a = 6\n"));
    EXPECT_EQ(sent.payloads[0].begin().key(), "path");

    // The same bytes again, or another file of the folder: weighed, and nothing.
    const auto weighed = profiles_changes_weighed();
    testing::write_file(file, "a = 6\n");
    ASSERT_TRUE(testing::wait_until([&] {
        time.pass_quiet_time();
        return profiles_changes_weighed() > weighed;
    }));
    EXPECT_EQ(sent.count(), 1u);

    // Once the watch's thread has ended, nothing can announce a later write.
    watching.unwatch();
    EXPECT_FALSE(watching.watching());
    ASSERT_TRUE(testing::wait_until([] { return profiles_pollers_running() == 0; }));
    testing::write_file(file, "a = 7\n");
    time.pass_quiet_time();
    EXPECT_EQ(sent.count(), 1u);
}

TEST_F(ProfilesWatchTest, RefusesAPathWithoutAFolderAndKeepsTheEarlierWatch) {
    fs::path file = home() / "drovik.toml";
    testing::write_file(file, "a = 1\n");
    SentEvents sent;
    WatchedProfilesFile watching;
    ASSERT_TRUE(watching.watch(file, sent.emit()));
    auto rootless = watching.watch("drovik.toml", sent.emit());
    ASSERT_FALSE(rootless);
    EXPECT_EQ(rootless.error().message(), "io error: drovik.toml is not inside a folder");
    auto missing = watching.watch(home() / "missing" / "drovik.toml", sent.emit());
    ASSERT_FALSE(missing);
    EXPECT_EQ(app_error_kind(missing.error()), "ioError");
    EXPECT_TRUE(missing.error().message().starts_with("io error: " + (home() / "missing").string() +
                                                      " could not be watched: "))
        << missing.error().message();
    EXPECT_TRUE(watching.watching());
    testing::write_file(file, "a = 2\n");
    EXPECT_EQ(sent.wait_for(1, 2s), 1u);
}

TEST_F(ProfilesWatchTest, AnEditAReplaceAndAFileSeenThroughALinkedFolderEachGiveOneEvent) {
    const fs::path folder = home() / "real";
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, home() / "linked");
    struct Case {
        const char* name;
        fs::path watched;  // the path the watch is given
        std::function<void(const fs::path& file)> change;
        bool there_first = true;
    } cases[] = {
        {"edit", folder / "a.toml", [](const fs::path& file) { testing::write_file(file, "x = 2\n"); }},
        {"atomic replace", folder / "b.toml",
         [](const fs::path& file) {
             const fs::path temp = file.parent_path() / ".b.toml.tmp";
             testing::write_file(temp, "x = 2\n");
             fs::rename(temp, file);
         }},
        {"linked folder", home() / "linked" / "c.toml",
         [&](const fs::path& file) { testing::write_file(folder / file.filename(), "x = 2\n"); }},
        {"made after the watch began", folder / "d.toml",
         [](const fs::path& file) { testing::write_file(file, "x = 2\n"); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.there_first) testing::write_file(folder / c.watched.filename(), "x = 1\n");
        SentEvents sent;
        HeldClock time;
        WatchedProfilesFile watching;
        ASSERT_TRUE(watching.watch(c.watched, sent.emit(), time.clock()));
        c.change(c.watched);
        ASSERT_TRUE(testing::wait_until([&] {
            time.pass_quiet_time();
            return sent.count() >= 1;
        }));
        {
            std::lock_guard guard(sent.lock);
            ASSERT_EQ(sent.payloads.size(), 1u);
            EXPECT_EQ(sent.payloads[0]["sha256"], app::sha256_hex("x = 2\n"));
            EXPECT_EQ(sent.payloads[0]["path"], c.watched.string());
        }
        // The event carries the last bytes; the same bytes written again are weighed and give none.
        const auto weighed = profiles_changes_weighed();
        testing::write_file(folder / c.watched.filename(), "x = 2\n");
        ASSERT_TRUE(testing::wait_until([&] {
            time.pass_quiet_time();
            return profiles_changes_weighed() > weighed;
        }));
        EXPECT_EQ(sent.count(), 1u);
    }
}

}  // namespace
}  // namespace tarnwick::vcs
