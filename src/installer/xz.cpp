// The xz container (streams, block headers, checks, index, footer) is read here, so each fault has
// its own message and only the LZMA2 filter is accepted; liblzma decodes the LZMA2 data itself.
#include <lzma.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/digest.h"
#include "core/expected.h"
#include "core/try.h"
#include "installer/bounded_output.h"
#include "installer/decoders.h"

namespace tarnwick::installer {

namespace {

// The literal is split because 7 is a hex digit and would join the \xFD escape. The length is
// given because the last byte is a NUL, where a plain literal would be cut off.
constexpr std::string_view magic(
    "\xFD"
    "7zXZ\0",
    6);

// Carries text alone through the reader; decode_xz turns it into an installer error at the end.
struct Failure {
    std::string message;
};
template <class T>
using Step = Expected<T, Failure>;

Failure xz_failure(std::string text) { return {"xz: " + std::move(text)}; }
Failure too_soon() { return xz_failure("the data ends too soon"); }

// Builds the value from the highest byte down: 01 02 00 00 gives 0x201, or 513. The caller makes
// sure four bytes exist at that offset. The unsigned cast stops bytes above 0x7F from being
// sign-extended.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t crc32_of(std::string_view bytes, std::size_t at, std::size_t size) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), size, 0);
}

// Seven bits a byte, least significant first, at most nine bytes; it must end before `end`.
Step<std::uint64_t> read_xz_number(std::string_view bytes, std::size_t& pos, std::size_t end) {
    // Bytes 96 01 give 0x16 + (1 << 7) = 150. Nine bytes carry 63 bits, so the shift stays within
    // the 64-bit value. On success pos stands just after the number.
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (pos >= end) return std::unexpected(too_soon());
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    return std::unexpected(xz_failure("a number is too long"));
}

// The size of a block's check field, by the stream's check ID.
std::size_t check_size(unsigned id) {
    // Without this case id - 1 would wrap around and the shift would be far too wide. The other
    // ids go in threes: 1 to 3 give 4 bytes, 4 gives 8, and 10 gives 32. The stream header test
    // keeps ids at 15 or below.
    if (id == 0) return 0;
    return std::size_t{4} << ((id - 1) / 3);
}

// A block's check over its output, for the three kinds that are verified.
class BlockCheck {
public:
    explicit BlockCheck(unsigned id) : id_(id) {}
    // Pieces must come in output order, because each CRC continues from the previous value.
    void update(std::string_view piece) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
        if (id_ == LZMA_CHECK_CRC32) crc32_ = lzma_crc32(data, piece.size(), crc32_);
        if (id_ == LZMA_CHECK_CRC64) crc64_ = lzma_crc64(data, piece.size(), crc64_);
        if (id_ == LZMA_CHECK_SHA256) sha_.update(piece);
    }
    // Call once, after the block's last piece. Stored must hold check_size(id) bytes, which
    // read_block ensures.
    bool matches(std::string_view stored) {
        if (id_ == LZMA_CHECK_CRC32) return le32(stored, 0) == crc32_;
        // The stored CRC64 is little-endian, so its low half comes first.
        if (id_ == LZMA_CHECK_CRC64)
            return (std::uint64_t{le32(stored, 4)} << 32 | le32(stored, 0)) == crc64_;
        if (id_ == LZMA_CHECK_SHA256) {
            const auto digest = sha_.finish();
            return std::memcmp(digest.data(), stored.data(), digest.size()) == 0;
        }
        // With id 0 there is nothing to compare; for the remaining ids the field is stepped over
        // without a comparison.
        return true;
    }

private:
    unsigned id_;
    std::uint32_t crc32_ = 0;
    std::uint64_t crc64_ = 0;
    app::Sha256 sha_;
};

// Frees the liblzma state and the filter options on every way out of decode_lzma2. The second
// filter entry is the end mark liblzma expects. Options come from malloc, since no allocator is
// passed, hence std::free.
struct Lzma2Decoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    ~Lzma2Decoder() {
        lzma_end(&stream);
        std::free(filters[0].options);
    }
};

// Walks the input by offset: run goes through the streams, read_stream through the blocks of one,
// and each reader returns the offset just after what it consumed. Decoded bytes go to output_, and
// check_ passes from decode_lzma2 back to read_block.
class XzReader {
public:
    XzReader(std::string_view input, std::uint64_t limit, const ChunkSink& out)
        : in_(input), output_(limit, out) {}

