// Positions between the editor's UTF-16 and a server's UTF-8 or UTF-32: the arithmetic on one
// line, the mirror of the open documents, and the walk over whole messages both ways.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "editor/lsp/positions.h"
#include "editor/lsp/uri.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;
using enum PositionEncoding;
using enum Direction;

// a, é, an emoji above U+FFFF, b.
const std::string kMixed =
    "a\xC3\xA9\xF0\x9F\x98\x80"
    "b";

TEST(LspPositions, ConvertCharacterOnOneLine) {
    struct Case {
        PositionEncoding encoding;
        Direction direction;
        // The character sent in and the one expected back, each counted in the unit of its own
        // side.
        std::uint64_t from, to;
    };
    // In kMixed the characters start at 0, 1, 2 and 4 in UTF-16 with the end at 5, at bytes 0, 1,
    // 3 and 7 with the end at 8, and at 0 to 3 in UTF-32 with the end at 4. An offset inside a
    // character rounds down to its start: UTF-16 3 lies within the emoji and gives byte 3, byte 5
    // gives UTF-16 2. An offset past the end becomes the end, so 6 gives 8 and byte 9 gives 5.
    const std::vector<Case> cases = {
        {utf8, to_server, 0, 0},    {utf8, to_server, 1, 1},    {utf8, to_server, 2, 3},
        {utf8, to_server, 3, 3},    {utf8, to_server, 4, 7},    {utf8, to_server, 5, 8},
        {utf8, to_server, 6, 8},    {utf8, from_server, 1, 1},  {utf8, from_server, 2, 1},
        {utf8, from_server, 3, 2},  {utf8, from_server, 4, 2},  {utf8, from_server, 5, 2},
        {utf8, from_server, 6, 2},  {utf8, from_server, 7, 4},  {utf8, from_server, 8, 5},
        {utf8, from_server, 9, 5},  {utf32, to_server, 3, 2},   {utf32, to_server, 4, 3},
        {utf32, to_server, 5, 4},   {utf32, from_server, 2, 2}, {utf32, from_server, 3, 4},
        {utf32, from_server, 4, 5}, {utf32, from_server, 9, 5},
    };
    std::unordered_map<std::string, LineIndex> documents;
    documents.emplace("file:///m", LineIndex(kMixed));
    LineLookup lookup(documents);
    for (const auto& c : cases) {
        EXPECT_EQ(convert_character(lookup, "file:///m", 0, c.from, c.encoding, c.direction), c.to)
            << encoding_name(c.encoding) << (c.direction == to_server ? " to " : " from ") << c.from;
    }
}

TEST(LspPositions, LinesEndOnlyAtLineFeedsAndDropTheirCarriageReturn) {
    struct Case {
        std::string text;
        // The character is asked in UTF-16, the expected value is a byte offset within the line.
        std::uint64_t line, character, expected;
        std::string line_text;
    };
    // Character 5 of "ab\r\n" stops at 2, because the carriage return is no part of the line, even
    // when no line feed follows it as in "ab\r". In "a\rb" it stands inside the line and counts. A
    // line past the last one reads as empty and gives 0.
    const std::vector<Case> cases = {
        {"ab\r\ncd", 0, 5, 2, "ab"},
        {"a\rb\nc", 0, 9, 3, "a\rb"},
        {"x\n", 1, 4, 0, ""},
        {"x\n", 7, 4, 0, ""},
        {"", 0, 3, 0, ""},
        {"ab\r", 0, 9, 2, "ab"},
        {"ab\ncd\r\nef", 2, 1, 1, "ef"},
    };
    for (const auto& c : cases) {
        LineIndex index(c.text);
        EXPECT_EQ(convert_in(index, c.line, c.character, utf8, to_server), c.expected) << json(c.text).dump();
        EXPECT_EQ(index.line_text(c.line), c.line_text) << json(c.text).dump();
    }
    // The count is the line feeds plus one, so a final line feed opens an empty last line and an
    // empty text still has one line.
    EXPECT_EQ(LineIndex("x\n").line_count(), 2u);
    EXPECT_EQ(LineIndex("").line_count(), 1u);
}

