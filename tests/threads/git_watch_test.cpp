/*
 * Exercises the parsing of git status and the watching of worktrees, partly on fixed output and
 * partly on real repositories changed by git commands. WatchedRoots keeps two sets: the roots
 * given to watch(), replaced as a whole by the next call, and the worktrees taken up by
 * follow_status(), which must belong to a thread in the registry. Notices arrive on other threads,
 * so Told collects them behind a mutex and the tests wait on it. What a handler refers to has to
 * outlive its watch; stop() ends both sets for good.
 */
#include "threads/git_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "git/git_fixture.h"
#include "git/status.h"

namespace tarnwick::threads {
namespace {

using namespace std::chrono_literals;
using git::ChangeEntry;
using git::ChangeKind;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::write_file;

class GitStatusTest : public tarnwick::testing::GitTest {};

// Thread t1 on branch main, its one root the repository itself.
ThreadRecord thread_on(const fs::path& repo) {
    ThreadRecord record;
    record.id = "t1";
    record.branch = "main";
    record.roots.push_back({.repo = repo.string(), .worktree = repo.string()});
    return record;
}

TEST(GitStatusParse, ReadsHeadersAndLetterPairs) {
    struct Case {
        std::string output;
        std::string branch;
        std::uint32_t ahead, behind;
        std::vector<ChangeEntry> staged, unstaged;
    };
    using std::string_literals::operator""s;
    // Fields end in a zero byte, which the s literals keep. A rename takes two fields, the new
    // name first, so old.txt and a.txt are consumed and make no entries. The first letter is the
    // index and the second the worktree: RM b.txt is staged as renamed and unstaged as modified.
    // Unmerged pairs such as UU or AU go to the unstaged list alone. The lists are ordered by
    // bytes, which puts B.txt before a.
    const Case cases[] = {
        {"## main...origin/main [ahead 2, behind 1]\0"s, "main", 2, 1, {}, {}},
        {"## main...origin/main [gone]\0"s, "main", 0, 0, {}, {}},
        {"## topic\0"s, "topic", 0, 0, {}, {}},
        {"## HEAD (no branch)\0"s, "HEAD (no branch)", 0, 0, {}, {}},
        {"R  new.txt\0old.txt\0RM b.txt\0a.txt\0"s,
         "",
         0,
         0,
         {{"b.txt", ChangeKind::renamed}, {"new.txt", ChangeKind::renamed}},
         {{"b.txt", ChangeKind::modified}}},
        {"UU u\0AA a\0DD d\0AU x\0MM m\0 D gone\0?? B.txt\0?? a b.txt\0"s,
         "",
         0,
         0,
         {{"m", ChangeKind::modified}},
         {{"B.txt", ChangeKind::untracked},
          {"a", ChangeKind::conflicted},
          {"a b.txt", ChangeKind::untracked},
          {"d", ChangeKind::conflicted},
          {"gone", ChangeKind::deleted},
          {"m", ChangeKind::modified},
          {"u", ChangeKind::conflicted},
          {"x", ChangeKind::conflicted}}},
    };
    for (const auto& c : cases) {
        auto status = git::parse_git_status(c.output, "/r", "");
        EXPECT_EQ(status.branch, c.branch) << c.output;
        EXPECT_EQ(status.ahead, c.ahead) << c.output;
        EXPECT_EQ(status.behind, c.behind) << c.output;
        EXPECT_EQ(status.staged, c.staged) << c.output;
        EXPECT_EQ(status.unstaged, c.unstaged) << c.output;
    }
}

TEST(GitStatusParse, PathFilters) {
    // Inside .git the index and HEAD count, but not refs or a lock file. The empty path counts as
    // relevant here and as no model path below.
    for (auto p : {"src/a.txt", ".git/index", ".git/HEAD", ""})
        EXPECT_TRUE(git::is_status_relevant_path(p)) << p;
    for (auto p : {".git", ".git/refs/heads/main", ".git/index.lock"})
        EXPECT_FALSE(git::is_status_relevant_path(p)) << p;
    for (auto p : {"project-model.yaml", "model", "features/x.md"})
        EXPECT_TRUE(git::is_governance_model_path(p)) << p;
    // The names match from the repository's top and with their case, so docs/model and Model/x
    // miss; project-model.yaml has to be the file itself, not a folder.
    for (auto p : {"project-model.yaml/x", "Model/x", "docs/model", ""})
        EXPECT_FALSE(git::is_governance_model_path(p)) << p;
    EXPECT_FALSE(git::is_git_dir_change_relevant("objects/ab/cd"));
    EXPECT_FALSE(git::is_git_dir_change_relevant("refs/heads/main.lock"));
    EXPECT_TRUE(git::is_git_dir_change_relevant("HEAD"));
    // There are three answers: nothing when the event holds just git's own files, false when it
    // holds a work file outside the model, true once one path lies in the model.
    EXPECT_EQ(git::event_touches_governance_model("/r", {"/r/.git/refs/heads/x"}), std::nullopt);
    EXPECT_EQ(git::event_touches_governance_model("/r", {"/r/src/a.c"}), false);
    EXPECT_EQ(git::event_touches_governance_model("/r", {"/r/src/a.c", "/r/model/m.yaml"}), true);
}

TEST_F(GitStatusTest, RealPathsAndTheDriftOfADetachedHead) {
    fs::path repo = work() / "wt";
    init_repo(repo);
    write_file(repo / "with space.txt", "s");
    write_file(repo / "ñandú.txt", "n");
    // README.md is tracked after init_repo, so it comes out modified. The names with a space and
    // with non-ASCII letters have to come back as they are on disk, without git's quoting.
    write_file(repo / "README.md", "changed\n");
    auto status = git::read_git_status(repo, "");
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->branch, "main");
    EXPECT_EQ(status->unstaged, (std::vector<ChangeEntry>{{"README.md", ChangeKind::modified},
                                                          {"with space.txt", ChangeKind::untracked},
                                                          {"ñandú.txt", ChangeKind::untracked}}));
    auto relative = git::changed_relative_paths(repo);
    ASSERT_TRUE(relative);
    for (const auto& path : *relative) EXPECT_TRUE(fs::exists(repo / path)) << path;

