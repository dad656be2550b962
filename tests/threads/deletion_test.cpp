/*
 * Runs the deletion of a thread against real git repositories and real record files, then looks at
 * the folders, branches, records and events it leaves. Some tests call delete_thread_checked and
 * read its result. Others mark the thread in the registry, call finish_thread_deletion and read
 * the thread_delete_finished event. The rest go through request_thread_deletion or
 * resume_marked_deletions, which put jobs on a DeleteQueue for a worker. The merge and dirty
 * checks that decide whether a deletion must be confirmed are also tested alone, through their
 * JSON.
 */
#include "threads/deletion.h"
#include "core/closed_folders.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "tasks/operations.h"
#include "thread_fixture.h"
#include "threads/catalog.h"
#include "threads/checks.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using testing::commit_file;
using ::testing::ElementsAre;
using testing::git_ok;
using ::testing::HasSubstr;
using testing::init_repo;
using ::testing::IsEmpty;
using testing::ThreadsTest;
using testing::write_file;

// Adds job building, event reading and a hand-written record to ThreadsTest. The tests share its
// registry_ and threads_folder(), and two of them bring a registry of their own to run a real
// worker.
class Deletion : public ThreadsTest {
protected:
    // Both confirmations are plain bools, dirty first and unmerged second, the same order
    // delete_thread_checked takes them in. Swapping them would still compile.
    ThreadDeletionJob job(const ThreadRecord& thread, bool confirm_dirty, bool confirm_unmerged) const {
        return {thread.id, threads_folder(), confirm_dirty, confirm_unmerged};
    }
    // The events of that name sent so far.
    std::vector<testing::SentEvent> sent_named(std::string_view name) {
        auto sent = events();
        // Works on a local list, so the recorder keeps its events and the function can be called
        // repeatedly, as the polling loops do.
        std::erase_if(sent, [&](const testing::SentEvent& each) { return each.name != name; });
        return sent;
    }
    // The payload of the one thread_delete_finished sent so far; a catalog_changed naming the thread
    // (its mark written, its files closed to saves) is all that may come before it.
    json finished() {
        // Looks through the whole event list, so an unexpected event fails the test even when the
        // payload is right. It suits a test with a single deletion; after a second one the count
        // of 1 below no longer holds.
        auto sent = events();
        for (const auto& each : sent) {
            if (each.name == "thread_delete_finished") continue;
            EXPECT_EQ(each.name, "catalog_changed") << each.payload;
        }
        sent = sent_named("thread_delete_finished");
        EXPECT_EQ(sent.size(), 1u);
        // EXPECT_EQ lets the function go on after a wrong count, so the empty case returns a JSON
        // null before back() would be called on an empty vector.
        if (sent.empty()) return nullptr;
        return json::parse(sent.back().payload);
    }
    // Asks the registry in memory alone. Whether the record file is still on disk is checked
    // separately, with fs::exists or read_thread_record.
    bool listed(const std::string& id) { return registry_.get_thread(id).has_value(); }
    // The thread t1 whose one root is a plain folder holding keep.txt, loaded; that folder.
    fs::path plain_root_thread(const fs::path& repo) {
        const auto plain = work() / "plain";
        write_file(plain / "keep.txt", "x");
        // The record is written by hand because the thread must point at a folder git did not make
        // as a worktree, unlike the threads the other tests get from create().
        write_file(threads_folder() / "t1.json",
                   R"({"id":"t1","name":"T","roots":[{"repo":")" + repo.string() + R"(","worktree":")" +
                       plain.string() +
                       R"(","role":"governed"}],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
        // Taking the snapshot loads the file into registry_, without which "t1" would be unknown
        // to it. EXPECT is used since gtest's ASSERT macros cannot return from a function with a
        // value.
        EXPECT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));
        return plain;
    }
};