// The line of a plain string and the prefix the rules give, the slow way.
std::string naive_line(const std::string& text, std::uint64_t line) {
    std::size_t start = 0;
    for (std::uint64_t n = 0; n < line; ++n) {
        start = text.find('\n', start);
        // Must come before the increment: npos plus one wraps to 0, and the search would start
        // over at the first line.
        if (start == std::string::npos) return "";
        ++start;
    }
    std::size_t end = text.find('\n', start);
    std::string out = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Drops a single carriage return, so a line ending in two keeps the first.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
}
std::uint64_t naive_utf16_to_utf8(const std::string& line, std::uint64_t value) {
    std::uint64_t units = 0, bytes = 0;
    while (bytes < line.size()) {
        const auto lead = static_cast<unsigned char>(line[bytes]);
        // The first byte tells the length of the sequence: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Characters of four bytes lie above U+FFFF and take a surrogate pair in UTF-16.
        const std::uint64_t wide = length == 4 ? 2 : 1;
        // Tested before the character is added, which rounds down within a pair. For "aé", the
        // emoji and value 3: after "é" units is 2 and bytes 3, the emoji would make units 4, so 3
        // is returned.
        if (units + wide > value) break;
        units += wide;
        bytes += length;
    }
    return bytes;
}

// Makes the same random edits in a LineIndex and in a plain string, and after each one compares
// the index with the slow functions above.
TEST(LspPositions, TheChunkedTextFollowsEditsLikeAString) {
    // Characters of one, two and four bytes, and line ends whole and in halves, so that an edit
    // can join a "\r" to a "\n" or part them.
    const std::vector<std::string> pieces = {"a",  "bc",   "\xC3\xA9", "\xF0\x9F\x98\x80",
                                             "\n", "\r\n", "\r",       "xyz "};
    // The fixed seed gives the same edits on every run, so the round printed by a failure can be
    // reached again.
    std::mt19937 rng(7);
    auto random_text = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += pieces[rng() % pieces.size()];
        return out;
    };
    // A byte offset at a scalar value's start.
    auto boundary = [&](const std::string& text) {
        // The +1 lets the end of the text be picked and avoids a modulo by zero once the text is
        // empty. The loop then steps over continuation bytes, whose top two bits are 10.
        std::size_t at = rng() % (text.size() + 1);
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return at;
    };
    std::string text = random_text(3000);
    LineIndex index(text);
    for (int round = 0; round < 400; ++round) {
        std::size_t from = boundary(text), to = boundary(text);
        if (to < from) std::swap(from, to);
        if (round % 3 == 0) to = std::min(text.size(), from + (to - from) % 40);
        // Every fiftieth round inserts up to 1999 pieces, the others at most 5. With none the edit
        // only deletes.
        const std::string insert = random_text(rng() % (round % 50 == 0 ? 2000 : 6));
        // Half the time between places the index finds itself, as the mirror replaces.
        auto place = [&](std::size_t offset) {
            const auto line =
                static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + offset, '\n'));
            // The line starts after the last line feed before the offset; if there is none, npos
            // plus one gives 0. Offset 0 needs its own case, because offset - 1 would wrap and
            // rfind would find the last line feed of the whole text.
            const std::size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
            return index.prefix(line, offset - start, utf8);
        };
        // Both places are looked up before either copy changes, since they describe the text as it
        // was before the edit.
        const auto from_place = place(from), to_place = place(to);
        // A place counts only if it is exactly the wanted offset; otherwise the index and the
        // string would be cut at different bytes. Rounds that fail this use plain offsets.
        if (round % 2 == 0 && from_place.offset == from && to_place.offset == to) {
            index.replace(from_place, to_place, insert);
        } else {
            index.replace(from, to, insert);
        }
        text.replace(from, to - from, insert);
        // The checks in this loop are fatal, because after a first difference the later rounds
        // would only compare texts that have already parted.
        ASSERT_EQ(index.size(), text.size()) << round;
        ASSERT_EQ(index.line_count(), static_cast<std::uint64_t>(std::ranges::count(text, '\n')) + 1)
            << round;
        for (int probe = 0; probe < 5; ++probe) {
            // The line can be one past the last, where both sides must give an empty text. The
            // character goes up to 11, past the end of many short lines.
            const std::uint64_t line = rng() % (index.line_count() + 1);
            const std::uint64_t character = rng() % 12;
            const std::string expected = naive_line(text, line);
            ASSERT_EQ(index.line_text(line), expected) << round << " line " << line;
            ASSERT_EQ(convert_in(index, line, character, utf8, to_server),
                      naive_utf16_to_utf8(expected, character))
                << round << " line " << line << " character " << character;
        }
    }
    // The rounds compare the size, the line count and five lines; the whole text is compared only
    // here.
    EXPECT_EQ(index.text(), text);
}

