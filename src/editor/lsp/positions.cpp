/*
 * Converts line and character positions between the editor's UTF-16 columns and the unit a
 * language server counts in. `LineIndex` holds a text as chunks with their counts, grouped in
 * blocks, so that a column is found by skipping whole blocks and chunks and scanning only the last
 * stretch. `PositionState` mirrors open documents from the didOpen, didChange and didClose
 * messages it converts on their way out, and measures other messages against that mirror under one
 * mutex. `LineLookup` adds files that are not open, read from disk, and `translate_value` walks a
 * JSON message to find its positions and the document each belongs to. With UTF-16 agreed,
 * messages pass unchanged and no mirror is kept, so the encoding has to be set before the first
 * document is opened.
 */
#include "editor/lsp/positions.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/error_log.h"
#include "core/regular_file.h"
#include "core/utf8.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Small enough that a scan inside one chunk is short, large enough that the walk over the chunks'
// counts of a 5 MB text stays a few thousand steps.
constexpr std::size_t kChunkBytes = 2048;
// 1536 bytes, so a freshly cut chunk takes 512 more before `replace` has to split it.
constexpr std::size_t kChunkFill = kChunkBytes * 3 / 4;
// One block sums 64 chunks, so skipping it passes up to about 98,000 bytes in one step.
constexpr std::size_t kBlockChunks = 64;

// Lengths of the scalar value whose lead byte this is (the text is valid UTF-8 here).
constexpr std::size_t utf8_length(unsigned char lead) {
    // 0xC3 (é) gives 2, 0xE2 (€) gives 3 and 0xF0 (an emoji) gives 4. A continuation byte such as
    // 0xA9 would give 2, so callers must stand on a lead byte.
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Unsigned is asked first because the library counts unsigned numbers as integers too, and one
// above the signed range would not survive the read as int64. Negative numbers, fractions and
// other types give none.
std::optional<std::uint64_t> non_negative(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// An absent member and one of the wrong kind both give none, so callers treat either as "not a
// position".
std::optional<std::uint64_t> member_number(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    return non_negative(*it);
}

// The pointer leads into `value` itself and holds only while that JSON is neither changed nor
// destroyed.
const std::string* string_at(const json& value, const char* member) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(member);
    return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Both ways into the chunks, the constructor and `replace`, pass through here: the counting steps
// from lead byte to lead byte without checks and would run past the end of a broken sequence.
std::string valid_text(std::string_view text) {
    return app::is_valid_utf8(text) ? std::string(text) : app::to_valid_utf8(text);
}

}  // namespace

// The answer after the switch serves a value outside the enum and is the protocol's default.
std::string_view encoding_name(PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::utf8:
            return "utf-8";
        case PositionEncoding::utf16:
            return "utf-16";
        case PositionEncoding::utf32:
            return "utf-32";
    }
    return "utf-16";
}

// ---- the line index ----

std::uint64_t LineIndex::Prefix::in(PositionEncoding unit) const {
    // A prefix carries all three counts, so one walk in one unit answers the column in any other.
    return unit == PositionEncoding::utf8 ? utf8 : unit == PositionEncoding::utf16 ? utf16 : utf32;
}

