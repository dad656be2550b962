// What the agent-session commands reach: the session registry, the threads (records and work
// facts), the request history, the prompt reports, the session statuses, the mark watches and the event
// sender. The assembly binds it once at start-up; sessions' own threads keep a pointer to it, so it lives as
// long as the application.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/events.h"
#include "profiles/launch.h"
#include "sessions/marks.h"
#include "sessions/prompt_reports.h"
#include "sessions/registry.h"
#include "sessions/request_history.h"
#include "sessions/status.h"
#include "threads/registry.h"
#include "threads/work_state.h"

namespace tarnwick::sessions {

struct Context {
    SessionRegistry& sessions;
    threads::ThreadRegistry& threads;
    threads::WorkFacts& facts;
    RequestHistoryStore& history;
    PromptReports& reports;
    SessionStatuses& statuses;
    MarkWatches& marks;
    app::events::EmitEvent emit = app::events::app_events();
    // Waits until every window's event stream has room for more output, or the deadline; none
    // never waits. A session's output is held back by a page that is behind.
    std::function<bool(std::chrono::steady_clock::time_point deadline)> wait_for_room;
    // The MCP server program the profiles' `mcp` names while the MCP switch is active; none (or
    // unbound) leaves it out.
    std::function<std::optional<std::filesystem::path>()> mcp_server;
    // Whether a folder belongs to a project the user trusts: only then is an agent's folder-trust
    // question answered for them. None: never.
    std::function<bool(const std::filesystem::path& folder)> folder_trusted;
    // Gives the thread's automatic task delivery its turn, on a thread of its own (after a start or a
    // restart). None: nothing.
    std::function<void(std::string_view thread_id)> deliver_tasks;
    // The user typed into the thread's session: its run of automatic deliveries starts again.
    std::function<void(std::string_view thread_id)> user_acted;
    // The local history follows every thread's roots again, on a thread of its own (bound by the
    // assembly; none: nothing).
    std::function<void()> follow_threads;
    // The graph server's arguments and variables for a thread session of the profile, given the
    // variables the session has so far; none (or unbound) starts the agent without it.
    std::function<std::optional<profiles::VehicleAdditions>(
        std::string_view thread_id, const profiles::AgentProfile& profile,
        const std::vector<std::pair<std::string, std::string>>& env)>
        graph_server;
    // Derives, in the background, what the thread's development can launch next (at each start and
    // kill); never waited for. None: nothing.
    std::function<void(std::string_view thread_id)> derive_identifiers;
    // Records, in the background, which engine the started session's variables lead to. None: nothing.
    std::function<void(std::string_view thread_id, std::string_view profile_id,
                       const std::vector<std::pair<std::string, std::string>>& env)>
        record_engine;
};

}  // namespace tarnwick::sessions