TEST(LspPositions, FilesOnDiskAreReadOnceAsUtf8WithReplacements) {
    testing::TempDir dir;
    const fs::path broken = dir.path() / "broken.txt";
    const fs::path marked = dir.path() / "marked.txt";
    const fs::path open = dir.path() / "open.txt";
    // A lone 0xE9 is not valid UTF-8. It is read as U+FFFD, one UTF-16 unit and three bytes, hence
    // 1 to 3 and back below.
    testing::write_file(broken, "\xE9");
    // The byte order mark stays in the text as a character of its own: three bytes, but one unit
    // in UTF-16 and in UTF-32.
    testing::write_file(marked, "\xEF\xBB\xBFz");
    testing::write_file(open, "\xC3\xA9\xC3\xA9");
    std::unordered_map<std::string, LineIndex> documents;
    // Differs from the file on purpose: character 1 is byte 1 in "ab" but would be byte 2 in the
    // text on disk.
    documents.emplace(path_to_file_uri(open), LineIndex("ab"));
    LineLookup lookup(documents);
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(broken), 0, 1, utf8, to_server), 3u);
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(broken), 0, 3, utf8, from_server), 1u);
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(marked), 0, 1, utf8, to_server), 3u);
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(marked), 0, 1, utf32, to_server), 1u);
    // The open text wins over the file.
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(open), 0, 1, utf8, to_server), 1u);
    // Without a text to count in there is no answer, and nullopt keeps that apart from a real
    // offset of 0.
    EXPECT_EQ(convert_character(lookup, "untitled:Untitled-1", 0, 4, utf8, to_server), std::nullopt);
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(dir.path() / "missing"), 0, 4, utf8, to_server),
              std::nullopt);
    // Read once per message: a change on disk is not seen by the same lookup.
    testing::write_file(broken, "abc");
    EXPECT_EQ(convert_character(lookup, path_to_file_uri(broken), 0, 1, utf8, to_server), 3u);
    // A new lookup has read nothing yet, so it sees "abc", where character 1 is byte 1.
    LineLookup next(documents);
    EXPECT_EQ(convert_character(next, path_to_file_uri(broken), 0, 1, utf8, to_server), 1u);
}

TEST(LspPositions, OrderingByPositionPutsMissingFirst) {
    std::vector<json> items = {json::parse(R"({"position": {"line": 2, "character": 0}})"),
                               json::parse(R"({"position": {"line": 1, "character": 9}})"),
                               json::parse(R"({"label": "none"})"),
                               json::parse(R"({"position": {"line": 1}})")};
    std::ranges::stable_sort(items, position_before);
    EXPECT_EQ(json(items), json::parse(R"([{"label": "none"}, {"position": {"line": 1}},
        {"position": {"line": 1, "character": 9}}, {"position": {"line": 2, "character": 0}}])"));
}

