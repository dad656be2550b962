// Run-folder batches as the viewers' channel sees them: one RunChanged for a batch with any change,
// none for accesses or nothing, one log line per watcher error; and a real folder written in a burst.
#include <fstream>

#include <gtest/gtest.h>

#include "runs/folder_watch.h"
#include "support/temp_home.h"

namespace tarnwick::runs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wait applies only to the first message: once `out` holds one, later calls pass 0ms and take
// just what is already queued. With the default of 0ms nothing is waited for, and a quiet receiver
// gives an empty vector.
std::vector<RunWatchMessage> drain(RunWatchReceiver& receiver, std::chrono::milliseconds wait = 0ms) {
    std::vector<RunWatchMessage> out;
    while (auto message = receiver.receive(out.empty() ? wait : 0ms)) out.push_back(*message);
    return out;
}

TEST(RunFolderBatch, OneMessagePerBatchWithAChangeAndOneLineperError) {
    // The same modify event 500 times over, to show that the number of messages follows the batch
    // and not its events: 500 events, one message.
    const std::vector<FolderEvent> many_modifies(500,
                                                 FolderEvent{FolderEventKind::modify, {"/r/state.json"}});
    struct Case {
        const char* name;
        // Holds either a list of events or a list of error texts, so the cases below spell out the
        // vector's type to choose between them.
        RunFolderBatch batch;
        std::size_t messages;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"an access, a modify and a create",
         std::vector<FolderEvent>{{FolderEventKind::access, {"/r/a"}},
                                  {FolderEventKind::modify, {"/r/b"}},
                                  {FolderEventKind::create, {"/r/c"}}},
         1,
         {}},
        {"500 modifies", many_modifies, 1, {}},
        {"accesses only",
         std::vector<FolderEvent>{{FolderEventKind::access, {"/r/a"}}, {FolderEventKind::access, {}}},
         0,
         {}},
        {"an empty batch", std::vector<FolderEvent>{}, 0, {}},
        {"an event naming no path", std::vector<FolderEvent>{{FolderEventKind::other, {}}}, 1, {}},
        {"two errors",
         std::vector<std::string>{"queue overflow", "folder gone"},
         0,
         {"[drovik] the watcher of run 7 reported an error: queue overflow",
          "[drovik] the watcher of run 7 reported an error: folder gone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new receiver for each case, so a message left by one case can't be counted in the
        // next.
        RunWatchReceiver receiver;
        ::testing::internal::CaptureStderr();
        handle_run_folder_batch({receiver.sender(), 7}, c.batch);
        const std::string log = ::testing::internal::GetCapturedStderr();
        const auto messages = drain(receiver);
        // The drain above didn't wait, so the message has to be queued by the time the handler
        // returns.
        ASSERT_EQ(messages.size(), c.messages);
        for (const auto& m : messages) EXPECT_EQ(std::get<RunChanged>(m), RunChanged{7});
        std::string expected;
        // A case without lines leaves `expected` empty, which makes the comparison below also
        // check that changes and accesses log nothing.
        for (const auto& line : c.lines) expected += line + "\n";
        EXPECT_EQ(log, expected);
    }

    // A viewer that has ended: the news is dropped without a word.
    std::optional<RunWatchReceiver> gone(std::in_place);
    // The sender is taken while the receiver still exists; the optional then lets the receiver be
    // destroyed early while the handler lives on.
    RunFolderHandler handler{gone->sender(), 3};
    gone.reset();
    ::testing::internal::CaptureStderr();
    handle_run_folder_batch(handler, std::vector<FolderEvent>{{FolderEventKind::create, {"/r/x"}}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RunFolderBatch, ABurstOfWritesWakesTheViewerAFewTimes) {
    tarnwick::testing::TempDir dir;
    const fs::path run = dir.path() / "run-1";
    fs::create_directories(run / "1-developer");
    RunWatchReceiver receiver;
    // The subfolder exists before the watch starts and the watch starts before the first write, so
    // the burst falls wholly within the watched time, one level below the watched path.
    auto watcher = watch_run_folder(run, receiver.sender(), 12);
    ASSERT_TRUE(watcher) << watcher.error().message();
    // The temporary stream closes at the end of each pass, so every file is created, written and
    // closed before the next one.
    for (int i = 0; i < 1000; ++i) std::ofstream(run / "1-developer" / ("f" + std::to_string(i))) << i;

    // The first news comes once the folder has been quiet; the rest of the burst adds few more.
    auto messages = drain(receiver, 30s);
    ASSERT_FALSE(messages.empty());
    // Collects stragglers for about a second. Each pass waits at most 100ms for a first message,
    // so the loop can overrun the deadline slightly but doesn't spin.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto more = drain(receiver, 100ms);
        messages.insert(messages.end(), more.begin(), more.end());
    }
    for (const auto& m : messages) EXPECT_EQ(std::get<RunChanged>(m), RunChanged{12});
    // A loose ceiling, since the grouping depends on timing: 1000 files may give at most 50
    // messages, or one for every 20 files.
    EXPECT_LE(messages.size(), 50u);
}

}  // namespace
}  // namespace tarnwick::runs
