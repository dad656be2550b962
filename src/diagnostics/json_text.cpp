/*
 * Appends JSON text to a caller's string without building a document, and turns raw bytes into
 * well-formed UTF-8. The string writer and the lossy converter step through their input with the
 * same sequence check, so both replace the same ill-formed bytes in the same way. Strings,
 * integers, booleans and null are written directly; other values go through the JSON library's own
 * dump, set to replace bad UTF-8 rather than throw.
 */
#include "diagnostics/json_text.h"

#include <charconv>

namespace tarnwick::diagnostics {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `bytes` (never empty), or 0 with `bad`
// set to the length of its maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(std::string_view bytes, std::size_t& bad) {
    // Plain char may be signed, in which case bytes from 0x80 up would compare as negative
    // numbers; the cast keeps the range tests below valid.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = at(0);
    bad = 1;
    if (first < 0x80) return 1;
    std::size_t need;
    // These bounds hold for the second byte only. E0 and F0 raise the lower one to refuse overlong
    // forms, ED lowers the upper one to refuse surrogates, and F4 lowers it to stay within
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        need = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        need = 3;
        if (first == 0xE0) lo = 0xA0;
        if (first == 0xED) hi = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        need = 4;
        if (first == 0xF0) lo = 0x90;
        if (first == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        const unsigned char low = i == 1 ? lo : 0x80, high = i == 1 ? hi : 0xBF;
        if (i >= bytes.size() || at(i) < low || at(i) > high) {
            // The offending byte is not counted, so the caller looks at it again as a possible
            // start. For E2 82 41 the loop fails at i = 2: one replacement covers E2 82, and the
            // 'A' survives.
            bad = i;
            return 0;
        }
    }
    return need;
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code needs no check.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            std::size_t bad = 1;
            if (std::size_t n = utf8_sequence(text, bad); n > 0) {
                out.append(text.substr(0, n));
                text.remove_prefix(n);
            } else {
                out.append(kReplacement);
                text.remove_prefix(bad);
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0x0f];
                } else {
                    out += static_cast<char>(c);
                }
        }
        text.remove_prefix(1);
    }
    out += '"';
}

void append_json_value(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::number_integer:
            append_integer(out, value.get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            append_integer(out, value.get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::null:
            out += "null";
            return;
        // Floating-point numbers, arrays and objects land here, written compactly on one line.
        default:
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    // Only a first estimate: a lone bad byte grows to the three bytes of the replacement
    // character.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t bad = 1;
        if (std::size_t n = utf8_sequence(bytes, bad); n > 0) {
            text.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            text.append(kReplacement);
            bytes.remove_prefix(bad);
        }
    }
    return text;
}

}  // namespace tarnwick::diagnostics
