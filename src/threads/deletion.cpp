/*
 * Carries a thread's deletion from the request to the announced outcome. A request puts the id
 * into the registry's deleting set and sends a job through DeleteQueue into the worker's
 * DeletionChannel; the worker's loop takes one job at a time, runs the checks, writes the mark,
 * stops the work, and removes worktrees, branches, record and registry entry in that order. The
 * mark in the stored record is what outlives the process: resume_marked_deletions finds it and
 * sends the thread through the same request again. Two locks guard the hand-over, DeleteQueue's
 * around the installed worker and the channel's around its jobs.
 */
#include "threads/deletion.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/closed_folders.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/panic.h"
#include "core/try.h"
#include "git/worktree.h"
#include "tasks/register.h"
#include "threads/checks.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

// Takes the id out of the deleting set when the deletion ends, whichever way.
class DeletingMark {
public:
    // Sets nothing itself: request_thread_deletion put the id into the set before the job was
    // queued. The id is copied into a string, so the destructor does not depend on the caller's
    // view.
    DeletingMark(ThreadRegistry& registry, std::string_view id) : registry_(registry), id_(id) {}
    ~DeletingMark() { registry_.unmark_thread_deleting(id_); }
    DeletingMark(const DeletingMark&) = delete;
    DeletingMark& operator=(const DeletingMark&) = delete;

private:
    ThreadRegistry& registry_;
    std::string id_;
};

// The stored record (its work state is the file's) with the mark, written before anything goes, and
// the registry's copy brought in step so no listing shows the thread as whole.
Result<void> write_deletion_mark(ThreadRegistry& registry, const fs::path& threads_folder,
                                 const ThreadRecord& thread, bool confirm_dirty, bool confirm_unmerged) {
    // Held across the read, the file's write and the registry's update, so a change made under the
    // same hold cannot fall between them and be overwritten.
    auto held = registry.hold_record_changes();
    // When the file cannot be read, the caller's copy is written with the mark instead.
    auto marked = read_thread_record(threads_folder, thread.id).value_or(thread);
    marked.deleting = DeletionMark{confirm_dirty, confirm_unmerged};
    // A failed write returns here, before the registry's copy is touched and before any worktree
    // is removed.
    TRY_VOID(write_thread_record(threads_folder, thread.id, marked));
    // The listed copy as it is now: the checks took time, and a work state written meanwhile stays.
    auto registered = registry.get_thread(thread.id).value_or(thread);
    registered.deleting = marked.deleting;
    TRY(registry.replace_thread(registered));
    return {};
}

