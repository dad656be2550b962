// SipHash-1-3 over a stream of bytes: what a fingerprint of files is computed with, so a value kept
// by one version of the program compares equal in the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::app {

class SipHasher13 {
public:
    SipHasher13() : SipHasher13(0, 0) {}
    SipHasher13(std::uint64_t key0, std::uint64_t key1);

    // Bytes are one stream: two writes hash as their concatenation.
    void write(const void* data, std::size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // The hash of everything written so far; writing may go on after it.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t word);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;     // the bytes of an unfinished word, little-endian
    std::size_t tail_size_ = 0;  // how many
    std::uint64_t length_ = 0;
};

}  // namespace tarnwick::app
