// The index hub with counting root indexes: one hub however many callers race to make it, the data
// folder it keeps, when a fetched index is refreshed, the watch's roots and batches, and what a
// deleted thread releases.
#include "editor/index/hub.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "core/shared_ops.h"
#include "editor/index/commands.h"
#include "fake_index.h"
#include "support/temp_home.h"

namespace tarnwick::editor::index {
namespace {

using testing::counting;
using testing::CountingIndex;
using testing::CountingIndexes;
using testing::ManualClock;
using namespace std::chrono_literals;

// Both callbacks answer an empty list whatever they are asked, so the roots in these tests come
// only from the keys and paths handed to the hub.
std::shared_ptr<const RootsProvider> no_roots() {
    return std::make_shared<const RootsProvider>([](std::string_view) { return std::vector<fs::path>{}; },
                                                 [](const fs::path&) { return std::vector<std::string>{}; });
}

// Runs `op` on a thread of its own: a deadlock ends the test program rather than hanging it.
void finishes(const char* what, const std::function<void()>& op) {
    // The thread is detached and may still be inside set_value when this function returns, so it
    // owns a copy of `op` and a share of the promise instead of referring to this frame.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([op, done] {
        op();
        done->set_value();
    }).detach();
    // A plain test failure would return to the caller while the stuck thread still used the
    // caller's locals, so the process ends here. The 30 seconds are spent only when something
    // hangs; otherwise the wait ends as soon as `op` returns.
    if (finished.wait_for(30s) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not finish: the hub's lock was held while an index called back\n", what);
        std::abort();
    }
}

class IndexHubTest : public tarnwick::testing::TempHome {
protected:
    IndexHubTest() {
        for (const char* name : {"a", "b", "c", "d"}) fs::create_directories(root(name));
    }
    fs::path root(const std::string& name) const { return home() / "roots" / name; }
    // Each call makes a new hub, but all of them share the fixture's opener and clock, so the
    // counts in `indexes_` run on across the hubs of one test.
    std::shared_ptr<IndexHub> make_hub() {
        return new_index_hub(data_dir(), no_roots(), nullptr, indexes_.opener(), clock_.reader());
    }
    // A failed fetch is recorded as a test failure and answered with null. The message is streamed
    // only when the expectation fails, so error() is not asked of a result that holds an index.
    std::shared_ptr<RootIndex> fetched(IndexHub& hub, std::string_view thread_id, const fs::path& root) {
        auto index = hub.fetch(thread_id, RootKey(root));
        EXPECT_TRUE(index) << index.error().message();
        return index.value_or(nullptr);
    }

    ManualClock clock_;
    // Must stay declared after `clock_`: members are initialized in declaration order, and this
    // initializer uses the clock.
    CountingIndexes indexes_{clock_.reader()};
};

TEST_F(IndexHubTest, SixteenFirstCallersMakeOneHubAndOpenTheRootOnce) {
    constexpr int kCallers = 16;
    EditorIndexState state;
    std::atomic<int> roots_made = 0;
    std::latch arrived(kCallers);
    // Runs inside index_hub, on the caller that gets to make the hub, and holds that call open
    // until the latch has counted all 16 callers.
    state.makers.roots_provider = [&] {
        // Every caller is on its way before the first one's hub is done.
        arrived.wait();
        ++roots_made;
        return no_roots();
    };
    state.makers.open_index = indexes_.opener();
    // Sized before the threads start, so each one writes its own slot and no lock is needed.
    std::vector<std::shared_ptr<IndexHub>> hubs(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            // Must come before index_hub: the maker waits for all 16 counts, so a caller that
            // counted only after being blocked in index_hub would leave everyone waiting.
            arrived.count_down();
            auto hub = index_hub(state);
            // A failed ASSERT leaves only this lambda. The slot then stays null, and the
            // comparison with state.hub() after the joins reports it too.
            ASSERT_TRUE(hub);
            hubs[i] = *hub;
            ASSERT_TRUE((*hub)->fetch("t" + std::to_string(i), RootKey(root("a"))));
        });
    }
    for (auto& caller : callers) caller.join();

    EXPECT_EQ(roots_made, 1);
    EXPECT_EQ(indexes_.opened_total(), 1);
    ASSERT_NE(state.hub(), nullptr);
    for (const auto& hub : hubs) EXPECT_EQ(hub, state.hub());
    const auto open = state.hub()->open_indexes();
    ASSERT_EQ(open.size(), 1u);
    // Sixteen different thread ids fetched the same root, so the single open entry lists all 16 of
    // them.
    EXPECT_EQ(open[0].second.size(), static_cast<std::size_t>(kCallers));
}

