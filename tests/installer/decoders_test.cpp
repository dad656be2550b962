// The three stream decoders on streams the real tools wrote, some with a field changed afterwards.
#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "installer/archive_fixture.h"
#include "installer/decoders.h"

namespace tarnwick::installer::archive_testing {
namespace {

using Decoder = Decoded (*)(std::string_view, std::uint64_t, const ChunkSink&);

// The three decoders share one signature, so a plain function pointer picks the one to run. A
// failure gives the message alone, without the output collected before it.
Expected<std::string, std::string> decode(Decoder decoder, std::string_view input,
                                          std::uint64_t limit = unpack_budget) {
    std::string out;
    auto done = decoder(input, limit, [&](std::string_view piece) { out += piece; });
    if (!done) return std::unexpected(done.error().message());
    return out;
}

std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first: 0x11223344 is written as 44 33 22 11. The bytes are overwritten in place,
    // so nothing after them moves.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// An xz file of one stream with one block, as xz writes it, with fields changed and their CRCs made
// right again.
struct XzFile {
    std::string bytes;
    // The stream header takes 12 bytes, so the block starts at 12. Its first byte counts the block
    // header in fours, less one: 2 means (2 + 1) * 4 = 12 bytes, the last four being the CRC.
    std::size_t header_size() const { return (static_cast<unsigned char>(bytes[12]) + 1u) * 4; }
    // The block header's byte at `offset` (from the block's start) set to `value`.
    XzFile with_block_byte(std::size_t offset, char value) const {
        XzFile changed = *this;
        changed.bytes[12 + offset] = value;
        // Without a new CRC the decoder would report a damaged header and not get to the changed
        // field. The CRC covers everything in the header before itself.
        put_le32(changed.bytes, 12 + header_size() - 4,
                 crc32_of(std::string_view(changed.bytes).substr(12, header_size() - 4)));
        return changed;
    }
    XzFile with_check_id(unsigned id) const {
        XzFile changed = *this;
        changed.bytes[7] = static_cast<char>(id);
        // The CRC at 8 covers just the two flag bytes at 6 and 7. The footer's copy of the flags
        // stays as it was.
        put_le32(changed.bytes, 8, crc32_of(std::string_view(changed.bytes).substr(6, 2)));
        return changed;
    }
    // Where the index starts: the footer's backward size says how long it is.
    std::size_t index_start() const {
        // The footer's 12 bytes hold this size 8 bytes from the end, lowest byte first, in fours
        // less one. A stored 1 means an index of 8 bytes, starting 20 bytes from the end. This
        // needs a file that ends with its footer.
        std::uint32_t backward = 0;
        for (int i = 3; i >= 0; --i)
            backward = (backward << 8) | static_cast<unsigned char>(bytes[bytes.size() - 8 + i]);
        return bytes.size() - 12 - (backward + 1) * 4;
    }
    XzFile with_check_flipped() const {
        XzFile changed = *this;
        // A block ends with its check, right before the index, so this is the check's last byte.
        // The compressed data stays whole and only the comparison can fail.
        changed.bytes[index_start() - 1] ^= 1;
        return changed;
    }
};

class Decoders : public ArchiveTest {
protected:
    void SetUp() override { sh("seq 1 20000 > t"); }
    std::string text() { return bytes("t"); }
    XzFile xz(const std::string& options) {
        sh("xz " + options + " -c t > t.xz");
        return {bytes("t.xz")};
    }
};

TEST_F(Decoders, XzChecksAreComparedOrPassedOver) {
    for (const std::string check : {"none", "crc32", "crc64", "sha256"}) {
        SCOPED_TRACE(check);
        const auto file = xz("--check=" + check);
        EXPECT_EQ(decode(decode_xz, file.bytes), text());
        // Without a check the byte before the index belongs to the block's data or padding, so
        // flipping it would test something else.
        if (check == "none") continue;
        EXPECT_EQ(decode(decode_xz, file.with_check_flipped().bytes),
                  std::unexpected("xz: the check of a block does not match: the data is damaged"));
    }
    // A reserved check kind of CRC-32's size is passed over unverified.
    const auto reserved = xz("--check=crc32").with_check_id(2).with_check_flipped();
    EXPECT_EQ(decode(decode_xz, reserved.bytes), text());
}

TEST_F(Decoders, XzReadsTheLzma2FilterAlone) {
    const std::string alone = "xz: only blocks with the LZMA2 filter alone are read";
    EXPECT_EQ(decode(decode_xz, xz("--x86 --lzma2").bytes), std::unexpected(alone));
    EXPECT_EQ(decode(decode_xz, xz("--delta=dist=2 --lzma2").bytes), std::unexpected(alone));
    const auto plain = xz("");
    // xz's block header: size, flags, filter ID, property size, dictionary byte.
    EXPECT_EQ(decode(decode_xz, plain.with_block_byte(2, 0x03).bytes),
              std::unexpected("xz: the filter 0x3 is not supported"));
    // LZMA2 has one property byte, the dictionary size, so a property size of 2 is refused
    // although the filter ID, 0x21, is the right one.
    EXPECT_EQ(decode(decode_xz, plain.with_block_byte(3, 2).bytes),
              std::unexpected("xz: the filter 0x21 is not supported"));
    // 40 is the highest value the dictionary byte may have, so 41 is the first one beyond it.
    EXPECT_EQ(decode(decode_xz, plain.with_block_byte(4, 41).bytes),
              std::unexpected("xz: the dictionary size is not valid"));
    // The largest dictionary a header may declare does not take its size in memory.
    EXPECT_EQ(decode(decode_xz, plain.with_block_byte(4, 40).bytes), text());
    // The two low bits of the flags count the filters; 0x04 is a reserved bit above them.
    EXPECT_EQ(decode(decode_xz, plain.with_block_byte(1, 0x04).bytes),
              std::unexpected("xz: block flags this reader does not know"));
}

TEST_F(Decoders, XzContainerFaultsHaveTheirOwnMessages) {
    const auto plain = xz("");
    struct Case {
        std::string label;
        std::string bytes;
        std::string message;
    };
    auto header_crc = plain.bytes;
    header_crc[8] ^= 1;
    // 16 does not fit the four bits of the check kind. The CRC is made right again, so the decoder
    // gets as far as the flags.
    auto flags = plain.with_check_id(16).bytes;
    auto block_crc = plain.bytes;
    // Byte 13 holds the block's flags. Its CRC is left as it was, so the damage is reported before
    // the flags are looked at.
    block_crc[13] ^= 0x40;
    auto footer = plain.bytes;
    footer[footer.size() - 1] = 'X';
    // The gzip bytes are given with their length, since the literal alone would end at its first
    // zero. Eleven bytes are one short of a stream header; twelve are a whole header with nothing
    // behind it.
    for (const auto& c : std::vector<Case>{
             {"gzip data", std::string("\x1f\x8b\x08\0\0\0\0\0\0\0\0\0", 12), "xz: not an xz file"},
             {"short", plain.bytes.substr(0, 11), "xz: the data ends too soon"},
             {"header only", plain.bytes.substr(0, 12), "xz: the data ends too soon"},
             {"stream header crc", header_crc, "xz: the stream header is damaged"},
             {"stream flags", flags, "xz: stream flags this reader does not know"},
             {"block header crc", block_crc, "xz: a block header is damaged"},
             {"cut after the check", plain.bytes.substr(0, plain.index_start()),
              "xz: the data ends too soon"},
             {"cut in the data", plain.bytes.substr(0, plain.bytes.size() / 2), "xz: the data ends too soon"},
             {"footer", footer, "xz: the stream footer is missing"},
             {"junk after", plain.bytes + "junk", "xz: data after the end of the stream"},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(decode_xz, c.bytes), std::unexpected(c.message));
    }
}

TEST_F(Decoders, XzStreamsFollowOneAnotherWithAnyPadding) {
    const auto one = xz("").bytes;
    sh("xz -c < /dev/null > e.xz");
    EXPECT_EQ(decode(decode_xz, bytes("e.xz")), "");
    // The format pads in fours, but the decoder is expected to take 1 to 3 zeros between streams
    // as well.
    for (std::size_t zeros = 0; zeros <= 4; ++zeros) {
        SCOPED_TRACE(zeros);
        EXPECT_EQ(decode(decode_xz, one + std::string(zeros, '\0') + one), text() + text());
    }
}

TEST_F(Decoders, EachDecoderStopsOneBytePastItsLimit) {
    sh("gzip -c t > t.gz && bzip2 -c t > t.bz2 && xz -c t > t.xz");
    const auto size = text().size();
    for (auto [file, decoder, format] : std::initializer_list<std::tuple<const char*, Decoder, const char*>>{
             {"t.gz", gunzip, "gzip"}, {"t.bz2", decode_bzip2, "bzip2"}, {"t.xz", decode_xz, "xz"}}) {
        SCOPED_TRACE(file);
        // A limit equal to the size still passes, so the pair of calls pins the border to a single
        // byte.
        EXPECT_EQ(decode(decoder, bytes(file), size), text());
        EXPECT_EQ(decode(decoder, bytes(file), size - 1),
                  std::unexpected(std::string(format) + ": the data is larger than the editor unpacks"));
    }
}

TEST_F(Decoders, Bzip2StreamsAndTheirFaults) {
    sh("bzip2 -1 -c t > t1.bz2 && bzip2 -9 -c t > t9.bz2 && bzip2 -c < /dev/null > e.bz2");
    const auto one = bytes("t1.bz2");
    EXPECT_EQ(decode(decode_bzip2, one + bytes("t9.bz2")), text() + text());
    EXPECT_EQ(decode(decode_bzip2, bytes("e.bz2")), "");
    auto digit = one;
    digit[3] = '0';
    // A bit of the first block's stored CRC.
    auto flipped = one;
    // Four header bytes and six of block magic come first, so the stored CRC takes bytes 10 to 13.
    flipped[10] ^= 0x10;
    struct Case {
        std::string label;
        std::string bytes;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {"empty", "", "bzip2: the data ends too soon"},
             {"not bzip2", "BZx9", "bzip2: not a bzip2 file"},
             {"block size", digit, "bzip2: the block size is not valid"},
             {"zeros after", one + std::string(4, '\0'), "bzip2: not a bzip2 file"},
             {"a B after", one + "B", "bzip2: the data ends too soon"},
             {"cut", one.substr(0, one.size() - 1), "bzip2: the data ends too soon"},
             {"flipped", flipped, "bzip2: the CRC of a block does not match"},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(decode_bzip2, c.bytes), std::unexpected(c.message));
    }
}

TEST_F(Decoders, GzipMembersAndTheirFaults) {
    sh("gzip -c t > t.gz && printf tail | gzip > tail.gz");
    const auto one = bytes("t.gz");
    EXPECT_EQ(decode(gunzip, one + bytes("tail.gz")), text() + "tail");
    auto trailer = one;
    // A member ends with its CRC and then its size, four bytes each, so size() - 5 is the last
    // byte of the CRC. The compressed data is untouched.
    trailer[one.size() - 5] ^= 1;
    struct Case {
        std::string label;
        std::string bytes;
        std::string message;
    };
    // After a member the decoder looks for another, so junk there fails as a bad header, just as
    // plain text does at the start.
    for (const auto& c : std::vector<Case>{
             {"empty", "", "gzip: the data ends too soon"},
             {"cut", one.substr(0, one.size() - 1), "gzip: the data ends too soon"},
             {"not gzip", "plain text", "gzip: incorrect header check"},
             {"junk after", one + "junk", "gzip: incorrect header check"},
             {"trailer", trailer, "gzip: incorrect data check"},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(gunzip, c.bytes), std::unexpected(c.message));
    }
}

}  // namespace
}  // namespace tarnwick::installer::archive_testing