    ThreadRegistry threads;
    ASSERT_TRUE(threads.append_thread(thread_on(repo)));
    std::vector<std::pair<std::string, std::string>> sent;
    auto emit = [&](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
        sent.emplace_back(name, payload);
        return {};
    };
    ASSERT_TRUE(status_with_drift(threads, repo.string(), emit));
    EXPECT_TRUE(sent.empty());
    git_ok(repo, {"switch", "-q", "--detach"});
    auto detached = status_with_drift(threads, repo.string(), emit);
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->expected_branch, "main");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "branch_drift");
    // The payload is compared as text, so key order matters: ordered_json keeps root, expected,
    // actual, where plain json would sort them.
    EXPECT_EQ(
        sent[0].second,
        nlohmann::ordered_json({{"root", repo.string()}, {"expected", "main"}, {"actual", detached->branch}})
            .dump());
}

// The roots a follow told of, waited on under a condition variable.
struct Told {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> roots;
    // The handler holds a plain this, so a Told has to stay alive until the watch that uses it has
    // stopped.
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& root) {
            std::lock_guard guard(lock);
            roots.push_back(root);
            changed.notify_all();
        };
    }
    // True at once if the root was already told of, so roots is cleared before a step that is to
    // be heard by itself. Waits 20 seconds at most and then gives false.
    bool heard(const std::string& root) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] { return std::ranges::find(roots, root) != roots.end(); });
    }
};

TEST_F(GitStatusTest, AThreadsWorktreeIsFollowedOnceItsStatusIsAskedAndUntilItsThreadIsGone) {
    fs::path repo = work() / "wt";
    fs::path other = work() / "other";
    init_repo(repo);
    init_repo(other);
    ThreadRegistry threads;
    ASSERT_TRUE(threads.append_thread(thread_on(repo)));
    WatchedRoots watched;
    Told told;

    // A folder of no thread is never followed; a thread's is, once, however often it is asked.
    watched.follow_status(threads, other.string(), told.sink());
    EXPECT_TRUE(watched.followed().empty());
    watched.follow_status(threads, repo.string(), told.sink());
    watched.follow_status(threads, repo.string(), told.sink());
    EXPECT_EQ(watched.followed(), std::vector<std::string>{repo.string()});

    // A file changed from outside, in a folder made after the watch began too.
    write_file(repo / "README.md", "changed\n");
    EXPECT_TRUE(told.heard(repo.string()));
    {
        // The handler may be writing from its own thread. Clearing makes the next wait look for a
        // notice that comes after this point.
        std::lock_guard guard(told.lock);
        told.roots.clear();
    }
    fs::create_directories(repo / "src" / "deep");
    write_file(repo / "src" / "deep" / "a.txt", "a");
    EXPECT_TRUE(told.heard(repo.string()));

    // Its thread gone, the next ask drops it.
    ASSERT_TRUE(threads.remove_thread("t1"));
    // The ask is for other, a folder no thread owns, so dropping repo does not depend on asking
    // about repo itself.
    watched.follow_status(threads, other.string(), told.sink());
    EXPECT_TRUE(watched.followed().empty());
}

