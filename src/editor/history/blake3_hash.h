// BLAKE3 of bytes as lower-case hexadecimal: a content's id in the local history, and the name of a
// root's store folder.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::editor::history {

// The 32-byte hash as 64 lower-case hexadecimal digits.
std::string blake3_hex(std::string_view bytes);

}  // namespace tarnwick::editor::history
