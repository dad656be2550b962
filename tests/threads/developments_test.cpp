// Developments of a project: deleting one at once or through the deletion worker, and wrapping a
// loose thread into one, on real repositories and worktrees.
#include "core/closed_folders.h"
#include "threads/developments/development_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "projects/development_records.h"
#include "projects/state_store.h"
#include "questions/store.h"
#include "thread_fixture.h"
#include "threads/roots.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using testing::ThreadsTest;
using testing::write_file;

// "open", the withdrawal's reason, or "answered".
std::string question_state(const std::string& id) {
    // Both an error and a question that is not there stop the helper here, so neither can pass for
    // a state. What is neither open nor withdrawn counts as answered.
    auto q = questions::question_load(questions::question_file_path(id).value()).value().value();
    if (q.is_open()) return "open";
    if (auto* withdrawn = std::get_if<questions::WithdrawnState>(&q.state)) return withdrawn->reason;
    return "answered";
}

// The deletion path is run with its real parts: project state and records on disk, repositories
// with worktrees, a queue and, where a test starts it, a worker. Tests give project "p" a
// development, ask for its deletion and then look at the files, the project's list and the
// recorded events.
class Developments : public ThreadsTest {
protected:
    // Saves the state of "p" and registers its root before any test body runs, because later steps
    // load that state by its id. The checks are EXPECT because the ASSERT macros return from the
    // function, which a constructor does not allow.
    Developments() {
        EXPECT_TRUE(projects::save_project_state({.id = "p", .root = (work() / "p").string(), .open = true}));
        EXPECT_TRUE(projects::register_project_root(projects_, "p", work() / "p"));
    }

    fs::path developments_folder() const { return quorrel_home() / "developments"; }

    // The worker as the start-up hook puts it in, reporting to the recorder.
    void start_worker() {
        StopThreadWork stop = [](const ThreadRecord&) {};
        auto emit = recorder();
        // stop and emit are copied into the callback since they are locals of this function, and
        // the worker calls it after the function has returned. The fixture itself is reached
        // through this, so its members must outlive the worker's use of them.
        queue_.install(start_deletion_worker(
            registry_, stop, emit, [this, stop, emit](const DevelopmentDeletionJob& job) {
                finish_development_deletion(registry_, projects_, deleting_, job, stop, emit);
            }));
    }

    // A development that took over a thread's worktree: its record, and the project lists it.
    std::string development_with_thread(const std::string& name, const fs::path& repo) {
        // The thread brings a real worktree and branch. The record names the same paths, so
        // deleting the development has something on disk to remove.
        auto thread = create(name, {repo});
        const std::string id = "dev-" + name;
        // The extra pair of braces around the root and around the thread makes each of them a list
        // with one object; without it the field would be the object itself.
        json record = {{"id", id},
                       {"name", name},
                       {"description", ""},
                       {"createdAt", "2024-01-01T00:00:00Z"},
                       {"roots",
                        {{{"repo", thread.roots[0].repo},
                          {"worktree", thread.roots[0].worktree},
                          {"role", "governed"},
                          {"branch", thread_branch(thread)}}}},
                       {"threads", {{{"id", thread.id}, {"role", "writer"}}}}};
        EXPECT_TRUE(projects::write_development(developments_folder(), id, record));
        link(id);
        // Kept aside because the tests need the thread id and the worktree path after the record
        // that names them is gone.
        thread_ids_[id] = thread.id;
        worktrees_[id] = thread.roots[0].worktree;
        return id;
    }
    // Loads the state, adds the id and saves it all again, so ids already listed stay. It returns
    // void because ASSERT_TRUE leaves the function with a plain return.
    void link(const std::string& id) {
        auto state = projects::load_project_state("p");
        ASSERT_TRUE(state && *state);
        (*state)->development_ids.push_back(id);
        ASSERT_TRUE(projects::save_project_state(**state));
    }
    std::vector<std::string> linked() { return projects::load_project_state("p").value()->development_ids; }