// Counts the line feeds, UTF-16 units and scalar values once, so later walks can pass the chunk
// without reading it. The text must begin and end on scalar boundaries. "a€😀" has 8 bytes, 4
// UTF-16 units and 3 scalar values.
LineIndex::Chunk LineIndex::make_chunk(std::string text) {
    Chunk chunk;
    for (std::size_t at = 0; at < text.size();) {
        if (at + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            // The mask picks the top bit of each of the eight bytes. None set means all are ASCII,
            // whatever the machine's byte order.
            if ((word & 0x8080808080808080ULL) == 0) {
                for (int k = 0; k < 8; ++k) chunk.lfs += text[at + k] == '\n';
                chunk.utf16 += 8;
                chunk.utf32 += 8;
                at += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8_length(lead);
        if (lead == '\n') ++chunk.lfs;
        // A four-byte scalar lies above U+FFFF and takes a surrogate pair in UTF-16.
        chunk.utf16 += length == 4 ? 2 : 1;
        chunk.utf32 += 1;
        at += length;
    }
    chunk.text = std::move(text);
    return chunk;
}

void LineIndex::append_chunks(std::string_view text, std::vector<Chunk>& out) const {
    if (text.empty()) return;
    // Pieces of about equal size, three quarters full at most, so an edit seldom splits a chunk.
    const std::size_t pieces = (text.size() + kChunkFill - 1) / kChunkFill;
    // 4000 bytes give 3 pieces and a target of 1334, so ASCII text is cut into 1334, 1334 and 1332
    // rather than two full chunks and a small rest.
    const std::size_t target = (text.size() + pieces - 1) / pieces;
    while (!text.empty()) {
        std::size_t cut = std::min(text.size(), target);
        // Never inside a scalar value.
        while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        // Takes the whole first scalar when backing up reached zero. An empty cut would remove
        // nothing and the loop would not end.
        if (cut == 0)
            for (cut = 1; cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;) ++cut;
        out.push_back(make_chunk(std::string(text.substr(0, cut))));
        text.remove_prefix(cut);
    }
}

// One empty chunk stands for the empty text: `chunks_` is never left empty, which `replace` relies
// on when it takes the last chunk.
LineIndex::LineIndex() {
    chunks_.push_back(Chunk{});
    sum_blocks();
}

LineIndex::LineIndex(std::string_view text) {
    const std::string valid = valid_text(text);
    append_chunks(valid, chunks_);
    if (chunks_.empty()) chunks_.push_back(Chunk{});
    for (const auto& chunk : chunks_) lfs_ += chunk.lfs;
    // The size of the repaired text, not of the one given: every offset here counts in the
    // repaired bytes.
    bytes_ = valid.size();
    sum_blocks();
}

// Recounts one block from its chunks. The last block may hold fewer than 64.
void LineIndex::sum_block(std::size_t block) {
    Block sum;
    const std::size_t end = std::min(chunks_.size(), (block + 1) * kBlockChunks);
    for (std::size_t ci = block * kBlockChunks; ci < end; ++ci) {
        sum.bytes += chunks_[ci].text.size();
        sum.lfs += chunks_[ci].lfs;
        sum.utf16 += chunks_[ci].utf16;
        sum.utf32 += chunks_[ci].utf32;
    }
    // A CR at the block's end may be half of a CRLF whose LF opens the next block, so `prefix`
    // must know of it before skipping the block. Empty chunks are passed over to find the real
    // last byte.
    for (std::size_t ci = end; ci > block * kBlockChunks; --ci)
        if (!chunks_[ci - 1].text.empty()) {
            sum.ends_with_cr = chunks_[ci - 1].text.back() == '\r';
            break;
        }
    blocks_[block] = sum;
}

// Rounds up: 130 chunks make 3 blocks of 64, 64 and 2. Needed whenever the number of chunks
// changes, as the later chunks then move to other places in their blocks.
void LineIndex::sum_blocks() {
    blocks_.assign((chunks_.size() + kBlockChunks - 1) / kBlockChunks, Block{});
    for (std::size_t b = 0; b < blocks_.size(); ++b) sum_block(b);
}

std::string LineIndex::text() const {
    std::string out;
    out.reserve(bytes_);
    for (const auto& chunk : chunks_) out += chunk.text;
    return out;
}

// A CR ends the line only before an LF or as the last byte of the text; elsewhere it is content.
// In "a\rb\r\n" the CR at 1 does not end the line and the one at 3 does. The byte after it may
// stand in a later chunk.
bool LineIndex::ends_line(std::size_t chunk, std::size_t at) const {
    const char byte = chunks_[chunk].text[at];
    if (byte == '\n') return true;
    if (byte != '\r') return false;
    if (at + 1 < chunks_[chunk].text.size()) return chunks_[chunk].text[at + 1] == '\n';
    for (std::size_t next = chunk + 1; next < chunks_.size(); ++next)
        if (!chunks_[next].text.empty()) return chunks_[next].text[0] == '\n';
    return true;  // the very last byte
}

std::optional<LineIndex::Place> LineIndex::line_start(std::uint64_t line) const {
    if (line > lfs_) return std::nullopt;
    if (line == 0) return Place{};
    std::uint64_t seen = 0, offset = 0;
    std::size_t ci = 0;
    for (const Block& block : blocks_) {
        // Stops at the block that holds the wanted LF itself, hence >= and not >.
        if (seen + block.lfs >= line) break;
        seen += block.lfs;
        offset += block.bytes;
        ci += kBlockChunks;
    }
    for (; ci < chunks_.size(); ++ci) {
        const Chunk& chunk = chunks_[ci];
        if (seen + chunk.lfs < line) {
            seen += chunk.lfs;
            offset += chunk.text.size();
            continue;
        }
        const char* data = chunk.text.data();
        std::size_t at = 0;
        for (;;) {
            // Cannot come back null: the check above established that this chunk still holds the
            // wanted LF.
            const void* lf = std::memchr(data + at, '\n', chunk.text.size() - at);
            at = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
            if (++seen == line) break;
        }
        // An LF that closes its chunk puts the line's start in the next one. At the end of the
        // text that index equals the number of chunks, which the callers' loops accept.
        if (at == chunk.text.size()) return Place{ci + 1, 0, offset + at};
        return Place{ci, at, offset + at};
    }
    return std::nullopt;
}

// Walks from the line's start until `value` units are counted or the line ends, whichever is
// first, so a column past the end becomes the line's length. In "a😀b" UTF-16 column 3 gives 5
// bytes and 2 scalars; column 2 falls inside the pair and gives column 1. A line past the last
// gives the end of the text with zero counts.
LineIndex::Prefix LineIndex::prefix(std::uint64_t line, std::uint64_t value, PositionEncoding unit) const {
    Prefix p;
    auto start = line_start(line);
    if (!start) {
        p.offset = bytes_;
        p.chunk = chunks_.size();
        return p;
    }
    std::size_t ci = start->chunk, at = start->at;
    p.offset = start->offset;
    std::uint64_t count = 0;  // in `unit`
    for (; ci < chunks_.size(); ++ci, at = 0) {
        // A whole block the line runs through and the prefix passes.
        while (at == 0 && ci % kBlockChunks == 0 && ci / kBlockChunks < blocks_.size()) {
            const Block& block = blocks_[ci / kBlockChunks];
            const std::uint64_t units = unit == PositionEncoding::utf8    ? block.bytes
                                        : unit == PositionEncoding::utf16 ? block.utf16
                                                                          : block.utf32;
            // With an LF or a closing CR the line might end in this block, and with too many units
            // the column lies inside it. In each case the chunks must be looked at one by one.
            if (block.lfs != 0 || block.ends_with_cr || count + units > value) break;
            count += units;
            p.utf8 += block.bytes;
            p.utf16 += block.utf16;
            p.utf32 += block.utf32;
            p.offset += block.bytes;
            ci += kBlockChunks;
        }
        // Skipping a partly filled last block carries `ci` past the end.
        if (ci >= chunks_.size()) break;
        const Chunk& chunk = chunks_[ci];
        const std::string& text = chunk.text;
        if (text.empty()) continue;
        // The same shortcut for one chunk: entered at its start, with no LF and no closing CR, the
        // line surely runs through it.
        if (at == 0 && chunk.lfs == 0 && text.back() != '\r') {
            const std::uint64_t units = unit == PositionEncoding::utf8    ? text.size()
                                        : unit == PositionEncoding::utf16 ? chunk.utf16
                                                                          : chunk.utf32;
            if (count + units <= value) {
                count += units;
                p.utf8 += text.size();
                p.utf16 += chunk.utf16;
                p.utf32 += chunk.utf32;
                p.offset += text.size();
                continue;
            }
            if (chunk.utf32 == text.size()) {  // ASCII: one unit a byte in every encoding
                // Smaller than the chunk, since the whole of it did not fit, so the place lies
                // inside and needs no scan.
                const std::uint64_t take = value - count;
                p.utf8 += take;
                p.utf16 += take;
                p.utf32 += take;
                p.offset += take;
                p.chunk = ci;
                p.at = take;
                return p;
            }
        }
        // Where the line ends in this chunk, if it does: before its LF and a CR right before it.
        std::size_t limit = text.size();
        // Keeps the walk from running on into the next chunk, which already belongs to the next
        // line, when `value` asks for more than the line has.
        bool ends = false;
        if (const void* lf = std::memchr(text.data() + at, '\n', text.size() - at)) {
            limit = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
            ends = true;
            if (limit > at && text[limit - 1] == '\r') --limit;
        } else if (text.back() == '\r' && ends_line(ci, text.size() - 1)) {
            limit = text.size() - 1;
            ends = true;
        }
        std::size_t end = at;
        std::uint64_t u16 = 0, u32 = 0;
        while (end < limit && count < value) {
            // Eight ASCII bytes at once: one unit each in every encoding.
            if (end + 8 <= limit && count + 8 <= value) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + end, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    count += 8;
                    u16 += 8;
                    u32 += 8;
                    end += 8;
                    continue;
                }
            }
            const std::size_t length = utf8_length(static_cast<unsigned char>(text[end]));
            const std::uint64_t wide = length == 4 ? 2 : 1;
            const std::uint64_t size = unit == PositionEncoding::utf8    ? length
                                       : unit == PositionEncoding::utf16 ? wide
                                                                         : 1;
            // A scalar that would pass `value` is left out whole. The offset thus stays on a
            // scalar boundary, where `replace` may cut.
            if (count + size > value) break;
            count += size;
            u16 += wide;
            u32 += 1;
            end += length;
        }
        p.utf8 += end - at;
        p.utf16 += u16;
        p.utf32 += u32;
        p.offset += end - at;
        // The scan stopped on a scalar too wide, at the line's end or at the wanted count.
        // Otherwise only the chunk ran out and the line goes on in the next.
        if (end < limit || ends || count >= value) {
            p.chunk = ci;
            p.at = end;
            return p;
        }
    }
    // The text ended first. The index one past the last chunk is turned back into the last chunk's
    // end by `replace`.
    p.chunk = chunks_.size();
    return p;
}

