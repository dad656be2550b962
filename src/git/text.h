// Text helpers for what git prints and what users type: its lines and secret masking. Bytes
// from outside are made valid UTF-8 with app::to_valid_utf8 before they get here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace tarnwick::git {

// The lines of what git printed, each without its line feed and a carriage return before that; a
// last line without a line feed counts.
std::vector<std::string_view> output_lines(std::string_view text);

// Every occurrence of each non-empty secret, in list order, replaced by "····" and the secret's last
// four characters when it has more than seven characters, by "····" alone otherwise.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

// Whether the text holds a byte 0, which would cut a command-line argument short.
bool contains_nul(std::string_view text);

}  // namespace tarnwick::git