// The same refusal is reached twice, first as an error from the direct call, then as an event from
// the job. Neither may touch the folder or the listing.
TEST_F(Deletion, ADirtyThreadIsRefusedUntilConfirmed) {
    const auto app = repo("app");
    auto thread = create("Fix login", {app});
    const fs::path tree(thread.roots[0].worktree);
    write_file(tree / "notes.txt", "draft\n");

    auto refused = delete_thread_checked(registry_, threads_folder(), thread.id, false, false, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "thread '" + thread.id + "' has uncommitted changes in: " + thread.roots[0].worktree);

    // finish_thread_deletion expects the mark to be set already, as request_thread_deletion does
    // before it queues a job. The last check of this test shows the mark being taken off even
    // after a refusal.
    ASSERT_TRUE(registry_.mark_thread_deleting(thread.id));
    finish_thread_deletion(registry_, job(thread, false, false), nullptr, recorder());
    // ok false with an empty leftBehind means refused before anything was removed. A deletion that
    // stopped partway names what remains there.
    EXPECT_EQ(finished(), json::parse(R"({"id":")" + thread.id + R"(","ok":false,"leftBehind":[]})"));
    EXPECT_TRUE(listed(thread.id));
    EXPECT_TRUE(fs::exists(tree / "notes.txt"));
    EXPECT_FALSE(registry_.thread_is_deleting(thread.id));
}

TEST_F(Deletion, IgnoredFilesAreNamedAndTheDeletionAsksFirst) {
    const auto app = repo("app");
    // The ignore file is committed before the thread is created, so the new worktree checks it out
    // and git ignores the two paths written below.
    commit_file(app, ".gitignore", ".env\nbuild/\n");
    auto thread = create("Fix login", {app});
    const fs::path tree(thread.roots[0].worktree);
    write_file(tree / ".env", "TOKEN=x\n");
    write_file(tree / "build" / "out.o", "o");

    auto changes = thread_root_changes(registry_, thread.id);
    ASSERT_TRUE(changes);
    // Ignored files do not make a root dirty but are listed apart, and a wholly ignored folder
    // appears once: build/out.o is reported as "build/".
    EXPECT_EQ(dirty_check_json(*changes).dump(),
              R"([{"root":")" + tree.string() + R"(","dirty":false,"ignored":[".env","build/"]}])");
    // Unmerged work is confirmed here, so the refusal can come only from the ignored files. They
    // count as threadDirty although dirty was false above.
    auto refused = delete_thread_checked(registry_, threads_folder(), thread.id, false, true, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "threadDirty");
    EXPECT_TRUE(fs::exists(tree / ".env"));

    auto deleted = delete_thread_checked(registry_, threads_folder(), thread.id, true, true, nullptr);
    ASSERT_TRUE(deleted) << deleted.error().message();
    EXPECT_FALSE(fs::exists(tree));
}

TEST_F(Deletion, UnmergedWorkIsRefusedAndAConfirmedDeletionRemovesEverything) {
    const auto app = repo("app");
    auto thread = create("Fix login", {app});
    const fs::path tree(thread.roots[0].worktree);
    // The commit leaves the worktree clean but puts fix-login one ahead of main, so the dirty
    // check passes and the refusal below is threadUnmerged.
    commit_file(tree, "work.txt", "work\n");
    const auto tasks_register = tasks::task_register_path(thread.id);
    ASSERT_TRUE(tasks_register);
    ASSERT_TRUE(tasks::add_task(*tasks_register, {.text = "a task of the thread"}));

    auto refused = delete_thread_checked(registry_, threads_folder(), thread.id, false, false, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "threadUnmerged");
    EXPECT_THAT(refused.error().message(), HasSubstr(app.string() + " (1 commits sin integrar)"));
    EXPECT_TRUE(has_branch(app, "fix-login"));

    std::vector<std::string> stopped;
    // The callback collects ids instead of stopping anything, and ElementsAre below then proves it
    // ran exactly once, for this thread.
    auto deleted = delete_thread_checked(registry_, threads_folder(), thread.id, false, true,
                                         [&](const ThreadRecord& t) { stopped.push_back(t.id); });
    ASSERT_TRUE(deleted) << deleted.error().message();
    EXPECT_THAT(*deleted, IsEmpty());
    EXPECT_THAT(stopped, ElementsAre(thread.id));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(has_branch(app, "fix-login"));
    // Removing the folder alone would leave git's own entry for the worktree, so the list git
    // keeps is searched too.
    EXPECT_EQ(git_ok(app, {"worktree", "list", "--porcelain"}).find(".worktrees"), std::string::npos);
    EXPECT_FALSE(fs::exists(threads_folder() / (thread.id + ".json")));
    EXPECT_FALSE(fs::exists(*tasks_register));
    EXPECT_FALSE(listed(thread.id));
}

