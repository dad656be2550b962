/*
 * Decodes %HH escapes in two ways built on escape_at: the lenient one keeps a broken escape as
 * written, the strict one rejects the whole text.
 */
#include "core/percent.h"

namespace tarnwick::app {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of the escape at `i` (a '%'), or -1 when it is broken.
int escape_at(std::string_view text, std::size_t i) {
    // Both digits must be present: "%4" is broken, while "%41" gives 4 * 16 + 1 = 65, an 'A'.
    if (i + 2 >= text.size()) return -1;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = text[i] == '%' ? escape_at(text, i) : -1;
        if (byte < 0) {
            // Only the '%' is copied and reading resumes right after it, so "%%41" gives "%A".
            out.push_back(text[i]);
            continue;
        }
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const int byte = escape_at(text, i);
        // Zero is refused along with broken escapes, so "%00" cannot put a NUL into the result.
        if (byte <= 0) return std::nullopt;
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    return out;
}

}  // namespace tarnwick::app
