// The text a new agent gets when a thread changes agents: the conversation exported from the old
// agent's own transcript store, or else the user's earlier requests from the request history.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/profile.h"
#include "profiles/transcripts.h"
#include "sessions/request_history.h"

namespace tarnwick::sessions {

inline constexpr std::size_t kTranscriptHandoffBudget = 0x6000;

// The first lines of a hand-over from a transcript; the omitted-count line only when turns were
// left out.
std::string handoff_header(std::string_view profile_name, std::size_t omitted);

// The newest turns that fit the budget with the header, oldest first; none when not even a cut
// newest turn fits.
std::optional<std::string> handoff_from_turns(std::string_view profile_name,
                                              const std::vector<profiles::TranscriptTurn>& turns);

// Never fails: problems are logged ("[session-bridge] ...") and lead to the request list.
std::optional<std::string> export_conversation_for_handoff(
    const std::optional<profiles::AgentProfile>& old_profile,
    const std::optional<std::filesystem::path>& session_root, std::string_view thread_id,
    const RequestHistoryStore& history, const std::optional<std::filesystem::path>& home);

}  // namespace tarnwick::sessions
