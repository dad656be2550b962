// The retakes under way: one per task identifier at a time, each worker on a detached thread of its
// own that the program's exit stops and waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::retakes {

class Registry {
public:
    // Claims the task for the retake; retakeBusy while another retake of it runs, and (as no
    // further retake may start) poisoned once the program is stopping.
    Result<void> claim(const std::string& task, const std::string& retake_id);
    // Frees the task when this retake holds it.
    void release(const std::string& task, const std::string& retake_id);
    bool holds(const std::string& task, const std::string& retake_id) const;
    std::size_t size() const;

    // A worker's life, counted so the exit can wait for it.
    void worker_started();
    void worker_finished();

    // Sleeps for the pause; false at once when the program stops or the retake no longer holds its
    // task, so a question's wait never outlives either.
    bool pause(std::chrono::milliseconds pause, const std::string& task, const std::string& retake_id);
    bool stopping() const;

    // The program's exit: every wait ends, and the workers are waited for up to the bound.
    void shutdown(std::chrono::milliseconds bound);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::string> tasks_;  // task identifier -> retake id
    std::size_t workers_ = 0;
    bool stopping_ = false;
};

// Owned by a retake's worker: frees the task when the worker ends, whatever the outcome.
class EntryGuard {
public:
    EntryGuard(std::shared_ptr<Registry> registry, std::string task, std::string retake_id);
    ~EntryGuard();
    EntryGuard(EntryGuard&& other) noexcept;
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;
    EntryGuard& operator=(EntryGuard&&) = delete;

private:
    std::shared_ptr<Registry> registry_;
    std::string task_;
    std::string retake_id_;
};

}  // namespace tarnwick::retakes
