/*
 * Converts file names between raw bytes and text by walking the input one decode_utf8 unit at a
 * time. path_to_text and path_from_text undo each other for names, while path_for_message goes one
 * way only, since its \xHH looks the same as those characters typed in a name.
 */
#include "core/path_text.h"

#include "core/utf8.h"

namespace tarnwick::app {

std::string path_to_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Unit unit = decode_utf8(bytes);
        // A name that holds U+10FE80 itself must not pass unchanged, or path_from_text would turn
        // its four bytes into the single byte 0x80.
        const bool stands_for_byte =
            unit.valid && unit.code_point >= kPathByteFirst && unit.code_point <= kPathByteLast;
        // A stray byte 0xE9 takes the other branch and becomes 0x10FE80 + 0x69, that is U+10FEE9.
        if (unit.valid && !stands_for_byte) {
            out.append(bytes.substr(0, unit.length));
        } else {
            // Every byte of the unit on its own: an ill-formed part, or one of ours written by hand.
            for (std::size_t k = 0; k < unit.length; ++k)
                append_utf8(out, kPathByteFirst + (static_cast<unsigned char>(bytes[k]) - 0x80));
        }
        bytes.remove_prefix(unit.length);
    }
    return out;
}

std::string path_from_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Unit unit = decode_utf8(text);
        if (unit.valid && unit.code_point >= kPathByteFirst && unit.code_point <= kPathByteLast)
            out.push_back(static_cast<char>(0x80 + (unit.code_point - kPathByteFirst)));
        else
            out.append(text.substr(0, unit.length));
        text.remove_prefix(unit.length);
    }
    return out;
}

std::vector<std::string> paths_from_text(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(path_from_text(text));
    return out;
}

std::string path_for_message(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    while (!bytes.empty()) {
        const Utf8Unit unit = decode_utf8(bytes);
        if (unit.valid) {
            out.append(bytes.substr(0, unit.length));
        } else {
            for (std::size_t k = 0; k < unit.length; ++k) {
                // Plain char may be signed, and a negative value would index outside kHex.
                const auto b = static_cast<unsigned char>(bytes[k]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 0xf];
            }
        }
        bytes.remove_prefix(unit.length);
    }
    return out;
}

}  // namespace tarnwick::app
