// The bzip2 decoder's refusals, each with its own message: on streams Debian's bzip2 wrote with one
// field changed, and on small blocks written here bit by bit where no compressor writes the fault.
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/archive_fixture.h"
#include "installer/decoders.h"

namespace tarnwick::installer::archive_testing {
namespace {

// Collects what the decoder hands on and returns either the whole text or the error message. On an
// error the text collected so far is dropped.
Expected<std::string, std::string> bunzip(std::string_view input, std::uint64_t limit = unpack_budget) {
    std::string out;
    auto done = decode_bzip2(input, limit, [&](std::string_view piece) { out += piece; });
    if (!done) return std::unexpected(done.error().message());
    return out;
}

// Bits of a byte string, most significant first, read and written in place.
struct BitString {
    std::string bytes;
    // Bit 0 is the top bit of byte 0, so bit 10 lies in byte 1 and is shifted down by 7 - 2 = 5.
    // The result holds 32 bits, so the 48-bit magics are read in two halves. The caller keeps at +
    // n within the string.
    std::uint32_t get(std::size_t at, int n) const {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t bit = at + static_cast<std::size_t>(i);
            value = (value << 1) | ((static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1u);
        }
        return value;
    }
    // Works on a copy, so one original serves many cases. Only the n bits from `at` change and
    // nothing moves: with(24, 8, '0') replaces exactly the fourth byte.
    BitString with(std::size_t at, int n, std::uint32_t value) const {
        BitString changed = *this;
        for (int i = 0; i < n; ++i) {
            const std::size_t bit = at + static_cast<std::size_t>(i);
            const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            auto& byte = reinterpret_cast<unsigned char&>(changed.bytes[bit / 8]);
            if ((value >> (n - 1 - i)) & 1u)
                byte |= mask;
            else
                byte &= static_cast<unsigned char>(~mask);
        }
        return changed;
    }
    BitString flipped(std::size_t at) const { return with(at, 1, get(at, 1) ^ 1u); }
};

// Where the fields of a stream's first block start, in bits, as the format lays them out.
struct FirstBlock {
    // Each start is the end of the field before it: 4 header bytes make 32, the 48-bit magic makes
    // 80, the 32-bit CRC makes 112, and the randomised bit with the 24-bit origin makes 137. Past
    // the map the places depend on the data, so the constructor works them out.
    static constexpr std::size_t magic = 32;
    static constexpr std::size_t crc = 80;
    static constexpr std::size_t randomised = 112;
    static constexpr std::size_t map = 137;
    std::size_t tables = 0;
    std::size_t selector_count = 0;
    std::size_t selectors = 0;
    std::size_t lengths = 0;

    explicit FirstBlock(const BitString& stream) {
        // Each bit set in the map brings 16 more bits for its group of byte values. Digits and
        // newlines fall into two groups, which puts the table count at 137 + 16 + 32 = 185.
        tables = map + 16 + 16 * static_cast<std::size_t>(std::popcount(stream.get(map, 16)));
        selector_count = tables + 3;
        selectors = selector_count + 15;
        lengths = selectors;
        // A selector is a row of ones closed by a zero. The inner loop steps over that zero too,
        // so it ends on the first table's five-bit start length.
        for (std::uint32_t n = stream.get(selector_count, 15); n > 0; --n)
            while (stream.get(lengths++, 1) == 1) {
            }
    }
};

// The bit where the stored combined CRC starts: after the end-of-stream magic, near the end.
std::size_t combined_crc_at(const BitString& stream) {
    const std::size_t bits = stream.bytes.size() * 8;
    for (std::size_t padding = 0; padding < 8; ++padding) {
        // The stream is filled up to a whole byte, so none to seven bits may follow the 32-bit
        // CRC. Each padding is tried until the 48 bits before the CRC are the end magic.
        const std::size_t magic = bits - padding - 32 - 48;
        if (stream.get(magic, 24) == 0x177245 && stream.get(magic + 24, 24) == 0x385090) return magic + 48;
    }
    ADD_FAILURE() << "no end-of-stream magic";
    return 0;
}

// This CRC takes each byte from its top bit down, unlike zlib's crc32, which gives other values.
// Empty input gives 0, and that is what a HandBlock without text stores.
std::uint32_t bzip2_crc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= static_cast<std::uint32_t>(b) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

class BitWriter {
public:
    // Writes the low n bits, highest first. Each byte starts as zeros, so only ones need setting
    // and the unused end of the last byte is the padding: put(5, 3) on an empty writer leaves
    // 0xA0.
    void put(std::uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back('\0');
            if ((value >> i) & 1u) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
            ++used_;
        }
    }
    void put_bits(std::string_view ones_and_zeros) {
        for (char c : ones_and_zeros) put(c == '1' ? 1 : 0, 1);
    }
    std::string bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::size_t used_ = 0;
};

// These two symbols are digits of a run length. A symbol s from 2 up stands for place s - 1 in the
// move-to-front list, except the highest, which ends the block: 2 when one byte value is used, 3
// when two are.
constexpr int kRunA = 0;
constexpr int kRunB = 1;

// One block written by hand: every table the same, every selector 0.
struct HandBlock {
    // The tests fill these fields with designated initialisers, which C++ accepts only in
    // declaration order, so moving a field breaks the cases below.
    char level = '1';
    std::vector<unsigned char> used = {'a'};
    std::uint32_t tables = 2;
    std::vector<int> lengths;  // per symbol of the alphabet; empty: all 2
    std::vector<int> symbols;  // the end-of-block symbol included where the block has one
    std::string tail;          // bits after the symbols
    std::optional<std::uint32_t> selectors;
    std::uint32_t origin = 0;
    bool randomised = false;
    std::string text;  // what the block decodes to, for its CRCs