// Freshly made branches have no commits of their own, so they count as merged and both
// confirmations can stay false. Two roots show that the branch goes in each repository.
TEST_F(Deletion, AThreadWhoseBranchIsMergedGoesWithoutConfirmation) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    auto thread = create("Fix login", {app, lib});
    ASSERT_TRUE(registry_.mark_thread_deleting(thread.id));
    finish_thread_deletion(registry_, job(thread, false, false), nullptr, recorder());
    EXPECT_EQ(finished(), json::parse(R"({"id":")" + thread.id + R"(","ok":true,"leftBehind":[]})"));
    EXPECT_FALSE(listed(thread.id));
    EXPECT_FALSE(has_branch(app, "fix-login") || has_branch(lib, "fix-login"));
    EXPECT_FALSE(registry_.thread_is_deleting(thread.id));
}

TEST_F(Deletion, WhatCannotBeRemovedKeepsTheThread) {
    const auto app = repo("app");
    // A root whose folder is neither a worktree git knows nor a worktree slot is never touched.
    const auto plain = plain_root_thread(app);
    ASSERT_TRUE(registry_.mark_thread_deleting("t1"));
    // Both confirmations are given, so the checks cannot be what stops this deletion. It fails on
    // the folder itself.
    finish_thread_deletion(registry_, {"t1", threads_folder(), true, true}, nullptr, recorder());
    auto payload = finished();
    EXPECT_EQ(payload["ok"], false);
    ASSERT_EQ(payload["leftBehind"].size(), 1u);
    EXPECT_THAT(payload["leftBehind"][0].get<std::string>(), HasSubstr(plain.string()));
    EXPECT_TRUE(fs::exists(plain / "keep.txt"));
    EXPECT_TRUE(listed("t1"));
    EXPECT_TRUE(fs::exists(threads_folder() / "t1.json"));
    // Not whole any more: the record and the list say the deletion began, with its answers.
    EXPECT_EQ(read_thread_record(threads_folder(), "t1")->deleting, (DeletionMark{true, true}));
    EXPECT_EQ(registry_.get_thread("t1")->deleting, (DeletionMark{true, true}));
}

// The failure is brought about in the stop callback, which runs after the mark is written and
// before anything is removed. Breaking the refs earlier would also break the checks that come
// first.
TEST_F(Deletion, ABranchGitCannotTellOfKeepsTheMarkAndIsNamed) {
    const auto app = repo("app");
    auto thread = create("Fix login", {app});
    const fs::path packed = app / ".git" / "packed-refs";
    // Once the thread's work is stopped, the repository's ref store can no longer be read.
    auto unreadable_refs = [&](const ThreadRecord&) {
        // fs::remove returns false for a missing file, so this works whether or not git has packed
        // its refs. A directory in the file's place is what makes reading them fail.
        fs::remove(packed);
        fs::create_directory(packed);
    };
    ASSERT_TRUE(registry_.mark_thread_deleting(thread.id));
    finish_thread_deletion(registry_, job(thread, true, true), unreadable_refs, recorder());
    auto payload = finished();
    EXPECT_EQ(payload["ok"], false);
    ASSERT_EQ(payload["leftBehind"].size(), 1u) << payload.dump();
    // Only the start is compared, because the text in parentheses gives the reason and its wording
    // is left open.
    EXPECT_THAT(payload["leftBehind"][0].get<std::string>(),
                ::testing::StartsWith("branch 'fix-login' in " + app.string() + " ("));
    EXPECT_TRUE(listed(thread.id));
    EXPECT_EQ(read_thread_record(threads_folder(), thread.id)->deleting, (DeletionMark{true, true}));
    // The directory is empty, so fs::remove takes it away and git can read its refs again. The
    // branch must have survived the failed attempt.
    fs::remove(packed);
    EXPECT_TRUE(has_branch(app, "fix-login"));

    // Readable again, the deletion taken up once more finishes.
    ASSERT_TRUE(registry_.mark_thread_deleting(thread.id));
    finish_thread_deletion(registry_, job(thread, true, true), nullptr, recorder());
    // finished() would fail here, as there are now two thread_delete_finished events. The last one
    // belongs to the second run.
    EXPECT_EQ(json::parse(events().back().payload)["ok"], true) << events().back().payload;
    EXPECT_FALSE(listed(thread.id));
    EXPECT_FALSE(has_branch(app, "fix-login"));
}

