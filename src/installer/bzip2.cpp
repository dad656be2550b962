// bzip2 decoded here rather than by libbz2: a randomised block must be refused before it is decoded,
// and each fault of a stream has a message of its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/decoders.h"

namespace tarnwick::installer {

namespace {

constexpr std::uint32_t kBzBlockMagicHigh = 0x314159;
constexpr std::uint32_t kBzBlockMagicLow = 0x265359;
constexpr std::uint32_t kBzEndMagicHigh = 0x177245;
constexpr std::uint32_t kBzEndMagicLow = 0x385090;
constexpr int kBzMaxTables = 6;
constexpr int kBzMaxCodeLength = 20;
constexpr int kBzGroupSize = 50;

// A fault of the stream: its message, complete.
struct Bzip2Fault {
    std::string message;
};

// Puts the prefix on a bare fault text; too_soon writes its message out in full.
Bzip2Fault bzip2_fault(std::string_view text) { return Bzip2Fault{"bzip2: " + std::string(text)}; }

// Built once, on the first call. Each entry is the effect of one byte fed in at the top of the
// register: eight left shifts, with the constant mixed in whenever the bit shifted out is 1. Entry
// 0 is therefore 0, and entry 1 is the constant itself.
const std::array<std::uint32_t, 256>& bzip2_crc_table() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t bzip2_block_crc(std::string_view bytes) {
    const auto& table = bzip2_crc_table();
    std::uint32_t crc = 0xFFFFFFFFu;
    // The bytes must be read as unsigned: a negative char would widen to a huge index, far past
    // the 256 entries.
    for (unsigned char b : bytes) crc = (crc << 8) ^ table[(crc >> 24) ^ b];
    return ~crc;
}

// Most significant bit first, a byte at a time into a 64-bit accumulator.
class Bzip2Bits {
public:
    explicit Bzip2Bits(std::string_view input) : input_(input) {}

    // n at most 24; none when the input ends first.
    std::optional<std::uint32_t> bits(int n) {
        // Bytes are pulled in only while too few bits are held, so a successful call leaves fewer
        // than 8 over, and at_end relies on that. Reading 3 bits with none held takes one byte,
        // returns its top 3 bits and leaves count_ at 5.
        while (count_ < n) {
            if (next_ >= input_.size()) return std::nullopt;
            acc_ = (acc_ << 8) | static_cast<unsigned char>(input_[next_++]);
            count_ += 8;
        }
        count_ -= n;
        return static_cast<std::uint32_t>((acc_ >> count_) & ((1u << n) - 1));
    }
    // Drops the rest of a partly read byte: with 5 bits left, count_ becomes 0 and the next read
    // starts on a byte.
    void align() { count_ -= count_ % 8; }
    bool at_end() const { return count_ < 8 && next_ >= input_.size(); }

private:
    std::string_view input_;
    std::size_t next_ = 0;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

// The canonical decoding table of the reference decoder.
struct Bzip2Table {
    std::vector<std::uint16_t> symbols;  // by code length, then symbol
    int min_length = 0;
    // The largest code that is complete at each length; a larger one needs another bit.
    std::array<std::int32_t, kBzMaxCodeLength + 2> limit{};
    // What to subtract from a complete code to get its index in symbols.
    std::array<std::int32_t, kBzMaxCodeLength + 2> base{};
};

// Codes are given out in order of length, then symbol. Lengths {2, 1, 2} give symbols {1, 0, 2},
// limit[1] = 0, limit[2] = 3, base[1] = 0 and base[2] = 1. The bit 0 is then index 0, symbol 1;
// the bits 10 are code 2, index 2 - 1 = 1, symbol 0; the bits 11 are index 2, symbol 2.
Bzip2Table build_bzip2_table(const std::vector<std::uint8_t>& lengths) {
    Bzip2Table table;
    int min_length = kBzMaxCodeLength;
    int max_length = 0;
    for (auto length : lengths) {
        min_length = std::min<int>(min_length, length);
        max_length = std::max<int>(max_length, length);
    }
    for (int length = min_length; length <= max_length; ++length)
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == length) table.symbols.push_back(static_cast<std::uint16_t>(s));
    std::array<std::int32_t, kBzMaxCodeLength + 2> shorter{};  // symbols shorter than each length
    // Counting each length one slot up makes the running sum leave out the length itself. The
    // index reaches kBzMaxCodeLength + 1, hence the two extra slots in these arrays.
    for (auto length : lengths) ++shorter[length + 1];
    for (int i = 1; i < kBzMaxCodeLength + 2; ++i) shorter[i] += shorter[i - 1];
    // Lengths above the longest one in use stay at -1, below every code, so symbol_of reads on
    // through them until it refuses the code at kBzMaxCodeLength.
    table.limit.fill(-1);
    std::int32_t code = 0;
    for (int length = min_length; length <= max_length; ++length) {
        code += shorter[length + 1] - shorter[length];
        table.limit[length] = code - 1;
        code <<= 1;
    }
    table.base[min_length] = 0;
    for (int length = min_length + 1; length <= max_length; ++length)
        table.base[length] = ((table.limit[length - 1] + 1) << 1) - shorter[length];
    table.min_length = min_length;
    return table;
}

// Decodes stream by stream and block by block; a block is decoded whole before any of it is handed
// on. Each stream header sets block_limit_ anew, while total_ runs on across streams, so the
// output limit holds for their sum. The input and the sink are only referred to and must outlive
// the decoder.
class Bzip2Decoder {
public:
    Bzip2Decoder(std::string_view input, std::uint64_t limit, const ChunkSink& out)
        : in_(input), limit_(limit), out_(out) {}

