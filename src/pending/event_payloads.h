// The payloads of the events the back end will send to the front end once their areas are built;
// each moves to its area when that area comes. Each record writes itself as one compact JSON object
// with its members in the order the front end reads them. A member is either
// left out when it has no value or always present and null: the front end tells the two apart, so
// each record keeps the rule its member comments state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/wire.h"
#include "threads/announce.h"
#include "threads/record.h"

namespace tarnwick::pending {

using nlohmann::ordered_json;
// The thread records the threads area owns; conversations_changed carries a ThreadIdList too.
using threads::ThreadIdList;
using threads::ThreadState;

// Event names. The five "changed" events without a record carry the payload null.
namespace event_names {
inline constexpr std::string_view session_output = "session_output";
inline constexpr std::string_view session_exit = "session_exit";
inline constexpr std::string_view session_launch_failed = "session_launch_failed";
inline constexpr std::string_view session_agent_changed = "session_agent_changed";
inline constexpr std::string_view session_delivery_held = "session_delivery_held";
inline constexpr std::string_view session_delivery_open = "session_delivery_open";
inline constexpr std::string_view delivery_changed = "delivery_changed";
inline constexpr std::string_view thread_tasks_changed = "thread_tasks_changed";
inline constexpr std::string_view agent_waiting_changed = "agent_waiting_changed";
inline constexpr std::string_view agent_working_changed = "agent_working_changed";
inline constexpr std::string_view agent_error_changed = "agent_error_changed";
inline constexpr std::string_view agent_session_status_changed = "agent_session_status_changed";
inline constexpr std::string_view session_prompt_submitted = "session_prompt_submitted";
inline constexpr std::string_view session_delivered = "session_delivered";
inline constexpr std::string_view profile_missing = "profile_missing";
inline constexpr std::string_view thread_state_changed = "thread_state_changed";
inline constexpr std::string_view conversations_changed = "conversations_changed";
inline constexpr std::string_view conversation_opened = "conversation_opened";
inline constexpr std::string_view development_delete_finished = "development_delete_finished";
inline constexpr std::string_view worktrees_orphans_progress = "worktrees_orphans_progress";
inline constexpr std::string_view worktrees_orphans_finished = "worktrees_orphans_finished";
inline constexpr std::string_view branch_drift = "branch_drift";
inline constexpr std::string_view governance_changed = "governance_changed";
inline constexpr std::string_view git_status_changed = "git_status_changed";
inline constexpr std::string_view vcs_changed = "vcs_changed";
inline constexpr std::string_view run_output = "run_output";
inline constexpr std::string_view run_exit = "run_exit";
inline constexpr std::string_view engine_install_output = "engine_install_output";
inline constexpr std::string_view publication_output = "publication_output";
inline constexpr std::string_view publication_finished = "publication_finished";
inline constexpr std::string_view tasks_changed = "tasks_changed";
inline constexpr std::string_view questions_changed = "questions_changed";
inline constexpr std::string_view languages_changed = "languages_changed";
inline constexpr std::string_view windows_changed = "windows_changed";
inline constexpr std::string_view mobile_access_changed = "mobile_access_changed";
}  // namespace event_names

// Enumerations, each written as one of its texts.
enum class RunKind { test, drovik };
enum class OutputStream { stdout_stream, stderr_stream };
enum class OrphanPhase { classifying, measuring, removing };
enum class DeliveryVia { thread_prompt, automatic, handoff };
enum class DeliveryCause { timeout, exited, dialog };
enum class PromptVia { user };
enum class PromptSource { declared, reconstructed };
enum class NotIntegratedCause { conflicted, refused, failed };

std::string_view to_text(RunKind);
std::string_view to_text(OutputStream);
std::string_view to_text(OrphanPhase);
std::string_view to_text(DeliveryVia);
std::string_view to_text(DeliveryCause);
std::string_view to_text(PromptVia);
std::string_view to_text(PromptSource);
std::string_view to_text(NotIntegratedCause);

// Microseconds since 1970-01-01 UTC (whole seconds × 1e6 + nanoseconds ÷ 1000); 0 before 1970.
std::int64_t sent_at_micros(std::chrono::system_clock::time_point when);
std::int64_t sent_at_now();

// --- Agent sessions ---

struct SessionOutput {  // session_output
    std::string thread_id;
    std::string data;
    std::int64_t sent_at = 0;
};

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

struct ThreadRef {  // session_delivery_open, delivery_changed, thread_tasks_changed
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

struct PromptSubmitted {  // session_prompt_submitted
    std::string thread_id;
    std::string text;
    PromptVia via = PromptVia::user;
    std::string at;
    std::optional<PromptSource> source;  // left out when the front end submitted the prompt
};

struct ProfileMissing {  // profile_missing
    std::string thread_id;
    std::string profile_id;
};

// --- Threads, conversations, projects, developments ---

struct ThreadStateChange {  // thread_state_changed
    std::string thread_id;
    ThreadState state = ThreadState::not_started;
};

struct ConversationOpened {  // conversation_opened
    std::string conversation_id;
    std::vector<std::string> thread_ids;
};

struct DevelopmentDeleteResult {  // development_delete_finished
    std::string id;
    bool ok = false;
    std::vector<std::string> left_behind;
    std::vector<std::string> thread_ids;
};

// --- Worktrees and repositories ---

struct OrphansProgress {  // worktrees_orphans_progress
    std::string project_id;
    OrphanPhase phase = OrphanPhase::classifying;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string path;
};

struct OrphansFinished {  // worktrees_orphans_finished
    std::string project_id;
    bool ok = false;
    std::vector<std::string> removed;
    std::vector<std::string> left_behind;
    std::optional<std::string> refusal;  // null when absent
};

struct BranchDrift {  // branch_drift
    std::string root;
    std::string expected;
    std::string actual;
};

struct RootRef {  // governance_changed, git_status_changed, vcs_changed
    std::string root;
};

// --- Runs, engine installation, publication ---

struct RunOutput {  // run_output
    std::uint64_t ordinal = 0;
    std::string thread_id;
    RunKind kind = RunKind::test;
    std::string data;
};

struct NotIntegrated {  // inside run_exit
    std::string branch;
    std::string into;
    NotIntegratedCause cause = NotIntegratedCause::failed;
    std::vector<std::string> paths;
    bool half_merged = false;
    std::string reason;
};

struct RunExit {  // run_exit
    std::uint64_t ordinal = 0;
    std::string thread_id;
    RunKind kind = RunKind::test;
    std::optional<std::int32_t> code;             // null when unknown
    std::optional<std::uint32_t> step;            // left out unless a task chain's run
    std::optional<NotIntegrated> not_integrated;  // left out unless the chain could not merge
};

struct InstallLine {  // engine_install_output
    std::string line;
    OutputStream stream = OutputStream::stdout_stream;
};

struct PublicationOutput {  // publication_output
    std::string root;
    std::string operation_id;
    std::string started_at;
    std::string data;
};

struct PublicationFinished {  // publication_finished
    std::string root;
    std::string operation_id;
    std::string started_at;
    bool ok = false;
    std::optional<std::string> failed_step;  // left out when absent
};

ordered_json to_json(const SessionOutput&);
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
ordered_json to_json(const ProfileMissing&);
ordered_json to_json(const ThreadStateChange&);
ordered_json to_json(const ConversationOpened&);
ordered_json to_json(const DevelopmentDeleteResult&);
ordered_json to_json(const OrphansProgress&);
ordered_json to_json(const OrphansFinished&);
ordered_json to_json(const BranchDrift&);
ordered_json to_json(const RootRef&);
ordered_json to_json(const RunOutput&);
ordered_json to_json(const NotIntegrated&);
ordered_json to_json(const RunExit&);
ordered_json to_json(const InstallLine&);
ordered_json to_json(const PublicationOutput&);
ordered_json to_json(const PublicationFinished&);

// The compact JSON text of a record, as the event carries it.
template <class Record>
std::string to_json_text(const Record& record) {
    return app::to_wire(to_json(record));
}
// Sent for every piece of process output: written straight into the text, without a document.
std::string to_json_text(const SessionOutput&);
std::string to_json_text(const RunOutput&);

}  // namespace tarnwick::pending