    // Both confirmations are off unless a test gives them. Success means that the request was
    // taken; when a worker does the deletion, its outcome comes later through finished().
    Result<void> remove(const std::string& id, bool dirty = false, bool unmerged = false) {
        return request_development_deletion(projects_, deleting_, queue_, "p", id, dirty, unmerged,
                                            recorder());
    }
    // The payload of development_delete_finished, once it came.
    json finished() {
        // The worker reports from its own thread, so the events are polled: 500 rounds of 20 ms,
        // about ten seconds at most. The first finish found is returned, so a test should wait for
        // one deletion only.
        for (int i = 0; i < 500; ++i) {
            for (const auto& event : events())
                if (event.name == "development_delete_finished") return json::parse(event.payload);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "development_delete_finished never came";
        // The null value returned here equals none of the expected payloads.
        return {};
    }
    // Joins name and payload in one text, so a single comparison checks what was sent and in which
    // order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& event : events()) out.push_back(event.name + " " + event.payload);
        return out;
    }

    projects::ProjectRegistry projects_;
    DevelopmentsDeleting deleting_;
    // Declared after projects_ and deleting_, which the worker's callback uses. Members are
    // destroyed in reverse order, so the queue goes before them.
    DeleteQueue queue_;
    std::map<std::string, std::string> thread_ids_, worktrees_;
};

// No worker is started in this test, so both deletions have to be complete when the request
// returns.
TEST_F(Developments, OneThatHoldsNothingGoesAtOnce) {
    // Two questions for two developments: only the one of the deleted development may be
    // withdrawn.
    const auto asked = questions::question_ask({.text = "q", .development = "empty"}).value();
    const auto elsewhere = questions::question_ask({.text = "q", .development = "kept"}).value();
    // The project lists an id that has no file. Deleting it must still succeed, or the entry could
    // not be removed this way.
    link("gone");  // no record at all
    ASSERT_TRUE(
        projects::write_development(developments_folder(), "empty", json{{"id", "empty"}, {"name", "E"}}));
    link("empty");
    for (const std::string id : {"gone", "empty"}) {
        ASSERT_TRUE(remove(id)) << id;
    }
    EXPECT_EQ(linked(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(developments_folder() / "empty.json"));
    // Nobody answers the questions of a development that is gone.
    EXPECT_EQ(question_state(asked), "development_gone");
    EXPECT_EQ(question_state(elsewhere), "open");
    // One event for each deletion and no development_delete_finished, which belongs to the way
    // through the worker.
    EXPECT_EQ(names(), (std::vector<std::string>{R"(projects_changed {"projectIds":["p"]})",
                                                 R"(projects_changed {"projectIds":["p"]})"}));
}

// A development with a thread holds a worktree and a branch, so its removal is left to the worker
// and reported by an event.
TEST_F(Developments, OneWithAThreadGoesThroughTheWorker) {
    const fs::path repo = this->repo("r");
    const std::string id = development_with_thread("alpha", repo);
    const auto asked = questions::question_ask({.text = "q", .thread = "t", .development = id}).value();
    // The worker must be in the queue before the request; without one the request is refused, as a
    // later test shows.
    start_worker();
    ASSERT_TRUE(remove(id));
    // Nothing below may be checked before this returns, because until then the worker may still be
    // removing things.
    auto payload = finished();
    EXPECT_EQ(question_state(asked), "development_gone");
    EXPECT_EQ(
        payload,
        json({{"id", id}, {"ok", true}, {"leftBehind", json::array()}, {"threadIds", {thread_ids_[id]}}}));
    // Every trace has to go: worktree, branch, both record files, the thread in the registry and
    // the entry in the project's list.
    EXPECT_FALSE(fs::exists(worktrees_[id]));
    EXPECT_FALSE(has_branch(repo, "alpha"));
    EXPECT_FALSE(fs::exists(developments_folder() / (id + ".json")));
    EXPECT_FALSE(fs::exists(threads_folder() / (thread_ids_[id] + ".json")));
    EXPECT_FALSE(registry_.get_thread(thread_ids_[id]));
    EXPECT_EQ(linked(), std::vector<std::string>{});
    // Looked at as soon as the finish event is seen, so the mark must be taken off before that
    // event goes out.
    EXPECT_FALSE(deleting_.contains(id));
    // projects_changed before the finish.
    auto all = names();
    // Exactly two events, and finished() has already found one of them. With projects_changed in
    // first place, the finish must be the second.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], R"(projects_changed {"projectIds":["p"]})");
}

TEST_F(Developments, UncommittedWorkStaysUnlessConfirmed) {
    const fs::path repo = this->repo("r");
    const std::string id = development_with_thread("beta", repo);
    const auto asked = questions::question_ask({.text = "q", .development = id}).value();
    // A new file that was never committed is enough to make the worktree count as holding unsaved
    // work.
    write_file(fs::path(worktrees_[id]) / "notes.txt", "unsaved\n");
    start_worker();
    // The request itself succeeds. The refusal comes from the worker, as a finish with ok false,
    // no threads removed and nothing listed as left behind.
    ASSERT_TRUE(remove(id));
    EXPECT_EQ(finished(),
              json({{"id", id}, {"ok", false}, {"leftBehind", json::array()}, {"threadIds", json::array()}}));
    EXPECT_EQ(question_state(asked), "open");
    EXPECT_TRUE(fs::exists(fs::path(worktrees_[id]) / "notes.txt"));
    EXPECT_TRUE(fs::exists(developments_folder() / (id + ".json")));
    EXPECT_EQ(linked(), std::vector<std::string>{id});
    // The mark is taken off after a refusal too; otherwise a second request, with the
    // confirmation, would be turned away as already running.
    EXPECT_FALSE(deleting_.contains(id));
}

TEST_F(Developments, WithoutAWorkerOrTwiceAtOnce) {
    const fs::path repo = this->repo("r");
    const std::string id = development_with_thread("gamma", repo);
    // No worker was started. The refused request must leave no mark, or the development would
    // count as being deleted with nobody to finish it.
    auto refused = remove(id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not implemented yet: the deletion worker is not running");
    EXPECT_FALSE(deleting_.contains(id));

    // Sets the mark by hand to stand for a deletion under way. There is still no worker, yet the
    // answer is developmentAlreadyDeleting, so the mark has to be looked at before the queue.
    ASSERT_TRUE(deleting_.begin(id));
    auto twice = remove(id);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind_name(), "developmentAlreadyDeleting");
    deleting_.end(id);
}

// Both confirmations are given, so they cannot be what is lacking: they do not make up for an id
// that is no plain file name. No event may be sent either.
TEST_F(Developments, AnIdThatIsNotOneFileNameIsRefused) {
    for (const std::string id : {"../p", "a/b", "..", ""}) {
        auto refused = remove(id, true, true);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().kind_name(), "developmentMissing");
    }
    EXPECT_TRUE(events().empty());
}

