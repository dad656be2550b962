// A thread's work state written while its deletion runs (its session ends during the deletion's
// stop of its work, on the session's own thread): the record is read and written under the
// registry's hold of record changes, as the deletion's mark and its removal of the record are, so
// neither loses the other. The refresh is held where it has read the record and asks for the session.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_test_support.h"
#include "thread_fixture.h"
#include "threads/deletion.h"
#include "threads/stored_record.h"
#include "threads/work_state.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::wait_until;
using testing::ThreadsTest;

constexpr auto kLimit = std::chrono::seconds(60);

class DeletionAgainstWorkState : public ThreadsTest {
protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        ThreadRecord record;
        record.id = kId;
        record.name = "Doomed";
        record.agent_profile_id = "claude";
        record.created_at = "2026-01-01T00:00:00Z";
        ASSERT_TRUE(write_thread_record(threads_folder(), kId, record));
        ASSERT_TRUE(registry_.append_thread(record));
        keep_registry_in_step(facts_, registry_);
        facts_.set_threads_folder(threads_folder());
        // A session was seen and is asked about: the answer, no session, makes the state stopped.
        facts_.change(kId, [](ThreadFacts& facts) { facts.session_seen = true; });
        facts_.set_session_test([this](std::string_view) {
            std::unique_lock lock(mutex_);
            asked_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, kLimit, [this] { return let_go_; });
            return false;
        });
    }
    void TearDown() override {
        let_go();
        for (auto* thread : {&refresh_, &deletion_})
            if (thread->joinable()) thread->join();
        ThreadsTest::TearDown();
    }

    // The refresh on a thread of its own, as a session's end runs it.
    void start_refresh() {
        refresh_ = std::thread([this] {
            facts_.refresh(kId);
            std::lock_guard lock(mutex_);
            refreshed_ = true;
            changed_.notify_all();
        });
    }
    bool wait_asked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [this] { return asked_; });
    }
    bool wait_refreshed() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [this] { return refreshed_; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }
    void start_deletion(StopThreadWork stop_work) {
        deletion_ = std::thread([this, stop_work = std::move(stop_work)] {
            auto deleted = delete_thread_checked(registry_, threads_folder(), kId, true, true, stop_work);
            EXPECT_TRUE(deleted) << deleted.error().message();
            deleted_ = true;
        });
    }
    // The deletion waits behind the held refresh, or, were it not held, went on past it.
    bool deletion_waits_or_ran_past(const std::atomic<bool>& past) {
        return wait_until([&] { return registry_.record_changes_waiting() > 0 || past.load(); });
    }

    static constexpr const char* kId = "doomed";
    WorkFacts facts_{recorder()};
    std::thread refresh_, deletion_;
    std::atomic<bool> deleted_{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false, let_go_ = false, refreshed_ = false;
};

TEST_F(DeletionAgainstWorkState, AStateReadBeforeTheMarkIsWrittenBeforeItAndKeepsIt) {
    start_refresh();
    ASSERT_TRUE(wait_asked());
    std::atomic<bool> stopping{false};
    std::optional<ThreadRecord> stored, listed;
    start_deletion([&](const ThreadRecord&) {
        stopping = true;
        EXPECT_TRUE(wait_refreshed());
        stored = read_thread_record(threads_folder(), kId);
        if (auto got = registry_.get_thread(kId)) listed = *got;
    });
    ASSERT_TRUE(deletion_waits_or_ran_past(stopping));
    let_go();
    refresh_.join();
    deletion_.join();
    // Seen while the work is stopped, before anything is removed: the file and the listed copy hold
    // both the state and the mark.
    for (const auto& [what, record] : {std::pair{"stored", stored}, std::pair{"listed", listed}}) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->deleting, (DeletionMark{true, true}));
        EXPECT_EQ(record->state, ThreadState::stopped);
    }
    EXPECT_TRUE(deleted_);
}

TEST_F(DeletionAgainstWorkState, AStateReadBeforeTheRecordsRemovalIsNotWrittenBackAfterIt) {
    start_deletion([&](const ThreadRecord&) {
        // Its session ends while the work is stopped; the refresh has read the marked record.
        start_refresh();
        EXPECT_TRUE(wait_asked());
    });
    ASSERT_TRUE(deletion_waits_or_ran_past(deleted_));
    let_go();
    deletion_.join();
    refresh_.join();
    EXPECT_TRUE(deleted_);
    EXPECT_FALSE(fs::exists(threads_folder() / (std::string(kId) + ".json")));
    EXPECT_FALSE(read_thread_record(threads_folder(), kId));
    EXPECT_FALSE(registry_.get_thread(kId));
}

}  // namespace
}  // namespace tarnwick::threads