TEST_F(Deletion, AMarkedDeletionIsTakenUpAgainWithTheAnswersGivenThen) {
    ThreadRegistry threads;
    DeleteQueue queue;
    const auto app_repo = repo("app");
    auto asked =
        create_thread_with_worktrees(threads, threads_folder(), new_thread("Asked", {app_repo})).value();
    auto unasked =
        create_thread_with_worktrees(threads, threads_folder(), new_thread("Unasked", {app_repo})).value();
    // Both cut short with work in them: one whose loss the user confirmed, one the checks found clean.
    for (auto [thread, confirmed] : {std::pair{&asked, true}, std::pair{&unasked, false}}) {
        write_file(fs::path(thread->roots[0].worktree) / "draft.txt", "work\n");
        // draft.txt is untracked, so both worktrees are dirty. The mark {true, false} lets the
        // first deletion pass the dirty check, while {false, false} makes the second one stop
        // there.
        thread->deleting = DeletionMark{confirmed, false};
        ASSERT_TRUE(write_thread_record(threads_folder(), thread->id, *thread));
    }
    // The marks were written only to the files, so the registry has to read the records again
    // before resume_marked_deletions can find them.
    ASSERT_TRUE(thread_catalog_snapshot(threads, threads_folder()));
    // The worker is installed before the resume, because a request made without one is turned
    // down.
    queue.install(start_deletion_worker(threads, nullptr, recorder()));

    auto queued = resume_marked_deletions(threads, queue);
    EXPECT_EQ(queued.size(), 2u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline turns a stuck worker into a failed count on the next check instead of a test
    // that hangs.
    while (sent_named("thread_delete_finished").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(sent_named("thread_delete_finished").size(), 2u);
    EXPECT_FALSE(threads.get_thread(asked.id));
    EXPECT_FALSE(fs::exists(asked.roots[0].worktree));
    // The other is refused, its work kept, and it stays marked: offered for the user to delete again.
    EXPECT_TRUE(fs::exists(fs::path(unasked.roots[0].worktree) / "draft.txt"));
    // Two marks are told apart here: the one in the record, which keeps the given answers and
    // stays, and the registry's sign of a running deletion, which is cleared.
    EXPECT_EQ(threads.get_thread(unasked.id)->deleting, (DeletionMark{false, false}));
    EXPECT_FALSE(threads.thread_is_deleting(unasked.id));
}

// The worktree path does not exist, so no branch can be read from it and "branch" is null. The
// thread's id, t1, is looked up as a branch name instead.
TEST_F(Deletion, MergeCheckOfAThreadWithoutBranchAsksAboutItsId) {
    const auto app = repo("app");
    write_file(
        threads_folder() / "t1.json",
        R"({"id":"t1","name":"T","roots":[{"repo":")" + app.string() +
            R"(","worktree":"/nowhere/.worktrees/app/t","role":"governed"}],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));

    // Asks afresh on each call, since the repository changes between the checks.
    auto check = [&] { return merge_check_json(thread_root_merges(registry_, "t1").value()); };
    // With no branch t1 there is nothing to integrate or lose, so gone comes with merged true and
    // both counts at 0.
    auto gone = json::parse(check().dump());
    EXPECT_EQ(
        gone,
        json::parse(
            R"([{"repo":")" + app.string() +
            R"(","merged":true,"ahead":0,"branch":null,"into":null,"unknown":null,"gone":true,"lost":0}])"));

    // The new branch points at the tip of main, so it is integrated and "into" names main.
    git_ok(app, {"branch", "t1"});
    EXPECT_EQ(json::parse(check().dump())[0]["into"], "main");

    // Two commits go onto t1 and main is checked out again, so t1 is 2 ahead and "into" falls back
    // to null.
    git_ok(app, {"checkout", "-q", "t1"});
    commit_file(app, "a.txt", "a\n");
    commit_file(app, "b.txt", "b\n");
    git_ok(app, {"checkout", "-q", "main"});
    auto ahead = json::parse(check().dump())[0];
    EXPECT_EQ(ahead["merged"], false);
    EXPECT_EQ(ahead["ahead"], 2);
    EXPECT_EQ(ahead["into"], nullptr);
    // The keys in their fixed order.
    EXPECT_EQ(check()[0].dump().substr(0, 9), R"({"repo":")");
}

