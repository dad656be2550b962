// Text helpers for what git prints and what users type: lossy UTF-8, Unicode trimming, secret
// masking.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::git {

// One character of UTF-8 text: its scalar value and how many bytes it took. A byte that does not
// start a valid sequence is read as U+FFFD of length 1.
struct Utf8Char {
    char32_t value = 0;
    std::size_t length = 0;
};
Utf8Char decode_utf8_at(std::string_view text, std::size_t at);
void append_utf8(std::string& out, char32_t value);

// The characters of Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c);

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view text);

// Every occurrence of each non-empty secret, in list order, replaced by "····" and the secret's last
// four characters when it has more than seven characters, by "····" alone otherwise.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tarnwick::git
