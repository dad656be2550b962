// Reading an agent program's own transcript store: the transcript of one session root turned into the
// plain list of user and assistant turns, for handing a conversation to another agent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

struct TranscriptTurn {
    std::string text;  // items joined with a line feed, not trimmed
    bool assistant = false;
    bool operator==(const TranscriptTurn&) const = default;
};

// The turns in file order, none when there is no transcript, or transcriptUnopenable when the chosen
// file could not be reopened.
using TranscriptRead = Result<std::optional<std::vector<TranscriptTurn>>>;

using TranscriptReader = TranscriptRead (*)(const fs::path& store, const fs::path& session_root);

// The reader of a transcript format ("claude-code-jsonl", "codex-rollout-jsonl"); none for others.
std::optional<TranscriptReader> transcript_reader(std::string_view format);

TranscriptRead read_claude_code_transcript(const fs::path& store, const fs::path& session_root);
TranscriptRead read_codex_rollout_transcript(const fs::path& store, const fs::path& session_root);

// Whether a user turn starts like one of the markup tags agents insert for commands and notes.
bool starts_like_markup_tag(std::string_view text);

}  // namespace tarnwick::profiles