// A commit, a reset or a checkout changes no file a worktree's watch sees: its index, HEAD and refs
// lie in git's folders (a linked worktree's own in its repository's `.git/worktrees/<name>/`), which
// are followed too, for the main checkout and a linked worktree alike.
TEST_F(GitStatusTest, ACommitResetOrCheckoutByGitOutsideMovesAFollowedWorktree) {
    const fs::path repo = work() / "shop";
    init_repo(repo);
    const fs::path linked = repo / ".worktrees" / "side";
    git_ok(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
    ThreadRegistry threads;
    ASSERT_TRUE(threads.append_thread(thread_on(repo)));
    ThreadRecord side = thread_on(repo);
    side.id = "t2";
    side.branch = "side";
    side.roots = {{.repo = repo.string(), .worktree = linked.string()}};
    ASSERT_TRUE(threads.append_thread(side));
    // Declared before the watch: its handlers tell it until the watch stops.
    Told told;
    WatchedRoots watched;
    for (const auto& root : {repo, linked}) {
        watched.follow_status(threads, root.string(), told.sink());
        // This gives the commit below something to record, and hearing of it shows that the watch
        // is running before git is called.
        write_file(root / "README.md", "changed in " + root.filename().string() + "\n");
        ASSERT_TRUE(told.heard(root.string())) << root;
        // The order matters. After the commit HEAD~1 is there to go back to, the soft reset leaves
        // the change staged, the mixed reset then has something to unstage, and the hard reset
        // discards it. Worktrees of one repository share its branches, so each new branch is named
        // after its folder: other-shop and other-side.
        const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
            {"a commit", {"commit", "-q", "-am", "changed"}},
            {"a soft reset", {"reset", "-q", "--soft", "HEAD~1"}},
            {"a mixed reset", {"reset", "-q"}},
            {"a checkout of a new branch", {"checkout", "-q", "-b", "other-" + root.filename().string()}},
            {"a hard reset", {"reset", "-q", "--hard"}},
        };
        for (const auto& [what, args] : steps) {
            {
                std::lock_guard guard(told.lock);
                told.roots.clear();
            }
            git_ok(root, args);
            EXPECT_TRUE(told.heard(root.string())) << what << " in " << root;
        }
    }
    watched.stop();
}

// A ref moved by git outside (a fetch's upstream, a branch set from another worktree) changes only
// a file under the common folder's refs/: that alone moves a followed worktree, the main checkout
// and a linked one alike.
TEST_F(GitStatusTest, ARefMovedAloneInTheCommonFolderMovesAFollowedWorktree) {
    for (const bool linked : {false, true}) {
        // A repository for each round, so the ref made in the first does not already exist in the
        // second.
        const fs::path repo = work() / (linked ? "linked-repo" : "main-repo");
        init_repo(repo);
        fs::path root = repo;
        if (linked) {
            root = repo / ".worktrees" / "side";
            git_ok(repo, {"worktree", "add", "-q", "-b", "side", root.string()});
        }
        ThreadRegistry threads;
        ThreadRecord record = thread_on(repo);
        record.roots = {{.repo = repo.string(), .worktree = root.string()}};
        ASSERT_TRUE(threads.append_thread(record));
        Told told;
        WatchedRoots watched;
        watched.follow_status(threads, root.string(), told.sink());
        ASSERT_EQ(watched.followed(), std::vector<std::string>{root.string()});
        // Writes this one ref and leaves HEAD, the index and the work files alone, so the notice
        // has to come from the refs. It runs in the main checkout even when the linked worktree is
        // the one followed.
        git_ok(repo, {"update-ref", "refs/remotes/origin/main", "HEAD"});
        EXPECT_TRUE(told.heard(root.string())) << (linked ? "a linked worktree" : "the main checkout");
        watched.stop();
    }
}

// A watch whose life the test sees: `alive` counts those not yet dropped.
std::shared_ptr<void> counted_watch(std::atomic<int>& alive) {
    // The deleter runs when the last holder lets go, so alive falls just as the watch is dropped.
    // The counter is held by reference and has to outlive the watches, which is why stop() comes
    // before the end of a test.
    ++alive;
    return std::shared_ptr<void>(new int(0), [&alive](void* p) {
        delete static_cast<int*>(p);
        --alive;
    });
}

