// The output buffer every decoder fills: a decoder is never given room for more than one byte past
// its limit, so passing the limit shows without decoding further.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "installer/decoders.h"

namespace tarnwick::installer {

class BoundedOutput {
public:
    BoundedOutput(std::uint64_t limit, const ChunkSink& out)
        : limit_(limit), out_(out), buffer_(256 * 1024) {}

    char* data() { return buffer_.data(); }
    std::size_t room() const {
        const std::uint64_t left = limit_ - std::min(limit_, total_) + 1;
        return static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left));
    }
    // Hands on the first n bytes of the buffer; false once the total passes the limit.
    bool take(std::size_t n) {
        total_ += n;
        if (total_ > limit_) return false;
        if (n > 0) out_(std::string_view(buffer_.data(), n));
        return true;
    }
    std::uint64_t total() const { return total_; }
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t limit_;
    const ChunkSink& out_;
    std::vector<char> buffer_;
    std::uint64_t total_ = 0;
};

}  // namespace tarnwick::installer
