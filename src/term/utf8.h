// Turns a stream of output chunks, cut anywhere, into valid UTF-8 text: complete characters pass
// through, a character split between chunks waits for its end, and each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, as the Unicode Standard's practice has it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace tarnwick::term {

inline constexpr std::string_view replacement_character = app::utf8_replacement;

class Utf8Decoder {
public:
    // Appends the text of chunk, read as the continuation of every chunk before it, to out.
    void push(std::string_view chunk, std::string& out);
    // At the end of the stream: a held incomplete character becomes one U+FFFD.
    void finish(std::string& out);
    // The bytes of the incomplete character held back (at most 3).
    std::string_view pending() const { return {pending_, pending_size_}; }

private:
    void decode(const unsigned char* bytes, std::size_t size, std::string& out);

    char pending_[4] = {};
    std::size_t pending_size_ = 0;
};

// Whole-text decoding by the same rule (an incomplete end gives one U+FFFD).
std::string decode_utf8_lossy(std::string_view bytes);

// A path as text, bytes that are not UTF-8 replaced.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace tarnwick::term