// The line without its LF or CRLF, gathered over as many chunks as it crosses. A line past the
// last gives the same empty string as an empty line.
std::string LineIndex::line_text(std::uint64_t line) const {
    auto start = line_start(line);
    std::string out;
    if (!start) return out;
    std::size_t ci = start->chunk, at = start->at;
    for (; ci < chunks_.size(); ++ci, at = 0) {
        const std::string& text = chunks_[ci].text;
        std::size_t end = at;
        while (end < text.size() && !ends_line(ci, end)) ++end;
        out.append(text, at, end - at);
        if (end < text.size()) break;
    }
    return out;
}

// Takes byte offsets and clamps them: on "hello", 9 to 12 becomes an insertion at 5, and an end
// before the start becomes the start. Offsets must fall on scalar boundaries, as the chunks are
// cut there.
void LineIndex::replace(std::uint64_t from, std::uint64_t to, std::string_view text) {
    from = std::min(from, bytes_);
    to = std::clamp(to, from, bytes_);
    // The chunks holding both ends: the one each falls inside, or the last for the very end.
    Prefix first, last;
    first.offset = from, last.offset = to;
    std::size_t ci = 0;
    std::uint64_t base = 0;
    bool found_first = false;
    for (const Block& block : blocks_) {
        // The last block is not skipped, so that an offset equal to the text's size still finds a
        // chunk.
        if (from < base + block.bytes || ci + kBlockChunks >= chunks_.size()) break;
        base += block.bytes;
        ci += kBlockChunks;
    }
    for (; ci < chunks_.size(); ++ci) {
        const std::uint64_t size = chunks_[ci].text.size();
        const bool final = ci + 1 == chunks_.size();
        // An offset on the border of two chunks belongs to the later one. With two chunks of 1000
        // bytes, 1000 is chunk 1 at 0, and 2000 is chunk 1 at 1000.
        if (!found_first && (from < base + size || final)) {
            first.chunk = ci, first.at = from - base, found_first = true;
        }
        if (found_first && (to < base + size || final)) {
            last.chunk = ci, last.at = to - base;
            break;
        }
        base += size;
    }
    replace(first, last, text);
}

