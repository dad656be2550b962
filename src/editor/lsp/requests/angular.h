// Where in a TypeScript file the Angular language server may answer: inside the strings of a
// component's template, styles and host metadata, or among the arguments of `@HostListener` and
// `@HostBinding`. A small tokenizer and state machine over the text before the cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::editor::lsp {

// The byte offset of a position whose character counts UTF-16 code units; past a line's end it is
// that line's "\n", past the last line the text's length.
std::size_t position_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character);

// True for every language but "typescript"; there, only inside such a string.
bool in_angular_template_region(std::string_view language_id, std::string_view text, std::size_t offset);

}  // namespace tarnwick::editor::lsp
