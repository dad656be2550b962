/*
 * Feeds the whole input to one hasher in a single update, then spells each output byte as two
 * digits, high half first, so 0x0a becomes "0a" and the length never varies.
 */
#include "editor/history/blake3_hash.h"

#include <array>
#include <cstdint>

#include <blake3.h>

namespace tarnwick::editor::history {

std::string blake3_hex(std::string_view bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    std::array<std::uint8_t, BLAKE3_OUT_LEN> out{};
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(out.size() * 2);
    for (const auto byte : out) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xf]);
    }
    return hex;
}

}  // namespace tarnwick::editor::history
