/*
 * Feeds bytes into four 64-bit state words, eight at a time, with one round for each word and
 * three more at the end. write() keeps up to seven leftover bytes in tail_ for the next call, so
 * the split between calls does not change the hash.
 */
#include "core/siphash.h"

#include <bit>
#include <cstring>

namespace tarnwick::app {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

// The word goes into v3 before the round and into v0 after it; this order is part of the result.
void SipHasher13::compress(std::uint64_t word) {
    SipState s{v0_, v1_, v2_, v3_};
    s.v3 ^= word;
    s.round();
    s.v0 ^= word;
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHasher13::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    std::size_t i = 0;
    const auto take_byte = [&] {
        // The first byte lands lowest: 0x01 then 0x02 give 0x0201.
        tail_ |= static_cast<std::uint64_t>(bytes[i++]) << (8 * tail_size_);
        if (++tail_size_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
    };
    // A word left unfinished by the last write is finished first; then whole words are read at
    // once (a fingerprint of a large file is tens of MB), little-endian as the bytes would be.
    while (tail_size_ != 0 && i < size) take_byte();
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // Copied with memcpy, since the bytes may not be aligned for a 64-bit read.
        std::memcpy(&word, bytes + i, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        compress(word);
    }
    while (i < size) take_byte();
}

std::uint64_t SipHasher13::finish() const {
    // Only the length modulo 256 stays, 258 as 2, in the top byte, which at most seven tail bytes
    // leave free.
    const std::uint64_t last = tail_ | (length_ << 56);
    SipState s{v0_, v1_, v2_, v3_};
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tarnwick::app