    std::optional<Bzip2Fault> run() {
        // The body runs before the test, so empty input is a fault, not an empty result. Streams
        // may follow one another; bytes left after one are read as the next header and refused if
        // they are not one.
        do {
            if (auto fault = stream()) return fault;
        } while (!in_.at_end());
        return std::nullopt;
    }

private:
    // Reads n bits or records that the data ended.
    bool read(int n, std::uint32_t& value) {
        const auto bits = in_.bits(n);
        if (!bits) return false;
        value = *bits;
        return true;
    }
    static Bzip2Fault too_soon() { return Bzip2Fault{"bzip2: the data ends too soon"}; }

    std::optional<Bzip2Fault> stream() {
        std::uint32_t byte = 0;
        for (char expected : {'B', 'Z', 'h'}) {
            if (!read(8, byte)) return too_soon();
            if (byte != static_cast<unsigned char>(expected)) return bzip2_fault("not a bzip2 file");
        }
        if (!read(8, byte)) return too_soon();
        if (byte < '1' || byte > '9') return bzip2_fault("the block size is not valid");
        // '9' gives 900,000: the most bytes a block may hold before undo_transforms expands its
        // repeats.
        block_limit_ = (byte - '0') * 100'000u;
        std::uint32_t combined = 0;
        for (;;) {
            std::uint32_t high = 0;
            std::uint32_t low = 0;
            if (!read(24, high) || !read(24, low)) return too_soon();
            if (high == kBzBlockMagicHigh && low == kBzBlockMagicLow) {
                std::uint32_t crc = 0;
                if (auto fault = block(crc)) return fault;
                // Rotates left by one bit, then mixes in the block's CRC, so the order of the
                // blocks counts too. block has already compared that stored CRC with the decoded
                // text.
                combined = ((combined << 1) | (combined >> 31)) ^ crc;
                continue;
            }
            if (high != kBzEndMagicHigh || low != kBzEndMagicLow)
                return bzip2_fault("a block that does not start right");
            std::uint32_t stored = 0;
            if (!read(16, high) || !read(16, low)) return too_soon();
            stored = (high << 16) | low;
            if (stored != combined) return bzip2_fault("the CRC of the stream does not match");
            in_.align();
            return std::nullopt;
        }
    }

