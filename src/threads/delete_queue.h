// The deletion worker's job channel and the shared state object that holds its sending end.
//
// Deletions take time and git work, so the commands only check that one may start and queue a job;
// the worker, one thread of its own, runs the jobs one at a time in the order they arrive.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "core/error.h"
#include "threads/orphan_job.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

struct ThreadDeletionJob {
    std::string id;
    fs::path threads_folder;
    bool confirm_dirty = false;
    bool confirm_unmerged = false;
};

// A development with threads or roots to remove; the worker reads its record again.
struct DevelopmentDeletionJob {
    std::string development_id;
    std::string project_id;
    fs::path threads_folder;
    fs::path developments_folder;
    bool confirm_dirty = false;
    bool confirm_unmerged = false;
};

// What travels on the channel.
using DeletionJob = std::variant<ThreadDeletionJob, DevelopmentDeletionJob, OrphanRemovalJob>;

// An unbounded first-in first-out channel. Once closed it takes nothing more; the receiver still
// gets what was queued before.
class DeletionChannel {
public:
    // False when the channel is closed.
    bool send(DeletionJob job);
    // The next job; nothing once the channel is closed and empty, or when a stop is requested.
    std::optional<DeletionJob> receive(std::stop_token stop);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<DeletionJob> jobs_;
    bool closed_ = false;
};

// A running worker: the channel's sending end and the thread that receives.
struct DeletionWorker {
    std::shared_ptr<DeletionChannel> channel;
    std::jthread thread;
};

class DeleteQueue {
public:
    DeleteQueue() = default;
    DeleteQueue(const DeleteQueue&) = delete;
    DeleteQueue& operator=(const DeleteQueue&) = delete;
    // Closes the channel and waits for the job under way; queued jobs are dropped.
    ~DeleteQueue();

    // Puts a worker in, replacing (and stopping) an earlier one.
    void install(DeletionWorker worker);
    // Hands the job to the worker: notImplemented "the deletion worker is not running" when there is
    // none or it has ended; poisoned when the queue's lock is.
    Result<void> send(DeletionJob job);

private:
    static void stop(DeletionWorker& worker);

    std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<DeletionWorker> worker_;
};

}  // namespace tarnwick::threads
