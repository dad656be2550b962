/*
 * Keeps which retake holds which task, and how many workers run, under one lock with one condition
 * variable. A claim lasts until the same retake releases it; releases, finished workers and
 * shutdown wake the waiters, which test their own condition again.
 */
#include "retakes/registry.h"

namespace tarnwick::retakes {

Result<void> Registry::claim(const std::string& task, const std::string& retake_id) {
    std::lock_guard guard(lock_);
    if (stopping_) return std::unexpected(errors::poisoned());
    // Refused even when the same retake already holds the task.
    if (tasks_.contains(task)) return std::unexpected(errors::retake_busy(task));
    tasks_.emplace(task, retake_id);
    return {};
}

void Registry::release(const std::string& task, const std::string& retake_id) {
    {
        std::lock_guard guard(lock_);
        auto it = tasks_.find(task);
        // A late release by an earlier holder must not drop the claim of the retake that followed
        // it.
        if (it == tasks_.end() || it->second != retake_id) return;
        tasks_.erase(it);
    }
    changed_.notify_all();
}

bool Registry::holds(const std::string& task, const std::string& retake_id) const {
    std::lock_guard guard(lock_);
    auto it = tasks_.find(task);
    return it != tasks_.end() && it->second == retake_id;
}

std::size_t Registry::size() const {
    std::lock_guard guard(lock_);
    return tasks_.size();
}

void Registry::worker_started() {
    std::lock_guard guard(lock_);
    ++workers_;
}

void Registry::worker_finished() {
    {
        std::lock_guard guard(lock_);
        --workers_;
    }
    changed_.notify_all();
}

// True when the full time passed with the claim still held; a release or shutdown ends the wait
// early with false.
bool Registry::pause(std::chrono::milliseconds pause, const std::string& task, const std::string& retake_id) {
    std::unique_lock guard(lock_);
    const auto go_on = [&] {
        auto it = tasks_.find(task);
        return !stopping_ && it != tasks_.end() && it->second == retake_id;
    };
    changed_.wait_for(guard, pause, [&] { return !go_on(); });
    return go_on();
}

bool Registry::stopping() const {
    std::lock_guard guard(lock_);
    return stopping_;
}

// The flag is set before waiting, so new claims fail and pauses end while workers finish. Returns
// after the bound even if some still run.
void Registry::shutdown(std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    stopping_ = true;
    changed_.notify_all();
    changed_.wait_for(guard, bound, [&] { return workers_ == 0; });
}

EntryGuard::EntryGuard(std::shared_ptr<Registry> registry, std::string task, std::string retake_id)
    : registry_(std::move(registry)), task_(std::move(task)), retake_id_(std::move(retake_id)) {}

// The moved-from pointer is null, so only the new guard releases the claim.
EntryGuard::EntryGuard(EntryGuard&& other) noexcept
    : registry_(std::move(other.registry_)),
      task_(std::move(other.task_)),
      retake_id_(std::move(other.retake_id_)) {}

EntryGuard::~EntryGuard() {
    if (registry_) registry_->release(task_, retake_id_);
}

}  // namespace tarnwick::retakes