// As a user without a home folder (a user id with no account entry, HOME and QUORREL_HOME unset):
// answers what went differently, or nothing.
std::string without_a_home_folder(const fs::path& first, const fs::path& second) {
    constexpr uid_t kNoAccount = 4242;
    if (::getpwuid(kNoAccount) != nullptr) return "user 4242 has an account entry";
    // The order matters: groups and group ids go first, because once the user id is no longer root
    // the process may not change them. Failures are answered as text because this runs in a forked
    // child, whose gtest results the parent would not see.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoAccount, kNoAccount, kNoAccount) != 0 ||
        ::setresuid(kNoAccount, kNoAccount, kNoAccount) != 0)
        return std::string("cannot become a user without an account entry: ") + std::strerror(errno);
    ::unsetenv("HOME");
    ::unsetenv("QUORREL_HOME");
    EditorIndexState state;
    // Repeated on one state to show that a failure is not remembered: each call tries again,
    // answers no_home_dir and leaves the state without a hub.
    for (int call = 0; call < 3; ++call) {
        auto hub = index_hub(state);
        if (hub) return "a hub was made without a home folder";
        if (hub.error().kind() != ErrorKind::no_home_dir) return "answered " + hub.error().message();
        if (state.hub()) return "the cell was set by a failed call";
    }
    ::setenv("QUORREL_HOME", first.c_str(), 1);
    // The same state that failed three times now succeeds, since the folder resolves from
    // QUORREL_HOME.
    auto made = index_hub(state);
    if (!made) return "no hub once QUORREL_HOME was set: " + made.error().message();
    if ((*made)->data_folder() != first / "ui-state") return "data folder " + (*made)->data_folder().string();
    ::setenv("QUORREL_HOME", second.c_str(), 1);
    // The environment names another folder by now, but the hub already made is answered again,
    // still with its first data folder.
    auto again = index_hub(state);
    if (!again || *again != *made) return "a second hub was made";
    if ((*again)->data_folder() != first / "ui-state")
        return "the index moved to " + (*again)->data_folder().string();
    return {};
}

TEST_F(IndexHubTest, WithoutAHomeFolderTheCellStaysEmptyUntilTheFolderResolvesAndThenKeepsIt) {
    ASSERT_EQ(::geteuid(), 0u) << "the check becomes a user without an account entry, which needs root";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const fs::path first = root("first"), second = root("second");
    // User ids and environment variables belong to the whole process, and root cannot be regained
    // once given up, so the check runs in a child and sends its answer through the pipe.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::alarm(30);
        const std::string text = without_a_home_folder(first, second);
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[256];
    // Reads until end of file, which comes only once every write end is closed; this is why the
    // parent closes its own copy first. An interrupted read is tried again.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Checked before the text, because a child killed by its alarm or a crash writes nothing, and
    // an empty text would otherwise pass for success.
    ASSERT_TRUE(WIFEXITED(status)) << "the check ended by signal " << WTERMSIG(status);
    EXPECT_EQ(text, "");
}

