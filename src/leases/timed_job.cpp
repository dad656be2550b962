/*
 * Runs a job on a thread of its own and waits for its yes or no up to a limit. A job that overruns
 * is asked to stop, left to run detached and counted as late until it ends; at the maximum, new
 * jobs are refused. Caller and job share one Answer, whose lock settles which of them came first.
 */
#include "leases/timed_job.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/error_log.h"

namespace tarnwick::leases {

namespace {

std::atomic<std::size_t> late_count{0};

struct Answer {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<bool> value;
    bool late = false;  // the caller gave up; the job's thread counts itself out when it ends
};

}  // namespace

std::size_t late_jobs() { return late_count.load(); }

bool run_with_time_limit(const fs::path& folder, std::vector<std::string> args, TimedJob job,
                         std::chrono::nanoseconds limit) {
    if (late_count.load() >= kMaxLateJobs) {
        app::log_error("[worker] a timed job was not started: " + std::to_string(kMaxLateJobs) +
                       " earlier ones are still running past their time");
        return false;
    }
    // Shared, because a detached thread still writes to it after the caller has returned. The
    // folder and arguments are captured by value for the same reason.
    auto answer = std::make_shared<Answer>();
    std::jthread thread;
    try {
        thread = std::jthread(
            [answer, folder, args = std::move(args), job = std::move(job)](std::stop_token stop) {
                bool yes = false;
                try {
                    yes = job(stop, folder, args);
                } catch (const std::exception& error) {
                    app::log_error(std::string("[worker] a timed job failed: ") + error.what());
                } catch (...) {
                    app::log_error("[worker] a timed job failed");
                }
                // Storing the value and reading `late` under one lock means a job counts itself
                // out only if the caller counted it in.
                std::lock_guard guard(answer->lock);
                answer->value = yes;
                if (answer->late) late_count.fetch_sub(1);
                answer->arrived.notify_all();
            });
    } catch (const std::system_error& error) {
        app::log_error(std::string("[worker] a timed job could not be started: ") + error.what());
        return false;
    }
    std::unique_lock guard(answer->lock);
    // The value is tested again when the time is up, so an answer that came just in time still
    // counts.
    if (answer->arrived.wait_for(guard, limit, [&] { return answer->value.has_value(); })) {
        const bool yes = *answer->value;
        guard.unlock();
        return yes;  // the thread is ending: the jthread joins it
    }
    // Flag and count change under the lock; otherwise the job could subtract first and wrap the
    // unsigned count below 0.
    answer->late = true;
    late_count.fetch_add(1);
    guard.unlock();
    thread.request_stop();
    // Without this the jthread would join on return and wait for the overrunning job.
    thread.detach();
    app::log_error("[worker] a timed job on " + folder.string() +
                   " did not answer in time; it was asked to stop");
    return false;
}

}  // namespace tarnwick::leases
