#include "core/request_registry.h"

#include <mutex>
#include <unordered_map>

namespace tarnwick::app {
namespace {

std::mutex request_lock;
std::unordered_map<std::uint32_t, CancelToken> request_tokens;
thread_local std::optional<std::uint32_t> thread_current_request;

}  // namespace

CancelToken request_token(std::uint32_t request) {
    std::lock_guard guard(request_lock);
    return request_tokens.try_emplace(request).first->second;
}

void cancel_request(std::uint32_t request) { request_token(request).cancel(); }

std::optional<std::uint32_t> current_request() { return thread_current_request; }

std::size_t registered_requests() {
    std::lock_guard guard(request_lock);
    return request_tokens.size();
}

RunningRequest::RunningRequest(std::uint32_t request)
    : request_(request), previous_(thread_current_request), token_(request_token(request)) {
    thread_current_request = request;
}

RunningRequest::~RunningRequest() {
    thread_current_request = previous_;
    std::lock_guard guard(request_lock);
    request_tokens.erase(request_);
}

}  // namespace tarnwick::app
