// Reading UTF-8 that came from outside (process output, file names, prompts, URLs): one decoder,
// and a repair that never fails. A broken sequence is cut at its maximal ill-formed subpart, the
// longest prefix that could still start a well-formed sequence, and that part stands for one U+FFFD
// (as web browsers count them).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::app {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view utf8_replacement = "\xEF\xBF\xBD";

// The first unit of some bytes: a well-formed sequence, or a maximal ill-formed subpart.
struct Utf8Unit {
    char32_t code_point = U'\uFFFD';  // U+FFFD when ill-formed
    std::size_t length = 1;           // bytes it takes, 1 to 4 (1 to 3 when ill-formed)
    bool valid = false;
};

// Decodes the unit at the start of `bytes`, which must not be empty. Inline: the JSON writers run it
// for every byte they write.
constexpr Utf8Unit decode_utf8(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code_point = 0;
    // The second byte's range shuts out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size()) return {U'\uFFFD', k, false};
        const auto next = static_cast<unsigned char>(bytes[k]);
        if (next < low || next > high) return {U'\uFFFD', k, false};
        code_point = (code_point << 6) | (next & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view bytes);

// Appends the code point's UTF-8 form; a value past U+10FFFF appends nothing. Surrogates are the
// caller's to refuse.
void append_utf8(std::string& out, char32_t code_point);

// The characters of Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c);
// Leading and trailing Unicode white space removed (ASCII blanks alone: app::trimmed).
std::string_view trim_unicode_space(std::string_view text);
// The same, as a string of its own.
std::string trimmed_unicode(std::string_view text);
// A C0 or C1 control character or DEL (Unicode's general category Cc).
constexpr bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A name a device gave itself, fit to show: control characters left out, at most 64 characters kept,
// trimmed; "Mobile device" when nothing is left.
std::string device_display_name(std::string_view name);

// The bytes with each maximal ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tarnwick::app