    Step<void> run() {
        std::size_t pos = 0;
        for (;;) {
            // At least one stream is required, so empty input fails as ending too soon.
            pos = TRY(read_stream(pos));
            // Stream padding of any length, then the end or another stream.
            while (pos < in_.size() && in_[pos] == '\0') ++pos;
            if (pos == in_.size()) return {};
            // Tested here as well as in read_stream, so that trailing junk gets a different
            // message from input that never was xz.
            if (in_.size() - pos < magic.size() || in_.substr(pos, magic.size()) != magic)
                return std::unexpected(xz_failure("data after the end of the stream"));
        }
    }

private:
    Step<std::size_t> read_stream(std::size_t pos) {
        // The header is 12 bytes: 6 of magic, 2 of flags and 4 of CRC32 over the flags.
        if (in_.size() - pos < 12) return std::unexpected(too_soon());
        if (in_.substr(pos, magic.size()) != magic) return std::unexpected(xz_failure("not an xz file"));
        const auto flags0 = static_cast<unsigned char>(in_[pos + 6]);
        const auto flags1 = static_cast<unsigned char>(in_[pos + 7]);
        if (flags0 != 0 || flags1 > 15)
            return std::unexpected(xz_failure("stream flags this reader does not know"));
        if (crc32_of(in_, pos + 6, 2) != le32(in_, pos + 8))
            return std::unexpected(xz_failure("the stream header is damaged"));
        const unsigned check_id = flags1;
        pos += 12;
        if (pos == in_.size()) return std::unexpected(too_soon());
        for (;;) {
            if (pos >= in_.size()) return std::unexpected(too_soon());
            // A zero byte marks the index, as a block header never has zero for its size byte.
            if (in_[pos] == '\0') return read_xz_index(pos);
            pos = TRY(read_block(pos, check_id));
            if (pos >= in_.size()) return std::unexpected(too_soon());
        }
    }

    Step<std::size_t> read_block(std::size_t start, unsigned check_id) {
        // The size byte counts units of four, less one: 2 means 12 bytes and 255 means 1024. Zero
        // was sent to the index, so the header has at least 8 bytes and the flags byte exists.
        const std::size_t header_size = (static_cast<unsigned char>(in_[start]) + 1u) * 4;
        if (in_.size() - start < header_size) return std::unexpected(too_soon());
        const std::size_t header_end = start + header_size - 4;
        // The CRC32 fills the header's last four bytes. It is compared before any field is used,
        // and header_end then keeps the field reads out of it.
        if (crc32_of(in_, start, header_size - 4) != le32(in_, header_end))
            return std::unexpected(xz_failure("a block header is damaged"));
        const auto flags = static_cast<unsigned char>(in_[start + 1]);
        if (flags & 0x3C) return std::unexpected(xz_failure("block flags this reader does not know"));
        std::size_t q = start + 2;
        // The optional compressed and uncompressed sizes are read to move q past them; their
        // values are not used.
        if (flags & 0x40) TRY(read_xz_number(in_, q, header_end));
        if (flags & 0x80) TRY(read_xz_number(in_, q, header_end));
        // These two bits hold the number of filters less one, so anything but zero means a chain.
        if (flags & 0x03)
            return std::unexpected(xz_failure("only blocks with the LZMA2 filter alone are read"));
        const auto id = TRY(read_xz_number(in_, q, header_end));
        const auto properties = TRY(read_xz_number(in_, q, header_end));
        if (id != LZMA_FILTER_LZMA2 || properties != 1) {
            // Room for "0x", at most 16 digits and the NUL, 19 characters in all.
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(id));
            return std::unexpected(xz_failure(std::string("the filter ") + hex + " is not supported"));
        }
        if (q >= header_end || static_cast<unsigned char>(in_[q]) > 40)
            return std::unexpected(xz_failure("the dictionary size is not valid"));
        const auto dictionary = static_cast<std::uint8_t>(in_[q]);