TEST(LspPositions, TheEncodingAnsweredIsTakenExactly) {
    struct Case {
        json answer;
        PositionEncoding expected;
        // Whether the warning is written. Only a string that is not one of the known names brings
        // it; a number or a missing field falls back to UTF-16 silently.
        bool logged;
    };
    const std::vector<Case> cases = {
        {json::parse(R"({"capabilities": {"positionEncoding": "utf-8"}})"), utf8, false},
        {json::parse(R"({"capabilities": {"positionEncoding": "utf-32"}})"), utf32, false},
        {json::parse(R"({"capabilities": {"positionEncoding": "utf-16"}})"), utf16, false},
        {json::parse(R"({"capabilities": {"positionEncoding": "UTF-8"}})"), utf16, true},
        {json::parse(R"({"capabilities": {"positionEncoding": 8}})"), utf16, false},
        {json::parse(R"({"capabilities": {}})"), utf16, false},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, so an encoding set by the one before cannot pass for this
        // one's.
        PositionState state;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(negotiate_position_encoding(state, c.answer), c.expected) << c.answer.dump();
        // Also ends the capture, which has to happen before the next case starts another:
        // googletest allows only one at a time.
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(state.encoding(), c.expected);
        EXPECT_EQ(
            logged.find("[lsp] a server answered the position encoding \"UTF-8\", which was not offered: "
                        "UTF-16 is used") != std::string::npos,
            c.logged)
            << logged;
    }
}

// A server's translation state with documents opened through it.
class LspTranslator : public ::testing::Test {
protected:
    // Call this before open(): a state left at its default of UTF-16 keeps no mirror, and the
    // document would be missing later.
    void use(PositionEncoding encoding) { state_.set_encoding(encoding); }
    void open(const std::string& uri, const std::string& text) {
        json params = {{"textDocument", {{"uri", uri}, {"languageId", "x"}, {"version", 1}, {"text", text}}}};
        state_.convert_outgoing("textDocument/didOpen", std::nullopt, params);
    }
    // Takes the changes with UTF-16 positions and returns them as the server would get them. The
    // conversion rewrites params in place and applies the changes to the mirror on the way.
    json change(const std::string& uri, json changes) {
        json params = {{"textDocument", {{"uri", uri}, {"version", 2}}},
                       {"contentChanges", std::move(changes)}};
        state_.convert_outgoing("textDocument/didChange", std::nullopt, params);
        return params["contentChanges"];
    }
    // The characters are json and not int so that a test can pass a malformed one such as 1.5.
    static json range(int sl, json sc, int el, json ec) {
        return {{"start", {{"line", sl}, {"character", sc}}}, {"end", {{"line", el}, {"character", ec}}}};
    }
    PositionState state_;
};

TEST_F(LspTranslator, TheMirrorFollowsIncrementalChangesInTheServersUnit) {
    use(utf8);
    const std::string uri = "file:///doc";
    // The "é" takes bytes 1 and 2, so UTF-16 2 to 3, the first "l", becomes bytes 3 to 4.
    open(uri, "h\xC3\xA9llo\n");
    EXPECT_EQ(change(uri, json::array({{{"range", range(0, 2, 0, 3)}, {"text", "E"}}}))[0]["range"],
              range(0, 3, 0, 4));
    EXPECT_EQ(state_.mirrored_text(uri),
              "h\xC3\xA9"
              "Elo\n");
    // Past the last line: appended after the final line feed.
    EXPECT_EQ(change(uri, json::array({{{"range", range(5, 0, 5, 0)}, {"text", "x"}}}))[0]["range"],
              range(5, 0, 5, 0));
    EXPECT_EQ(state_.mirrored_text(uri),
              "h\xC3\xA9"
              "Elo\nx");
    // An end before its start inserts at the start and deletes nothing.
    change(uri, json::array({{{"range", range(0, 2, 0, 0)}, {"text", "Z"}}}));
    // Character 2 lies behind the "é", so the "Z" goes in front of the "E" and the text before it
    // stays.
    EXPECT_EQ(state_.mirrored_text(uri), "h\xC3\xA9ZElo\nx");
    // The second change is written against the text the first made.
    auto both = change(uri, json::array({{{"range", range(0, 0, 0, 0)}, {"text", "\xC3\xB6"}},
                                         {{"range", range(0, 2, 0, 3)}, {"text", ""}}}));
    // After the first change the line begins "öhé", and UTF-16 2 to 3 is the "é" at bytes 3 to 5.
    // Counted in the old text it would have been the "Z" at bytes 3 to 4.
    EXPECT_EQ(both[1]["range"], range(0, 3, 0, 5));
    EXPECT_EQ(state_.mirrored_text(uri),
              "\xC3\xB6h"
              "ZElo\nx");
}

