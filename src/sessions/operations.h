// The thread side of a thread's agent session: start, restart, typing, kill, resize, and the lists
// the front end asks for. Each keeps the thread's bookkeeping in step: work state, stopped list,
// request history, recorded session id, watches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "sessions/context.h"
#include "sessions/input.h"
#include "sessions/request_history.h"
#include "term/output_pump.h"
#include "term/records.h"

namespace tarnwick::sessions {

// The terminal size record and its reader are the terminals'; a session started without one
// takes 80 columns by 24 rows.
using term::read_size_arg;
using term::SizeArg;
inline constexpr SizeArg kDefaultSessionSize{80, 24};

// A record that does not read is argumentInvalid, the reader's message.
Result<SubmittedPrompt> read_submitted_prompt(const nlohmann::json& value);
Result<RequestDeclaration> read_request_declaration(const nlohmann::json& value);

struct SessionStarted {
    std::optional<std::string> session_id;
};
nlohmann::ordered_json to_json(const SessionStarted& started);

// Keeps the agent's session id in the registered thread and in its record in `folder`; the file is
// written only when the id changed. threadNotFound for a thread not registered; poisoned.
Result<void> record_thread_session_id(threads::ThreadRegistry& threads, const std::filesystem::path& folder,
                                      const std::string& id, const std::string& session_id);

Result<SessionStarted> session_start(Context& ctx, std::string_view thread_id,
                                     const std::optional<std::string>& profile_id,
                                     std::optional<SizeArg> size);
Result<SessionStarted> session_restart(Context& ctx, std::string_view thread_id, std::optional<SizeArg> size,
                                       const std::optional<std::string>& profile_id);
Result<void> session_write(Context& ctx, std::string_view thread_id, std::string_view data,
                           const std::optional<SubmittedPrompt>& prompt,
                           const std::optional<RequestDeclaration>& request, bool automatic = false);
Result<void> session_kill(Context& ctx, std::string_view thread_id);
Result<void> session_resize(Context& ctx, std::string_view thread_id, std::uint16_t cols, std::uint16_t rows);
// Credit from a page of window `label` for the session's output it drew (zero: it follows from
// now on), or its leave; sessionNotFound.
Result<void> session_output_credit(Context& ctx, std::string_view thread_id, std::string_view label,
                                   const term::CreditGrant& grant);
// Sends the window `label` the session's kept output and modes as one `session_replay` event, in
// order with its output: what came before is in it, what comes after follows it.
Result<void> session_replay(Context& ctx, std::string_view thread_id, std::string_view label);
std::vector<std::string> sessions_stopped();

// The text of a prompt as the history keeps it: one final CR dropped, then the bracketed-paste
// markers when it carries both.
std::string prompt_history_text(std::string_view text);

// Ends the thread's session before its worktrees go (deletion, project close); whether it ended in
// time, or sessionNotFound.
Result<bool> stop_thread_session(Context& ctx, std::string_view thread_id);
// The same for each of the threads (a project that closes); threads without a session are passed.
void stop_threads_sessions(Context& ctx, const std::vector<std::string>& thread_ids);

}  // namespace tarnwick::sessions
