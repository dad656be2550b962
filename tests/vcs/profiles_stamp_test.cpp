/*
 * Feeds hand-made watch events to the profiles handler and checks which of them set the shared
 * stamp, and when that stamp may be taken.
 */
#include "vcs/profiles_stamp.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;

TEST(ProfilesStamp, OnlyTheProfilesFileStampsOnce) {
    tarnwick::testing::TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    auto stamp = std::make_shared<ChangeStamp>();
    auto handler = make_profiles_watch_handler(dir.path() / "link" / "profiles.json", stamp);
    // The file is known under the given path and under the one with the link resolved, as an event
    // may name either.
    ASSERT_EQ(handler.watched_paths.size(), 2u);
    EXPECT_EQ(handler.watched_paths[1], fs::canonical(dir.path() / "real") / "profiles.json");

    auto event = [](std::vector<fs::path> paths) {
        return WatchNotification{std::nullopt, std::move(paths)};
    };
    on_profiles_file_event(handler, event({dir.path() / "link" / "other.json"}));
    EXPECT_FALSE(stamp->get());
    on_profiles_file_event(handler, event({dir.path() / "link" / "Profiles.json"}));
    EXPECT_FALSE(stamp->get());
    // Doubled slashes, "." and a closing slash do not matter, though letter case does.
    on_profiles_file_event(handler, event({dir.path().string() + "//real/./profiles.json/"}));
    auto first = stamp->get();
    ASSERT_TRUE(first);
    on_profiles_file_event(handler, WatchNotification{"boom", {}});
    EXPECT_EQ(stamp->get(), first);

    // 50 ms is too soon, a time before the stamp is refused, and exactly 100 ms suffices. Taking
    // clears the stamp.
    EXPECT_FALSE(stamp->take_if_quiet(*first + 50ms, 100ms));
    EXPECT_FALSE(stamp->take_if_quiet(*first - 1s, 100ms));
    EXPECT_TRUE(stamp->take_if_quiet(*first + 100ms, 100ms));
    EXPECT_FALSE(stamp->get());
}

}  // namespace
}  // namespace tarnwick::vcs
