#include "term/utf8.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::term {

namespace {

enum class Step { valid, invalid, incomplete };

struct Sequence {
    Step step;
    std::size_t length;  // bytes of the character, of the maximal subpart, or available so far
};

// Classifies the sequence that starts at bytes[0] (size >= 1) by the table of well-formed UTF-8
// byte sequences; an ill-formed one is as long as its maximal subpart.
Sequence next_sequence(const unsigned char* bytes, std::size_t size) {
    unsigned char lead = bytes[0];
    if (lead < 0x80) return {Step::valid, 1};
    std::size_t needed;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead == 0xE0) {
        needed = 2;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        needed = 2;
    } else if (lead == 0xED) {
        needed = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        needed = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        needed = 3;
    } else if (lead == 0xF4) {
        needed = 3;
        high = 0x8F;
    } else {
        return {Step::invalid, 1};
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        if (k >= size) return {Step::incomplete, k};
        unsigned char b = bytes[k];
        unsigned char lo = k == 1 ? low : 0x80;
        unsigned char hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {Step::invalid, k};
    }
    return {Step::valid, needed + 1};
}

}  // namespace

void Utf8Decoder::decode(const unsigned char* bytes, std::size_t size, std::string& out) {
    std::size_t run = 0;  // start of the valid stretch not yet copied
    std::size_t i = 0;
    while (i < size) {
        // ASCII goes eight bytes at a time while no byte has its high bit set.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        while (i < size && bytes[i] < 0x80) ++i;
        if (i == size) break;
        Sequence s = next_sequence(bytes + i, size - i);
        if (s.step == Step::valid) {
            i += s.length;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes) + run, i - run);
        if (s.step == Step::incomplete) {
            std::memcpy(pending_, bytes + i, size - i);
            pending_size_ = size - i;
            return;
        }
        out += replacement_character;
        i += s.length;
        run = i;
    }
    out.append(reinterpret_cast<const char*>(bytes) + run, size - run);
}

void Utf8Decoder::push(std::string_view chunk, std::string& out) {
    auto bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    std::size_t size = chunk.size();
    if (pending_size_ > 0) {
        // Only the held character and the few bytes that may end it are copied.
        unsigned char joined[4];
        std::size_t held = pending_size_;
        std::memcpy(joined, pending_, held);
        std::size_t taken = std::min<std::size_t>(4 - held, size);
        std::memcpy(joined + held, bytes, taken);
        pending_size_ = 0;
        Sequence s = next_sequence(joined, held + taken);
        if (s.step == Step::incomplete) {
            std::memcpy(pending_, joined, held + taken);
            pending_size_ = held + taken;
            return;
        }
        if (s.step == Step::valid) {
            out.append(reinterpret_cast<const char*>(joined), s.length);
        } else {
            out += replacement_character;
        }
        // The held bytes are a valid beginning, so the sequence always reaches into the chunk.
        std::size_t used = s.length - held;
        bytes += used;
        size -= used;
    }
    decode(bytes, size, out);
}

void Utf8Decoder::finish(std::string& out) {
    if (pending_size_ == 0) return;
    pending_size_ = 0;
    out += replacement_character;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    Utf8Decoder decoder;
    decoder.push(bytes, out);
    decoder.finish(out);
    return out;
}

std::string path_text_lossy(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

}  // namespace tarnwick::term
