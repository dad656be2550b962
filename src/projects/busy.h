// One-at-a-time guards of the project commands: a flag that one run at a time holds, and the set
// of project roots that an operation has claimed.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace tarnwick::projects {

// Held from the start of an operation to its end, whatever the outcome.
class InFlightMark {
public:
    // None when another run holds the flag.
    static std::optional<InFlightMark> take(std::atomic<bool>& flag) {
        if (flag.exchange(true)) return std::nullopt;
        return InFlightMark(flag);
    }
    InFlightMark(InFlightMark&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    InFlightMark& operator=(InFlightMark&&) = delete;
    ~InFlightMark() {
        if (flag_) flag_->store(false);
    }

private:
    explicit InFlightMark(std::atomic<bool>& flag) : flag_(&flag) {}
    std::atomic<bool>* flag_;
};

// Roots claimed by a running operation, process-wide.
class BusyRoots {
public:
    // False when the root is claimed already.
    bool claim(const std::filesystem::path& root) {
        std::lock_guard guard(lock_);
        return roots_.insert(root).second;
    }
    bool claimed(const std::filesystem::path& root) {
        std::lock_guard guard(lock_);
        return roots_.contains(root);
    }
    void release(const std::filesystem::path& root) {
        std::lock_guard guard(lock_);
        roots_.erase(root);
    }

private:
    std::mutex lock_;
    std::set<std::filesystem::path> roots_;
};

}  // namespace tarnwick::projects
