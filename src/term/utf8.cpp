#include "term/utf8.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"

namespace tarnwick::term {

namespace {

enum class Step { valid, invalid, incomplete };

struct Sequence {
    Step step;
    std::size_t length;  // bytes of the character, of the maximal subpart, or available so far
};

// The sequence that starts at bytes[0] (size >= 1), by the one decoder: a subpart that runs to the
// end of what is there, after a byte that can lead a sequence, may still be completed.
Sequence next_sequence(const unsigned char* bytes, std::size_t size) {
    const app::Utf8Unit unit = app::decode_utf8({reinterpret_cast<const char*>(bytes), size});
    if (unit.valid) return {Step::valid, unit.length};
    const bool can_lead = bytes[0] >= 0xC2 && bytes[0] <= 0xF4;
    return {can_lead && unit.length == size ? Step::incomplete : Step::invalid, unit.length};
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

std::string decode_utf8_lossy(std::string_view bytes) { return app::to_valid_utf8(bytes); }

std::string path_text_lossy(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

}  // namespace tarnwick::term