// The refusals come first and the removals last, with the mark between them. A refusal therefore
// leaves no mark, and once the first worktree goes the mark is already on disk.
Result<std::vector<std::string>> delete_thread_marked(ThreadRegistry& registry,
                                                      const fs::path& threads_folder, std::string_view id,
                                                      bool confirm_dirty, bool confirm_unmerged,
                                                      const StopThreadWork& stop_work) {
    auto thread = TRY(registry.get_thread(id));
    // With the confirmation given the check is skipped altogether, so a failure of the check
    // itself cannot stop a confirmed deletion; without it such a failure ends the deletion here.
    if (!confirm_dirty) {
        std::vector<std::string> dirty;
        for (const auto& change : TRY(thread_root_changes(registry, id)))
            if (change.loses_files()) dirty.push_back(change.worktree);
        if (!dirty.empty()) return std::unexpected(errors::thread_dirty(thread.id, std::move(dirty)));
    }
    if (!confirm_unmerged) {
        std::vector<std::pair<std::string, MergeState>> outcomes;
        for (auto& merge : TRY(thread_root_merges(registry, id))) {
            // Commits another branch or a remote holds are not lost with this branch.
            if (auto* ahead = std::get_if<git::AheadOf>(&merge.state)) {
                // A branch 3 commits ahead with lost 0 is passed over; with lost 2 it is reported
                // as 2 ahead, the number that would really go.
                if (merge.lost == 0) continue;
                ahead->count = merge.lost;
            }
            outcomes.emplace_back(std::move(merge.repo), std::move(merge.state));
        }
        // Merge states other than AheadOf arrive here unchanged, and unmerged_root_lines decides
        // which of them give a line. No lines means the deletion goes on.
        auto lines = unmerged_root_lines(outcomes);
        if (!lines.empty()) return std::unexpected(errors::thread_unmerged(thread.id, std::move(lines)));
    }
    // From here on the thread is no longer whole: a crash finds the mark, and the next start ends
    // the deletion with the same answers. A partial removal keeps it too.
    TRY_VOID(write_deletion_mark(registry, threads_folder, thread, confirm_dirty, confirm_unmerged));
    std::vector<fs::path> worktrees;
    for (const auto& root : thread.roots) worktrees.emplace_back(root.worktree);
    // Built after the mark and before the work is stopped. Each return below reopens the folders
    // through the destructor, except the one that calls keep_closed.
    ClosedForDeletion closed(thread.id, worktrees,
                             "the thread '" + thread.name + "' is being deleted, and its files with it");
    deletion_step_done(1);
    if (stop_work) stop_work(thread);
    deletion_step_done(2);

    std::vector<std::string> left_behind;
    bool blocked = false;
    const std::string& branch = thread_branch(thread);
    // Steps 1 and 2 are done above. With two roots their removals count as 3 and 4, and the record
    // file as 5.
    int step = 2;
    for (const auto& root : thread.roots) {
        // A leftover does not end the loop: the remaining roots are still tried, and the error
        // then names what stayed in all of them.
        for (auto& leftover : git::remove_worktree_and_branch(root.repo, root.worktree, branch)) {
            // Both kinds keep the deletion from finishing: a folder on disk, or a worktree or branch
            // git still holds.
            blocked = true;
            left_behind.push_back(std::move(leftover.text));
        }
        deletion_step_done(++step);
    }
    if (blocked) {
        // The record and its mark stay as well, so the deletion can be taken up again. Until then
        // an editor's save must not refill the half-removed folders.
        closed.keep_closed();
        return std::unexpected(errors::thread_not_fully_removed(thread.id, std::move(left_behind)));
    }

    // Under the hold: a work state read before the removal is not written back after it.
    auto held = registry.hold_record_changes();
    // The file goes before the registry entry: if it cannot be removed, the thread stays listed
    // with its mark and can be deleted again.
    TRY_VOID(remove_record_file(threads_folder, thread.id));
    deletion_step_done(++step);
    tasks::remove_task_register(thread.id);
    TRY_VOID(registry.remove_thread(thread.id));
    return left_behind;
}

// Armed only by the test hooks (see arm_deletion_kill_from_environment); 0 is off.
std::atomic<int> deletion_kill_step{0};

}  // namespace

// Steps count from 1, so the value 0 matches none. SIGKILL cannot be caught, so no destructor or
// handler tidies up. Relaxed order is enough because the number guards no other data.
void deletion_step_done(int step) {
    if (step == deletion_kill_step.load(std::memory_order_relaxed)) ::raise(SIGKILL);
}

// The owner is the key under which the folders are closed, and the destructor reopens by that same
// key.
ClosedForDeletion::ClosedForDeletion(std::string owner, const std::vector<fs::path>& worktrees,
                                     std::string reason)
    : owner_(std::move(owner)) {
    app::closed_folders().close(owner_, worktrees, std::move(reason));
}

ClosedForDeletion::~ClosedForDeletion() {
    if (!keep_) app::closed_folders().reopen(owner_);
}

void arm_deletion_kill_from_environment() {
    const char* given = std::getenv("TARNWICK_TEST_DELETION_KILL_AT");
    // atoi gives 0 for text that does not start with a number, which leaves the hook off.
    deletion_kill_step.store(given == nullptr ? 0 : std::atoi(given), std::memory_order_relaxed);
}