// "ahead" counts commits missing from the trunk, while "lost" counts those no other branch or
// remote holds. The need to confirm follows "lost".
TEST_F(Deletion, OnlyCommitsNoOtherBranchOrRemoteHoldsWouldBeLost) {
    const auto app = repo("app");
    const auto remote = work() / "remote.git";
    git_ok(work(), {"init", "-q", "--bare", remote.string()});
    git_ok(app, {"remote", "add", "origin", remote.string()});
    auto thread = create("Fix login", {app});
    const fs::path tree(thread.roots[0].worktree);
    commit_file(tree, "a.txt", "a\n");
    commit_file(tree, "b.txt", "b\n");
    auto check = [&] {
        return json::parse(merge_check_json(thread_root_merges(registry_, thread.id).value()).dump())[0];
    };
    // Both commits exist on fix-login alone, so the two counts agree at 2.
    EXPECT_EQ(check()["ahead"], 2);
    EXPECT_EQ(check()["lost"], 2);

    // Another branch holds the first commit.
    git_ok(tree, {"branch", "keep", "HEAD~1"});
    EXPECT_EQ(check()["lost"], 1);
    auto refused = delete_thread_checked(registry_, threads_folder(), thread.id, false, false, nullptr);
    ASSERT_FALSE(refused);
    // The message gives the lost count, 1, and not the 2 commits the branch is ahead.
    EXPECT_THAT(refused.error().message(), HasSubstr(app.string() + " (1 commits sin integrar)"));

    // Pushed: nothing is lost, though nothing is integrated either.
    git_ok(tree, {"push", "-q", "origin", "fix-login"});
    EXPECT_EQ(check()["ahead"], 2);
    EXPECT_EQ(check()["merged"], false);
    EXPECT_EQ(check()["lost"], 0);
    auto deleted = delete_thread_checked(registry_, threads_folder(), thread.id, false, false, nullptr);
    ASSERT_TRUE(deleted) << deleted.error().message();
    EXPECT_FALSE(has_branch(app, "fix-login"));
    // The deletion removes the local branch and leaves the pushed one. Its 3 commits are the
    // repository's first one plus those of a.txt and b.txt.
    EXPECT_EQ(git_ok(remote, {"rev-list", "--count", "fix-login"}), "3\n");
}

TEST_F(Deletion, MergeStateWithoutATrunkCannotBeTold) {
    const auto app = work() / "app";
    init_repo(app);
    // Renaming main leaves none of the three names that are looked for, so feature has nothing to
    // be compared with, though it has the same commit as trunk.
    git_ok(app, {"branch", "-m", "main", "trunk"});
    git_ok(app, {"branch", "feature"});
    auto state = branch_merge_state(app, "feature");
    ASSERT_TRUE(std::holds_alternative<MergeUnknown>(state));
    EXPECT_EQ(std::get<MergeUnknown>(state).message,
              "no integration branch found in " + app.string() + " (looked for main, master, develop)");
    // This folder was never created, and the answer is again MergeUnknown with its own message.
    // std::get would throw if another state came back.
    auto nowhere = branch_merge_state(work() / "missing", "feature");
    EXPECT_EQ(std::get<MergeUnknown>(nowhere).message,
              (work() / "missing").string() + " ya no responde como repositorio de git");
    // A branch that git could read as an option stays a branch name.
    EXPECT_TRUE(std::holds_alternative<BranchGone>(branch_merge_state(app, "--output=/tmp/x")));
}

