// The process-wide registry of running cancellable requests: a cancellation token per request
// number, shared by the editor's requests, the version-control comparison and the editor's cancel
// command, and each thread's current request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick::app {

class CancelToken {
public:
    CancelToken() : fired_(std::make_shared<std::atomic<bool>>(false)) {}
    bool cancelled() const { return fired_->load(); }
    void cancel() const { fired_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> fired_;
};

// The token of the number, created and kept when none is there yet.
CancelToken request_token(std::uint32_t request);
// Cancels the number's token; a number not running yet starts cancelled, when a request takes it
// within kUnclaimedCancelKept (else the entry would cancel whatever gets the number much later).
void cancel_request(std::uint32_t request);
inline constexpr std::chrono::seconds kUnclaimedCancelKept{60};
// Drops the entries that cancels made and no request took for kUnclaimedCancelKept before `now`;
// the registry does it by itself whenever it is used.
void drop_unclaimed_cancels(std::chrono::steady_clock::time_point now);
std::optional<std::uint32_t> current_request();
// Entries kept now (tests).
std::size_t registered_requests();

// One running request: its token, and the thread's current request while it lives. Its end
// restores the previous current request and drops the number's entry.
class RunningRequest {
public:
    explicit RunningRequest(std::uint32_t request);
    ~RunningRequest();
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;
    const CancelToken& token() const { return token_; }

private:
    std::uint32_t request_;
    std::optional<std::uint32_t> previous_;
    CancelToken token_;
};

}  // namespace tarnwick::app
