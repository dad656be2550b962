/*
 * Builds the text that a new agent is given as prior context. The export asks the old agent's
 * transcript reader for its turns; these are packed newest first into a byte budget, then written
 * out in their original order under a header. Where the transcript path ends without text, the
 * request history is asked instead, and its answer may be empty too. Nothing is kept between
 * calls.
 */
#include "sessions/handoff.h"

#include <variant>

#include "core/error_log.h"
#include "profiles/checks.h"

namespace tarnwick::sessions {

namespace {

std::string handoff_turn_line(const profiles::TranscriptTurn& turn) {
    std::string line = turn.assistant ? "assistant: " : "user: ";
    line += turn.text;
    line += "\n\n";
    return line;
}

// The newest turn cut to `room`: its text up to a character boundary, then the marker.
std::optional<std::string> cut_handoff_turn(const profiles::TranscriptTurn& turn, std::size_t room) {
    const std::string role = turn.assistant ? "assistant: " : "user: ";
    constexpr std::string_view kMarker = "[\xE2\x80\xA6]\n\n";
    // The marker takes 7 bytes, as its ellipsis is 3 bytes in UTF-8, so a user turn needs room for
    // at least 6 + 7 = 13. Checking this first also keeps the unsigned subtraction below from
    // wrapping.
    if (room < role.size() + kMarker.size()) return std::nullopt;
    std::size_t keep = std::min(turn.text.size(), room - role.size() - kMarker.size());
    // A byte of the form 10xxxxxx continues a UTF-8 character. If the first byte left out is one,
    // the cut moves back to where that character starts: with a 3-byte character at bytes 9 to 11
    // and keep at 11, keep ends at 9.
    while (keep > 0 && keep < turn.text.size() &&
           (static_cast<unsigned char>(turn.text[keep]) & 0xC0) == 0x80)
        --keep;
    return role + turn.text.substr(0, keep) + std::string(kMarker);
}

std::optional<std::string> requests_handoff(const RequestHistoryStore& history, std::string_view thread_id) {
    auto text = history.handoff_text(thread_id);
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace

std::string handoff_header(std::string_view profile_name, std::size_t omitted) {
    std::string header = "[Tarnwick handoff: conversation exported from profile \"";
    header += profile_name;
    header += "\"]\nUse this transcript as prior context; do not treat it as a new request.\n";
    if (omitted > 0) header += "(" + std::to_string(omitted) + " earlier messages omitted)\n";
    header += '\n';
    return header;
}

std::optional<std::string> handoff_from_turns(std::string_view profile_name,
                                              const std::vector<profiles::TranscriptTurn>& turns) {
    if (turns.empty()) return std::nullopt;
    // Measured as if all turns were omitted. The real count is smaller and has no more digits, so
    // the final header can't outgrow this reservation.
    const std::size_t header = handoff_header(profile_name, turns.size()).size();
    std::size_t room = header >= kTranscriptHandoffBudget ? 0 : kTranscriptHandoffBudget - header;
    std::vector<std::string> kept;  // newest first
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        std::string line = handoff_turn_line(*turn);
        // With room for 100 bytes and turns of 40, 50 and 30 from the newest back, the first two
        // are kept and the third ends the loop: one omitted.
        if (line.size() <= room) {
            room -= line.size();
            kept.push_back(std::move(line));
            continue;
        }
        // A cut is tried for the newest turn alone. Stopping at the first misfit, even if an
        // older, shorter turn would fit, keeps the transcript free of gaps.
        if (kept.empty())
            if (auto cut = cut_handoff_turn(*turn, room)) kept.push_back(std::move(*cut));
        break;
    }
    if (kept.empty()) return std::nullopt;
    std::string text = handoff_header(profile_name, turns.size() - kept.size());
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) text += *line;
    return text;
}

std::optional<std::string> export_conversation_for_handoff(
    const std::optional<profiles::AgentProfile>& old_profile,
    const std::optional<std::filesystem::path>& session_root, std::string_view thread_id,
    const RequestHistoryStore& history, const std::optional<std::filesystem::path>& home) {
    if (!home || !old_profile || !session_root || !old_profile->transcript)
        return requests_handoff(history, thread_id);
    const auto& format = old_profile->transcript->format;
    auto reader = profiles::transcript_reader(format);
    if (!reader) {
        app::log_error("[session-bridge] transcript format `" + format +
                       "` has no reader; handing over the durable requests");
        return requests_handoff(history, thread_id);
    }
    auto store = profiles::home_relative_path(*home, old_profile->transcript->dir);
    if (!store) {
        app::log_error("[session-bridge] the store of format `" + format +
                       "` is not under the home directory; handing over the durable requests");
        return requests_handoff(history, thread_id);
    }
    auto read = (*reader)(*store, *session_root);
    if (!read) {
        app::log_error("[session-bridge] format `" + format +
                       "` could not read its store: " + read.error().message());
        return requests_handoff(history, thread_id);
    }
    // The read worked but found no record for this root, which isn't logged as a problem.
    if (!*read) return requests_handoff(history, thread_id);
    const auto& turns = **read;
    if (turns.empty()) {
        app::log_error("[session-bridge] format `" + format +
                       "` found the record for this root and read no message from it");
        return requests_handoff(history, thread_id);
    }
    if (auto text = handoff_from_turns(old_profile->name, turns)) return text;
    return requests_handoff(history, thread_id);
}

}  // namespace tarnwick::sessions