// Joins the first chunk's head, the new text and the last chunk's tail, then cuts the result into
// chunks that take the place of the old ones. Both places must have been measured on the text as
// it stands now, as any change can shift chunk numbers.
void LineIndex::replace(const Prefix& from_place, const Prefix& to_place, std::string_view text) {
    // The end of the text stands in the last chunk; an end before the start is the start.
    auto in_chunk = [&](const Prefix& place) {
        if (place.chunk < chunks_.size()) return std::pair{place.chunk, place.at};
        return std::pair{chunks_.size() - 1, chunks_.back().text.size()};
    };
    auto [first, first_at] = in_chunk(from_place);
    auto [last, last_at] = to_place.offset < from_place.offset ? in_chunk(from_place) : in_chunk(to_place);
    std::string combined = chunks_[first].text.substr(0, first_at);
    combined += valid_text(text);
    combined.append(chunks_[last].text, last_at);
    // Small remains join their neighbour, so deletions do not leave a trail of tiny chunks.
    if (combined.size() < kChunkBytes / 2 && last + 1 < chunks_.size()) combined += chunks_[++last].text;
    // Summed before the old chunks are overwritten. A neighbour joined above is included, since
    // its text is counted again among the new chunks.
    Block removed;
    for (std::size_t ci = first; ci <= last; ++ci) {
        removed.bytes += chunks_[ci].text.size();
        removed.lfs += chunks_[ci].lfs;
        removed.utf16 += chunks_[ci].utf16;
        removed.utf32 += chunks_[ci].utf32;
    }
    lfs_ -= removed.lfs;
    bytes_ -= removed.bytes;
    std::vector<Chunk> made;
    // Up to 2048 bytes stay one chunk. One ASCII byte more gives two, of 1025 and 1024, which
    // leaves both with room to grow.
    if (combined.size() <= kChunkBytes) {
        // Nothing left means no chunk at all, and the old ones are erased below.
        if (!combined.empty()) made.push_back(make_chunk(std::move(combined)));
    } else {
        append_chunks(combined, made);
    }
    for (const auto& chunk : made) {
        lfs_ += chunk.lfs;
        bytes_ += chunk.text.size();
    }
    const std::size_t replaced = last - first + 1;
    // As many new chunks as old ones (the common case of a small edit): moved into place.
    const std::size_t shared = std::min(replaced, made.size());
    for (std::size_t i = 0; i < shared; ++i) chunks_[first + i] = std::move(made[i]);
    const auto at = chunks_.begin() + static_cast<std::ptrdiff_t>(first + shared);
    if (made.size() > shared) {
        chunks_.insert(at, std::make_move_iterator(made.begin() + static_cast<std::ptrdiff_t>(shared)),
                       std::make_move_iterator(made.end()));
    } else if (replaced > shared) {
        chunks_.erase(at, at + static_cast<std::ptrdiff_t>(replaced - shared));
    }
    // Deleting everything must leave the one empty chunk.
    if (chunks_.empty()) chunks_.push_back(Chunk{});
    // Another number of chunks shifts all that follow across the block borders, so every sum is
    // counted anew. With the number unchanged, only the blocks touched need it.
    if (made.size() != replaced) {
        sum_blocks();
    } else if (first / kBlockChunks != last / kBlockChunks) {
        for (std::size_t b = first / kBlockChunks; b <= last / kBlockChunks; ++b) sum_block(b);
    } else {
        // Within one block: its counts move by the difference, without reading its other chunks.
        Block& block = blocks_[first / kBlockChunks];
        // The new counts go in before the old ones come out, so the unsigned sums do not drop
        // below zero on the way.
        for (std::size_t ci = first; ci <= last; ++ci) {
            block.bytes += chunks_[ci].text.size();
            block.lfs += chunks_[ci].lfs;
            block.utf16 += chunks_[ci].utf16;
            block.utf32 += chunks_[ci].utf32;
        }
        block.bytes -= removed.bytes;
        block.lfs -= removed.lfs;
        block.utf16 -= removed.utf16;
        block.utf32 -= removed.utf32;
        const std::size_t block_last =
            std::min(chunks_.size(), (first / kBlockChunks + 1) * kBlockChunks) - 1;
        // Only the block's last chunk decides this. It has a last byte, since the chunks just made
        // are not empty.
        if (last == block_last) block.ends_with_cr = chunks_[last].text.back() == '\r';
    }
}

