/*
 * Keeps two launches of the same work from running at once, by way of a set of pairs shared under
 * one lock. claim_task_launch inserts the pair and wraps it in a LaunchClaim, whose release or
 * destruction takes it out again. Moving a claim hands that duty on.
 */
#include "chain/launches.h"

#include "core/try.h"

namespace tarnwick::chain {

Result<void> TaskLaunches::insert(const Pair& pair) {
    auto guard = TRY(lock_.lock());
    const auto [task, identifier] = pair;
    if (!identifier) {
        // An empty optional sorts before any string, so this finds the task's first pair of either
        // form. With {7, "T2"} held, a claim on all of 7 is refused, while a pair of task 8 does
        // not count.
        auto first = pairs_.lower_bound({task, std::nullopt});
        if (first != pairs_.end() && first->first == task)
            return std::unexpected(errors::task_already_launching(task));
    } else {
        if (pairs_.contains({task, std::nullopt}))
            return std::unexpected(errors::task_already_launching(task));
        if (pairs_.contains(pair)) return std::unexpected(errors::identifier_already_launching(*identifier));
    }
    pairs_.insert(pair);
    return {};
}

void TaskLaunches::erase(const Pair& pair) {
    if (auto guard = lock_.lock()) pairs_.erase(pair);
}

bool TaskLaunches::contains(const Pair& pair) {
    auto guard = lock_.lock();
    return guard && pairs_.contains(pair);
}

LaunchClaim::LaunchClaim(std::shared_ptr<TaskLaunches> launches, TaskLaunches::Pair pair)
    : launches_(std::move(launches)), pair_(std::move(pair)) {}

LaunchClaim::LaunchClaim(LaunchClaim&& other) noexcept
    : launches_(std::move(other.launches_)), pair_(std::move(other.pair_)) {}

LaunchClaim& LaunchClaim::operator=(LaunchClaim&& other) noexcept {
    if (this != &other) {
        // The pair held so far must leave the set before its pointer is overwritten, or it would
        // stay claimed.
        release();
        launches_ = std::move(other.launches_);
        pair_ = std::move(other.pair_);
    }
    return *this;
}

LaunchClaim::~LaunchClaim() { release(); }

void LaunchClaim::release() {
    // Emptying the pointer first makes a second release, or the destruction of a moved-from claim,
    // do nothing.
    if (auto launches = std::exchange(launches_, nullptr)) launches->erase(pair_);
}

Result<LaunchClaim> claim_task_launch(const std::shared_ptr<TaskLaunches>& launches, std::uint64_t task,
                                      const std::optional<std::string>& identifier) {
    TaskLaunches::Pair pair{task, identifier};
    // A refused insert returns before a claim exists, so no destructor can erase the pair of the
    // launch that holds it.
    TRY(launches->insert(pair));
    return LaunchClaim(launches, std::move(pair));
}

}  // namespace tarnwick::chain
