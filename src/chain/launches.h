// The task launches in flight: a pair (task number, identifier) is in the set from the claim to the
// end of its launch, or of its run, so a task is never launched twice at once. A claim without an
// identifier holds the whole task.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/poison_lock.h"

namespace tarnwick::chain {

class TaskLaunches {
public:
    using Pair = std::pair<std::uint64_t, std::optional<std::string>>;

    // poisoned, taskAlreadyLaunching or identifierAlreadyLaunching, else the pair is inserted.
    Result<void> insert(const Pair& pair);
    // Under the lock; a poisoned lock leaves the pair.
    void erase(const Pair& pair);
    bool contains(const Pair& pair);

private:
    app::PoisonableMutex lock_;
    std::set<Pair> pairs_;
};

// The pair one launch inserted; released when dropped, unless released before.
class LaunchClaim {
public:
    LaunchClaim(std::shared_ptr<TaskLaunches> launches, TaskLaunches::Pair pair);
    LaunchClaim(LaunchClaim&&) noexcept;
    LaunchClaim& operator=(LaunchClaim&&) noexcept;
    LaunchClaim(const LaunchClaim&) = delete;
    ~LaunchClaim();
    void release();
    const TaskLaunches::Pair& pair() const { return pair_; }

private:
    std::shared_ptr<TaskLaunches> launches_;
    TaskLaunches::Pair pair_;
};

Result<LaunchClaim> claim_task_launch(const std::shared_ptr<TaskLaunches>& launches, std::uint64_t task,
                                      const std::optional<std::string>& identifier);

}  // namespace tarnwick::chain