// The editor's side is UTF-16 in both directions. In "é€x" the editor's column 2 is column 5 for a
// UTF-8 server, and the server's 5 comes back as 2.
std::uint64_t convert_in(const LineIndex& index, std::uint64_t line, std::uint64_t character,
                         PositionEncoding encoding, Direction direction) {
    if (direction == Direction::to_server)
        return index.prefix(line, character, PositionEncoding::utf16).in(encoding);
    return index.prefix(line, character, encoding).utf16;
}

// ---- lookups ----

const LineIndex* LineLookup::index(const std::string& uri) {
    // An open document's mirror wins over the disk, whose file may lack the unsaved edits.
    if (auto open = documents_.find(uri); open != documents_.end()) return &open->second;
    auto cached = cache_.find(uri);
    if (cached == cache_.end()) {
        std::optional<LineIndex> read;
        if (auto path = file_uri_to_path(uri)) {
            std::error_code ec;
            if (!fs::is_directory(*path, ec)) {
                if (auto bytes = app::read_regular_file(*path, std::numeric_limits<std::size_t>::max() / 2))
                    read.emplace(*bytes);
            }
        }
        // A failed read is kept as well, so a message naming the same unreadable file many times
        // tries it once.
        cached = cache_.emplace(uri, std::move(read)).first;
    }
    return cached->second ? &*cached->second : nullptr;
}

