// The agent's mark files: real folders watched with inotify, every appearance and disappearance
// announced once.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "sessions/marks.h"
#include "support/temp_home.h"

namespace tarnwick::sessions {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// Runs a MarkWatches object over a temporary folder and compares what it announces with an exact
// list. The tests pass sink() to watch and unwatch; it stores each announcement as a MarkNote
// under mutex_, and notes() hands back a copy under the same lock. Marks already present are
// announced during the call, while later changes arrive through inotify at a time of their own. So
// a test first uses wait_for() to reach a count and then compares the whole list, where order and
// repeats matter too.
struct MarkNote {
    std::string id;
    MarkKind kind;
    bool on;
    bool operator==(const MarkNote&) const = default;
};

class MarkWatchTest : public ::testing::Test {
protected:
    // The returned function keeps a pointer to the fixture and may run on the test's thread or
    // another one, hence the lock. The id arrives as a view and is copied into a string, so a note
    // does not depend on the caller's buffer.
    MarkSink sink() {
        return [this](std::string_view id, MarkKind kind, bool on) {
            std::lock_guard lock(mutex_);
            notes_.push_back({std::string(id), kind, on});
        };
    }
    std::vector<MarkNote> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    // Polls until at least `count` notes exist. More than that also gives true, so a surplus
    // announcement shows up in the list comparison that follows, not here. The 60 seconds matter
    // in a failing run alone.
    bool wait_for(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (notes().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Builds a profile with just the three mark paths set; nullopt leaves that kind without a
    // mark. For example marks("./w", "k") watches waiting and working but no error file.
    profiles::AgentProfile marks(std::optional<std::string> waiting, std::optional<std::string> working = {},
                                 std::optional<std::string> error = {}) {
        profiles::AgentProfile p;
        p.waiting_file = std::move(waiting);
        p.working_file = std::move(working);
        p.error_file = std::move(error);
        return p;
    }

    TempDir root_;
    MarkWatches watches_;
    std::mutex mutex_;
    std::vector<MarkNote> notes_;
};

TEST_F(MarkWatchTest, PresentMarkIsAnnouncedAtOnceAndOffWhenTheWatchStops) {
    write_file(root_.path() / "w", "");
    // "./w" names the same file as "w", so the mark counts as present. "k" does not exist yet and
    // gets no note.
    watches_.watch("t", marks("./w", "k"), root_.path(), sink());
    // On the caller's thread, before any file-system event.
    EXPECT_EQ(notes(), (std::vector<MarkNote>{{"t", MarkKind::waiting, true}}));
    write_file(root_.path() / "k", "");
    ASSERT_TRUE(wait_for(2));
    fs::remove(root_.path() / "k");
    ASSERT_TRUE(wait_for(3));
    // The waiting mark is still on, so stopping announces it off before the call returns, and no
    // wait is needed. The working mark went off earlier and is not announced off twice.
    watches_.unwatch("t", sink());
    EXPECT_EQ(notes(), (std::vector<MarkNote>{{"t", MarkKind::waiting, true},
                                              {"t", MarkKind::working, true},
                                              {"t", MarkKind::working, false},
                                              {"t", MarkKind::waiting, false}}));
    EXPECT_FALSE(watches_.watched("t"));
}

TEST_F(MarkWatchTest, AMarkInFoldersNotYetMadeIsFollowedDownAsTheyAppear) {
    watches_.watch("t", marks(std::nullopt, std::nullopt, "a/b/c/err"), root_.path(), sink());
    // The session counts as watched although neither the mark nor any of its folders exists.
    EXPECT_TRUE(watches_.watched("t"));
    fs::create_directories(root_.path() / "a" / "b");
    // The pauses give the watch time to move down to the new folders before the next level is
    // made.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::create_directories(root_.path() / "a" / "b" / "c");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A different name in the mark's own folder must not be announced.
    write_file(root_.path() / "a" / "b" / "c" / "other", "");
    write_file(root_.path() / "a" / "b" / "c" / "err", "");
    ASSERT_TRUE(wait_for(1));
    fs::remove_all(root_.path() / "a");
    ASSERT_TRUE(wait_for(2));
    // Leaves time for a surplus note to arrive: removing the tree takes away the file and three
    // folders, yet a single off is expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(notes(), (std::vector<MarkNote>{{"t", MarkKind::error, true}, {"t", MarkKind::error, false}}));
}

TEST_F(MarkWatchTest, PathsLeavingTheRootAreNotWatchedAndNothingIsLogged) {
    // Covers an absolute path, a leading backslash, a drive prefix, a parent step, the root itself
    // and an empty path. "a/../w" is refused too, although it would end inside the root.
    for (const std::string path : {"/etc/passwd", "\\w", "C:w", "../w", "a/../w", ".", ""}) {
        ::testing::internal::CaptureStderr();
        watches_.watch("t", marks(path), root_.path(), sink());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << path;
        EXPECT_FALSE(watches_.watched("t")) << path;
    }
    // A profile without any mark path leaves nothing to watch.
    watches_.watch("t", marks(std::nullopt), root_.path(), sink());
    EXPECT_FALSE(watches_.watched("t"));
}

TEST_F(MarkWatchTest, WatchingAgainAnnouncesOffThenOnAndUnchangedEventsSayNothing) {
    write_file(root_.path() / "w", "");
    watches_.watch("t", marks("w"), root_.path(), sink());
    // Watching the same id again replaces the first watch: its mark is announced off and then on
    // by the new one, which makes notes two and three.
    watches_.watch("t", marks("w"), root_.path(), sink());
    write_file(root_.path() / "w", "touched");
    write_file(root_.path() / "unrelated", "");
    // The folder's events come in order: once the mark's removal is announced, the two writes
    // before it have been read.
    fs::remove(root_.path() / "w");
    // The fourth note is the removal. Had the rewrite of "w" or the unrelated file been announced,
    // an extra entry would break the list below.
    ASSERT_TRUE(wait_for(4));
    write_file(root_.path() / "w", "");
    ASSERT_TRUE(wait_for(5));
    EXPECT_EQ(notes(), (std::vector<MarkNote>{{"t", MarkKind::waiting, true},
                                              {"t", MarkKind::waiting, false},
                                              {"t", MarkKind::waiting, true},
                                              {"t", MarkKind::waiting, false},
                                              {"t", MarkKind::waiting, true}}));
    watches_.clear();  // program exit: no announcement
    EXPECT_EQ(notes().size(), 5u);
    EXPECT_FALSE(watches_.watched("t"));
}

// A restarted workbench starts the agent again in a root where the killed one left its marks: they
// are not the new agent's state until it writes them itself.
TEST_F(MarkWatchTest, MarksLeftFromBeforeTheLaunchCountAsOffUntilWrittenAgain) {
    const auto launched_at = fs::file_time_type::clock::now();
    for (const char* name : {"w", "e"}) {
        write_file(root_.path() / name, "");
        // Moves "w" and "e" an hour back, clearly before the launch time handed to watch(), while
        // "k" keeps the time of its writing.
        fs::last_write_time(root_.path() / name, launched_at - std::chrono::hours(1));
    }
    write_file(root_.path() / "k", "");
    watches_.watch("t", marks("w", "k", "e"), root_.path(), sink(), launched_at);
    // Only the mark written since the launch, at once on the caller's thread.
    EXPECT_EQ(notes(), (std::vector<MarkNote>{{"t", MarkKind::working, true}}));
    // The listing follows the same rule as the announcements: "w" and "e" exist on disk but are
    // shown as false.
    EXPECT_EQ(to_json(AgentMarksAnswer{watches_.marks()}).dump(),
              R"({"marks":[{"threadId":"t","waiting":false,"working":true,"error":false}]})");
    // Writing renews the modification time, so "w" now counts as on. "e" keeps its old time and
    // gets no note, not even an off when the watch stops.
    write_file(root_.path() / "w", "waiting again");
    ASSERT_TRUE(wait_for(2));
    EXPECT_EQ(notes().back(), (MarkNote{"t", MarkKind::waiting, true}));
    watches_.unwatch("t", sink());
    EXPECT_EQ(notes(), (std::vector<MarkNote>{{"t", MarkKind::working, true},
                                              {"t", MarkKind::waiting, true},
                                              {"t", MarkKind::waiting, false},
                                              {"t", MarkKind::working, false}}));
}

TEST_F(MarkWatchTest, TheMarksOfEveryWatchedSessionAreListedByThreadId) {
    EXPECT_EQ(to_json(AgentMarksAnswer{watches_.marks()}).dump(), R"({"marks":[]})");
    TempDir other;
    write_file(root_.path() / "w", "");
    write_file(other.path() / "k", "");
    write_file(other.path() / "e", "");
    // "b" is watched before "a", so the order in the answer below comes from the ids and not from
    // the calls.
    watches_.watch("b", marks("w", "k"), root_.path(), sink());
    watches_.watch("a", marks("w", "k", "e"), other.path(), sink());
    EXPECT_EQ(to_json(AgentMarksAnswer{watches_.marks()}).dump(),
              R"({"marks":[{"threadId":"a","waiting":false,"working":true,"error":true},)"
              R"({"threadId":"b","waiting":true,"working":false,"error":false}]})");
    fs::remove(root_.path() / "w");
    // Three notes came from the marks present at the start, one for "b" and two for "a"; the
    // removal is the fourth. Index 1 is "b", as "a" sorts first.
    ASSERT_TRUE(wait_for(4));
    EXPECT_FALSE(watches_.marks().at(1).waiting);
    watches_.unwatch("a", sink());
    EXPECT_EQ(watches_.marks().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::sessions
