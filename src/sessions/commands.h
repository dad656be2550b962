// The agent-session commands the front end calls: thin adapters that take the arguments out of the
// call, run the operation and answer. They run in the dispatcher's wrapper, in call order, so a
// thread's keystrokes reach its terminal in the order they were typed.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "sessions/context.h"
#include "sessions/operations.h"

namespace tarnwick::app {

template <>
struct ArgDecoder<sessions::SizeArg> {
    static Result<sessions::SizeArg> decode(const nlohmann::json& value, std::string_view) {
        return sessions::read_size_arg(value);
    }
};
template <>
struct ArgDecoder<sessions::SubmittedPrompt> {
    static Result<sessions::SubmittedPrompt> decode(const nlohmann::json& value, std::string_view) {
        return sessions::read_submitted_prompt(value);
    }
};
template <>
struct ArgDecoder<sessions::RequestDeclaration> {
    static Result<sessions::RequestDeclaration> decode(const nlohmann::json& value, std::string_view) {
        return sessions::read_request_declaration(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::sessions {

void session_start_command(app::CommandCall call, Context& ctx);
void session_write_command(app::CommandCall call, Context& ctx);
void session_restart_command(app::CommandCall call, Context& ctx);
void session_kill_command(app::CommandCall call, Context& ctx);
void session_resize_command(app::CommandCall call, Context& ctx);
void session_output_credit_command(app::CommandCall call, Context& ctx);
void session_replay_command(app::CommandCall call, Context& ctx);
void session_deliver_command(app::CommandCall call, Context& ctx);
void session_deliver_held_command(app::CommandCall call, Context& ctx);
void session_gate_state_command(app::CommandCall call, Context& ctx);
void session_input_read_command(app::CommandCall call, Context& ctx);
void session_send_command(app::CommandCall call, Context& ctx);
void sessions_stopped_command(app::CommandCall call, Context& ctx);
void session_agents_command(app::CommandCall call, Context& ctx);
void session_status_get_command(app::CommandCall call, Context& ctx);
void request_history_load_command(app::CommandCall call, Context& ctx);
void agent_marks_command(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"session_start", app::CommandMode::synchronous, &session_start_command},
    {"session_write", app::CommandMode::synchronous, &session_write_command},
    {"session_restart", app::CommandMode::synchronous, &session_restart_command},
    {"session_kill", app::CommandMode::synchronous, &session_kill_command},
    {"session_resize", app::CommandMode::synchronous, &session_resize_command},
    // Apart from the typing's order: a grant never waits behind a keystroke.
    {"session_output_credit", app::CommandMode::asynchronous, &session_output_credit_command},
    {"session_replay", app::CommandMode::synchronous, &session_replay_command},
    // Both wait for the agent's start-up screen and the pause before Enter.
    {"session_deliver", app::CommandMode::asynchronous, &session_deliver_command},
    {"session_deliver_held", app::CommandMode::asynchronous, &session_deliver_held_command},
    {"session_gate_state", app::CommandMode::synchronous, &session_gate_state_command},
    // Waits (up to its deadline) for the agent to read what was typed, apart from the typing's order.
    {"session_input_read", app::CommandMode::asynchronous, &session_input_read_command},
    // The one writer: waits for the agent to read the paste and be done with it, apart from the
    // typing's order.
    {"session_send", app::CommandMode::asynchronous, &session_send_command},
    {"sessions_stopped", app::CommandMode::synchronous, &sessions_stopped_command},
    {"session_agents", app::CommandMode::synchronous, &session_agents_command},
    {"session_status_get", app::CommandMode::synchronous, &session_status_get_command},
    {"request_history_load", app::CommandMode::synchronous, &request_history_load_command},
    {"agent_marks", app::CommandMode::synchronous, &agent_marks_command},
});

}  // namespace tarnwick::sessions