TEST_F(IndexHubTest, AFetchRefreshesAnUnwatchedIndexOnlyMoreThanThreeSecondsAfterItsLastRefresh) {
    struct Case {
        Clock::duration later;
        bool watched;
        int refreshes;  // by the second fetch
    };
    // The bound is strict: a fetch exactly 3s later refreshes nothing, one at 3s + 1ns refreshes
    // once. An hour later an unwatched index is refreshed, a watched one is not.
    for (const auto& c : {Case{3s, false, 0}, Case{3s + 1ns, false, 1}, Case{1h, false, 1}, Case{1h, true, 0},
                          Case{0s, false, 0}}) {
        auto hub = make_hub();
        auto index = fetched(*hub, "t1", root("a"));
        ASSERT_EQ(counting(index).refreshes(), 0) << "a new index is fresh";
        if (c.watched) hub->set_watched_roots({root("a")});
        // Taken after the watch is set, since setting it refreshes an open index by itself; only
        // what the second fetch adds is compared.
        const int before = counting(index).refreshes();
        clock_.advance(c.later);
        fetched(*hub, "t2", root("a"));
        EXPECT_EQ(counting(index).refreshes() - before, c.refreshes)
            << std::chrono::nanoseconds(c.later).count() << "ns later, watched " << c.watched;
    }
}

TEST_F(IndexHubTest, OneRootUnderTwoSpellingsIsOneEntry) {
    auto hub = make_hub();
    auto plain = fetched(*hub, "t1", root("a"));
    // This path leads through "b" and back to "a", so it must normalize to the same key as the
    // plain spelling.
    auto dotted = fetched(*hub, "t2", root("b") / ".." / "a" / ".");
    EXPECT_EQ(plain, dotted);
    EXPECT_EQ(indexes_.opened_total(), 1);
    EXPECT_EQ(hub->open_indexes(), (std::vector<std::pair<fs::path, std::vector<std::string>>>{
                                       {app::normalize_path(root("a")), {"t1", "t2"}}}));
    EXPECT_EQ(indexes_.data_folders(), std::vector<fs::path>{data_dir()});
}

TEST_F(IndexHubTest, AFailedOpenAddsNothingAndNoOpenerAnswersNotImplemented) {
    auto failing =
        new_index_hub(data_dir(), no_roots(), nullptr,
                      [](const fs::path&, const fs::path& root,
                         const std::optional<ExcludeMatcher>&) -> Result<std::shared_ptr<RootIndex>> {
                          return std::unexpected(errors::io_error("cannot open " + root.string()));
                      });
    auto refused = failing->fetch("t1", RootKey(root("a")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::io_error);
    // The failed fetch leaves neither an entry for the root nor a record of the thread.
    EXPECT_TRUE(failing->open_indexes().empty());

    // A hub can be made with an empty opener; the error comes only when a root is fetched.
    auto unbound = new_index_hub(data_dir(), no_roots(), nullptr, {});
    auto answer = unbound->fetch("t1", RootKey(root("a")));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), ErrorKind::not_implemented);
}

TEST_F(IndexHubTest, AWatchReplacesTheListWholeAndRefreshesOnlyTheOpenIndexesOfTheNewOne) {
    auto hub = make_hub();
    auto a = fetched(*hub, "t1", root("a"));
    auto b = fetched(*hub, "t1", root("b"));
    auto c = fetched(*hub, "t2", root("c"));

    // Of these two roots only "a" is open, and it is spelled with a trailing "." to show that the
    // list is normalized before it is matched with the open indexes.
    hub->set_watched_roots({root("a") / ".", root("d")});
    EXPECT_EQ(hub->watched_roots(),
              (std::vector<fs::path>{app::normalize_path(root("a")), app::normalize_path(root("d"))}));
    EXPECT_EQ(counting(a).refreshes(), 1);
    EXPECT_EQ(counting(b).refreshes(), 0);
    EXPECT_EQ(counting(c).refreshes(), 0);
    EXPECT_EQ(indexes_.opened(app::normalize_path(root("d"))), 0)
        << "a watched root is not opened by the watch";

    hub->set_watched_roots({root("b")});
    EXPECT_EQ(hub->watched_roots(), std::vector<fs::path>{app::normalize_path(root("b"))});
    // Still 1 from the first watch: "a" is not in the new list, so replacing the list does not
    // refresh it again.
    EXPECT_EQ(counting(a).refreshes(), 1);
    EXPECT_EQ(counting(b).refreshes(), 1);
}

