// File names as text for the page and back, without loss. A name is bytes; JSON carries Unicode. A
// byte that is not part of well-formed UTF-8 goes as the code point U+10FE00 + byte (in a private-use
// plane no name uses); a name that holds one of those 128 code points itself has its bytes escaped
// the same way, so every name comes back as exactly the bytes it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

// The first and last code points that stand for a byte (0x80 to 0xFF).
inline constexpr char32_t kPathByteFirst = 0x10FE80;
inline constexpr char32_t kPathByteLast = 0x10FEFF;

// The name's bytes as well-formed UTF-8 text.
std::string path_to_text(std::string_view bytes);
// The bytes a text of path_to_text stands for; any other text is its own bytes.
std::string path_from_text(std::string_view text);
std::vector<std::string> paths_from_text(const std::vector<std::string>& texts);
// The name fit for a message: each byte that is not UTF-8 as \xHH.
std::string path_for_message(std::string_view bytes);

}  // namespace tarnwick::app