    // One block, from its CRC to its output handed on; `crc` gets its stored CRC.
    std::optional<Bzip2Fault> block(std::uint32_t& crc) {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        // Read as two halves, because bits gives at most 24 at a time.
        if (!read(16, high) || !read(16, low)) return too_soon();
        crc = (high << 16) | low;
        std::uint32_t bit = 0;
        if (!read(1, bit)) return too_soon();
        if (bit == 1) return bzip2_fault("randomised blocks are not supported");
        std::uint32_t origin = 0;
        if (!read(24, origin)) return too_soon();

        std::vector<std::uint8_t> used;
        if (auto fault = used_bytes(used)) return fault;
        std::uint32_t tables = 0;
        std::vector<std::uint8_t> selectors;
        if (auto fault = read_selectors(tables, selectors)) return fault;
        std::vector<Bzip2Table> coding;
        // The alphabet is two run symbols, one symbol for each used byte but the front one, and
        // the end mark. Three used bytes make 2 + 2 + 1 = 5 symbols, 0 to 4.
        if (auto fault = coding_tables(tables, used.size() + 2, coding)) return fault;
        std::vector<std::uint32_t> buffer;
        std::array<std::uint64_t, 256> counts{};
        if (auto fault = symbols(used, selectors, coding, buffer, counts)) return fault;
        // This refuses an empty block too, whatever its origin, so undo_transforms can rely on
        // buffer[origin] being there.
        if (buffer.size() <= origin) return bzip2_fault("the starting position is outside the block");

        const std::string text = undo_transforms(buffer, counts, origin);
        // The CRC covers the text with its repeats expanded, so it can be checked only now. Both
        // checks come before the sink is called: a damaged block, or one that takes the total past
        // the limit, hands on nothing, though earlier blocks have already gone out.
        if (bzip2_block_crc(text) != crc) return bzip2_fault("the CRC of a block does not match");
        total_ += text.size();
        if (total_ > limit_) return bzip2_fault("the data is larger than the editor unpacks");
        if (!text.empty()) out_(text);
        return std::nullopt;
    }

    // The bytes the block uses, ascending: the move-to-front list starts as them.
    std::optional<Bzip2Fault> used_bytes(std::vector<std::uint8_t>& used) {
        std::uint32_t map = 0;
        if (!read(16, map)) return too_soon();
        // A set bit in map announces a second 16-bit map for that range of 16 byte values. Counted
        // from the top, bit 6 of map and bit 1 of its second map give byte 6 * 16 + 1 = 97.
        for (int i = 0; i < 16; ++i) {
            if ((map & (0x8000u >> i)) == 0) continue;
            std::uint32_t sub = 0;
            if (!read(16, sub)) return too_soon();
            for (int j = 0; j < 16; ++j)
                if (sub & (0x8000u >> j)) used.push_back(static_cast<std::uint8_t>(i * 16 + j));
        }
        // symbols takes the front of this list for its runs, so the list needs at least one byte.
        if (used.empty()) return bzip2_fault("a block that uses no byte");
        return std::nullopt;
    }

    // The number of tables, then which table codes each group of symbols (sent moved to front).
    std::optional<Bzip2Fault> read_selectors(std::uint32_t& tables, std::vector<std::uint8_t>& selectors) {
        if (!read(3, tables)) return too_soon();
        if (tables < 2 || tables > kBzMaxTables) return bzip2_fault("the number of tables is not valid");
        std::uint32_t selector_count = 0;
        if (!read(15, selector_count)) return too_soon();
        if (selector_count == 0) return bzip2_fault("a block without selectors");
        std::array<std::uint8_t, kBzMaxTables> order{};
        for (std::uint32_t t = 0; t < tables; ++t) order[t] = static_cast<std::uint8_t>(t);
        selectors.resize(selector_count);
        std::uint32_t bit = 0;
        // Each selector is a count of 1 bits ended by a 0, naming a position in order. With order
        // 0, 1, 2 the bits 110 pick position 2, which is table 2, and leave 2, 0, 1; a single 0
        // bit then picks table 2 again.
        for (auto& selector : selectors) {
            std::uint32_t index = 0;
            for (;;) {
                if (!read(1, bit)) return too_soon();
                if (bit == 0) break;
                // Refused before order is read at that position, so each stored selector is below
                // tables and can index coding.
                if (++index == tables) return bzip2_fault("a selector that is not valid");
            }
            const std::uint8_t chosen = order[index];
            for (std::uint32_t k = index; k > 0; --k) order[k] = order[k - 1];
            order[0] = chosen;
            selector = chosen;
        }
        return std::nullopt;
    }