// A missing or empty folder has nothing to lose and counts as clean. A folder with files that git
// cannot answer for counts as changed, so deleting it needs a confirmation.
TEST_F(Deletion, DirtyCheckCountsMissingAndEmptyWorktreesCleanAndUncheckableOnesChanged) {
    const auto app = repo("app");
    const auto empty = work() / "empty";
    const auto not_git = work() / "not-git";
    fs::create_directories(empty);
    write_file(not_git / "file.txt", "x");
    auto root = [&](const fs::path& worktree) {
        return R"({"repo":")" + app.string() + R"(","worktree":")" + worktree.string() +
               R"(","role":"governed"})";
    };
    write_file(threads_folder() / "t1.json",
               R"({"id":"t1","name":"T","roots":[)" + root(work() / "gone") + "," + root(empty) + "," +
                   root(not_git) + R"(],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    write_file(
        threads_folder() / "t2.json",
        R"({"id":"t2","name":"U","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));

    auto answer = dirty_check_json(thread_root_changes(registry_, "t1").value());
    EXPECT_EQ(answer.dump(), R"([{"root":")" + (work() / "gone").string() +
                                 R"(","dirty":false,"ignored":[]},{"root":")" + empty.string() +
                                 R"(","dirty":false,"ignored":[]},{"root":")" + not_git.string() +
                                 R"(","dirty":true,"ignored":[]}])");
    // A thread without roots gives an empty array from both checks, whereas an unknown id is an
    // error.
    EXPECT_EQ(dirty_check_json(thread_root_changes(registry_, "t2").value()).dump(), "[]");
    EXPECT_EQ(merge_check_json(thread_root_merges(registry_, "t2").value()).dump(), "[]");
    EXPECT_EQ(thread_root_changes(registry_, "t9").error().kind_name(), "threadNotFound");
}

TEST_F(Deletion, TheCommandMarksTheThreadAndNeedsTheWorker) {
    const auto app = repo("app");
    auto thread = create("Fix login", {app});
    DeleteQueue queue;

    EXPECT_EQ(request_thread_deletion(registry_, queue, "nobody", false, false).error().kind_name(),
              "threadNotFound");
    auto not_running = request_thread_deletion(registry_, queue, thread.id, false, false);
    ASSERT_FALSE(not_running);
    EXPECT_EQ(not_running.error().message(), "not implemented yet: the deletion worker is not running");
    // The mark set for the request must be taken off again when no worker accepts the job, or
    // later requests would fail with threadAlreadyDeleting.
    EXPECT_FALSE(registry_.thread_is_deleting(thread.id));

    // A worker that takes jobs and never runs them: the mark stays while the job waits.
    auto channel = std::make_shared<DeletionChannel>();
    // A default std::jthread runs nothing and needs no join. The test keeps its own share of the
    // channel to read what was sent.
    queue.install({channel, std::jthread()});
    ASSERT_TRUE(request_thread_deletion(registry_, queue, thread.id, true, false));
    EXPECT_TRUE(registry_.thread_is_deleting(thread.id));
    EXPECT_EQ(request_thread_deletion(registry_, queue, thread.id, true, false).error().kind_name(),
              "threadAlreadyDeleting");
    // An empty stop_token can never ask for a stop, so receive would block on an empty channel.
    // The accepted request has already put one job there.
    auto queued = channel->receive(std::stop_token());
    ASSERT_TRUE(queued);
    const auto& sent = std::get<ThreadDeletionJob>(*queued);
    EXPECT_EQ(sent.id, thread.id);
    EXPECT_EQ(sent.threads_folder, threads_folder());
    EXPECT_TRUE(sent.confirm_dirty);
    EXPECT_FALSE(sent.confirm_unmerged);

    // A worker that has ended takes nothing.
    channel->close();
    // No worker ran the job, so the mark is cleared by hand. Otherwise the request would be
    // refused as threadAlreadyDeleting before it reached the closed channel.
    registry_.unmark_thread_deleting(thread.id);
    EXPECT_EQ(request_thread_deletion(registry_, queue, thread.id, true, false).error().kind_name(),
              "notImplemented");
}