TEST_F(LspTranslator, MalformedChangesLeaveTheMirrorAndTheMessageAlone) {
    use(utf8);
    const std::string uri = "file:///doc";
    open(uri, "\xC3\xA9\xC3\xA9");
    // A fraction, a negative number and a range that is null. The last must not pass for a change
    // without a range, which would replace the whole text with "x".
    const std::vector<json> malformed = {
        {{"range", range(0, 1.5, 0, 2)}, {"text", "x"}},
        {{"range", range(0, -1, 0, 2)}, {"text", "x"}},
        {{"range", nullptr}, {"text", "x"}},
    };
    for (const auto& item : malformed) {
        EXPECT_EQ(change(uri, json::array({item}))[0], item);
        EXPECT_EQ(state_.mirrored_text(uri), "\xC3\xA9\xC3\xA9");
    }
    // A well-formed range in a document never opened has no text to be counted in, so it goes out
    // as written and no mirror is started.
    const json ranged = {{"range", range(0, 1, 0, 1)}, {"text", "x"}};
    EXPECT_EQ(change("file:///never", json::array({ranged}))[0], ranged);
    EXPECT_EQ(state_.mirrored_text("file:///never"), std::nullopt);
    // A change without a range carries the whole text, which is enough to start a mirror without a
    // didOpen.
    change("file:///never", json::array({{{"text", "whole"}}}));
    EXPECT_EQ(state_.mirrored_text("file:///never"), "whole");
    // Closing a document that was never opened must change nothing; the same message is then sent
    // for the open one.
    json close = {{"textDocument", {{"uri", "file:///unknown"}}}};
    state_.convert_outgoing("textDocument/didClose", std::nullopt, close);
    close["textDocument"]["uri"] = uri;
    state_.convert_outgoing("textDocument/didClose", std::nullopt, close);
    EXPECT_EQ(state_.mirrored_text(uri), std::nullopt);
    // Inside a surrogate pair: rounded down to the emoji's start.
    open(uri, "\xF0\x9F\x98\x80");
    EXPECT_EQ(change(uri, json::array({{{"range", range(0, 1, 0, 1)}, {"text", "a"}}}))[0]["range"],
              range(0, 0, 0, 0));
    EXPECT_EQ(state_.mirrored_text(uri), "a\xF0\x9F\x98\x80");
}

