/*
 * Keeps one map of tokens by request number behind one lock. A RunningRequest takes or makes its
 * number's entry and erases it at the end; a cancel may come first and leave an entry already
 * cancelled, stamped with the time so that it can expire.
 */
#include "core/request_registry.h"

#include <mutex>
#include <unordered_map>

namespace tarnwick::app {
namespace {

struct RequestEntry {
    CancelToken token;
    // Set while the entry was made by a cancel and no request has taken it yet.
    std::optional<std::chrono::steady_clock::time_point> unclaimed_since;
};

std::mutex request_lock;
std::unordered_map<std::uint32_t, RequestEntry> request_tokens;
thread_local std::optional<std::uint32_t> thread_current_request;

// Under the lock.
void drop_unclaimed(std::chrono::steady_clock::time_point now) {
    std::erase_if(request_tokens, [&](const auto& item) {
        const auto& since = item.second.unclaimed_since;
        return since && now - *since >= kUnclaimedCancelKept;
    });
}

}  // namespace

// An entry made here carries no stamp, so the sweep leaves it alone.
CancelToken request_token(std::uint32_t request) {
    std::lock_guard guard(request_lock);
    return request_tokens.try_emplace(request).first->second.token;
}

void cancel_request(std::uint32_t request) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(request_lock);
    drop_unclaimed(now);
    auto [it, made] = request_tokens.try_emplace(request);
    // Only a new entry is stamped: after cancels at 0 s and 50 s it still expires at 60 s.
    if (made) it->second.unclaimed_since = now;
    it->second.token.cancel();
}

void drop_unclaimed_cancels(std::chrono::steady_clock::time_point now) {
    std::lock_guard guard(request_lock);
    drop_unclaimed(now);
}

std::optional<std::uint32_t> current_request() { return thread_current_request; }

std::size_t registered_requests() {
    std::lock_guard guard(request_lock);
    drop_unclaimed(std::chrono::steady_clock::now());
    return request_tokens.size();
}

RunningRequest::RunningRequest(std::uint32_t request) : request_(request), previous_(thread_current_request) {
    {
        std::lock_guard guard(request_lock);
        // Swept before the lookup, so a cancel 61 s old is not taken, while one 59 s old is.
        drop_unclaimed(std::chrono::steady_clock::now());
        auto& entry = request_tokens[request];
        entry.unclaimed_since.reset();
        token_ = entry.token;
    }
    thread_current_request = request;
}

RunningRequest::~RunningRequest() {
    thread_current_request = previous_;
    std::lock_guard guard(request_lock);
    // Copies of the token share its flag and outlive the entry.
    request_tokens.erase(request_);
}

}  // namespace tarnwick::app
