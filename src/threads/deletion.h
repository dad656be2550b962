// Deleting a thread: the command checks that the deletion may start and queues it; the deletion
// worker ends what runs for the thread, removes its worktrees and branches, its record and its
// registry entry, and announces the outcome with `thread_delete_finished`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "threads/announce.h"
#include "threads/delete_queue.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The body of `thread_delete`: marks the thread as being deleted and queues the job. threadNotFound,
// threadAlreadyDeleting, poisoned, or notImplemented when the worker is not running; the mark is
// taken back on every failure after it was set.
Result<void> request_thread_deletion(ThreadRegistry& registry, DeleteQueue& queue, std::string_view id,
                                     bool confirm_dirty, bool confirm_unmerged);

// Ends what runs for a thread about to be deleted. The assembly gives it (the subsystems that run
// work in a thread's worktrees sit beside this one, not below it); none stops nothing.
using StopThreadWork = std::function<void(const ThreadRecord& thread)>;

// The deletion: refused when dirty (threadDirty) or unmerged (threadUnmerged) unless confirmed; then
// the thread's work is stopped, each root's worktree and branch removed (threadNotFullyRemoved when
// something blocking stays, and then nothing else is removed), the record file and the registry entry
// removed. Answers the texts of what stayed without blocking. The id leaves the deleting set on
// every way out.
Result<std::vector<std::string>> delete_thread_checked(ThreadRegistry& registry,
                                                       const fs::path& threads_folder, std::string_view id,
                                                       bool confirm_dirty, bool confirm_unmerged,
                                                       const StopThreadWork& stop_work);

// A thread job run to its end and announced: thread_delete_finished {id, ok, leftBehind}.
void finish_thread_deletion(ThreadRegistry& registry, const ThreadDeletionJob& job,
                            const StopThreadWork& stop_work, const EmitEvent& emit);

// Runs a development job on the worker's thread; none drops such jobs.
using FinishDevelopmentDeletion = std::function<void(const DevelopmentDeletionJob& job)>;

// Runs an orphan-removal job on the worker's thread; none drops such jobs.
using FinishOrphanRemoval = std::function<void(const OrphanRemovalJob& job)>;

// The worker's loop over the channel, until it is closed or a stop is asked.
void run_deletion_worker(ThreadRegistry& registry, DeletionChannel& channel, const StopThreadWork& stop_work,
                         const EmitEvent& emit, std::stop_token stop,
                         const FinishDevelopmentDeletion& developments = {},
                         const FinishOrphanRemoval& orphans = {});

// Starts the worker thread and answers it, to be put into the DeleteQueue. The registry must outlive
// the worker (the queue holding it goes first).
DeletionWorker start_deletion_worker(ThreadRegistry& registry, StopThreadWork stop_work,
                                     EmitEvent emit = app::events::app_events(),
                                     FinishDevelopmentDeletion developments = {},
                                     FinishOrphanRemoval orphans = {});

// Queues again every deletion an earlier run marked in a record and did not finish, with the answers
// the user gave then (a refusal now leaves the thread marked, for the user to delete again); answers
// the ids queued. Run at start, once the catalog is loaded and the worker runs.
std::vector<std::string> resume_marked_deletions(ThreadRegistry& registry, DeleteQueue& queue);

// For the tests that cut a deletion short, and only with the program's test hooks on:
// TARNWICK_TEST_DELETION_KILL_AT=<n> ends the process with SIGKILL once step n is done (1 the mark
// written, 2 the work stopped, 2+k the k-th root removed, then the record file removed), as a crash
// would there; a development's deletion counts its steps the same way. Without this call the
// variable is never read.
void arm_deletion_kill_from_environment();
// A step of a thread's or development's deletion is done (the hook above kills the process there).
void deletion_step_done(int step);

// The worktrees a deletion removes, closed to the editor's writes from its mark on (once the writes
// under way have ended): a file saved while they go would come back into a folder half removed. Open
// again when the deletion ends, unless it left part of them for the next one to finish.
class ClosedForDeletion {
public:
    ClosedForDeletion(std::string owner, const std::vector<std::filesystem::path>& worktrees,
                      std::string reason);
    ~ClosedForDeletion();
    ClosedForDeletion(const ClosedForDeletion&) = delete;
    ClosedForDeletion& operator=(const ClosedForDeletion&) = delete;
    void keep_closed() { keep_ = true; }

private:
    std::string owner_;
    bool keep_ = false;
};

// Waits while deletions are under way, at most `limit`, looking again every 20 ms.
void wait_for_deletions(const ThreadRegistry& registry, std::chrono::milliseconds limit);

}  // namespace tarnwick::threads
