// Positions between the editor's unit (UTF-16 code units) and the unit a server negotiated (UTF-8
// bytes or Unicode scalar values): the line index of a document, the mirror of the documents open
// on a server, and the translator that rewrites `character` values in place in every message to
// and from it. Line numbers mean the same in every unit and are never touched. For a UTF-16 server
// every operation returns at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/lsp/jsonrpc.h"

namespace tarnwick::editor::lsp {

enum class PositionEncoding : std::uint8_t { utf8 = 0, utf16 = 1, utf32 = 2 };
// "utf-8", "utf-16", "utf-32".
std::string_view encoding_name(PositionEncoding encoding);

// ToServer: a UTF-16 value becomes the server's unit; FromServer: the other way.
enum class Direction : std::uint8_t { to_server, from_server };

// A document's text and its lines. Only LF ends a line; a CR right before an LF (or ending the
// text) belongs to no line. The text is held in chunks that each know their line ends and unit
// counts, so an edit rewrites one or two chunks and a conversion walks the chunks' counts up to
// the chunk it lands in instead of scanning the text before it.
class LineIndex {
public:
    LineIndex();
    // Text that is not UTF-8 is read with U+FFFD for every unreadable sequence.
    explicit LineIndex(std::string_view text);

    std::uint64_t line_count() const { return lfs_ + 1; }
    std::uint64_t size() const { return bytes_; }
    std::string text() const;
    // The empty text past the last line.
    std::string line_text(std::uint64_t line) const;

    // The longest prefix of the line whose length in `unit` does not exceed `value` (inside a
    // scalar value rounds down, past the line's end clamps to it); a line past the last gives 0.
    struct Prefix {
        std::uint64_t utf8 = 0, utf16 = 0, utf32 = 0;
        std::uint64_t offset = 0;  // where the prefix ends in the whole text
        std::size_t chunk = 0;     // and in which chunk, where in it (past the last: the end)
        std::size_t at = 0;
        std::uint64_t in(PositionEncoding unit) const;
    };
    Prefix prefix(std::uint64_t line, std::uint64_t value, PositionEncoding unit) const;

    // The bytes from `from` to `to` (raised to `from` when smaller) replaced by `text`.
    void replace(std::uint64_t from, std::uint64_t to, std::string_view text);
    // The same between two prefixes of this text as it is, without looking for them again.
    void replace(const Prefix& from, const Prefix& to, std::string_view text);

private:
    struct Chunk {
        std::string text;
        std::uint32_t lfs = 0, utf16 = 0, utf32 = 0;
    };
    static Chunk make_chunk(std::string text);
    void append_chunks(std::string_view text, std::vector<Chunk>& out) const;
    struct Place {
        std::size_t chunk = 0, at = 0;
        std::uint64_t offset = 0;  // of that place in the whole text
    };
    // Where `line` starts; none past the last line.
    std::optional<Place> line_start(std::uint64_t line) const;
    bool ends_line(std::size_t chunk, std::size_t at) const;

    // The counts of every kBlockChunks chunks, so a walk skips most chunks a block at a time.
    struct Block {
        std::uint64_t bytes = 0, lfs = 0, utf16 = 0, utf32 = 0;
        bool ends_with_cr = false;
    };
    void sum_block(std::size_t block);
    void sum_blocks();

    std::vector<Chunk> chunks_;
    std::vector<Block> blocks_;
    std::uint64_t lfs_ = 0, bytes_ = 0;
};

// Converts one `character` between UTF-16 and `encoding` on one line of `index`.
std::uint64_t convert_in(const LineIndex& index, std::uint64_t line, std::uint64_t character,
                         PositionEncoding encoding, Direction direction);

// What one translation of one message reads lines from: the open documents first, else the file
// on disk, read at most once per message.
class LineLookup {
public:
    explicit LineLookup(const std::unordered_map<std::string, LineIndex>& documents)
        : documents_(documents) {}
    // None when the document is neither open nor a readable `file:` URI.
    const LineIndex* index(const std::string& uri);

private:
    const std::unordered_map<std::string, LineIndex>& documents_;
    std::map<std::string, std::optional<LineIndex>> cache_;
};

std::optional<std::string> line_text(LineLookup& lookup, const std::string& uri, std::uint64_t line);
std::optional<std::uint64_t> convert_character(LineLookup& lookup, const std::string& uri, std::uint64_t line,
                                               std::uint64_t character, PositionEncoding encoding,
                                               Direction direction);

// Whether `a` orders before `b` by their `position` (line, then character; missing first).
bool position_before(const nlohmann::json& a, const nlohmann::json& b);

// One connection's translation state: the encoding its server answered and the mirror of the
// documents open on it. The transport calls the three operations as messages cross.
class PositionState final : public PositionConverter {
public:
    PositionEncoding encoding() const { return encoding_.load(std::memory_order_acquire); }
    void set_encoding(PositionEncoding encoding);

    std::optional<std::string> convert_outgoing(const std::string& method, std::optional<std::string> uri,
                                                nlohmann::json& params) override;
    void convert_result(const std::string& method, const std::optional<std::string>& uri,
                        nlohmann::json& result) override;
    void convert_incoming(const std::string& method, nlohmann::json& params) override;

    // The mirror's text of a document, for the tests and benchmarks.
    std::optional<std::string> mirrored_text(const std::string& uri) const;

private:
    void mirror(const std::string& method, nlohmann::json& params, PositionEncoding encoding);

    std::atomic<PositionEncoding> encoding_{PositionEncoding::utf16};
    mutable std::mutex mutex_;
    std::unordered_map<std::string, LineIndex> documents_;
};

// Reads "/capabilities/positionEncoding" of an `initialize` answer into the state and answers it;
// an unknown text is logged and UTF-16 is used.
PositionEncoding negotiate_position_encoding(PositionState& state, const nlohmann::json& answer);

// The walk over one value (exposed for the tests).
void translate_value(LineLookup& lookup, PositionEncoding encoding, Direction direction,
                     nlohmann::json& value, const std::optional<std::string>& inherited);
// Semantic-token `data` of the document `uri`, from the server's unit to UTF-16.
void translate_semantic_tokens(LineLookup& lookup, PositionEncoding encoding, const std::string& uri,
                               nlohmann::json& data);

}  // namespace tarnwick::editor::lsp
