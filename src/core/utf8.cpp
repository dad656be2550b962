/*
 * Checks, trims, repairs and writes UTF-8 on top of decode_utf8. The readers walk the bytes one
 * unit at a time and advance by the unit's length, which is at least 1, so broken input still ends
 * the loop. An ill-formed unit carries U+FFFD as its code point, so code that ignores `valid`
 * treats it as an ordinary visible character.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace tarnwick::app {

// The lead byte holds the top bits, each later byte six more: U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        // Runs of ASCII, eight bytes at a time: most texts are mostly ASCII.
        while (bytes.size() >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data(), 8);
            // A set high bit in one of the eight bytes means non-ASCII, whatever the byte order.
            // One unit is then decoded below and the fast loop is tried again.
            if (word & 0x8080808080808080ULL) break;
            bytes.remove_prefix(8);
        }
        if (bytes.empty()) break;
        const Utf8Unit unit = decode_utf8(bytes);
        if (!unit.valid) return false;
        bytes.remove_prefix(unit.length);
    }
    return true;
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto unit = decode_utf8(text.substr(begin));
        if (!is_unicode_whitespace(unit.code_point)) break;
        begin += unit.length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        auto unit = decode_utf8(text.substr(at));
        at += unit.length;
        // `end` moves only past units that are not white space, so inner blanks stay and trailing
        // ones fall off. Text of blanks alone leaves `end` at `begin`, an empty view.
        if (!is_unicode_whitespace(unit.code_point)) end = at;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed_unicode(std::string_view text) { return std::string(trim_unicode_space(text)); }

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Well-formed runs are copied whole, up to each broken part.
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Unit unit = decode_utf8(bytes.substr(i));
        if (!unit.valid) {
            text.append(bytes.substr(run, i - run));
            text.append(utf8_replacement);
            // For "a", E2 82, "z" the broken unit at 1 is two bytes long: "a" and U+FFFD are
            // appended, `run` becomes 3, and the tail copy adds "z".
            run = i + unit.length;
        }
        i += unit.length;
    }
    text.append(bytes.substr(run));
    return text;
}

std::string device_display_name(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    for (std::size_t at = 0; at < name.size() && count < 64;) {
        const Utf8Unit unit = decode_utf8(name.substr(at));
        if (!is_control_character(unit.code_point)) {
            append_utf8(kept, unit.code_point);
            // Only kept characters count towards the 64, and trimming comes later, so the result
            // can be shorter.
            ++count;
        }
        at += unit.length;
    }
    std::string shown(trim_unicode_space(kept));
    return shown.empty() ? std::string("Mobile device") : shown;
}

}  // namespace tarnwick::app