// With a record that cannot be read there is no way to tell which worktrees or branches belong to
// it, so the caller has to accept both risks.
TEST_F(Developments, AnUnreadableRecordGoesOnlyWithBothConfirmations) {
    write_file(developments_folder() / "broken.json", "{ not json");
    link("broken");
    // The confirmations are asked for one after the other: with neither given the answer is
    // developmentDirty, with the first alone it is developmentUnmerged. The file must still be
    // there after both refusals.
    auto dirty = remove("broken");
    ASSERT_FALSE(dirty);
    EXPECT_EQ(dirty.error().kind_name(), "developmentDirty");
    auto unmerged = remove("broken", true, false);
    ASSERT_FALSE(unmerged);
    EXPECT_EQ(unmerged.error().kind_name(), "developmentUnmerged");
    EXPECT_TRUE(fs::exists(developments_folder() / "broken.json"));
    // No worker runs in this test, so the file and the entry in the project are removed within the
    // call.
    ASSERT_TRUE(remove("broken", true, true));
    EXPECT_FALSE(fs::exists(developments_folder() / "broken.json"));
    EXPECT_EQ(linked(), std::vector<std::string>{});
}

// Two roles may be given and must not contradict each other. A second role of blanks counts as not
// sent, and a single role is taken as it is.
TEST_F(Developments, SettlingTheRoleOfAWrap) {
    using R = std::optional<std::string>;
    EXPECT_EQ(settle_role(R("writer"), R()).value(), "writer");
    EXPECT_EQ(settle_role(R("writer"), R("   ")).value(), "writer");
    EXPECT_EQ(settle_role(R("writer"), R("writer")).value(), "writer");
    // The blank in front is kept: the role is trimmed neither here nor for the comparison, which
    // is why "writer" and "writer " below count as different.
    EXPECT_EQ(settle_role(R(), R(" reviewer")).value(), " reviewer");
    auto different = settle_role(R("writer"), R("writer "));
    ASSERT_FALSE(different);
    EXPECT_EQ(different.error().kind_name(), "threadRoleRequired");
    auto none = settle_role(R(), R());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "the role could not be settled: the thread has none, the call sent none. Nothing was wrapped.");
}

