// The status an agent publishes about its session (model, mode, context use, effort, time worked):
// a small JSON file the profile's `sessionStatus` names, watched while the session runs. Every change
// goes to the status callback (agent_session_status_changed); the last one read answers
// session_status_get.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "profiles/profile.h"
#include "sessions/events.h"

namespace tarnwick::sessions {

namespace fs = std::filesystem;

using StatusCallback = std::function<void(std::string_view id, const std::optional<SessionStatus>& status)>;

// The status the source's pointers find in a parsed status file.
SessionStatus status_from_json(const profiles::SessionStatusSource& source, const nlohmann::json& value);

struct StatusRead {
    std::optional<SessionStatus> status;
    std::optional<std::string> error;  // "it is not a regular file", "it is larger than 64 KiB", ...
};
StatusRead read_status_file(const profiles::SessionStatusSource& source, const fs::path& file);

bool same_status(const std::optional<SessionStatus>& a, const std::optional<SessionStatus>& b);

class SessionStatuses {
public:
    SessionStatuses() = default;
    ~SessionStatuses();
    SessionStatuses(const SessionStatuses&) = delete;
    SessionStatuses& operator=(const SessionStatuses&) = delete;

    void watch(std::string_view id, const profiles::AgentProfile& profile, const fs::path& root,
               StatusCallback callback);
    void unwatch(std::string_view id, const StatusCallback& callback);
    std::optional<SessionStatus> current(std::string_view id);

    struct Watch;

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Watch>, std::less<>> watches_;
};

// One emitted output chunk of `bytes` that took `micros` to emit, counted for the diagnostics report.
void record_session_output(std::string_view id, std::uint64_t bytes, std::chrono::nanoseconds took);

}  // namespace tarnwick::sessions