// None means there is no text for the URI, while a line past the end of a known text gives an
// empty string.
std::optional<std::string> line_text(LineLookup& lookup, const std::string& uri, std::uint64_t line) {
    const LineIndex* index = lookup.index(uri);
    if (!index) return std::nullopt;
    return index->line_text(line);
}

// None when the document's text cannot be had; `translate_value` then leaves the column as it
// came.
std::optional<std::uint64_t> convert_character(LineLookup& lookup, const std::string& uri, std::uint64_t line,
                                               std::uint64_t character, PositionEncoding encoding,
                                               Direction direction) {
    const LineIndex* index = lookup.index(uri);
    if (!index) return std::nullopt;
    return convert_in(*index, line, character, encoding, direction);
}

bool position_before(const json& a, const json& b) {
    auto read = [](const json& item, const char* pointer) -> std::optional<std::uint64_t> {
        const json::json_pointer at(pointer);
        if (!item.is_object() || !item.contains(at)) return std::nullopt;
        return non_negative(item.at(at));
    };
    auto key = [&](const json& item) {
        return std::pair{read(item, "/position/line"), read(item, "/position/character")};
    };
    return key(a) < key(b);  // an empty optional orders first
}

// ---- the walk ----

void translate_value(LineLookup& lookup, PositionEncoding encoding, Direction direction, json& value,
                     const std::optional<std::string>& inherited) {
    if (value.is_array()) {
        for (auto& element : value) translate_value(lookup, encoding, direction, element, inherited);
        return;
    }
    if (!value.is_object()) return;
    // The nearest URI governs the positions below it, so each entry in a list of locations is
    // measured against its own document.
    std::optional<std::string> governing = inherited;
    if (const auto* uri = string_at(value, "uri")) {
        governing = *uri;
    } else if (const auto* target = string_at(value, "targetUri")) {
        governing = *target;
    } else if (auto document = value.find("textDocument"); document != value.end()) {
        if (const auto* uri = string_at(*document, "uri")) governing = *uri;
    }
    // True says the object is a position, even if no text was found and its column stayed as it
    // was. False says the members are missing or not numbers.
    auto convert = [&](const char* line_member, const char* character_member) {
        auto line = member_number(value, line_member);
        auto character = member_number(value, character_member);
        if (!line || !character) return false;
        if (governing)
            if (auto converted =
                    convert_character(lookup, *governing, *line, *character, encoding, direction))
                value[character_member] = *converted;
        return true;
    };
    // A position is a leaf, so its members are not walked.
    if (convert("line", "character")) return;
    if (governing) {
        // Folding ranges carry their ends as flat members instead of nested positions.
        convert("startLine", "startCharacter");
        convert("endLine", "endCharacter");
    }
    // In an incoming call of the call hierarchy the `fromRanges` lie in the caller's document,
    // which only the sibling `from` names. An outgoing call has no `from`, and its ranges stay
    // with the document asked about.
    std::optional<std::string> from_uri;
    if (auto from = value.find("from"); from != value.end())
        if (const auto* uri = string_at(*from, "uri")) from_uri = *uri;
    for (auto& [key, member] : value.items()) {
        // Free-form content whose shape the protocol does not fix: a `line` and `character` in it
        // need not be a position, and `data` must return to the server as it came.
        if (key == "data" || key == "settings" || key == "arguments" || key == "initializationOptions")
            continue;
        // The keys of these maps are the URIs, so each entry is governed by its own key.
        if (key == "changes" || key == "relatedDocuments") {
            if (member.is_object())
                for (auto& [document, entry] : member.items())
                    translate_value(lookup, encoding, direction, entry, std::optional<std::string>(document));
            continue;
        }
        if (key == "fromRanges") {
            translate_value(lookup, encoding, direction, member, from_uri ? from_uri : governing);
        } else if (key == "originSelectionRange") {
            // This range lies in the document the request was made from, while the link's other
            // ranges lie in the one `targetUri` names.
            translate_value(lookup, encoding, direction, member, inherited);
        } else {
            translate_value(lookup, encoding, direction, member, governing);
        }
    }
}

