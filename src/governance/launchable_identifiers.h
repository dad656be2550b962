// The identifiers a development's general-list task can launch next: the first wave of the tool's
// pending tasks for the development's piece of work, appended to the task that the development
// realises. Derived in the background at each start and kill of a thread's agent session; what
// could not be derived is a log line, never an answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "projects/governance_cache.h"
#include "threads/source.h"

namespace tarnwick::governance {

// The derivation for one thread, start to end: appends the set, or logs why not.
void derive_identifiers(projects::Cache& cache, const threads::ThreadSource& threads,
                        std::string_view thread_id);

// Runs the derivations of each thread one after another on a detached thread of their own, in the
// order they were asked for: an older derivation finishing late must not write over a newer set. A
// derivation asked for while one of the thread runs waits; a later ask replaces a waiting one,
// which would read the same state.
class IdentifierDerivations {
public:
    using Body = std::function<void(const std::string& thread_id)>;
    explicit IdentifierDerivations(Body body);
    // Drops the waiting ones and lets the running ones end (for a bounded while): their bodies reach
    // into state that goes with the owner.
    ~IdentifierDerivations();
    IdentifierDerivations(const IdentifierDerivations&) = delete;
    IdentifierDerivations& operator=(const IdentifierDerivations&) = delete;

    // Returns at once.
    void spawn(std::string_view thread_id);
    // Whether no derivation runs or waits any more by the deadline.
    bool wait_idle(std::chrono::steady_clock::time_point deadline);

private:
    struct Shared {
        Body body;
        std::mutex mutex;
        std::condition_variable idle;
        std::set<std::string, std::less<>> running, waiting;
        bool closed = false;
    };
    static void run(std::shared_ptr<Shared> shared, std::string thread_id);
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::governance