TEST_F(Developments, WrappingALooseThread) {
    const fs::path repo = this->repo("r");
    auto thread = create("loose", {repo});
    auto state = projects::load_project_state("p").value();
    // The project has to list the thread before it can be wrapped; "someone", which it does not
    // list, is refused.
    state->thread_ids.push_back(thread.id);
    ASSERT_TRUE(projects::save_project_state(*state));

    auto outside = wrap_thread_into_development(projects_, registry_, "p", "someone", std::string("writer"));
    ASSERT_FALSE(outside);
    // The thread was created without a role, so the one sent with the call settles it.
    auto wrapped = wrap_thread_into_development(projects_, registry_, "p", thread.id, std::string("writer"));
    ASSERT_TRUE(wrapped) << wrapped.error().message();
    // Thread and development must point at each other, while the roots and the branch of the
    // thread stay as they were: wrapping moves nothing on disk.
    EXPECT_EQ(wrapped->thread.development_id, wrapped->development.id);
    EXPECT_EQ(wrapped->thread.roots, thread.roots);
    EXPECT_EQ(wrapped->thread.branch, thread.branch);
    ASSERT_TRUE(wrapped->development.roots);
    EXPECT_EQ(wrapped->development.roots->at(0).worktree, thread.roots[0].worktree);
    EXPECT_EQ(wrapped->development.roots->at(0).branch, thread_branch(thread));
    // One entry only, so the refused call for "someone" left nothing in the project.
    EXPECT_EQ(linked(), std::vector<std::string>{wrapped->development.id});
    EXPECT_TRUE(read_development(developments_folder(), wrapped->development.id));
    // Its session still has a folder.
    auto folder = thread_session_folder(wrapped->thread);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, fs::path(thread.roots[0].worktree));

    // The same call a second time is refused by its own kind, since the thread now belongs to a
    // development.
    auto again = wrap_thread_into_development(projects_, registry_, "p", thread.id, std::string("writer"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "threadAlreadyInDevelopment");
}

// The worktrees are closed to writes for the length of the deletion only. The stop callback is
// used as a probe because it runs in the middle of it.
TEST_F(Developments, ItsWorktreesTakeNoWriteWhileTheyGoAndAreOpenAgainAfter) {
    const fs::path repo = this->repo("r");
    const std::string id = development_with_thread("beta", repo);
    const fs::path file = fs::path(worktrees_[id]) / "f.txt";
    // The work is stopped once the worktrees are closed: a write asked for then is refused.
    std::optional<std::string> refused;
    // Runs on the worker's side and writes to a local of this test by reference, so the test must
    // wait for the finish before it reads the answer.
    StopThreadWork stop = [&](const ThreadRecord&) {
        app::ClosedFolders::WriteTicket ticket;
        refused = app::closed_folders().refusal(file, ticket);
    };
    auto emit = recorder();
    queue_.install(
        start_deletion_worker(registry_, stop, emit, [&, stop, emit](const DevelopmentDeletionJob& job) {
            finish_development_deletion(registry_, projects_, deleting_, job, stop, emit);
        }));
    // Both confirmations are given so that the deletion goes through and the stop callback is
    // reached.
    ASSERT_TRUE(remove(id, true, true));
    EXPECT_EQ(finished().value("ok", false), true);
    // Empty if the callback never ran or the write was allowed, so this covers both. The text
    // names the development by its name "beta", not by its id "dev-beta".
    ASSERT_TRUE(refused.has_value());
    EXPECT_THAT(*refused, HasSubstr("the development 'beta' is being deleted"));
    app::ClosedFolders::WriteTicket ticket;
    // The same path is asked for again after the finish. No refusal may remain, or a later
    // worktree in that place could not be written to.
    EXPECT_FALSE(app::closed_folders().refusal(file, ticket));
}

}  // namespace
}  // namespace tarnwick::threads
