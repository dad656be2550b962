// Starting a thread's agent: the command line and environment its launch profile and the thread's
// surroundings give, the instruction file handed over, the pseudo terminal with its output pump, and
// the event sink every report of the session passes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "profiles/profile.h"
#include "sessions/context.h"
#include "sessions/gate.h"
#include "sessions/registry.h"

namespace tarnwick::sessions {

namespace fs = std::filesystem;

// ---- Session events ----
struct OutputEvent {
    std::string message_json;  // the output as a JSON string literal, quotes included
};
struct ExitEvent {
    std::optional<std::int32_t> code;
};
struct LaunchFailedEvent {
    std::optional<std::int32_t> code;
};
struct AgentPresentEvent {
    bool present = false;
};
// DeliveryHeldEvent and DeliveryOpenEvent come from the session's gate.
using SessionEvent = std::variant<OutputEvent, ExitEvent, LaunchFailedEvent, AgentPresentEvent,
                                  DeliveryHeldEvent, DeliveryOpenEvent>;
using SessionSink = std::function<void(SessionEvent event)>;

// The session's events as the front end, the diagnostics log and the thread's work state take them.
void emit_session_event(Context& ctx, const std::string& id, SessionEvent event);
// Marks and statuses of a session that stops: the status watch ends (null sent), the prompt report
// watch goes.
void unwatch_agent_session(Context& ctx, std::string_view id);

// The thread's agent session ended (exit, failed launch, kill): its work state is recomputed and
// announced, then the questions it asked, which it will not wait for now, are withdrawn.
void note_session_ended(Context& ctx, std::string_view id);
// `launched_at`: taken before the agent was launched; marks last written before it are not its own.
void watch_agent_session(Context& ctx, std::string_view id, const profiles::AgentProfile& profile,
                         const fs::path& root, fs::file_time_type launched_at);

// Sessions whose output has not ended yet (their end not yet reported), process-wide.
int running_session_pumps();

// ---- Bookkeeping ----
void record_session_start_time(std::string_view id);
std::map<std::string, std::string> session_start_times();
// The absolute path of quorrel.md in the root, and whether it is there.
std::pair<fs::path, bool> handover_file(const fs::path& root);
// The path to hand over when the profile declares a route and the file is there; the other cases
// are logged.
std::optional<fs::path> read_session_handover(std::string_view id, const profiles::AgentProfile& profile,
                                              const fs::path& root);

// ---- The launch ----
struct LaunchPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // in order; a later entry of a name wins
};
// Profile args, MCP args, resume args, instruction args; profile env, MCP env, the TARNWICK_
// variables, the instructions variable.
LaunchPlan compose_launch(Context& ctx, std::string_view id, const profiles::AgentProfile& profile,
                          const std::vector<std::string>& resume_args,
                          const std::optional<fs::path>& handover);

// rootMissing, ptyError or spawnFailed; the session's threads send their reports to the sink.
Result<std::shared_ptr<TerminalSession>> spawn_thread_session(
    Context& ctx, std::string_view id, const profiles::AgentProfile& profile, const fs::path& folder,
    const std::vector<std::string>& resume_args, const std::optional<fs::path>& handover, std::uint16_t cols,
    std::uint16_t rows, std::shared_ptr<SessionFlags> flags, SessionSink sink);

// The sink of a launch: an early failing exit before any input relaunches a resumed agent once
// without resuming; else it is a launch failure. Armed once the session is registered.
struct LaunchSink {
    std::atomic<bool> armed{false};
    // Set once the launch has registered the session or given up: an agent can end before that.
    std::atomic<bool> settled{false};
    std::atomic<bool> retried{false};
    bool resuming = false;
};
SessionSink launch_sink(Context& ctx, std::string id, std::shared_ptr<LaunchSink> state,
                        std::shared_ptr<SessionFlags> flags, std::function<bool()> relaunch);
// The sink of a session without relaunch: reports go straight to the front end (muted ends dropped).
SessionSink plain_sink(Context& ctx, std::string id, std::shared_ptr<SessionFlags> flags);

// Replaces the thread's session with a fresh one that does not resume.
Result<void> relaunch_without_resuming(Context& ctx, const std::string& id,
                                       const profiles::AgentProfile& profile, const fs::path& root,
                                       std::uint16_t cols, std::uint16_t rows);

}  // namespace tarnwick::sessions