    // Each table's code lengths, sent as changes from a start, made into its decoding table.
    std::optional<Bzip2Fault> coding_tables(std::uint32_t tables, std::size_t alphabet,
                                            std::vector<Bzip2Table>& coding) {
        std::vector<std::uint8_t> lengths(alphabet);
        std::uint32_t bit = 0;
        for (std::uint32_t t = 0; t < tables; ++t) {
            std::uint32_t start = 0;
            if (!read(5, start)) return too_soon();
            int length = static_cast<int>(start);
            // The length carries over from one symbol to the next. A 0 bit accepts it, 10 adds one
            // and 11 takes one away: from a length of 5, the bits 100 give this symbol 6, and the
            // next symbol starts at 6.
            for (auto& symbol_length : lengths) {
                for (;;) {
                    // Tested before each step, the start value included, so the lengths stored are
                    // 1 to 20 and fit the arrays of build_bzip2_table.
                    if (length < 1 || length > kBzMaxCodeLength)
                        return bzip2_fault("a code length that is not valid");
                    if (!read(1, bit)) return too_soon();
                    if (bit == 0) break;
                    if (!read(1, bit)) return too_soon();
                    length += bit == 0 ? 1 : -1;
                }
                symbol_length = static_cast<std::uint8_t>(length);
            }
            coding.push_back(build_bzip2_table(lengths));
        }
        return std::nullopt;
    }

    // The next symbol by `table`.
    std::optional<Bzip2Fault> symbol_of(const Bzip2Table& table, int& symbol) {
        int length = table.min_length;
        std::uint32_t code = 0;
        if (!read(length, code)) return too_soon();
        std::uint32_t bit = 0;
        // Starts with the shortest length and adds a bit at a time until the code is within the
        // limit for its length.
        while (static_cast<std::int64_t>(code) > table.limit[length]) {
            if (length == kBzMaxCodeLength) return bzip2_fault("a code that is not in its table");
            if (!read(1, bit)) return too_soon();
            code = (code << 1) | bit;
            ++length;
        }
        const std::int64_t index = static_cast<std::int64_t>(code) - table.base[length];
        // The code lengths are not checked for forming a proper code, so an index outside symbols
        // is possible and is caught here.
        if (index < 0 || index >= static_cast<std::int64_t>(table.symbols.size()))
            return bzip2_fault("a code that is not in its table");
        symbol = table.symbols[static_cast<std::size_t>(index)];
        return std::nullopt;
    }

