// The payloads of the events an agent session sends to the front end, and the answer of agent_marks.
// Each record writes itself as one JSON object with its members in the order the front end reads
// them; a member is either left out when it has no value or always present and null, as its comment
// says, because the front end tells the two apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::sessions {

using nlohmann::ordered_json;

namespace event_names {
inline constexpr std::string_view session_output = "session_output";
inline constexpr std::string_view session_replay = "session_replay";
inline constexpr std::string_view session_exit = "session_exit";
inline constexpr std::string_view session_launch_failed = "session_launch_failed";
inline constexpr std::string_view session_agent_changed = "session_agent_changed";
inline constexpr std::string_view session_delivery_held = "session_delivery_held";
inline constexpr std::string_view session_delivery_open = "session_delivery_open";
inline constexpr std::string_view agent_waiting_changed = "agent_waiting_changed";
inline constexpr std::string_view agent_working_changed = "agent_working_changed";
inline constexpr std::string_view agent_error_changed = "agent_error_changed";
inline constexpr std::string_view agent_session_status_changed = "agent_session_status_changed";
inline constexpr std::string_view session_prompt_submitted = "session_prompt_submitted";
inline constexpr std::string_view session_input_answer = "session_input_answer";
}  // namespace event_names

enum class DeliveryVia { thread_prompt, automatic, handoff };
enum class DeliveryCause { timeout, exited, dialog };
enum class PromptSource { declared, reconstructed };

std::string_view to_text(DeliveryVia);
std::string_view to_text(DeliveryCause);
std::string_view to_text(PromptSource);

// Microseconds since 1970-01-01 UTC (whole seconds × 1e6 + nanoseconds ÷ 1000); 0 before 1970.
std::int64_t sent_at_micros(std::chrono::system_clock::time_point when);
std::int64_t sent_at_now();

struct SessionCode {  // session_exit, session_launch_failed
    std::string thread_id;
    std::optional<std::int32_t> code;  // null when absent
};

struct AgentPresence {  // session_agent_changed
    std::string thread_id;
    bool present = false;
};

struct DeliveryHold {  // session_delivery_held
    std::string thread_id;
    DeliveryVia via = DeliveryVia::thread_prompt;
    DeliveryCause cause = DeliveryCause::timeout;
    std::vector<std::string> detail;
    std::uint64_t elapsed_ms = 0;
};

struct ThreadRef {  // session_delivery_open
    std::string thread_id;
};

struct AgentWaitingMark {  // agent_waiting_changed
    std::string thread_id;
    bool waiting = false;
};

struct AgentWorkingMark {  // agent_working_changed
    std::string thread_id;
    bool working = false;
};

struct AgentErrorMark {  // agent_error_changed
    std::string thread_id;
    bool error = false;
};

// An agent's session status; every member is left out when absent, a number that is not finite is
// written as null.
struct SessionStatus {
    std::optional<std::string> model;
    std::optional<std::string> mode;
    std::optional<double> context_used;
    std::optional<double> context_size;
    std::optional<std::string> effort;
    std::optional<double> work_ms;
};

struct SessionStatusChange {  // agent_session_status_changed
    std::string thread_id;
    std::optional<SessionStatus> status;  // null when the session has no status
};

struct PromptSubmitted {  // session_prompt_submitted; `via` is always "user"
    std::string thread_id;
    std::string text;
    std::string at;
    std::optional<PromptSource> source;  // left out when the front end submitted the prompt
};

// One session's three marks, and the answer of agent_marks: {"marks": [...]}.
struct AgentMarks {
    std::string thread_id;
    bool waiting = false;
    bool working = false;
    bool error = false;
};

struct AgentMarksAnswer {
    std::vector<AgentMarks> marks;
};

ordered_json to_json(const SessionCode&);
ordered_json to_json(const AgentPresence&);
ordered_json to_json(const DeliveryHold&);
ordered_json to_json(const ThreadRef&);
ordered_json to_json(const AgentWaitingMark&);
ordered_json to_json(const AgentWorkingMark&);
ordered_json to_json(const AgentErrorMark&);
ordered_json to_json(const SessionStatus&);
ordered_json to_json(const SessionStatusChange&);
ordered_json to_json(const PromptSubmitted&);
ordered_json to_json(const AgentMarks&);
ordered_json to_json(const AgentMarksAnswer&);

}  // namespace tarnwick::sessions