// Tokens come in groups of five numbers, the first three being line delta, start delta and length.
// The deltas are summed to absolute places, measured, and written back as UTF-16 deltas. For "é=é"
// from a UTF-8 server, start and length 0, 2 and then 3, 2 become 0, 1 and then 2, 1.
void translate_semantic_tokens(LineLookup& lookup, PositionEncoding encoding, const std::string& uri,
                               json& data) {
    std::uint64_t previous_line = 0, previous_start = 0, previous_utf16 = 0;
    for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
        auto delta_line = non_negative(data[i]);
        auto delta_start = non_negative(data[i + 1]);
        auto length = non_negative(data[i + 2]);
        if (!delta_line || !delta_start || !length) return;
        const std::uint64_t line = previous_line + *delta_line;
        const LineIndex* index = lookup.index(uri);
        if (!index) return;
        // The start counts from the previous token only on the same line; on a new line it counts
        // from the line's beginning.
        const std::uint64_t start = *delta_line > 0 ? *delta_start : previous_start + *delta_start;
        const std::uint64_t u = index->prefix(line, start, encoding).utf16;
        // The end is measured as a place of its own, because the length depends on which
        // characters the token covers.
        const std::uint64_t v = std::max(u, index->prefix(line, start + *length, encoding).utf16);
        data[i + 1] = *delta_line > 0 ? u : (u >= previous_utf16 ? u - previous_utf16 : 0);
        data[i + 2] = v - u;
        previous_line = line;
        // Kept in the server's unit, which the next delta is given in; the UTF-16 start beside it
        // serves the delta written out.
        previous_start = start;
        previous_utf16 = u;
    }
}

// ---- the translator ----

void PositionState::set_encoding(PositionEncoding encoding) {
    std::lock_guard lock(mutex_);
    // Written under the lock, so no conversion already under way sees the encoding change.
    encoding_.store(encoding, std::memory_order_release);
}

// None for a document not mirrored, which is every one opened while the encoding was UTF-16.
std::optional<std::string> PositionState::mirrored_text(const std::string& uri) const {
    std::lock_guard lock(mutex_);
    auto it = documents_.find(uri);
    if (it == documents_.end()) return std::nullopt;
    return it->second.text();
}

// Keeps the text as the server has it and rewrites the ranges of a didChange in place. The caller
// holds the mutex.
void PositionState::mirror(const std::string& method, json& params, PositionEncoding encoding) {
    if (method == "textDocument/didOpen") {
        auto document = params.is_object() ? params.find("textDocument") : params.end();
        if (!params.is_object() || document == params.end()) return;
        const auto* uri = string_at(*document, "uri");
        const auto* text = string_at(*document, "text");
        if (uri && text) documents_.insert_or_assign(*uri, LineIndex(*text));
        return;
    }
    const json::json_pointer uri_at("/textDocument/uri");
    if (!params.is_object() || !params.contains(uri_at) || !params.at(uri_at).is_string()) return;
    const std::string uri = params.at(uri_at).get<std::string>();
    if (method == "textDocument/didClose") {
        documents_.erase(uri);
        return;
    }
    auto changes = params.find("contentChanges");
    if (changes == params.end() || !changes->is_array()) return;
    // Each change is measured on the text the changes before it left, as the protocol defines
    // them, so converting and applying must alternate.
    for (auto& change : *changes) {
        if (!change.is_object()) continue;
        const auto* given = string_at(change, "text");
        const std::string_view text = given ? std::string_view(*given) : std::string_view();
        auto range = change.find("range");
        // A change without a range carries the whole text and has no columns to convert.
        if (range == change.end()) {
            documents_.insert_or_assign(uri, LineIndex(text));
            continue;
        }
        auto entry = documents_.find(uri);
        if (entry == documents_.end() || !range->is_object()) continue;
        auto start = range->find("start");
        auto end = range->find("end");
        if (start == range->end() || end == range->end() || !start->is_object() || !end->is_object())
            continue;
        auto start_line = member_number(*start, "line"), start_character = member_number(*start, "character");
        auto end_line = member_number(*end, "line"), end_character = member_number(*end, "character");
        if (!start_line || !start_character || !end_line || !end_character) continue;
        LineIndex& index = entry->second;
        // Both ends are measured before the text changes, and the same places then serve the
        // replacement. Inserting "x" after "é" at UTF-16 column 1 goes to a UTF-8 server as column
        // 2.
        const auto from = index.prefix(*start_line, *start_character, PositionEncoding::utf16);
        const bool insertion = *start_line == *end_line && *start_character == *end_character;
        // Typing mostly inserts, and an insertion spares the second walk.
        const auto to = insertion ? from : index.prefix(*end_line, *end_character, PositionEncoding::utf16);
        (*start)["character"] = from.in(encoding);
        (*end)["character"] = to.in(encoding);
        index.replace(from, to, text);
    }
}

