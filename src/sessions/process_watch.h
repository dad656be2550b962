// Whether an agent is running under its session: an agent started through a shell script counts as
// present while the script's process has a live direct child, and as absent when the last one has
// ended or none came within the grace time. Linux offers no unprivileged notification of process
// creation, so one "pty-agent-tree" thread reads /proc a few times a second while any session is
// watched (and sleeps while none is).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tarnwick::sessions {

namespace fs = std::filesystem;

// Called under the watch registry's lock: it must not call back into the registry.
using PresenceSink = std::function<void(bool present)>;

inline constexpr std::chrono::seconds kAgentGrace{30};

void register_agent_job(std::string_view session_id, pid_t root, std::chrono::milliseconds grace,
                        PresenceSink sink);
// Drops the session's watches without any event (before a kill, so its exits say nothing).
void forget_agent_jobs(std::string_view session_id);
// One item per watch whose agent is absent.
std::vector<std::string> absent_agent_sessions();

// Whether `command` (a path, or a name searched through PATH) is a script run by a POSIX shell: the
// Linux counterpart of an agent started through a batch file, whose real agent is a child process.
bool runs_through_shell(std::string_view command);

}  // namespace tarnwick::sessions