Result<void> request_thread_deletion(ThreadRegistry& registry, DeleteQueue& queue, std::string_view id,
                                     bool confirm_dirty, bool confirm_unmerged) {
    // Marked before the job is sent. The other way round, a quick worker could finish and unmark
    // the id first, and the late mark would then stay with no job left to clear it.
    TRY_VOID(registry.mark_thread_deleting(id));
    // The lambda gathers both failures, the folder lookup and the send, into one result; a TRY
    // directly in the function would return past the unmark below.
    auto queued = [&]() -> Result<void> {
        auto folder = TRY(app::threads_dir());
        return queue.send(ThreadDeletionJob{std::string(id), folder, confirm_dirty, confirm_unmerged});
    }();
    // After a successful send the mark belongs to the worker, whose DeletingMark clears it;
    // clearing it here too would let a second request in while the first still runs.
    if (!queued) registry.unmark_thread_deleting(id);
    return queued;
}

Result<std::vector<std::string>> delete_thread_checked(ThreadRegistry& registry,
                                                       const fs::path& threads_folder, std::string_view id,
                                                       bool confirm_dirty, bool confirm_unmerged,
                                                       const StopThreadWork& stop_work) {
    DeletingMark mark(registry, id);
    return delete_thread_marked(registry, threads_folder, id, confirm_dirty, confirm_unmerged, stop_work);
}

void finish_thread_deletion(ThreadRegistry& registry, const ThreadDeletionJob& job,
                            const StopThreadWork& stop_work, const EmitEvent& emit) {
    // Once its mark is written the windows hear of it, read the thread as being deleted, and stop
    // editing its files.
    const StopThreadWork told = [&](const ThreadRecord& thread) {
        // delete_thread_marked calls this after the mark is written and the folders are closed, so
        // whoever reads the thread on this event already finds it marked.
        announce(emit, kCatalogChanged, app::to_wire(to_json(ThreadIdList{{thread.id}})));
        if (stop_work) stop_work(thread);
    };
    auto outcome = delete_thread_checked(registry, job.threads_folder, job.id, job.confirm_dirty,
                                         job.confirm_unmerged, told);
    // A refusal such as threadDirty gives ok false and an empty left_behind; among the errors,
    // only thread_not_fully_removed carries texts.
    ThreadDeleteResult finished{job.id, outcome.has_value(), {}};
    if (outcome)
        finished.left_behind = std::move(*outcome);
    else if (outcome.error().kind() == ErrorKind::thread_not_fully_removed)
        finished.left_behind = outcome.error().left_behind();
    // delete_thread_checked has returned, so the id is out of the deleting set before the outcome
    // is heard, and a new request sent in reply is not refused on account of this run.
    announce(emit, kThreadDeleteFinished, app::to_wire(to_json(finished)));
}

void run_deletion_worker(ThreadRegistry& registry, DeletionChannel& channel, const StopThreadWork& stop_work,
                         const EmitEvent& emit, std::stop_token stop,
                         const FinishDevelopmentDeletion& developments, const FinishOrphanRemoval& orphans) {
    while (auto job = channel.receive(stop)) {
        try {
            std::visit(
                [&](const auto& each) {
                    using Job = std::decay_t<decltype(each)>;
                    // if constexpr drops the branches that do not fit the job's type; with a plain
                    // if each handler would have to accept every type of job.
                    if constexpr (std::is_same_v<Job, ThreadDeletionJob>)
                        finish_thread_deletion(registry, each, stop_work, emit);
                    else if constexpr (std::is_same_v<Job, DevelopmentDeletionJob>) {
                        if (developments) developments(each);
                    } else if constexpr (std::is_same_v<Job, OrphanRemovalJob>) {
                        if (orphans) orphans(each);
                    }
                },
                *job);
        } catch (const std::exception& e) {
            // One failed job must not end the worker: the next deletion would have nobody to run it.
            app::record_panic(e.what());
        } catch (...) {
            app::record_panic("an exception of unknown type");
        }
    }
}