// A change made while one watch gives way to the next reaches one of them: the next begins before
// the one before stops.
TEST_F(GitStatusTest, TheWatchBeforeRunsUntilTheNextHasBegun) {
    const fs::path a = work() / "a";
    fs::create_directories(a);
    WatchedRoots watched;
    std::atomic<int> alive{0};
    std::vector<int> alive_at_start;
    // Takes the place of the real start and notes how many watches are alive at that moment. The
    // second start sees 1, the first watch being still held; dropping the old one first would give
    // 0 and leave a gap for changes to be lost in.
    watched.bind_watch([&](const std::vector<fs::path>&, StatusChanged) -> Result<std::shared_ptr<void>> {
        alive_at_start.push_back(alive.load());
        return counted_watch(alive);
    });
    ASSERT_TRUE(watched.watch({a}, [](const std::string&, bool) {}));
    ASSERT_TRUE(watched.watch({a}, [](const std::string&, bool) {}));
    EXPECT_EQ(alive_at_start, (std::vector<int>{0, 1}));
    EXPECT_EQ(alive.load(), 1);
    watched.stop();
    EXPECT_EQ(alive.load(), 0);
}

// Two calls that overlap (each command runs on a thread of its own): the one asked last stands even
// when the one before finishes starting its watch after it.
TEST_F(GitStatusTest, OfOverlappingWatchCallsTheOneAskedLastStands) {
    const fs::path a = work() / "a";
    const fs::path b = work() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    WatchedRoots watched;
    std::atomic<int> alive{0};
    std::mutex lock;
    std::condition_variable changed;
    bool first_starting = false;
    bool release_first = false;
    watched.bind_watch(
        [&](const std::vector<fs::path>& roots, StatusChanged) -> Result<std::shared_ptr<void>> {
            if (roots == std::vector<fs::path>{a}) {
                std::unique_lock guard(lock);
                first_starting = true;
                changed.notify_all();
                changed.wait(guard, [&] { return release_first; });
            }
            return counted_watch(alive);
        });
    std::thread first([&] { EXPECT_TRUE(watched.watch({a}, [](const std::string&, bool) {})); });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return first_starting; });
    }
    // This has to return while the call for a is still inside its start, so watch() cannot hold a
    // lock across the start that this call needs too.
    ASSERT_TRUE(watched.watch({b}, [](const std::string&, bool) {}));
    {
        std::lock_guard guard(lock);
        release_first = true;
    }
    changed.notify_all();
    first.join();
    // The call for a succeeds, but its late watch is dropped and not installed: b stays and one
    // watch is alive.
    EXPECT_EQ(watched.watched(), std::vector<fs::path>{b});
    EXPECT_EQ(alive.load(), 1);
    watched.stop();
    EXPECT_EQ(alive.load(), 0);
}

// At exit every watch stops, and none starts after: the handlers feed state that goes next.
TEST_F(GitStatusTest, StoppedAtExitNoWatchRunsOrStartsAgain) {
    fs::path repo = work() / "wt";
    init_repo(repo);
    ThreadRegistry threads;
    ASSERT_TRUE(threads.append_thread(thread_on(repo)));
    WatchedRoots watched;
    std::atomic<int> started{0};
    // Counts the starts made through watch(). follow_status() does not come through here, so the
    // total stays at 1 although a worktree is followed too.
    watched.bind_watch([&](const std::vector<fs::path>&, StatusChanged) -> Result<std::shared_ptr<void>> {
        ++started;
        return std::make_shared<int>(0);
    });
    Told told;
    ASSERT_TRUE(watched.watch({repo}, [](const std::string&, bool) {}));
    watched.follow_status(threads, repo.string(), told.sink());
    ASSERT_EQ(watched.followed(), std::vector<std::string>{repo.string()});

    watched.stop();
    // Stopping twice is allowed. Afterwards watch() gives an error, while follow_status() just
    // leaves the list empty.
    watched.stop();
    EXPECT_TRUE(watched.followed().empty());
    EXPECT_TRUE(watched.watched().empty());
    EXPECT_FALSE(watched.watch({repo}, [](const std::string&, bool) {}));
    watched.follow_status(threads, repo.string(), told.sink());
    EXPECT_TRUE(watched.followed().empty());
    EXPECT_EQ(started.load(), 1);
}

}  // namespace
}  // namespace tarnwick::threads
