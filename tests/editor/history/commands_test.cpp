// The history commands through the dispatcher on a real repository: before the start, around a
// version-control rollback, restoring deleted and open files, and input refused before any file is
// touched.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/history/blake3_hash.h"
#include "git/git_fixture.h"
#include "support/log_test_support.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
namespace hist = editor::history;

// Drives the commands over a fresh repository whose path is the only root of thread "t1". SetUp
// registers the thread but leaves the history stopped, so a test that needs it must start it
// first; one test relies on it being stopped.
class HistoryCommands : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        fs::create_directories(work());
        // canonical fails on a path that does not exist, so the work folder is created first.
        // Resolving it here gives the registered root, the command arguments and the file checks
        // one link-free spelling.
        repo = fs::canonical(work()) / "repo";
        init_repo(repo);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "history";
        thread.roots.push_back({repo.string(), repo.string(), threads::Role::governed});
        ASSERT_TRUE(served_.state.threads.append_thread(thread));
        // vcs_discard is sent with paths and no thread or root, so the project has to come from
        // the window. This answers the repository for any window.
        served_.state.vcs.host.window_project_root = [r = repo](std::string_view) {
            return std::optional(r);
        };
    }
    // Starts the history with a lookup that knows "t1" alone and gives no roots for another id.
    // Its clock moves one millisecond per reading, so no two readings are equal and later ones are
    // larger.
    void start() {
        hist::commands::start_local_history(
            served_.state.history, served_.state.documents, data_dir() / "history",
            [r = repo](std::string_view id) { return id == "t1" ? std::vector{r} : std::vector<fs::path>{}; },
            [this] { return clock_.fetch_add(1); });
    }
    KeptReply::Answer send(const std::string& cmd, const json& args) {
        // Going through text gives the arguments the types a parsed request has: the int 0 of a
        // baseVersion, for instance, comes back as an unsigned number.
        return dispatch_and_wait(served_.app, cmd, "main", json::parse(args.dump()));
    }
    // A refusal is recorded as a test failure but does not stop the test; the error object is then
    // returned in place of the result.
    json ok(const std::string& cmd, const json& args) {
        auto answer = send(cmd, args);
        EXPECT_TRUE(answer.ok) << cmd << ": " << answer.json_text;
        return json::parse(answer.json_text);
    }
    json failed(const std::string& cmd, const json& args) {
        auto answer = send(cmd, args);
        EXPECT_FALSE(answer.ok) << cmd << ": " << answer.json_text;
        return json::parse(answer.json_text);
    }
    json list(const std::string& path) {
        return ok("history_list", {{"threadId", "t1"}, {"root", repo.string()}, {"path", path}});
    }

    fs::path repo;
    // The history's clock callback reads this through the fixture. Members are destroyed in
    // reverse order, so the counter outlives served_, declared after it, which holds the history.
    std::atomic<std::uint64_t> clock_{1'700'000'000'000};
    ServedApp served_;
};

TEST_F(HistoryCommands, NotImplementedBeforeTheStart) {
    // Has the shape of a version id, 64 hex digits, so the refusals below cannot be put down to a
    // malformed id.
    const std::string id(64, 'a');
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
             {"history_list", {{"threadId", "t1"}, {"root", repo.string()}, {"path", "README.md"}}},
             {"history_list_folder", {{"threadId", "t1"}, {"root", repo.string()}, {"path", ""}}},
             {"history_list_dir", {{"threadId", "t1"}, {"root", repo.string()}, {"path", ""}}},
             {"history_label",
              {{"threadId", "t1"}, {"root", repo.string()}, {"path", "README.md"}, {"label", "x"}}},
             {"history_put_label", {{"threadId", "t1"}, {"label", "x"}}},
             {"history_read", {{"threadId", "t1"}, {"root", repo.string()}, {"id", id}}},
             {"history_content", {{"id", id}}},
             {"history_restore",
              {{"threadId", "t1"}, {"root", repo.string()}, {"path", "README.md"}, {"id", id}}}}) {
        const auto error = failed(cmd, args);
        EXPECT_EQ(error["kind"], "notImplemented") << cmd;
        EXPECT_EQ(error["message"], "not implemented yet: the local history has not been started") << cmd;
    }
    EXPECT_FALSE(fs::exists(data_dir() / "history"));
}