// Answers the URI of the document the message is about, which `convert_result` later needs for
// results that name none, such as a hover's range.
std::optional<std::string> PositionState::convert_outgoing(const std::string& method,
                                                           std::optional<std::string> uri, json& params) {
    // Leaves before taking the lock and before mirroring. A document opened at this point is
    // therefore unknown to the mirror if another encoding is set later.
    if (encoding() == PositionEncoding::utf16) return std::nullopt;
    std::lock_guard lock(mutex_);
    const PositionEncoding current = encoding_.load(std::memory_order_relaxed);
    if (!uri && params.is_object()) {
        for (const char* pointer : {"/textDocument/uri", "/item/uri", "/uri"}) {
            const json::json_pointer at(pointer);
            if (params.contains(at) && params.at(at).is_string()) {
                uri = params.at(at).get<std::string>();
                break;
            }
        }
    }
    if (method == "textDocument/didOpen" || method == "textDocument/didChange" ||
        method == "textDocument/didClose") {
        // Kept from the general walk, which would measure every range of a didChange on the text
        // before its first change.
        mirror(method, params, current);
        return uri;
    }
    LineLookup lookup(documents_);
    translate_value(lookup, current, Direction::to_server, params, uri);
    return uri;
}

void PositionState::convert_result(const std::string& method, const std::optional<std::string>& uri,
                                   json& result) {
    if (encoding() == PositionEncoding::utf16) return;
    std::lock_guard lock(mutex_);
    const PositionEncoding current = encoding_.load(std::memory_order_relaxed);
    LineLookup lookup(documents_);
    // Token data is a flat array of numbers in which the general walk would find no positions.
    if (method.starts_with("textDocument/semanticTokens/")) {
        if (!uri || !result.is_object()) return;
        auto data = result.find("data");
        if (data != result.end() && data->is_array()) translate_semantic_tokens(lookup, current, *uri, *data);
        return;
    }
    translate_value(lookup, current, Direction::from_server, result, uri);
}

// Messages the server sends by itself have no request to take a document from, so only positions
// under a URI of their own are converted.
void PositionState::convert_incoming(const std::string&, json& params) {
    if (encoding() == PositionEncoding::utf16) return;
    std::lock_guard lock(mutex_);
    LineLookup lookup(documents_);
    translate_value(lookup, encoding_.load(std::memory_order_relaxed), Direction::from_server, params,
                    std::nullopt);
}

// A missing, non-string or unknown answer means UTF-16, the protocol's default. The state is set
// in every case, so an encoding from an earlier handshake does not linger.
PositionEncoding negotiate_position_encoding(PositionState& state, const json& answer) {
    PositionEncoding chosen = PositionEncoding::utf16;
    const json::json_pointer at("/capabilities/positionEncoding");
    if (answer.is_object() && answer.contains(at) && answer.at(at).is_string()) {
        const auto& text = answer.at(at).get_ref<const std::string&>();
        if (text == "utf-8") {
            chosen = PositionEncoding::utf8;
        } else if (text == "utf-32") {
            chosen = PositionEncoding::utf32;
        } else if (text != "utf-16") {
            app::log_error("[lsp] a server answered the position encoding \"" + app::to_valid_utf8(text) +
                           "\", which was not offered: UTF-16 is used");
        }
    }
    state.set_encoding(chosen);
    return chosen;
}

}  // namespace tarnwick::editor::lsp