    int end_of_block() const { return static_cast<int>(used.size()) + 1; }

    std::string stream() const {
        const std::size_t alphabet = used.size() + 2;
        const std::vector<int> code_lengths = lengths.empty() ? std::vector<int>(alphabet, 2) : lengths;
        // The canonical codes: by length, then symbol.
        std::vector<std::uint32_t> codes(alphabet);
        // Each length takes the next free codes, then the shift makes room for one more bit. Three
        // symbols of length 2 get 00, 01 and 10. A length over 20 gets no code of its own and
        // keeps 0.
        std::uint32_t code = 0;
        for (int length = 1; length <= 20; ++length) {
            for (std::size_t s = 0; s < alphabet; ++s)
                if (code_lengths[s] == length) codes[s] = code++;
            code <<= 1;
        }
        const std::uint32_t crc = bzip2_crc(text);
        BitWriter w;
        for (char c : std::string("BZh") + level) w.put(static_cast<unsigned char>(c), 8);
        w.put(0x314159, 24);
        w.put(0x265359, 24);
        w.put(crc, 32);
        w.put(randomised ? 1 : 0, 1);
        w.put(origin, 24);
        std::uint32_t map = 0;
        std::vector<std::uint32_t> subs(16);
        for (unsigned char b : used) {
            // 'a' is 0x61, group 6 and place 1 in it, so it adds 0x0200 to the map and 0x4000 to
            // subs[6].
            map |= 0x8000u >> (b / 16);
            subs[b / 16] |= 0x8000u >> (b % 16);
        }
        w.put(map, 16);
        for (int i = 0; i < 16; ++i)
            if (map & (0x8000u >> i)) w.put(subs[static_cast<std::size_t>(i)], 16);
        w.put(tables, 3);
        // One selector serves 50 symbols, so the division rounds up: 50 symbols need one, 51 need
        // two. The bits in tail are not counted.
        const auto selector_count =
            selectors.value_or(static_cast<std::uint32_t>((symbols.size() + 49) / 50));
        w.put(selector_count, 15);
        for (std::uint32_t s = 0; s < selector_count; ++s) w.put(0, 1);
        for (std::uint32_t t = 0; t < tables; ++t) {
            // Lengths are stored as steps from the one before, so current carries over from symbol
            // to symbol: 10 goes up, 11 goes down, 0 accepts. Lengths 20, 21, 2 become 20 in five
            // bits, then 0, then 10 and 0, then 11 nineteen times and 0.
            int current = code_lengths[0];
            w.put(static_cast<std::uint32_t>(current), 5);
            for (int target : code_lengths) {
                for (; current < target; ++current) w.put_bits("10");
                for (; current > target; --current) w.put_bits("11");
                w.put(0, 1);
            }
        }
        for (int symbol : symbols)
            w.put(codes[static_cast<std::size_t>(symbol)], code_lengths[static_cast<std::size_t>(symbol)]);
        w.put_bits(tail);
        w.put(0x177245, 24);
        w.put(0x385090, 24);
        w.put(crc, 32);  // one block: the combined CRC is its CRC
        return w.bytes();
    }
};

// The run symbols that say a run of n (bijective base 2, least significant first).
std::vector<int> run_of(std::uint64_t n) {
    std::vector<int> symbols;
    // The digits are worth 1 or 2 times their power of two, so there is no zero digit. For 5, odd
    // gives kRunA and leaves 2, even gives kRunB and leaves 0: 1 + 2 * 2. A run of 0 gives no
    // symbols.
    while (n > 0) {
        if (n % 2 == 1) {
            symbols.push_back(kRunA);
            n = (n - 1) / 2;
        } else {
            symbols.push_back(kRunB);
            n = (n - 2) / 2;
        }
    }
    return symbols;
}

// Takes the list by value, so the caller's own stays as it was and calls can be nested.
std::vector<int> then(std::vector<int> symbols, std::initializer_list<int> more) {
    symbols.insert(symbols.end(), more);
    return symbols;
}

class Bzip2Faults : public ArchiveTest {
protected:
    void SetUp() override {
        // The numbers come to 108,894 bytes, more than the 100,000 a level 1 block holds, so
        // t1.bz2 has two blocks, which the test of the limit depends on. s.bz2 is small enough to
        // cut at every byte.
        sh("seq 1 20000 > t && bzip2 -1 -c t > t1.bz2 && printf tarnwick | bzip2 > s.bz2");
    }
    std::string text() { return bytes("t"); }
};

TEST_F(Bzip2Faults, StreamsTheRealToolWroteDecode) {
    sh("bzip2 -9 -c t > t9.bz2 && bzip2 -c < /dev/null > e.bz2");
    EXPECT_EQ(bunzip(bytes("t1.bz2")), text());
    EXPECT_EQ(bunzip(bytes("s.bz2")), "tarnwick");
    EXPECT_EQ(bunzip(bytes("t1.bz2") + bytes("t9.bz2") + bytes("e.bz2") + bytes("s.bz2")),
              text() + text() + "tarnwick");
    EXPECT_EQ(bunzip(bytes("e.bz2")), "");
}

TEST_F(Bzip2Faults, EachChangedFieldOfARealStreamHasItsOwnMessage) {
    const BitString one{bytes("t1.bz2")};
    const FirstBlock block(one);
    const std::uint32_t tables = one.get(block.tables, 3);
    // The selector case writes as many ones as there are tables, one more than the highest table
    // number: with six tables five ones are still valid, 111111 is not.
    ASSERT_GE(tables, 2u);
    struct Case {
        std::string label;
        std::string bytes;
        std::string message;
    };
    // The two CRC cases flip the stored value and not the data, so the blocks decode and only the
    // comparison fails. Whatever follows a stream is read as another header: zeros are refused at
    // once, while a lone B is a valid beginning that breaks off.
    for (const auto& c : std::vector<Case>{
             {"first byte", one.with(0, 8, 'b').bytes, "bzip2: not a bzip2 file"},
             {"third byte", one.with(16, 8, 'H').bytes, "bzip2: not a bzip2 file"},
             {"digit 0", one.with(24, 8, '0').bytes, "bzip2: the block size is not valid"},
             {"digit :", one.with(24, 8, ':').bytes, "bzip2: the block size is not valid"},
             {"block magic", one.flipped(FirstBlock::magic + 47).bytes,
              "bzip2: a block that does not start right"},
             {"block crc", one.flipped(FirstBlock::crc + 31).bytes,
              "bzip2: the CRC of a block does not match"},
             {"randomised", one.with(FirstBlock::randomised, 1, 1).bytes,
              "bzip2: randomised blocks are not supported"},
             {"no byte", one.with(FirstBlock::map, 16, 0).bytes, "bzip2: a block that uses no byte"},
             {"one table", one.with(block.tables, 3, 1).bytes, "bzip2: the number of tables is not valid"},
             {"seven tables", one.with(block.tables, 3, 7).bytes, "bzip2: the number of tables is not valid"},
             {"no selectors", one.with(block.selector_count, 15, 0).bytes,
              "bzip2: a block without selectors"},
             {"selector", one.with(block.selectors, static_cast<int>(tables), (1u << tables) - 1).bytes,
              "bzip2: a selector that is not valid"},
             {"start length 0", one.with(block.lengths, 5, 0).bytes,
              "bzip2: a code length that is not valid"},
             {"start length 21", one.with(block.lengths, 5, 21).bytes,
              "bzip2: a code length that is not valid"},
             {"stream crc", one.flipped(combined_crc_at(one)).bytes,
              "bzip2: the CRC of the stream does not match"},
             {"zeros after", one.bytes + std::string(4, '\0'), "bzip2: not a bzip2 file"},
             {"a B after", one.bytes + "B", "bzip2: the data ends too soon"},
             {"a header after", one.bytes + "BZh0", "bzip2: the block size is not valid"},
             {"garbage after a header", one.bytes + "BZh9garbage",
              "bzip2: a block that does not start right"},
             {"empty", "", "bzip2: the data ends too soon"},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bunzip(c.bytes), std::unexpected(c.message));
    }
}

TEST_F(Bzip2Faults, AStreamCutAnywhereEndsTooSoon) {
    const auto small = bytes("s.bz2");
    // Even the longest cut shows: one missing byte is 8 bits, at most 7 of them padding, so part
    // of the combined CRC is gone. Size 0 counts as a cut too, not as an empty text.
    for (std::size_t size = 0; size < small.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(bunzip(small.substr(0, size)), std::unexpected("bzip2: the data ends too soon"));
    }
    // A stream of two blocks, cut in the first, in the second and in its combined CRC.
    const auto two = bytes("t1.bz2");
    for (std::size_t size : {two.size() / 4, two.size() * 3 / 4, two.size() - 2}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(bunzip(two.substr(0, size)), std::unexpected("bzip2: the data ends too soon"));
    }
}

TEST_F(Bzip2Faults, BlocksWrittenByHandShowTheFaultsNoCompressorWrites) {
    // This block has to decode first, or a refusal further down could come from a mistake in the
    // writer itself.
    const HandBlock a{.symbols = {kRunA, 2}, .text = "a"};
    EXPECT_EQ(bunzip(a.stream()), "a");
    HandBlock extra_selectors = a;
    extra_selectors.selectors = 3;
    EXPECT_EQ(bunzip(extra_selectors.stream()), "a");

    // 100,000 bytes before the run-length step fit a block of level 1; one more does not.
    const std::string full_text(100'000 / 5 * ('a' + 4), 'a');
    // Four equal bytes are followed by a count in the run-length step. Here the count is itself an
    // 'a', 97, so five bytes stand for 4 + 97 = 101 characters and the whole block for 2,020,000.
    const HandBlock full{.symbols = then(run_of(100'000), {2}), .text = full_text};
    EXPECT_EQ(bunzip(full.stream()), full_text);

    HandBlock randomised = a;
    randomised.randomised = true;
    // Four symbols: a run, b, a, the end.
    const std::vector<int> abab = {kRunA, 2, 2, 3};
    // One selector covers 50 symbols, so the 51st finds none, before the end symbol is reached.
    HandBlock selectors_out{.used = {'a', 'b'}, .symbols = std::vector<int>(51, 2)};
    selectors_out.symbols.push_back(3);
    selectors_out.selectors = 1;
    struct Case {
        std::string label;
        HandBlock block;
        std::string message;
    };
    // The starting position must be below the block's length: an empty block allows none, a block
    // of one byte only 0. The size is tested in two ways: a run of 100,001 is too long by itself,
    // while 100,000 and a byte, or 99,999, a byte and a run of one, are too long only in sum.
    for (const auto& c : std::vector<Case>{
             {"randomised", randomised, "bzip2: randomised blocks are not supported"},
             {"no byte before the end",
              {.symbols = {2}},
              "bzip2: the starting position is outside the block"},
             {"origin at the end",
              {.symbols = {kRunA, 2}, .origin = 1, .text = "a"},
              "bzip2: the starting position is outside the block"},
             {"a run one too long",
              {.symbols = then(run_of(100'001), {2})},
              "bzip2: a run longer than a block"},
             {"a byte after a full run",
              {.used = {'a', 'b'}, .symbols = then(run_of(100'000), {2, 3})},
              "bzip2: a block longer than its size"},
             {"a run after a full block",
              {.used = {'a', 'b'}, .symbols = then(then(run_of(99'999), {2}), {kRunA, 3})},
              "bzip2: a block longer than its size"},
             // Three codes of two bits leave 11 unused; every longer code under it is too.
             {"a code not in its table",
              {.symbols = {kRunA}, .tail = std::string(20, '1')},
              "bzip2: a code that is not in its table"},
             {"the selectors run out", selectors_out, "bzip2: the selectors ran out"},
             {"a length climbing past 20",
              {.lengths = {20, 21, 2}, .symbols = {2}},
              "bzip2: a code length that is not valid"},
             {"one table", {.tables = 1, .symbols = abab}, "bzip2: the number of tables is not valid"},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bunzip(c.block.stream()), std::unexpected(c.message));
    }
}

TEST_F(Bzip2Faults, TheLimitIsTestedOnceABlockIsWhole) {
    const auto two = bytes("t1.bz2");
    EXPECT_EQ(bunzip(two, text().size()), text());
    std::string handed;
    // Called directly, because bunzip would drop what was handed on before the error.
    auto done = decode_bzip2(two, text().size() - 1, [&](std::string_view piece) { handed += piece; });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "bzip2: the data is larger than the editor unpacks");
    // The first block was handed on whole, the second not at all.
    EXPECT_GT(handed.size(), 0u);
    EXPECT_LT(handed.size(), text().size());
    EXPECT_EQ(handed, text().substr(0, handed.size()));
}

}  // namespace
}  // namespace tarnwick::installer::archive_testing