TEST_F(IndexHubTest, ABatchGoesToTheOpenIndexOfItsRootOnly) {
    auto hub = make_hub();
    auto a = fetched(*hub, "t1", root("a"));
    auto b = fetched(*hub, "t1", root("b"));
    // The root's spelling is normalized to find the index, while the changed paths arrive as they
    // were given.
    const ChangeBatch batch{root("a") / ".", {root("a") / "src" / "x.c"}};
    hub->forward_file_changes(batch);
    hub->forward_file_changes({root("a"), {}});                   // nothing changed
    hub->forward_file_changes({root("c"), {root("c") / "y.c"}});  // no open index
    ASSERT_EQ(counting(a).batches().size(), 1u);
    EXPECT_EQ(counting(a).batches()[0].paths, batch.paths);
    EXPECT_TRUE(counting(b).batches().empty());
}

TEST_F(IndexHubTest, AnIndexMayCallBackIntoTheHubFromWhatTheHubAsksOfIt) {
    auto hub = make_hub();
    // Each call back takes the hub's lock: had the hub kept it, the operation would never end.
    indexes_.on_open([hub = std::weak_ptr<IndexHub>(hub)](CountingIndex& index) {
        // Holds the hub weakly: the hub keeps the index and the index keeps these callbacks, so a
        // strong pointer would be a cycle that keeps both alive.
        auto call_back = [hub] {
            if (auto held = hub.lock()) (void)held->open_indexes();
        };
        index.on_refresh = call_back;
        index.on_batch = call_back;
        index.on_close = call_back;
    });
    auto a = fetched(*hub, "t1", root("a"));
    finishes("the watch", [&] { hub->set_watched_roots({root("a")}); });
    EXPECT_EQ(counting(a).refreshes(), 1);
    finishes("a batch", [&] { hub->forward_file_changes({root("a"), {root("a") / "x"}}); });
    EXPECT_EQ(counting(a).batches().size(), 1u);
    auto b = fetched(*hub, "t1", root("b"));
    // "b" was opened after the watch was set to "a" alone, so it is unwatched, and an hour makes
    // its next fetch refresh it.
    clock_.advance(1h);
    finishes("a stale fetch", [&] { fetched(*hub, "t1", root("b")); });
    EXPECT_EQ(counting(b).refreshes(), 1);
    // The test's own references go first, so that they do not keep the indexes open when
    // forget_thread lets go of the hub's.
    a.reset();
    b.reset();
    finishes("the release", [&] { hub->forget_thread("t1"); });
    EXPECT_EQ(indexes_.closed(app::normalize_path(root("a"))), 1);
    EXPECT_EQ(indexes_.closed(app::normalize_path(root("b"))), 1);
}

TEST_F(IndexHubTest, AnIndexStaysOpenUntilItsLastThreadIsForgotten) {
    auto hub = make_hub();
    const fs::path shared = app::normalize_path(root("a")), own = app::normalize_path(root("b"));
    // The fetched pointers are discarded, so the test itself holds no index open and the closed
    // counts follow the hub's threads alone.
    fetched(*hub, "t1", shared);
    fetched(*hub, "t2", shared);
    fetched(*hub, "t1", own);

    hub->forget_thread("t1");
    // "t1" was the only user of `own`, which closes at once; `shared` stays open for "t2".
    EXPECT_EQ(indexes_.closed(own), 1);
    EXPECT_EQ(indexes_.closed(shared), 0);
    EXPECT_EQ(hub->open_indexes(),
              (std::vector<std::pair<fs::path, std::vector<std::string>>>{{shared, {"t2"}}}));
    hub->forget_thread("t3");  // uses nothing
    EXPECT_EQ(hub->open_indexes().size(), 1u);
    hub->forget_thread("t2");
    EXPECT_EQ(indexes_.closed(shared), 1);
    EXPECT_TRUE(hub->open_indexes().empty());
}

TEST_F(IndexHubTest, ReleasingAThreadBeforeAnyHubMakesNone) {
    EditorIndexState state;
    std::atomic<int> made = 0;
    state.makers.roots_provider = [&] {
        ++made;
        return no_roots();
    };
    // Releasing must look at the hub without making one: the maker's count stays 0 and the state
    // stays empty.
    release_thread_index(state, "t1");
    EXPECT_EQ(state.hub(), nullptr);
    EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace tarnwick::editor::index
