// Following roots: one watch per root whoever lists it, let go of with its last owner, and the
// changes it sees kept as "disk" versions.
#include "editor/history/follower.h"

#include <condition_variable>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::editor::history {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

TEST(HistoryFollower, OneWatchPerRootOwnedByEveryThreadListingIt) {
    TempDir dir;
    const auto a = fs::canonical(dir.path()) / "a";
    const auto b = fs::canonical(dir.path()) / "b";
    const auto c = fs::canonical(dir.path()) / "c";
    for (const auto& root : {a, b, c}) fs::create_directories(root);
    auto history = std::make_shared<LocalHistory>(dir.path() / "data" / "history");
    std::mutex lock;
    std::condition_variable seen;
    std::vector<fs::path> changed;
    auto follower = std::make_unique<RootFollower>(history, [&](const documents::WatchBatch& batch) {
        {
            std::lock_guard guard(lock);
            changed.insert(changed.end(), batch.created.begin(), batch.created.end());
            changed.insert(changed.end(), batch.modified.begin(), batch.modified.end());
        }
        seen.notify_all();
    });
    using Owners = std::map<fs::path, std::set<std::string>>;
    follower->follow_roots("t1", {a});
    follower->follow_roots("t2", {a.string() + "/", b});
    EXPECT_EQ(follower->followed(), (Owners{{a, {"t1", "t2"}}, {b, {"t2"}}}));

    write_file(a / "f.txt", "from an agent\n");
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(seen.wait_for(guard, 30s, [&] {
            return std::find(changed.begin(), changed.end(), a / "f.txt") != changed.end();
        }));
    }
    follower->follow_roots("t2", {b, c});  // a still has t1
    EXPECT_EQ(follower->followed(), (Owners{{a, {"t1"}}, {b, {"t2"}}, {c, {"t2"}}}));
    follower->follow_root_groups({{"t2", {c}}});  // t1 is gone
    EXPECT_EQ(follower->followed(), (Owners{{c, {"t2"}}}));
    follower.reset();  // the workers finish the batches in hand

    const auto versions = history->list_versions(a, KeyFilter{KeyFilter::Kind::file, "f.txt"});
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].kind, HistoryKind::disk);
    EXPECT_EQ(history->read_version(a, versions[0].id).value(), "from an agent\n");
}

// A root's watch sees only what comes after it began: what was written between a window's listing
// of the root and that moment is told of as the root itself changed, once the watch is up, so the
// window and the open documents read it again. A root followed already is not told of again.
TEST(HistoryFollower, ANewWatchTellsOfItsRootOnceItIsUp) {
    TempDir dir;
    const auto a = fs::canonical(dir.path()) / "a";
    fs::create_directories(a);
    write_file(a / "written-before.txt", "made before the watch\n");
    std::mutex lock;
    std::vector<documents::WatchBatch> batches;
    RootFollower follower(std::make_shared<LocalHistory>(dir.path() / "data" / "history"),
                          [&](const documents::WatchBatch& batch) {
                              std::lock_guard guard(lock);
                              batches.push_back(batch);
                          });
    follower.follow_roots("t1", {a});
    follower.follow_roots("t2", {a});
    follower.stop();  // no batch of the watch itself comes after this
    std::lock_guard guard(lock);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (documents::WatchBatch{a, {}, {a}, {}, {}}));
}

// At exit it lets go of every root, and a follow that comes later (a thread opened as the window
// closed) watches nothing.
TEST(HistoryFollower, StoppedItFollowsNothingAgain) {
    TempDir dir;
    const auto a = fs::canonical(dir.path()) / "a";
    fs::create_directories(a);
    RootFollower follower(std::make_shared<LocalHistory>(dir.path() / "data" / "history"));
    follower.follow_roots("t1", {a});
    ASSERT_EQ(follower.followed().size(), 1u);
    follower.stop();
    EXPECT_TRUE(follower.followed().empty());
    follower.follow_roots("t1", {a});
    follower.follow_root_groups({{"t2", {a}}});
    EXPECT_TRUE(follower.followed().empty());
    follower.stop();
}

}  // namespace
}  // namespace tarnwick::editor::history