TEST_F(Deletion, TheWorkerRunsQueuedDeletionsAndAnnouncesThem) {
    // Declared in the shared state's order: the queue, and with it the worker, goes first.
    ThreadRegistry threads;
    DeleteQueue queue;
    const auto app_repo = repo("app");
    auto one = create_thread_with_worktrees(threads, threads_folder(), new_thread("One", {app_repo})).value();
    auto two = create_thread_with_worktrees(threads, threads_folder(), new_thread("Two", {app_repo})).value();
    queue.install(start_deletion_worker(threads, nullptr, recorder()));

    ASSERT_TRUE(request_thread_deletion(threads, queue, one.id, false, false));
    ASSERT_TRUE(request_thread_deletion(threads, queue, two.id, false, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sent_named("thread_delete_finished").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto sent = sent_named("thread_delete_finished");
    ASSERT_EQ(sent.size(), 2u);
    // The events come in the order of the requests, so the jobs are run first in, first out.
    EXPECT_EQ(json::parse(sent[0].payload)["id"], one.id);
    EXPECT_EQ(json::parse(sent[1].payload)["id"], two.id);
    // Each window heard of each deletion once its mark was written, before it ended.
    auto told = sent_named("catalog_changed");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(json::parse(told[0].payload)["threadIds"], json::array({one.id}));
    EXPECT_EQ(json::parse(told[1].payload)["threadIds"], json::array({two.id}));
    EXPECT_THAT(threads.list_threads().value(), IsEmpty());
}

TEST_F(Deletion, TheExitWaitEndsAtItsLimit) {
    write_file(
        threads_folder() / "t1.json",
        R"({"id":"t1","name":"T","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));
    ASSERT_TRUE(registry_.mark_thread_deleting("t1"));
    // Nothing runs this deletion, so its mark would stay forever and only the 60 ms limit can end
    // the wait. The wait leaves the mark in place, as the count of 1 shows.
    wait_for_deletions(registry_, std::chrono::milliseconds(60));
    EXPECT_EQ(registry_.threads_being_deleted(), 1u);
}

TEST_F(Deletion, ItsWorktreesTakeNoWriteWhileTheyGoAndAreOpenAgainAfter) {
    const auto app = repo("app"), lib = repo("lib");
    auto thread = create("Fix login", {app, lib});
    std::vector<std::optional<std::string>> refused;
    // The callback is the moment to ask, as the worktrees are closed to writes by then and still
    // exist. The path asked about lies two levels below the root and has no file, so the refusal
    // covers the whole tree.
    StopThreadWork stop = [&](const ThreadRecord& stopped) {
        for (const auto& root : stopped.roots) {
            app::ClosedFolders::WriteTicket ticket;
            refused.push_back(
                app::closed_folders().refusal(fs::path(root.worktree) / "src" / "f.txt", ticket));
        }
        // A folder beside them is none of the deletion's.
        app::ClosedFolders::WriteTicket ticket;
        refused.push_back(app::closed_folders().refusal(work() / "elsewhere" / "f.txt", ticket));
    };
    ASSERT_TRUE(delete_thread_checked(registry_, threads_folder(), thread.id, true, true, stop));
    // Two worktrees and the folder beside them make 3 answers, in that order. The size is asserted
    // first because the lines below index into the vector.
    ASSERT_EQ(refused.size(), 3u);
    for (std::size_t n = 0; n < 2; ++n) {
        ASSERT_TRUE(refused[n].has_value()) << n;
        EXPECT_THAT(*refused[n], HasSubstr("the thread 'Fix login' is being deleted"));
    }
    EXPECT_FALSE(refused[2]);
    app::ClosedFolders::WriteTicket ticket;
    // The folder is gone by now, yet its path must take writes again, or a later worktree at the
    // same place would stay blocked.
    EXPECT_FALSE(app::closed_folders().refusal(fs::path(thread.roots[0].worktree) / "f.txt", ticket));
}

TEST_F(Deletion, WhatCannotBeRemovedStaysClosedForTheDeletionThatFinishesIt) {
    const auto app = repo("app");
    // A root whose folder is no worktree git knows: never touched, so the deletion stops there.
    const auto plain = plain_root_thread(app);
    // With both answers given, the error is threadNotFullyRemoved and not one of the refusals that
    // ask for a confirmation.
    auto outcome = delete_thread_checked(registry_, threads_folder(), "t1", true, true, nullptr);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind_name(), "threadNotFullyRemoved");
    app::ClosedFolders::WriteTicket ticket;
    EXPECT_TRUE(app::closed_folders().refusal(plain / "keep.txt", ticket));
    ticket = {};
    // The closing is held outside the fixture and under the thread's id, so the test lifts it
    // itself. It would otherwise outlast the test.
    app::closed_folders().reopen("t1");
}

}  // namespace
}  // namespace tarnwick::threads