DeletionWorker start_deletion_worker(ThreadRegistry& registry, StopThreadWork stop_work, EmitEvent emit,
                                     FinishDevelopmentDeletion developments, FinishOrphanRemoval orphans) {
    auto channel = std::make_shared<DeletionChannel>();
    // The channel is shared between the thread and the returned worker, so it lives until both let
    // go. The registry is captured by reference only.
    std::jthread thread([&registry, channel, stop_work = std::move(stop_work), emit = std::move(emit),
                         developments = std::move(developments),
                         orphans = std::move(orphans)](std::stop_token stop) mutable {
        run_deletion_worker(registry, *channel, stop_work, emit, stop, developments, orphans);
    });
    return {std::move(channel), std::move(thread)};
}

std::vector<std::string> resume_marked_deletions(ThreadRegistry& registry, DeleteQueue& queue) {
    std::vector<std::string> queued;
    auto all = registry.list_threads();
    // An unreadable list queues nothing, and the marks stay in the records for a later start.
    if (!all) return queued;
    for (const auto& thread : *all) {
        if (!thread.deleting) continue;
        auto sent = request_thread_deletion(registry, queue, thread.id, thread.deleting->confirm_dirty,
                                            thread.deleting->confirm_unmerged);
        // One failure is logged and the loop goes on, so a thread that cannot be queued does not
        // hold back the others.
        if (sent)
            queued.push_back(thread.id);
        else
            app::log_error("[deletion] the deletion of '" + thread.id +
                           "' cut short by an earlier run was not taken up again: " + sent.error().message());
    }
    return queued;
}

void wait_for_deletions(const ThreadRegistry& registry, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Returns the same way whether the deletions ended or the time ran out. The clock is read
    // between sleeps, so a limit of 50 ms ends after about 60. The steady clock is not moved by
    // changes to the system time.
    while (registry.threads_being_deleted() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// ---- DeletionChannel and DeleteQueue ----

bool DeletionChannel::send(DeletionJob job) {
    {
        std::lock_guard held(mutex_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
    }
    // Notified after the lock is released, so the woken receiver does not run straight into a held
    // mutex.
    ready_.notify_one();
    return true;
}

std::optional<DeletionJob> DeletionChannel::receive(std::stop_token stop) {
    std::unique_lock held(mutex_);
    // When a stop is asked, wait answers the predicate's value, so jobs still queued are handed
    // out first. With two jobs left at close, two calls return them and the third returns nullopt,
    // which ends the worker's loop.
    if (!ready_.wait(held, stop, [this] { return !jobs_.empty() || closed_; })) return std::nullopt;
    if (jobs_.empty()) return std::nullopt;
    DeletionJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void DeletionChannel::close() {
    {
        // The flag is set under the mutex so that a receiver between testing the predicate and
        // falling asleep cannot miss it.
        std::lock_guard held(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

DeleteQueue::~DeleteQueue() {
    if (worker_) stop(*worker_);
}

void DeleteQueue::stop(DeletionWorker& worker) {
    // Closed first, so no job is accepted behind the last one the worker takes. The join then
    // waits for the running job and for those already queued.
    worker.channel->close();
    worker.thread.request_stop();
    if (worker.thread.joinable()) worker.thread.join();
}

void DeleteQueue::install(DeletionWorker worker) {
    std::optional<DeletionWorker> earlier;
    {
        std::lock_guard held(mutex_);
        if (poisoned_) {
            // The new worker is dropped and the queue stays empty.
            earlier = std::move(worker);
        } else {
            earlier = std::exchange(worker_, std::move(worker));
        }
    }
    // Stopped outside the lock: the join can last as long as the earlier worker's jobs, and a send
    // would block for all that time.
    if (earlier) stop(*earlier);
}

Result<void> DeleteQueue::send(DeletionJob job) {
    // Held through the channel's send, so install cannot swap the worker in between. The queue's
    // mutex is taken before the channel's; code that needs both must keep that order.
    std::lock_guard held(mutex_);
    if (poisoned_) return std::unexpected(errors::poisoned());
    if (!worker_ || !worker_->channel->send(std::move(job)))
        return std::unexpected(errors::not_implemented("the deletion worker is not running"));
    return {};
}

}  // namespace tarnwick::threads