TEST_F(HistoryCommands, RollbackLeavesBeforeAndAfterAndRestoreBringsTheEditBack) {
    start();
    // The CRLF, the two-byte letter and the missing final line break would each show up if a
    // restore normalised the text.
    const std::string edited = "edited\r\nwith \xC3\xA9 and no final line break";
    // Written straight to disk with no history command, and no version is asked for before the
    // discard.
    write_file(repo / "README.md", edited);
    ok("vcs_discard", {{"paths", {(repo / "README.md").string()}}});
    EXPECT_EQ(read_file(repo / "README.md"), "hello\n");

    const auto versions = list("README.md");
    std::map<std::string, std::string> by_label;
    for (const auto& entry : versions)
        if (entry["kind"] == "operation") by_label[entry["label"]] = entry["id"];
    // Asserted before the lookups below, since operator[] on a missing label would quietly insert
    // an empty id.
    ASSERT_TRUE(by_label.contains("Before Rollback")) << versions.dump();
    ASSERT_TRUE(by_label.contains("After Rollback")) << versions.dump();
    // A version's id is the BLAKE3 hash of its exact bytes, so this also proves that the CRLF was
    // kept in the store.
    EXPECT_EQ(by_label["Before Rollback"], hist::blake3_hex(edited));

    ok("history_restore", {{"threadId", "t1"},
                           {"root", repo.string()},
                           {"path", "README.md"},
                           {"id", by_label["Before Rollback"]}});
    EXPECT_EQ(read_file(repo / "README.md"), edited);
    // Reading gives text with LF line breaks, while the restore above wrote the stored CRLF back
    // to the file.
    const auto read = ok("history_read",
                         {{"threadId", "t1"}, {"root", repo.string()}, {"id", by_label["Before Rollback"]}});
    EXPECT_EQ(read, json({{"text", "edited\nwith \xC3\xA9 and no final line break"}, {"binary", false}}));
}

TEST_F(HistoryCommands, ADeletedFileComesBackExactlyAndOpenDirtyTextIsKeptFirst) {
    start();
    // The explicit length keeps the leading zero byte; built from a plain C string, the value
    // would end there and be empty.
    const std::string bytes("\x00\x01binary\xff", 9);
    write_file(repo / "deep" / "blob.bin", bytes);
    // Labelling also keeps the file's present content as a version. The label is trimmed of
    // ideographic and no-break spaces as well as ASCII ones, leaving "release".
    ok("history_label", {{"threadId", "t1"},
                         {"root", repo.string()},
                         {"path", "deep/blob.bin"},
                         {"label", "\xE3\x80\x80 release\xC2\xA0 "}});
    const auto labelled = list("deep/blob.bin");
    ASSERT_EQ(labelled.size(), 1u);
    EXPECT_EQ(labelled[0]["label"], "release");
    // The folder goes too, so the restore has to create it again before it can write the file.
    fs::remove_all(repo / "deep");
    const auto listing = ok("history_list_dir", {{"threadId", "t1"}, {"root", repo.string()}, {"path", ""}});
    EXPECT_EQ(listing["deleted"], json({"deep/blob.bin"}));
    ok("history_restore",
       {{"threadId", "t1"}, {"root", repo.string()}, {"path", "deep/blob.bin"}, {"id", labelled[0]["id"]}});
    EXPECT_EQ(read_file(repo / "deep" / "blob.bin"), bytes);

    // A version restored into an open document with unsaved text keeps that text as a version first.
    write_file(repo / "notes.txt", "first\n");
    const auto first =
        ok("history_label",
           {{"threadId", "t1"}, {"root", repo.string()}, {"path", "notes.txt"}, {"label", "one"}});
    const auto doc = ok("doc_open", {{"threadId", "t1"}, {"root", repo.string()}, {"path", "notes.txt"}});
    // Inserting at offset 0 makes the document "unsaved first\n" while the disk still holds
    // "first\n".
    ok("doc_edit", {{"doc", doc["id"]},
                    {"baseVersion", 0},
                    {"changes", {{{"from", 0}, {"to", 0}, {"insert", "unsaved "}}}}});
    ok("history_restore",
       {{"threadId", "t1"}, {"root", repo.string()}, {"path", "notes.txt"}, {"id", first["id"]}});
    EXPECT_EQ(read_file(repo / "notes.txt"), "first\n");
    // No reply gave the id of the kept text, so it is computed from the expected content. A match
    // proves the unsaved text was stored, not the disk's.
    EXPECT_EQ(ok("history_content", {{"id", hist::blake3_hex("unsaved first\n")}}), "unsaved first\n");

    // A deleted file still open in a document, its text unchanged, is written again.
    fs::remove(repo / "notes.txt");
    // The document already equals the version after the previous restore, so comparing against it
    // alone would find nothing to write.
    ok("history_restore",
       {{"threadId", "t1"}, {"root", repo.string()}, {"path", "notes.txt"}, {"id", first["id"]}});
    EXPECT_EQ(read_file(repo / "notes.txt"), "first\n");
}

