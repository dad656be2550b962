// What the workbench types into an agent for the user (a prompt, a task, a hand-over) goes as one
// bracketed paste of text without control characters: a text cannot end the paste early or send
// keys of its own.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::app {

inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// Drops C0 controls other than TAB and LF.
std::string strip_controls(std::string_view text);
// The text without the paste markers a caller may have put around it already.
std::string_view unwrap_paste(std::string_view text);
// Markers around the text, its own markers and controls gone.
std::string as_paste(std::string_view text);

}  // namespace tarnwick::app