        const std::size_t data = start + header_size;
        const auto used = TRY(decode_lzma2(data, dictionary, check_id));
        // Padding counts from the block's start: a 12-byte header and 33 bytes of data make 45, so
        // 3 more reach 48. The outer remainder turns 4 into 0 when the sum is already a multiple.
        std::size_t pos = data + used;
        // Block padding to a multiple of four, then the check field.
        pos += (4 - (pos - start) % 4) % 4;
        const auto size = check_size(check_id);
        // Testing pos first keeps the subtraction from wrapping when the padding runs past the
        // input.
        if (pos > in_.size() || in_.size() - pos < size) return std::unexpected(too_soon());
        if (!check_->matches(in_.substr(pos, size)))
            return std::unexpected(xz_failure("the check of a block does not match: the data is damaged"));
        return pos + size;
    }

    // Decodes one block's LZMA2 data from `data`; the number of input bytes it took.
    Step<std::size_t> decode_lzma2(std::size_t data, std::uint8_t dictionary, unsigned check_id) {
        Lzma2Decoder decoder;
        // Allocates the options that the decoder's destructor frees, with the dictionary size the
        // header asked for.
        if (lzma_properties_decode(&decoder.filters[0], nullptr, &dictionary, 1) != LZMA_OK)
            return std::unexpected(xz_failure("the dictionary size is not valid"));
        // The block cannot use more history than the output may hold: a header's 4 GiB dictionary
        // does not take 4 GiB of memory.
        auto* options = static_cast<lzma_options_lzma*>(decoder.filters[0].options);
        // With a limit of 1 MiB, a 64 MiB dictionary is cut to 1 MiB plus one byte.
        // LZMA_DICT_SIZE_MIN is the floor for small limits.
        const std::uint64_t cap = std::max<std::uint64_t>(output_.limit() + 1, LZMA_DICT_SIZE_MIN);
        options->dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(options->dict_size, cap));
        if (lzma_raw_decoder(&decoder.stream, decoder.filters) != LZMA_OK)
            return std::unexpected(xz_failure("not enough memory to decode the data"));
        // A fresh check for each block, so sums do not run on from the block before.
        check_.emplace(check_id);
        auto& s = decoder.stream;
        s.next_in = reinterpret_cast<const std::uint8_t*>(in_.data() + data);
        // All the remaining input is offered, not just this block's. LZMA2 data marks its own end,
        // and what the decoder leaves in avail_in belongs to the padding and whatever follows.
        s.avail_in = in_.size() - data;
        for (;;) {
            s.next_out = reinterpret_cast<std::uint8_t*>(output_.data());
            const auto room = output_.room();
            s.avail_out = room;
            const auto status = lzma_code(&s, LZMA_FINISH);
            // The last bytes can arrive in the same call as LZMA_STREAM_END, so output is counted,
            // checked and taken before the status is looked at.
            const auto n = room - s.avail_out;
            check_->update(std::string_view(output_.data(), n));
            if (!output_.take(n))
                return std::unexpected(xz_failure("the data is larger than the editor unpacks"));
            // With 1000 bytes of input, data at 100 and 860 left over, the block took 40.
            if (status == LZMA_STREAM_END) return in_.size() - data - s.avail_in;
            if (status == LZMA_OK) continue;
            // All the input was given at the start, so a decoder that can make no progress has run
            // out of data.
            if (status == LZMA_BUF_ERROR) return std::unexpected(too_soon());
            if (status == LZMA_MEM_ERROR)
                return std::unexpected(xz_failure("not enough memory to decode the data"));
            return std::unexpected(xz_failure("the compressed data is damaged"));
        }
    }

    // The index: its records are read and not compared with the blocks; then the footer.
    Step<std::size_t> read_xz_index(std::size_t start) {
        std::size_t pos = start + 1;
        const auto count = TRY(read_xz_number(in_, pos, in_.size()));
        // A huge count cannot keep this loop going, because each number takes at least a byte and
        // reading fails at the end of the input.
        for (std::uint64_t i = 0; i < count; ++i) {
            TRY(read_xz_number(in_, pos, in_.size()));
            TRY(read_xz_number(in_, pos, in_.size()));
        }
        pos += (4 - (pos - start) % 4) % 4;
        // Sixteen bytes must follow the padding: the index's CRC32 (4) and the footer (12). The
        // footer closes with its two magic bytes, at 4 + 10 = 14.
        if (pos > in_.size() || in_.size() - pos < 16) return std::unexpected(too_soon());
        if (in_.substr(pos + 14, 2) != "YZ")
            return std::unexpected(xz_failure("the stream footer is missing"));
        return pos + 16;
    }

    // A view, so the input must outlive the reader.
    std::string_view in_;
    // One output for all blocks and streams, so the limit covers their total and not each one
    // alone.
    BoundedOutput output_;
    std::optional<BlockCheck> check_;
};

}  // namespace

Decoded decode_xz(std::string_view input, std::uint64_t limit, const ChunkSink& out) {
    XzReader reader(input, limit, out);
    auto done = reader.run();
    if (!done) return std::unexpected(errors::archive_entry_refused(std::move(done.error().message)));
    return {};
}

}  // namespace tarnwick::installer