TEST_F(HistoryCommands, BadIdsAndLinksOutOfTheRootAreRefusedBeforeAnythingIsWritten) {
    start();
    const auto id = hist::blake3_hex("hello\n");
    // One id is a digit short at 63; the other has the right length but starts with a character
    // that is not hex.
    for (const auto& bad : {id.substr(0, 63), "g" + id.substr(1)}) {
        const auto error =
            failed("history_restore",
                   {{"threadId", "t1"}, {"root", repo.string()}, {"path", "new.txt"}, {"id", bad}});
        EXPECT_EQ(error["kind"], "editorIo");
        EXPECT_EQ(error["message"], bad + " is not a version");
        EXPECT_FALSE(fs::exists(repo / "new.txt"));
    }
    // Stores "hello\n" under id, so the refusal below comes from the path through the link and not
    // from an unknown version.
    ok("history_label", {{"threadId", "t1"}, {"root", repo.string()}, {"path", "README.md"}, {"label", "x"}});
    const auto outside = work() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, repo / "out");
    const auto error =
        failed("history_restore",
               {{"threadId", "t1"}, {"root", repo.string()}, {"path", "out/README.md"}, {"id", id}});
    EXPECT_EQ(error["kind"], "editorOutsideRoots");
    EXPECT_FALSE(fs::exists(outside / "README.md"));
    // The parent of the repository is an existing folder but not one of the thread's roots.
    EXPECT_EQ(failed("history_list", {{"threadId", "t1"}, {"root", work().string()}, {"path", "x"}})["kind"],
              "editorRootForeign");
    // Blank in any script: ASCII, no-break and ideographic spaces, a line separator.
    for (const std::string blank : {" \t", "\xC2\xA0", "\xE3\x80\x80\xE2\x80\xA8 "}) {
        EXPECT_EQ(failed("history_label", {{"threadId", "t1"},
                                           {"root", repo.string()},
                                           {"path", "README.md"},
                                           {"label", blank}})["message"],
                  "a label cannot be empty");
        EXPECT_EQ(failed("history_put_label", {{"threadId", "t1"}, {"label", blank}})["message"],
                  "a label cannot be empty");
    }
    // The label is valid here, so the unknown thread is what gets refused.
    EXPECT_EQ(failed("history_put_label", {{"threadId", "nobody"}, {"label", "x"}})["kind"],
              "threadNotFound");
}

// The exit waits for a follow started on a thread of its own: its readers (the thread registry, the
// documents the new watch is told to) reach state that goes right after the exit. A follow asked
// after the exit does nothing.
TEST_F(HistoryCommands, TheExitWaitsForAFollowUnderWayAndNoneStartsAfter) {
    std::mutex lock;
    std::condition_variable changed;
    bool told = false;
    bool release = false;
    std::atomic<int> lists{0};
    hist::commands::start_local_history(
        served_.state.history, served_.state.documents, data_dir() / "history",
        [r = repo](std::string_view) { return std::vector{r}; }, [this] { return clock_.fetch_add(1); },
        [&] {
            ++lists;
            return std::vector<hist::FollowGroup>{{"t1", {repo}}};
        },
        // The new watch tells the disk sync of its root: held there until the test lets it go.
        [&](const editor::documents::WatchBatch&) {
            // Holding the callback here keeps the follow unfinished. The wait gives up the mutex,
            // so the test can read told and later set release.
            std::unique_lock guard(lock);
            told = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        });
    // Taken before the exit, because the test looks at its background while the exit runs and at
    // its follower afterwards.
    auto service = served_.state.history.service();
    ASSERT_TRUE(service);
    hist::commands::follow_threads(served_.state.history);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return told; }));
    }
    std::atomic<bool> stopped{false};
    // The exit blocks until release is set, and the test sets it, so the exit needs a thread of
    // its own.
    std::thread exit([&] {
        hist::commands::stop_local_history(served_.state.history);
        stopped = true;
    });
    // Once the door is shut, the exit still waits for the follow inside.
    ASSERT_TRUE(wait_until([&] {
        // Entering fails once the exit has shut the door. An entry that succeeds must be paired
        // with leave, or the exit would wait for this probe too.
        if (!service->background->enter()) return true;
        service->background->leave();
        return false;
    }));
    EXPECT_FALSE(stopped);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // The callbacks refer to locals of this test, and the results below are settled only once the
    // exit has returned.
    exit.join();
    // The root whose watch was being set up during the exit is not left followed.
    EXPECT_TRUE(service->follower->followed().empty());
    EXPECT_EQ(lists, 1);
}

}  // namespace
}  // namespace tarnwick::testing