TEST_F(LspTranslator, RequestsAndAnswersConvertWithTheirDocuments) {
    use(utf8);
    testing::TempDir dir;
    const std::string doc = "file:///doc";
    const fs::path on_disk = dir.path() / "disk.txt";
    // In "ééx" the second "é" is bytes 2 to 4 and UTF-16 1 to 2, the "x" bytes 4 to 5 and UTF-16 2
    // to 3. The cases below use these two ranges.
    testing::write_file(on_disk, "\xC3\xA9\xC3\xA9x\n");
    const std::string disk = path_to_file_uri(on_disk);
    open(doc, kMixed + "\nfirst\nsecond\n\xC3\xA9\xC3\xA9xyz\n");

    json hover = {{"textDocument", {{"uri", doc}}}, {"position", {{"line", 0}, {"character", 2}}}};
    // Returns the document the request is about. It has to be kept until the answer arrives,
    // because a hover's range names no document itself.
    auto kept = state_.convert_outgoing("textDocument/hover", std::nullopt, hover);
    EXPECT_EQ(kept, doc);
    EXPECT_EQ(hover["position"]["character"], 3);
    json answer = {{"range", range(0, 3, 0, 7)}, {"contents", "x"}};
    state_.convert_result("textDocument/hover", kept, answer);
    // Bytes 3 to 7 are the emoji, UTF-16 2 to 4.
    EXPECT_EQ(answer["range"], range(0, 2, 0, 4));

    struct Case {
        std::string what, method;
        json result, expected;
    };
    // A range is counted in the document it belongs to. In a location link the target ranges
    // belong to targetUri, the origin range to the document of the request. The fromRanges of
    // incoming calls lie in the caller named by "from", those of outgoing calls in the requesting
    // document, so bytes 7 to 8 become 4 to 5. A range whose document can't be read stays as it
    // is, a missing endCharacter is not added, and "data" is the server's own and comes back
    // untouched.
    const std::vector<Case> cases = {
        {"a location on disk", "textDocument/definition",
         json::array({{{"uri", disk}, {"range", range(0, 2, 0, 4)}}}),
         json::array({{{"uri", disk}, {"range", range(0, 1, 0, 2)}}})},
        {"a location neither open nor readable", "textDocument/definition",
         json::array({{{"uri", "file:///gone"}, {"range", range(0, 2, 0, 4)}}}),
         json::array({{{"uri", "file:///gone"}, {"range", range(0, 2, 0, 4)}}})},
        {"a location link", "textDocument/definition",
         json::array({{{"targetUri", disk},
                       {"targetRange", range(0, 4, 0, 5)},
                       {"targetSelectionRange", range(0, 2, 0, 4)},
                       {"originSelectionRange", range(0, 3, 0, 7)}}}),
         json::array({{{"targetUri", disk},
                       {"targetRange", range(0, 2, 0, 3)},
                       {"targetSelectionRange", range(0, 1, 0, 2)},
                       {"originSelectionRange", range(0, 2, 0, 4)}}})},
        {"a folding range", "textDocument/foldingRange",
         json::array({{{"startLine", 3}, {"startCharacter", 4}, {"endLine", 5}}}),
         json::array({{{"startLine", 3}, {"startCharacter", 2}, {"endLine", 5}}})},
        {"opaque data", "textDocument/completion",
         json::array({{{"label", "l"},
                       {"data", {{"line", 0}, {"character", 7}, {"uri", doc}}},
                       {"textEdit", {{"range", range(0, 7, 0, 8)}, {"newText", "l"}}}}}),
         json::array({{{"label", "l"},
                       {"data", {{"line", 0}, {"character", 7}, {"uri", doc}}},
                       {"textEdit", {{"range", range(0, 4, 0, 5)}, {"newText", "l"}}}}})},
        {"incoming calls", "callHierarchy/incomingCalls",
         json::array({{{"from", {{"uri", disk}, {"range", range(0, 4, 0, 5)}}},
                       {"fromRanges", {range(0, 2, 0, 4)}}}}),
         json::array({{{"from", {{"uri", disk}, {"range", range(0, 2, 0, 3)}}},
                       {"fromRanges", {range(0, 1, 0, 2)}}}})},
        {"outgoing calls", "callHierarchy/outgoingCalls",
         json::array(
             {{{"to", {{"uri", disk}, {"range", range(0, 4, 0, 5)}}}, {"fromRanges", {range(0, 7, 0, 8)}}}}),
         json::array(
             {{{"to", {{"uri", disk}, {"range", range(0, 2, 0, 3)}}}, {"fromRanges", {range(0, 4, 0, 5)}}}})},
    };
    for (const auto& c : cases) {
        // A copy, since the conversion works in place and the case is const.
        json result = c.result;
        state_.convert_result(c.method, doc, result);
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST_F(LspTranslator, IncomingMessagesConvertByTheirOwnDocuments) {
    use(utf8);
    open("file:///a", kMixed);
    open("file:///b", "\xC3\xA9\xC3\xA9\xC3\xA9");
    // The key of each entry names the document for its edits: bytes 7 to 8 are the "b" of the
    // first, bytes 2 to 4 the second "é" of the other.
    json edit = {{"edit",
                  {{"changes",
                    {{"file:///a", json::array({{{"range", range(0, 7, 0, 8)}, {"newText", "z"}}})},
                     {"file:///b", json::array({{{"range", range(0, 2, 0, 4)}, {"newText", "z"}}})}}}}}};
    state_.convert_incoming("workspace/applyEdit", edit);
    EXPECT_EQ(edit["edit"]["changes"]["file:///a"][0]["range"], range(0, 4, 0, 5));
    EXPECT_EQ(edit["edit"]["changes"]["file:///b"][0]["range"], range(0, 1, 0, 2));
    json published = {
        {"uri", "file:///a"},
        {"diagnostics",
         json::array({{{"range", range(0, 3, 0, 7)}, {"message", "m"}, {"data", {{"character", 7}}}}})}};
    state_.convert_incoming("textDocument/publishDiagnostics", published);
    EXPECT_EQ(published["diagnostics"][0]["range"], range(0, 2, 0, 4));
    // Looks like a position but sits in the server's own data, which it expects back as it sent
    // it.
    EXPECT_EQ(published["diagnostics"][0]["data"], json({{"character", 7}}));
    // Nothing in this message names a document, and an incoming message has no request to take one
    // from, so the position can't be converted.
    json loose = {{"items", json::array({{{"position", {{"line", 0}, {"character", 7}}}}})}};
    const json before = loose;
    state_.convert_incoming("x/notice", loose);
    EXPECT_EQ(loose, before);
}

TEST_F(LspTranslator, SemanticTokensConvertTokenByToken) {
    use(utf8);
    const std::string doc = "file:///tokens";
    open(doc,
         "\xF0\x9F\x98\x80"
         "ab\nx\xC3\xA9y");
    struct Case {
        std::vector<json> data, expected;
    };
    const std::vector<Case> cases = {
        {{0, 4, 1, 7, 0, 0, 1, 1, 7, 0}, {0, 2, 1, 7, 0, 0, 1, 1, 7, 0}},
        {{0, 4, 1, 7, 0, 1, 1, 2, 7, 0, 0, 2, 1, 7, 0}, {0, 2, 1, 7, 0, 1, 1, 1, 7, 0, 0, 1, 1, 7, 0}},
        {{0, 4, 1, 7, 0, 0, 1}, {0, 2, 1, 7, 0, 0, 1}},
        {{0, 4, 1, 7, 0, 0, 1, "one", 7, 0, 0, 1, 1, 7, 0},
         {0, 2, 1, 7, 0, 0, 1, "one", 7, 0, 0, 1, 1, 7, 0}},
    };
    for (const auto& c : cases) {
        json result = {{"data", c.data}};
        state_.convert_result("textDocument/semanticTokens/full", doc, result);
        EXPECT_EQ(result["data"], json(c.expected)) << json(c.data).dump();
    }
    // An edit replaces numbers inside an earlier answer, so its data does not tell by itself where
    // a token starts. Even 0, 4, which the full answer above turns into 0, 2, stays as it is.
    json edits = {{"edits", json::array({{{"start", 0}, {"deleteCount", 1}, {"data", {0, 4, 1, 7, 0}}}})}};
    const json same = edits;
    state_.convert_result("textDocument/semanticTokens/full/delta", doc, edits);
    EXPECT_EQ(edits, same);
}

TEST_F(LspTranslator, AUtf16ServerGetsEverythingUnchanged) {
    const std::string doc = "file:///doc";
    open(doc, kMixed);
    // No use() call came before, so the state is still at UTF-16, where nothing has to be
    // converted and no text is kept.
    EXPECT_EQ(state_.mirrored_text(doc), std::nullopt);
    json request = {{"textDocument", {{"uri", doc}}}, {"position", {{"line", 0}, {"character", 2}}}};
    const std::string written = request.dump();
    // No document is returned either, as the answer will need none. With UTF-8 the same request
    // gave the URI and character 3.
    EXPECT_EQ(state_.convert_outgoing("textDocument/hover", std::nullopt, request), std::nullopt);
    EXPECT_EQ(request.dump(), written);
    json answer = {{"range", range(0, 3, 0, 7)}};
    const std::string read = answer.dump();
    state_.convert_result("textDocument/hover", doc, answer);
    // The same message goes through both incoming paths; comparing the dumps shows that neither
    // changed, added or removed a field.
    state_.convert_incoming("textDocument/publishDiagnostics", answer);
    EXPECT_EQ(answer.dump(), read);
}

}  // namespace
}  // namespace tarnwick::editor::lsp