    // The symbols: runs of the front byte, moves to the front, the end of the block; into `buffer`
    // with each byte's count.
    std::optional<Bzip2Fault> symbols(const std::vector<std::uint8_t>& used,
                                      const std::vector<std::uint8_t>& selectors,
                                      const std::vector<Bzip2Table>& coding,
                                      std::vector<std::uint32_t>& buffer,
                                      std::array<std::uint64_t, 256>& counts) {
        const int end_of_block = static_cast<int>(used.size()) + 1;
        buffer.reserve(block_limit_);
        std::vector<std::uint8_t> mtf = used;
        std::uint64_t run = 0;
        std::uint64_t weight = 1;
        int countdown = 0;
        std::size_t next_selector = 0;
        const Bzip2Table* table = nullptr;
        for (;;) {
            // A selector covers 50 symbols, run symbols and the end mark included, and the next
            // one is taken only when another symbol is to be read.
            if (countdown == 0) {
                if (next_selector == selectors.size()) return bzip2_fault("the selectors ran out");
                table = &coding[selectors[next_selector++]];
                countdown = kBzGroupSize;
            }
            int symbol = 0;
            if (auto fault = symbol_of(*table, symbol)) return fault;
            --countdown;
            // Run symbols are digits, lowest first, worth 1 or 2 times a weight that doubles: 0
            // then 1 is 1 * 1 + 2 * 2 = 5 copies.
            if (symbol <= 1) {
                run += static_cast<std::uint64_t>(symbol + 1) * weight;
                weight <<= 1;
                // Tested at each digit, which also ends the run long before weight could overflow.
                if (run > block_limit_) return bzip2_fault("a run longer than a block");
                continue;
            }
            // The run is written before the list changes, because it repeats the byte that is in
            // front now. This also comes before the test for the end mark, so a run that closes
            // the block is kept.
            if (run > 0) {
                if (buffer.size() + run > block_limit_) return bzip2_fault("a block longer than its size");
                const std::uint8_t front = mtf[0];
                buffer.insert(buffer.end(), run, front);
                counts[front] += run;
                run = 0;
            }
            weight = 1;
            if (symbol == end_of_block) return std::nullopt;
            // The front byte is sent as a run, so position 0 has no symbol here: symbol 2 is
            // position 1, symbol 3 is position 2.
            const auto at = static_cast<std::size_t>(symbol - 1);
            const std::uint8_t value = mtf[at];
            for (std::size_t k = at; k > 0; --k) mtf[k] = mtf[k - 1];
            mtf[0] = value;
            // Equality is enough, since neither way of adding to buffer lets it grow past
            // block_limit_.
            if (buffer.size() == block_limit_) return bzip2_fault("a block longer than its size");
            buffer.push_back(value);
            ++counts[value];
        }
    }

    // The inverse Burrows-Wheeler transform from row `origin`, then the first run-length step undone.
    static std::string undo_transforms(std::vector<std::uint32_t>& buffer,
                                       const std::array<std::uint64_t, 256>& counts, std::uint32_t origin) {
        // Where each byte value begins in the sorted column: the count of all smaller bytes.
        std::array<std::uint64_t, 256> start{};
        std::uint64_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            start[b] = sum;
            sum += counts[b];
        }
        // Each entry keeps its byte in the low 8 bits and gets a link in the upper 24, which hold
        // any index below 900,000. The OR leaves the low byte alone, so entries not yet visited
        // still read right.
        for (std::uint32_t i = 0; i < buffer.size(); ++i) buffer[start[buffer[i] & 0xff]++] |= i << 8;
        std::string text;
        text.reserve(buffer.size());
        std::uint32_t entry = buffer[origin];
        int row = 0;
        int previous = -1;
        for (std::size_t n = 0; n < buffer.size(); ++n) {
            // The link is followed before the byte is taken: the entry at origin only points to
            // the first one. The loop counts entries and does not wait to come back to origin, so
            // it ends even when damaged data links in a short circle.
            entry = buffer[entry >> 8];
            const auto b = static_cast<unsigned char>(entry & 0xff);
            // After four equal bytes the next one is a count of further copies: "aaaa" and a byte
            // of 3 make seven, and a byte of 0 adds none. Resetting previous makes the byte after
            // the count start a new run, even if it is the same one.
            if (row == 4) {
                text.append(b, static_cast<char>(previous));
                row = 0;
                previous = -1;
                continue;
            }
            text.push_back(static_cast<char>(b));
            row = b == previous ? row + 1 : 1;
            previous = b;
        }
        return text;
    }

    Bzip2Bits in_;
    std::uint64_t limit_;
    const ChunkSink& out_;
    std::uint32_t block_limit_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace

// On a fault, the sink may already have received the blocks before it, so the caller must be ready
// to drop that output.
Decoded decode_bzip2(std::string_view input, std::uint64_t limit, const ChunkSink& out) {
    if (auto fault = Bzip2Decoder(input, limit, out).run())
        return std::unexpected(errors::archive_entry_refused(std::move(fault->message)));
    return {};
}

}  // namespace tarnwick::installer
