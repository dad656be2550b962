// Whether an agent is running under a wrapper process: it counts as present while the wrapper has a
// live direct child, and as absent when the last one has ended or none came within the grace time.
// A thread's agent is not watched this way: a shell script may do its work itself, so an agent is
// present while its own process lives and its exit says when it is gone. Linux offers no
// unprivileged notification of process creation, so one "pty-agent-tree" thread reads /proc a few
// times a second while any session is watched (and sleeps while none is).
#pragma once

#include <chrono>
#include <cstdint>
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
// What a waiter needs to know the watch has decided: whether every watch of the session is past its
// grace (false while it has none), how many watches it has (one whose process ended is dropped), and
// how many passes over /proc the tree thread has finished (it rests while nothing is watched).
bool agent_graces_over(std::string_view session_id);
std::size_t agent_watches(std::string_view session_id);
std::uint64_t agent_tree_passes();

}  // namespace tarnwick::sessions
