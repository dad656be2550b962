/*
 * Reads TOML into an index of sections and key/values that carry byte offsets, and changes a
 * document by splicing its text at those offsets, so that comments and layout outside the change
 * stay. An offset holds only for the text it was read from: an edit works on a copy of the text,
 * reads the result again, and swaps text and index in together, so a failed edit leaves the
 * document alone. The one shortcut is replacing a plain value, where the offsets are shifted
 * instead. The end of the file restores line endings of rewritten text and builds a tree view of a
 * document.
 */
#include "formats/toml_edit.h"
#include "core/expected.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::formats {
namespace detail {

using Path = std::vector<std::string>;
using json = nlohmann::json;

// A member key of an inline table: its (dotted) path within the table and where its text begins.
struct TomlInlineKey {
    // Relative to the inline table, not to the document: in `t = { a.b = 1 }` the member's path is
    // `a`, `b`.
    Path path;
    std::size_t begin = 0;
};

// One value with its place in the text, from `begin` up to but not including `end`. Blanks, commas
// and comments after the value lie outside the span, so replacing the span leaves them standing.
struct TomlValue {
    enum class Kind : std::uint8_t { string, integer, floating, boolean, datetime, array, inline_table };
    Kind kind = Kind::string;
    std::size_t begin = 0, end = 0;
    // For an item of an array or a member of an inline table this is null after reading: the value
    // was moved into the container's own `value`, and the item is kept for its span and kind.
    json value;
    std::vector<TomlValue> items;     // an array's items or an inline table's members, with their spans
    std::vector<TomlInlineKey> keys;  // an inline table's member keys, one per item
};

// One key with its value. `path` is complete from the root of the document, so entries of
// different sections can be compared directly; under `[a.b]` the line `c.d = 1` has the path `a`,
// `b`, `c`, `d`.
struct TomlKeyValue {
    Path path;  // the section's path followed by the (dotted) key
    std::size_t section = 0;
    std::size_t line_begin = 0;
    std::size_t line_end = 0;  // after the line's end (or at the end of the text)
    // The blanks before the key. New keys placed after this one copy them, to line up with their
    // neighbours.
    std::string indent;
    TomlValue value;
};

// The root is a section too, with an empty path and index 0. A section runs up to the next header
// line, so comments written above a header count as the end of the section before it; content_end
// tells where the keys really stop.
struct TomlSection {
    Path path;
    bool array = false;
    std::size_t begin = 0;       // where the header line begins; 0 for the root
    std::size_t header_end = 0;  // after the header line; 0 for the root
    std::size_t end = 0;         // where the next header begins, or the end of the text
};

// Both lists are in document order and `sections` starts with the root. The entries of one section
// are therefore neighbours, which SectionEntries relies on.
struct TomlIndex {
    std::vector<TomlSection> sections;
    std::vector<TomlKeyValue> entries;
};

}  // namespace detail

namespace {

using namespace detail;

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A path counts as its own prefix, and the empty path is a prefix of any path.
bool starts_with_path(const Path& path, const Path& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// For messages only: parts are joined unquoted, so a part that holds a dot cannot be told apart.
// Text that goes into a document is made by dotted_key_text.
std::string dotted(const Path& path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out += '.';
        out += part;
    }
    return out;
}

// Thrown inside TomlReader to leave the nested reading from any depth, and caught in read_raw.
// `at` is a byte offset; read turns it into a line number.
struct TomlFault {
    std::size_t at;
    std::string what;
};

// Key paths met so far, each within its scope, held as indices into the list that owns the paths:
// a large file has tens of thousands of keys, and a key text per path cost more than the reading.
template <class Item>
class ScopedPaths {
public:
    // The size is a power of two so that `hash & (size - 1)` picks a slot, and at least twice the
    // expected count so that a good guess avoids growing: 100 expected paths give 64, 128, then
    // 256 slots.
    ScopedPaths(const std::vector<Item>& items, std::size_t expected) : items_(items) {
        std::size_t size = 64;
        while (size < expected * 2) size *= 2;
        slots_.resize(size);
    }
    // False when the path was met before in that scope; otherwise it is held as `items[index]`.
    bool insert(std::size_t scope, const Path& path, std::size_t index) {
        // The table stays at most half full, so the probing below meets an empty slot and ends.
        // With 64 slots the 33rd path makes it grow, since 33 * 2 is more than 64.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t hash = hash_of(scope, path);
        for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[at];
            if (slot.index == kEmpty) {
                // The index may be that of an item not in the list yet: the reader inserts with
                // the list's current size and appends the item right after. The item has to be
                // there before the next insert, which may compare against its path.
                slot = {hash, scope, index};
                ++used_;
                return true;
            }
            // Hash and scope are compared first, so the paths themselves are looked at only for a
            // likely match.
            if (slot.hash == hash && slot.scope == scope && items_[slot.index].path == path) return false;
        }
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t scope = 0;
        std::size_t index = kEmpty;
    };
    static std::uint64_t hash_of(std::size_t scope, const Path& path) {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ scope;
        for (const auto& part : path)
            hash = (hash ^ std::hash<std::string_view>{}(part)) * 0x100000001B3ull + part.size();
        // The slot is chosen from the low bits, so the high bits are folded into them here.
        return hash ^ (hash >> 29);
    }
    // Moves the slots into a table twice as large. The hash kept in each slot is enough for that;
    // paths are not read again, nor compared, since those already held differ from one another.
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.index == kEmpty) continue;
            std::size_t at = slot.hash & (slots_.size() - 1);
            while (slots_[at].index != kEmpty) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
    }
    // A reference to the owner's list, which must outlive this object. The list may grow and move
    // its items, because the slots hold indices and not pointers.
    const std::vector<Item>& items_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

std::size_t line_of(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size())),
                   '\n'));
}

// A recursive-descent reader with one position in the text that only the methods below move. An
// instance is good for one reading, as read_raw moves the finished index out. The text is held as
// a view and must live as long as the reader; the index owns its strings and does not need the
// text.
class TomlReader {
public:
    explicit TomlReader(std::string_view text) : text_(text) {}

    Expected<TomlIndex, std::string> read() {
        auto index = read_raw();
        if (!index)
            return std::unexpected("línea " + std::to_string(line_of(text_, index.error().at)) + ": " +
                                   index.error().what);
        return std::move(*index);
    }

    // The fault is handed back with its offset, for callers that report a position of their own.
    // Only TomlFault is caught here; any other exception, such as a failed allocation, passes
    // through.
    Expected<TomlIndex, TomlFault> read_raw() {
        try {
            read_document();
        } catch (const TomlFault& fault) {
            return std::unexpected(fault);
        }
        return std::move(index_);
    }

private:
    // Reports the current position, so a caller that has already stepped past the wrong character
    // must step back first, as read_escape does.
    [[noreturn]] void fail(std::string what) const { throw TomlFault{pos_, std::move(what)}; }
    bool at_end() const { return pos_ >= text_.size(); }
    // Past the end this gives a NUL character, so loops that look for certain characters stop
    // there by themselves. Loops that accept arbitrary text must ask at_end too, since a NUL may
    // also stand in the text.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    bool looking_at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }
    // Spaces, comments and line ends, as inside an array.
    void skip_blanks_and_lines() {
        // Each round either moves forward or returns. A comment is skipped up to its line end,
        // which the next round then takes.
        for (;;) {
            skip_blanks();
            if (peek() == '#') {
                skip_comment();
            } else if (peek() == '\n') {
                ++pos_;
            } else if (looking_at("\r\n")) {
                pos_ += 2;
            } else {
                return;
            }
        }
    }
    void skip_comment() {
        // Stops in front of the line end and leaves it to the caller. A carriage return without a
        // line feed after it does not end the comment and is refused as a control character.
        while (!at_end() && peek() != '\n' && !looking_at("\r\n")) {
            const auto c = static_cast<unsigned char>(peek());
            if ((c < 0x20 && c != '\t') || c == 0x7F) fail("carácter de control en un comentario");
            ++pos_;
        }
    }
    // The rest of a line after a key/value or a header: blanks, maybe a comment, the line end.
    void finish_line() {
        // Afterwards the position is at the start of the next line or at the end of the text.
        // `line_end` and `header_end` are taken right after this call and depend on it.
        skip_blanks();
        if (peek() == '#') skip_comment();
        if (at_end()) return;
        if (peek() == '\n') {
            ++pos_;
        } else if (looking_at("\r\n")) {
            pos_ += 2;
        } else {
            fail("se esperaba el final de la línea");
        }
    }

    void read_document() {
        // Checked before anything is counted or reserved, so the work below is bounded by the
        // limit.
        if (text_.size() > kTomlMaxBytes) fail("el texto es demasiado grande");
        // The root section, with empty path and zero offsets. It has to exist before the first
        // line is read, because keys are attached to the last section and a header closes the last
        // section.
        index_.sections.push_back({});
        // Keys and tables are unique within the element of an array of tables that holds them (the
        // innermost one), so every element may have its own sub-tables.
        // No more entries than lines: reserved once, a large file's entries are not moved as they grow.
        const auto lines = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
        index_.entries.reserve(lines);
        ScopedPaths<TomlKeyValue> keys(index_.entries, lines);
        // Only a first guess at the number of tables; the set grows when there are more.
        ScopedPaths<TomlSection> tables(index_.sections, lines / 8);
        // For each array of tables, the section index of its element met last. A later `[[a]]`
        // overwrites the earlier one, which opens a fresh scope for the tables below it.
        std::map<Path, std::size_t> latest_element;
        std::size_t section_first_entry = 0, section_owner = 0;
        // The scope in which a header's path must be unique: the latest element of the innermost
        // array of tables strictly above it, or 0 when there is none. With `[[a]]` as section 1,
        // `[a.b]` has owner 1; after a second `[[a]]` as section 3, another `[a.b]` has owner 3
        // and is no repetition.
        const auto owner = [&](const Path& path) -> std::size_t {
            if (latest_element.empty()) return 0;
            for (std::size_t n = path.size(); n-- > 0;) {
                auto it =
                    latest_element.find(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n)));
                if (it != latest_element.end()) return it->second;
            }
            return 0;
        };
        while (!at_end()) {
            // Taken before the blanks, so that the indentation belongs to the line and goes when
            // the line is removed.
            const std::size_t line_begin = pos_;
            skip_blanks();
            if (peek() == '#') skip_comment();
            if (at_end()) break;
            if (peek() == '\n' || looking_at("\r\n")) {
                finish_line();
                continue;
            }
            if (peek() == '[') {
                // The two brackets must touch; blanks are accepted only between the brackets and
                // the key.
                const bool array = peek(1) == '[';
                pos_ += array ? 2 : 1;
                skip_blanks();
                Path path = read_key();
                skip_blanks();
                if (!looking_at(array ? "]]" : "]")) fail("cabecera de tabla sin cerrar");
                pos_ += array ? 2 : 1;
                finish_line();
                // The entries below a header share its owner: arrays of tables change only at headers.
                section_owner = owner(path);
                // Headers of arrays are not checked, since repeating one is how an element is
                // added. The index passed is the place the section takes when it is appended a few
                // lines below.
                if (!array && !tables.insert(section_owner, path, index_.sections.size()))
                    fail("tabla repetida: [" + dotted(path) + "]");
                // The section before ends where this header line begins, indentation included.
                index_.sections.back().end = line_begin;
                // Must come before the section is appended, while the list's size is still the new
                // section's index, and before `path` is moved away.
                if (array) latest_element[path] = index_.sections.size();
                // The end of the text stands in as the section's end until the next header, or the
                // end of reading, sets it.
                index_.sections.push_back({std::move(path), array, line_begin, pos_, text_.size()});
                section_first_entry = index_.entries.size();
                continue;
            }
            TomlKeyValue entry;
            entry.section = index_.sections.size() - 1;
            entry.line_begin = line_begin;
            entry.indent = std::string(text_.substr(line_begin, pos_ - line_begin));
            const auto& section = index_.sections.back();
            // Room for the key's own parts is taken ahead, so adding them after the section's path
            // seldom allocates again.
            entry.path.reserve(section.path.size() + 2);
            entry.path = section.path;
            read_key_into(entry.path);
            skip_blanks();
            if (peek() != '=') fail("se esperaba `=` tras la clave");
            ++pos_;
            skip_blanks();
            // Nesting depth is counted from 0 at a key's own value.
            entry.value = read_value(0);
            finish_line();
            entry.line_end = pos_;
            // An element of an array of tables holds a few keys: they are compared in place.
            const std::size_t in_section = index_.entries.size() - section_first_entry;
            // `in_section` counts the keys before this one. The first 17 keys of an element (0 to
            // 16 before them) are compared with one another and never enter the set. At the 18th,
            // the 17 earlier ones are put in first, and from then on the set alone answers.
            if (section.array && in_section <= 16) {
                for (std::size_t i = section_first_entry; i < index_.entries.size(); ++i)
                    if (index_.entries[i].path == entry.path) fail("clave repetida: " + dotted(entry.path));
            } else {
                // Keys of an array element are unique within that element's own section; keys of
                // other sections share the scope of the element that owns their header.
                const std::size_t scope = section.array ? entry.section : section_owner;
                if (section.array && in_section == 17)
                    for (std::size_t i = section_first_entry; i < index_.entries.size(); ++i)
                        keys.insert(scope, index_.entries[i].path, i);
                if (!keys.insert(scope, entry.path, index_.entries.size()))
                    fail("clave repetida: " + dotted(entry.path));
            }
            // Appended only now, after the duplicate check, so that an entry is not compared with
            // itself. Its index is the one given to the set above.
            index_.entries.push_back(std::move(entry));
        }
        // Also gives the root its end when the text has no header at all.
        index_.sections.back().end = text_.size();
    }

    Path read_key() {
        Path path;
        read_key_into(path);
        return path;
    }
    // The key's parts after those already in `path`.
    void read_key_into(Path& path) {
        // Blanks around the dots are allowed. On return the blanks after the last part are
        // consumed as well, and the position is at whatever follows the key.
        for (;;) {
            skip_blanks();
            path.push_back(read_simple_key());
            skip_blanks();
            if (peek() != '.') return;
            ++pos_;
        }
    }
    // One part of a key. A quoted part may hold dots and may be empty: `"a.b".c` gives the two
    // parts `a.b` and `c`. A bare part needs at least one character.
    std::string read_simple_key() {
        if (peek() == '"') return read_basic_string();
        if (peek() == '\'') return read_literal_string();
        const std::size_t begin = pos_;
        while (is_bare_key_char(peek())) ++pos_;
        if (pos_ == begin) fail("se esperaba una clave");
        return std::string(text_.substr(begin, pos_ - begin));
    }

    // Reads exactly the given number of digits. Eight digits fill the 32 bits and cannot overflow
    // them; values above 0x10FFFF and surrogates are then refused, as neither can be written in
    // UTF-8.
    std::uint32_t read_hex(int digits) {
        std::uint32_t cp = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = peek();
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) fail("escape \\u incompleto");
            cp = cp * 16 + static_cast<std::uint32_t>(d);
            ++pos_;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("escape \\u fuera de Unicode");
        return cp;
    }
    // Entered with the position on the backslash, and left just after the escape.
    void read_escape(std::string& out) {
        ++pos_;  // the backslash
        const char c = peek();
        ++pos_;
        switch (c) {
            case 'b':
                out += '\b';
                return;
            case 't':
                out += '\t';
                return;
            case 'n':
                out += '\n';
                return;
            case 'f':
                out += '\f';
                return;
            case 'r':
                out += '\r';
                return;
            case 'e':
                out += '\x1b';
                return;
            case '"':
                out += '"';
                return;
            case '\\':
                out += '\\';
                return;
            case 'u':
                app::append_utf8(out, read_hex(4));
                return;
            case 'U':
                app::append_utf8(out, read_hex(8));
                return;
            default:
                // Back onto the unknown character, so that the fault points at it.
                --pos_;
                fail("escape desconocido");
        }
    }
    // Tab is the one control character allowed raw. Bytes from 0x80 up are not looked at, so UTF-8
    // text goes through unchanged.
    void check_string_char(char c) const {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) fail("carácter de control en una cadena");
    }
    std::string read_basic_string() {
        ++pos_;
        std::string out;
        for (;;) {
            // A basic string ends on its own line: a raw line feed means that the closing quote is
            // missing.
            if (at_end() || peek() == '\n') fail("cadena sin cerrar");
            const char c = peek();
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                read_escape(out);
                continue;
            }
            check_string_char(c);
            out += c;
            ++pos_;
        }
    }
    std::string read_literal_string() {
        // Literal strings know no escapes, so a backslash is an ordinary character here and the
        // first single quote ends the string.
        ++pos_;
        std::string out;
        for (;;) {
            if (at_end() || peek() == '\n') fail("cadena sin cerrar");
            const char c = peek();
            ++pos_;
            if (c == '\'') return out;
            check_string_char(c);
            out += c;
        }
    }
    // A line break directly after the opening quotes is not part of a multi-line string.
    void skip_first_newline() {
        if (peek() == '\n') {
            ++pos_;
        } else if (looking_at("\r\n")) {
            pos_ += 2;
        }
    }
    // Reads both multi-line forms; only the one in double quotes handles backslashes. Entered with
    // the position on the first of the three opening quotes.
    std::string read_multiline(char quote) {
        pos_ += 3;
        skip_first_newline();
        std::string out;
        const std::string closing(3, quote);
        for (;;) {
            if (at_end()) fail("cadena de varias líneas sin cerrar");
            if (looking_at(closing)) {
                // Up to two quotes just before the closing three belong to the text.
                std::size_t run = 0;
                while (peek(run) == quote) ++run;
                // Three quotes close and at most two belong to the text, so a run of five ends the
                // string with two quotes in it, and a run of six cannot be read.
                if (run > 5) fail("demasiadas comillas seguidas");
                out.append(run - 3, quote);
                pos_ += run;
                return out;
            }
            const char c = peek();
            if (quote == '"' && c == '\\') {
                // A backslash at a line's end swallows the line break and the blanks after it.
                std::size_t look = pos_ + 1;
                while (look < text_.size() && (text_[look] == ' ' || text_[look] == '\t')) ++look;
                // Only blanks may stand between the backslash and the line break. If anything else
                // follows, it is read as an ordinary escape.
                if (look < text_.size() && (text_[look] == '\n' || text_.substr(look).starts_with("\r\n"))) {
                    pos_ = look;
                    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++pos_;
                    continue;
                }
                read_escape(out);
                continue;
            }
            // Line breaks are kept as the text has them: a CRLF stays two characters in the value.
            if (c != '\n' && c != '\r') check_string_char(c);
            out += c;
            ++pos_;
        }
    }

    // Reads the value at the position and leaves the position right after it. Arrays and inline
    // tables call this again one level deeper, and the depth limit keeps hostile or broken nesting
    // from using up the stack.
    TomlValue read_value(int depth) {
        if (depth > kTomlMaxDepth) fail("anidamiento demasiado profundo");
        TomlValue v;
        v.begin = pos_;
        const char c = peek();
        // The triple quotes must be tried before the single ones; otherwise `"""` would be taken
        // for an empty string with a stray quote after it.
        if (looking_at("\"\"\"")) {
            v.value = read_multiline('"');
        } else if (looking_at("'''")) {
            v.value = read_multiline('\'');
        } else if (c == '"') {
            v.value = read_basic_string();
        } else if (c == '\'') {
            v.value = read_literal_string();
        } else if (c == '[') {
            v.kind = TomlValue::Kind::array;
            v.value = json::array();
            ++pos_;
            for (;;) {
                skip_blanks_and_lines();
                // Reached for an empty list and also after a comma, so a comma after the last item
                // is accepted.
                if (peek() == ']') break;
                auto item = read_value(depth + 1);
                // The item's value lives in the array's; the item keeps its span.
                v.value.push_back(std::move(item.value));
                // `items` and the JSON array get one element each per round, so the same index
                // names the same item in both.
                v.items.push_back(std::move(item));
                skip_blanks_and_lines();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() != ']') fail("se esperaba `,` o `]` en la lista");
                break;
            }
            ++pos_;
        } else if (c == '{') {
            v.kind = TomlValue::Kind::inline_table;
            v.value = json::object();
            ++pos_;
            skip_blanks();
            // Unlike in an array, only blanks are skipped inside an inline table, so it stays on
            // one line between its members, and after a comma another key must follow.
            if (peek() != '}') {
                for (;;) {
                    const std::size_t key_begin = pos_;
                    Path key = read_key();
                    skip_blanks();
                    if (peek() != '=') fail("se esperaba `=` en la tabla en línea");
                    ++pos_;
                    skip_blanks();
                    auto item = read_value(depth + 1);
                    // Walks the dotted key down to the object that takes the member. Looking up a
                    // missing part creates it as null, and null becomes an object at the next
                    // lookup: `{ a.b = 1, a.c = 2 }` gives `{"a":{"b":1,"c":2}}`. A part that
                    // already holds a plain value cannot be entered.
                    json* slot = &v.value;
                    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
                        slot = &(*slot)[key[i]];
                        if (!slot->is_null() && !slot->is_object())
                            fail("clave repetida en la tabla en línea");
                    }
                    if (slot->contains(key.back())) fail("clave repetida en la tabla en línea");
                    (*slot)[key.back()] = std::move(item.value);
                    v.items.push_back(std::move(item));
                    // One key per item, in the same order; the inline edits pair `keys[i]` with
                    // `items[i]`.
                    v.keys.push_back({std::move(key), key_begin});
                    skip_blanks();
                    if (peek() == ',') {
                        ++pos_;
                        skip_blanks();
                        continue;
                    }
                    if (peek() != '}') fail("se esperaba `,` o `}` en la tabla en línea");
                    break;
                }
            }
            ++pos_;
        } else if (looking_at("true") && !is_bare_key_char(peek(4))) {
            // The character after the word was checked, so that `truex` is not read as `true` with
            // a rest; it goes to read_scalar and is refused there.
            v.kind = TomlValue::Kind::boolean;
            v.value = true;
            pos_ += 4;
        } else if (looking_at("false") && !is_bare_key_char(peek(5))) {
            v.kind = TomlValue::Kind::boolean;
            v.value = false;
            pos_ += 5;
        } else {
            read_scalar(v);
        }
        // Taken before any blanks or comment are skipped. value_kind uses this to find out whether
        // something follows the value.
        v.end = pos_;
        return v;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Numbers, dates and times: takes the longest run of characters that may belong to one of
    // them, then decides by its shape.
    void read_scalar(TomlValue& v) {
        const std::size_t begin = pos_;
        auto token_char = [](char c) { return is_bare_key_char(c) || c == '+' || c == '.' || c == ':'; };
        while (token_char(peek())) ++pos_;
        // A date and a time may be parted by one space.
        const std::string_view head = text_.substr(begin, pos_ - begin);
        // A date of ten characters goes on after one space only when two digits and a colon
        // follow, as in `1979-05-27 07:32:00`. Before a comment or other text the space ends the
        // value.
        if (head.size() == 10 && head[4] == '-' && peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) &&
            peek(3) == ':') {
            ++pos_;
            while (token_char(peek())) ++pos_;
        }
        const std::string_view token = text_.substr(begin, pos_ - begin);
        if (token.empty()) fail("se esperaba un valor");
        // A date has `-` at positions 4 and 7, a time has `:` at position 2. JSON has no such
        // type, so the value becomes a string with the text as written, and `kind` tells it from a
        // real string.
        const bool date = token.size() >= 10 && is_digit(token[0]) && token[4] == '-' && token[7] == '-';
        const bool time = token.size() >= 8 && is_digit(token[0]) && token[2] == ':';
        if (date || time) {
            v.kind = TomlValue::Kind::datetime;
            v.value = std::string(token);
            return;
        }
        std::string digits;
        // Underscores only group digits; `1_000` is parsed as `1000`.
        for (char c : token)
            if (c != '_') digits += c;
        std::string_view body = digits;
        const bool negative = body.starts_with('-');
        // The sign is taken off because from_chars reads an unsigned number below and would refuse
        // one. `digits` keeps it for strtod.
        if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
        if (body == "inf" || body == "nan") {
            v.kind = TomlValue::Kind::floating;
            v.value = nullptr;  // JSON has no non-finite numbers
            return;
        }
        int base = 10;
        if (body.starts_with("0x")) base = 16;
        if (body.starts_with("0o")) base = 8;
        if (body.starts_with("0b")) base = 2;
        if (base != 10) body.remove_prefix(2);
        // Looked for in base 10 only, since `e` is an ordinary digit in `0x1e`.
        const bool fraction = base == 10 && body.find_first_of(".eE") != std::string_view::npos;
        if (fraction) {
            char* end = nullptr;
            // The whole token must be used up, which refuses `1.2.3`, and the result must be
            // finite, which refuses `1e400`.
            const double d = std::strtod(digits.c_str(), &end);
            if (end != digits.c_str() + digits.size() || digits.empty() || !std::isfinite(d))
                fail("valor no válido: " + std::string(token));
            v.kind = TomlValue::Kind::floating;
            v.value = d;
            return;
        }
        // Read as an unsigned magnitude so that the smallest 64-bit integer fits: its magnitude,
        // 9223372036854775808, is one more than the largest positive value.
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
        if (body.empty() || ec != std::errc() || end != body.data() + body.size())
            fail("valor no válido: " + std::string(token));
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (magnitude > kMax + (negative ? 1 : 0)) fail("entero fuera de rango: " + std::string(token));
        v.kind = TomlValue::Kind::integer;
        // Negated in unsigned arithmetic, which wraps instead of overflowing. For 5 it gives 2^64
        // - 5, which the cast turns into -5; the smallest integer comes out right as well.
        v.value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    TomlIndex index_;
};

// ---- Writing ----

std::string hex_escape(unsigned char c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("\\u00") + kDigits[c >> 4] + kDigits[c & 0xF];
}

// Writes a quoted string that stays on one line whatever it holds, since line breaks are escaped.
// The edits depend on that: values are placed in the middle of `key = value` lines.
void append_toml_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += hex_escape(static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// A key in the form the reader takes back as one part. The empty key has to be quoted as well, as
// a bare key needs at least one character.
std::string key_text(std::string_view key) {
    if (!key.empty() && std::all_of(key.begin(), key.end(), is_bare_key_char)) return std::string(key);
    std::string out;
    append_toml_string(out, key);
    return out;
}

std::string dotted_key_text(const Path& path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out += '.';
        out += key_text(part);
    }
    return out;
}

constexpr std::string_view kNullFault = "TOML no tiene `null`: un paso `tomlMerge` no puede escribirlo";

// A text, value or edit refused, with the reader's or the editor's message.
AppError invalid(std::string reason) { return errors::toml_invalid(std::move(reason)); }

// Appends a value in its one-line form, objects as inline tables, for both the sorted and the
// ordered JSON type. False means that a null, or another type TOML lacks, is somewhere inside;
// `out` may then hold the part written so far and must be thrown away.
template <class Json>
bool append_value(std::string& out, const Json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return false;
        case json::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            return true;
        case json::value_t::number_integer:
            out += std::to_string(v.template get<std::int64_t>());
            return true;
        case json::value_t::number_unsigned: {
            const auto u = v.template get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                out += std::to_string(u);
            } else {
                // Larger than a TOML integer as the reader accepts it, so it is written as a
                // float: 2^64 - 1 becomes `1.8446744073709552e+19`, rounded to what a double can
                // hold.
                out += json(static_cast<double>(u)).dump();
            }
            return true;
        }
        case json::value_t::number_float: {
            std::string text = v.dump();
            // Without a point or exponent the number would be read back as an integer.
            if (text.find_first_of(".eE") == std::string::npos) text += ".0";
            out += text;
            return true;
        }
        case json::value_t::string:
            append_toml_string(out, v.template get_ref<const std::string&>());
            return true;
        case json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ", ";
                first = false;
                if (!append_value(out, item)) return false;
            }
            out += ']';
            return true;
        }
        case json::value_t::object: {
            // Handled apart, since the general form below would leave two blanks between the
            // braces.
            if (v.empty()) {
                out += "{}";
                return true;
            }
            out += "{ ";
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ", ";
                first = false;
                out += key_text(key);
                out += " = ";
                if (!append_value(out, item)) return false;
            }
            out += " }";
            return true;
        }
        default:
            return false;
    }
}

// Looks through nested arrays and objects too, for callers that want to refuse a value before
// writing any of it.
bool contains_null(const json& v) {
    if (v.is_null()) return true;
    if (v.is_structured())
        for (const auto& item : v)
            if (contains_null(item)) return true;
    return false;
}

// Inside an inline table: the same merge on plain values.
json merge_plain(const json& current, const json& ours, std::string_view marker) {
    // Objects merge key by key, and keys missing from `ours` stay. In arrays the items whose
    // printed form contains the marker are taken as earlier additions and dropped, then all of
    // `ours` is appended: `["a", "m1"]` with marker `m` and ours `["m2"]` gives `["a", "m2"]`.
    // Anything else is replaced by `ours`.
    if (current.is_object() && ours.is_object()) {
        json out = current;
        for (const auto& [key, value] : ours.items())
            out[key] = out.contains(key) ? merge_plain(out[key], value, marker) : value;
        return out;
    }
    if (current.is_array() && ours.is_array()) {
        json out = json::array();
        for (const auto& item : current) {
            std::string printed;
            if (!append_value(printed, item) || printed.find(marker) == std::string::npos)
                out.push_back(item);
        }
        for (const auto& item : ours) out.push_back(item);
        return out;
    }
    return ours;
}

// A block at the end of the text, apart from what stands before it by a blank line.
void append_separated(std::string& text, const std::string& eol, const std::string& block) {
    if (!text.empty()) {
        // A last line without a line end gets one first, and then a second one makes the blank
        // line: `a = 1` becomes `a = 1`, an empty line, and the block. A blank line already there
        // is not doubled, and an empty text gets none.
        if (!text.ends_with('\n')) text += eol;
        if (!text.ends_with(eol + eol) && text != eol) text += eol;
    }
    text += block;
}

// The ways a path can exist in a document. An entry has a `key = value` line, a table has its own
// header, and an array table has `[[...]]` headers. A dotted table exists through longer dotted
// keys in a section above it, as `a` in `a.b = 1`; an implicit table exists only through headers
// below it, as `a` in `[a.b]`.
enum class Place : std::uint8_t { absent, entry, table, dotted_table, implicit_table, array_table };

struct Found {
    Place place = Place::absent;
    // An entry's index for `entry` and `dotted_table`, where it is the last key below the path; a
    // section's index for `table`, `implicit_table` and `array_table`, where it is the first
    // fitting section.
    std::size_t index = 0;  // the entry, or the section
};

Found find(const TomlIndex& index, const Path& path) {
    // The empty path is the root table, which is section 0.
    if (path.empty()) return {Place::table, 0};
    // Entries inside elements of arrays of tables are passed over, since a plain path does not say
    // which element is meant. Paths into an inline table are not found either; callers test the
    // prefixes of a path to notice one on the way.
    for (std::size_t i = index.entries.size(); i-- > 0;)
        if (index.entries[i].path == path && !index.sections[index.entries[i].section].array)
            return {Place::entry, i};
    for (std::size_t i = 0; i < index.sections.size(); ++i)
        if (index.sections[i].path == path)
            return {index.sections[i].array ? Place::array_table : Place::table, i};
    for (std::size_t i = index.entries.size(); i-- > 0;) {
        const auto& e = index.entries[i];
        // The key must stand in a section above the path, otherwise the table was opened by a
        // header and not by dotted keys.
        if (e.path.size() > path.size() && starts_with_path(e.path, path) &&
            !index.sections[e.section].array && index.sections[e.section].path.size() < path.size())
            return {Place::dotted_table, i};
    }
    for (std::size_t i = 0; i < index.sections.size(); ++i)
        if (index.sections[i].path.size() > path.size() && starts_with_path(index.sections[i].path, path))
            return {Place::implicit_table, i};
    return {};
}

// Merges a JSON object into a text, one key at a time, editing the caller's string directly. After
// an edit the offsets are stale, so merge_at reads the text again each time it is called. A
// failure can leave the text partly merged, which is why TomlDocument::merge passes a copy.
class TomlMerger {
public:
    TomlMerger(std::string& text, std::string_view marker) : text_(text), marker_(marker) {
        // One CRLF anywhere makes new lines end in CRLF.
        eol_ = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    }

    // Finds out how `path` exists now and acts on that: a value is merged or replaced, a table is
    // entered key by key, and an absent path is inserted. A table is never given up for a plain
    // value, and an array of tables is refused.
    Expected<void, std::string> merge_at(const Path& path, const json& ours) {
        auto index = reindex();
        if (!index) return std::unexpected(index.error());
        const Found found = find(*index, path);
        switch (found.place) {
            case Place::entry:
                return merge_entry(index->entries[found.index], ours);
            case Place::table:
            case Place::dotted_table:
            case Place::implicit_table:
                if (!ours.is_object())
                    return std::unexpected("la tabla `" + dotted(path) +
                                           "` no se puede sustituir por un valor");
                // Each nested call may change the text, so `index` and `found` are not used again
                // once this loop has started.
                for (const auto& [key, value] : ours.items()) {
                    Path sub = path;
                    sub.push_back(key);
                    if (auto r = merge_at(sub, value); !r) return r;
                }
                return {};
            case Place::array_table:
                return std::unexpected("`" + dotted(path) +
                                       "` es una lista de tablas y no se puede fusionar");
            case Place::absent:
                return insert(*index, path, ours);
        }
        return {};
    }

private:
    Expected<TomlIndex, std::string> reindex() const {
        auto index = TomlReader(text_).read();
        if (!index) return std::unexpected("el documento cambiado no se puede leer: " + index.error());
        return index;
    }

    // Brings one existing value up to date. In each of the three cases a result equal to the
    // present value returns before the text is touched, so a repeated merge leaves the file's own
    // writing as it is.
    Expected<void, std::string> merge_entry(const TomlKeyValue& entry, const json& ours) {
        const TomlValue& current = entry.value;
        std::string replacement;
        if (current.kind == TomlValue::Kind::inline_table && ours.is_object()) {
            const json merged = merge_plain(current.value, ours, marker_);
            if (merged == current.value) return {};
            append_value(replacement, merged);
        } else if (current.kind == TomlValue::Kind::array && ours.is_array()) {
            // `wanted` is the resulting value, used only to see whether anything changes. `kept`
            // holds the same surviving items in their original writing, so a number written `0x10`
            // is not turned into `16`.
            json wanted = json::array();
            // These views point into `text_` and are used up in `replacement` before the text is
            // changed.
            std::vector<std::string_view> kept;
            for (std::size_t i = 0; i < current.items.size(); ++i) {
                const auto& item = current.items[i];
                const std::string_view printed =
                    std::string_view(text_).substr(item.begin, item.end - item.begin);
                // Items of an earlier merge are recognised by the marker in their source text, and
                // make room for the items in `ours`.
                if (printed.find(marker_) != std::string_view::npos) continue;
                kept.push_back(printed);
                wanted.push_back(current.value[i]);
            }
            for (const auto& item : ours) wanted.push_back(item);
            if (wanted == current.value) return {};
            replacement = "[";
            for (auto printed : kept) {
                // More than the opening bracket is there, so a comma is due. What stood between
                // the old items, line breaks and comments included, is not carried over.
                if (replacement.size() > 1) replacement += ", ";
                replacement += printed;
            }
            for (const auto& item : ours) {
                if (replacement.size() > 1) replacement += ", ";
                append_value(replacement, item);
            }
            replacement += ']';
        } else {
            if (current.value == ours) return {};
            append_value(replacement, ours);
        }
        text_.replace(current.begin, current.end - current.begin, replacement);
        return {};
    }

    void insert_text(std::size_t at, std::string piece) {
        // The line before may be the last one of a text without a final line end; the new line
        // must not be glued to it.
        if (at > 0 && text_[at - 1] != '\n') piece.insert(0, eol_);
        text_.insert(at, piece);
    }

    // Adds a path that does not exist yet. Objects become sections of their own; any other value
    // becomes one line in the parent, whose form decides where the line goes and how the key is
    // written.
    Expected<void, std::string> insert(const TomlIndex& index, const Path& path, const json& ours) {
        if (ours.is_object()) return create_table(path, ours);
        // The path is not empty here: merge_at finds the empty path as the root table and does not
        // call this for it.
        const Path parent(path.begin(), path.end() - 1);
        std::string value;
        append_value(value, ours);
        const Found found = find(index, parent);
        if (found.place == Place::table) {
            const auto& section = index.sections[found.index];
            std::size_t at = section.header_end;
            std::string indent;
            bool any = false;
            // The loop does not stop at the first hit, so it ends with the section's last key; the
            // new line goes below that one and copies its indent.
            for (const auto& e : index.entries)
                if (e.section == found.index) {
                    at = e.line_end;
                    indent = e.indent;
                    any = true;
                }
            std::string line = indent + key_text(path.back()) + " = " + value + eol_;
            // Into a root that has no keys yet: before its first header, apart from it by a blank line.
            if (!any && found.index == 0) {
                // For the root this is where the first header begins, or the end of the text. A
                // key placed after a header would belong to that header's table.
                at = section.end;
                if (index.sections.size() > 1) line += eol_;
            }
            insert_text(at, std::move(line));
            return {};
        }
        if (found.place == Place::dotted_table) {
            const std::size_t section = index.entries[found.index].section;
            const auto& section_path = index.sections[section].path;
            const TomlKeyValue* last = nullptr;
            for (const auto& e : index.entries)
                if (e.section == section && starts_with_path(e.path, parent)) last = &e;
            // The key is written relative to its section and stays dotted. With `a.b = 1` in the
            // root, adding `c` to `a` gives the line `a.c = ...`; a header `[a]` would define the
            // table a second time.
            const Path relative(path.begin() + static_cast<std::ptrdiff_t>(section_path.size()), path.end());
            insert_text(last->line_end, last->indent + dotted_key_text(relative) + " = " + value + eol_);
            return {};
        }
        if (found.place == Place::implicit_table) {
            // The parent had no header of its own, so it gets one now. It may come after the
            // headers of its sub-tables.
            append_block("[" + dotted_key_text(parent) + "]" + eol_ + key_text(path.back()) + " = " + value +
                         eol_);
            return {};
        }
        return std::unexpected("no hay sitio para `" + dotted(path) + "` en el documento");
    }

    void append_block(const std::string& block) { append_separated(text_, eol_, block); }

    // Writes the plain members below one header, then hands each object member to merge_at as a
    // table of its own.
    Expected<void, std::string> create_table(const Path& path, const json& ours) {
        // A header is written for an empty object and for one with at least one plain member. An
        // object that holds only objects needs none: `{"x": {"y": {"k": 1}}}` gives just `[x.y]`
        // with `k = 1`.
        bool only_tables = !ours.empty();
        for (const auto& [key, value] : ours.items())
            if (!value.is_object()) only_tables = false;
        if (!only_tables) {
            std::string block = "[" + dotted_key_text(path) + "]" + eol_;
            for (const auto& [key, value] : ours.items()) {
                // Sub-tables wait until the block is written, because a key that follows the
                // header of a sub-table would belong to that sub-table.
                if (value.is_object()) continue;
                block += key_text(key) + " = ";
                append_value(block, value);
                block += eol_;
            }
            append_block(block);
        }
        for (const auto& [key, value] : ours.items()) {
            if (!value.is_object()) continue;
            Path sub = path;
            sub.push_back(key);
            if (auto r = merge_at(sub, value); !r) return r;
        }
        return {};
    }

    std::string& text_;
    std::string_view marker_;
    std::string eol_;
};

// ---- Arrays of tables and whole top-level keys ----

// Each section's entries, which the reader keeps in section order.
struct SectionEntries {
    // `first` means something only where `count` is not 0. A section's entries are the `count`
    // ones from `first` on.
    std::vector<std::size_t> first, count;
    explicit SectionEntries(const TomlIndex& index)
        : first(index.sections.size(), 0), count(index.sections.size(), 0) {
        // Going backwards, the last write to `first` is the section's smallest entry index.
        for (std::size_t i = index.entries.size(); i-- > 0;) {
            first[index.entries[i].section] = i;
            ++count[index.entries[i].section];
        }
    }
};

// Where the section's last key or its header ends: what follows is blank lines and comments.
std::size_t content_end(const TomlIndex& index, const SectionEntries& by_section, std::size_t section) {
    // New lines are put here and removals stop here, so the comments between a section's last key
    // and the next header are left alone.
    const auto n = by_section.count[section];
    if (n == 0) return index.sections[section].header_end;
    return index.entries[by_section.first[section] + n - 1].line_end;
}

// The object a path names below `base`, made on the way; an array on the way stands for its last
// element. Nothing when a plain value is in the way.
json* slot_below(json* base, const Path& path, std::size_t from, std::size_t to) {
    // Uses the parts of `path` from `from` up to but not including `to`. Taking the last element
    // of an array follows TOML, where `[a.b]` after `[[a]]` belongs to the latest `a`. The pointer
    // returned is good only until the tree around it changes.
    for (std::size_t i = from; i < to && base != nullptr; ++i) {
        if (!base->is_object()) return nullptr;
        base = &(*base)[path[i]];
        // The lookup above has just created a missing part as null.
        if (base->is_null()) *base = json::object();
        if (base->is_array()) base = base->empty() ? nullptr : &base->back();
    }
    return base != nullptr && base->is_object() ? base : nullptr;
}

// The section's keys into `table`: copied from a kept index, moved out of one about to go.
template <class Index>
void fill_section(json& table, Index& index, const SectionEntries& by_section, std::size_t section,
                  std::size_t depth) {
    // `depth` is how many leading parts of the entries' paths `table` already stands for. With
    // `table` as the object of `[a]` and depth 1, the entry `a`, `b`, `c` goes to `b` and then `c`
    // below it.
    for (std::size_t i = 0; i < by_section.count[section]; ++i) {
        auto& e = index.entries[by_section.first[section] + i];
        json* slot = slot_below(&table, e.path, depth, e.path.size() - 1);
        if (slot == nullptr) continue;
        // The const-ness of the index type chooses at compile time between copying and moving, so
        // an index that is still in use cannot be emptied by mistake.
        if constexpr (std::is_const_v<Index>) {
            (*slot)[e.path.back()] = e.value.value;
        } else {
            (*slot)[e.path.back()] = std::move(e.value.value);
        }
    }
}

// The table a section's header opens below `base`: a new element for an array of tables.
json* section_table(json& base, const TomlSection& section, std::size_t depth) {
    json* parent = slot_below(&base, section.path, depth, section.path.size() - 1);
    if (parent == nullptr) return nullptr;
    json& last = (*parent)[section.path.back()];
    if (section.array) {
        // A repeated `[[a]]` finds the array made by the first one and adds to it.
        if (!last.is_array()) last = json::array();
        last.push_back(json::object());
        return &last.back();
    }
    if (!last.is_object()) last = json::object();
    return &last;
}

// Every value of the document: moved out of an index about to go, copied from a kept one.
template <class Index>
json document_values(Index& index) {
    const SectionEntries by_section(index);
    json root = json::object();
    // The root's keys go in first, with nothing cut from their paths; then the sections in
    // document order, which is what makes "the last element" the right one for sub-tables.
    fill_section(root, index, by_section, 0, 0);
    for (std::size_t s = 1; s < index.sections.size(); ++s)
        if (json* target = section_table(root, index.sections[s], 0))
            fill_section(*target, index, by_section, s, index.sections[s].path.size());
    return root;
}

// The elements of the array of tables at `path`, each with its keys, sub-tables and nested arrays.
json table_array_at(const TomlIndex& index, const Path& path) {
    const SectionEntries by_section(index);
    json out = json::array();
    bool started = false;
    for (std::size_t s = 1; s < index.sections.size(); ++s) {
        const auto& section = index.sections[s];
        if (section.array && section.path == path) {
            out.push_back(json::object());
            started = true;
            fill_section(out.back(), index, by_section, s, path.size());
            continue;
        }
        // Sections before the first element or outside `path` are skipped. The others belong to
        // the element added last: `[[a]]`, `[a.b]`, `[[a]]` gives two elements, the first one with
        // `b`.
        if (!started || section.path.size() <= path.size() || !starts_with_path(section.path, path)) continue;
        if (json* target = section_table(out.back(), section, path.size()))
            fill_section(*target, index, by_section, s, section.path.size());
    }
    return out;
}

// Replaces the text from `begin` up to `end`. Equal offsets make it an insertion, and an empty
// `text` makes it a removal.
struct Edit {
    std::size_t begin, end;
    std::string text;
};

// Applied from the back of the text to the front, so the offsets of edits still to come are not
// moved by those already made. All edits must come from the same text and must not overlap.
void apply_edits(std::string& text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (const auto& e : edits) text.replace(e.begin, e.end - e.begin, e.text);
}

std::string line_end_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// One table's keys, one line each, in the object's order.
Result<std::string> table_body(const nlohmann::ordered_json& table, const std::string& eol) {
    // Members that are objects or arrays of objects are written inline on their key's line, so the
    // body holds no headers and can be put below any header.
    if (!table.is_object()) return std::unexpected(invalid(std::string("una tabla tiene que ser un objeto")));
    std::string body;
    for (const auto& [key, value] : table.items()) {
        body += key_text(key) + " = ";
        if (!append_value(body, value)) return std::unexpected(invalid(std::string(kNullFault)));
        body += eol;
    }
    return body;
}

// Every text of a key path: its lines in the sections above it (dotted ones too) and its sections, each
// section with the blank lines and comments between it and a section of the key just before it. The
// first section's own header line is left when `keep_first_header` (its replacement goes after it).
std::vector<Edit> key_removals(const TomlIndex& index, const Path& key, bool keep_first_header) {
    std::vector<Edit> edits;
    for (const auto& e : index.entries) {
        const auto& section = index.sections[e.section];
        // Lines in the key's own sections are left out here, as the loop below removes those
        // sections whole and the edits would overlap. Lines in elements of arrays of tables belong
        // to that element and stay.
        if (starts_with_path(e.path, key) && !section.array && !starts_with_path(section.path, key))
            edits.push_back({e.line_begin, e.line_end, {}});
    }
    const SectionEntries by_section(index);
    bool first = true;
    for (std::size_t s = 1; s < index.sections.size(); ++s) {
        const auto& section = index.sections[s];
        if (!starts_with_path(section.path, key)) continue;
        const bool after_own = s > 1 && starts_with_path(index.sections[s - 1].path, key);
        // Of two neighbouring sections of the key, the second is removed from where the first
        // one's content ended, so comments between them go too. Comments above the first header
        // and after the last key stay.
        std::size_t begin = after_own ? content_end(index, by_section, s - 1) : section.begin;
        // Leaves the header line and starts right after it; set_tables looks for an edit with
        // exactly this beginning.
        if (first && keep_first_header) begin = section.header_end;
        edits.push_back({begin, content_end(index, by_section, s), {}});
        first = false;
    }
    return edits;
}

// Where the comment lines that stand directly over the line at `at` begin.
std::size_t above_comments(std::string_view text, std::size_t at) {
    // `at` must be the beginning of a line. A blank line stops the climb, so a comment block set
    // apart from the header is not counted as belonging to it.
    while (at > 0) {
        std::size_t begin = at - 1;  // the line feed that ends the line above
        while (begin > 0 && text[begin - 1] != '\n') --begin;
        std::string_view prev = text.substr(begin, at - begin);
        const auto first = prev.find_first_not_of(" \t");
        if (first == std::string_view::npos || prev[first] != '#') break;
        at = begin;
    }
    return at;
}

// A line for a new top-level key: after the root's last key; in a root without keys, above the
// comment lines that stand directly over the first header, apart from that header by a blank line.
Edit root_line(const TomlIndex& index, std::string_view text, std::string line, const std::string& eol) {
    const SectionEntries by_section(index);
    if (by_section.count[0] > 0) {
        const auto& last = index.entries[by_section.first[0] + by_section.count[0] - 1];
        std::size_t at = last.line_end;
        if (at > 0 && text[at - 1] != '\n') line.insert(0, eol);
        return {at, at, last.indent + line};
    }
    if (index.sections.size() == 1) {
        std::size_t at = text.size();
        if (at > 0 && text[at - 1] != '\n') line.insert(0, eol);
        return {at, at, line};
    }
    // There is a first header here, since the case of a lone root was handled above.
    const std::size_t at = above_comments(text, index.sections[1].begin);
    return {at, at, line + eol};
}

// The check that follows each edit: a text that can no longer be read is refused here and never
// becomes the document.
Result<TomlIndex> reindexed(std::string_view text) {
    auto index = TomlReader(text).read();
    if (!index) return std::unexpected(invalid("el documento cambiado no se puede leer: " + index.error()));
    return std::move(*index);
}

// ---- Edits at a key path ----

// A line for a new key of a table's section (the root included): after its last key, with that key's
// indent; in a section without keys, right below its header.
Edit line_in_section(const TomlIndex& index, std::string_view text, std::size_t section, std::string line,
                     const std::string& eol) {
    if (section == 0) return root_line(index, text, std::move(line), eol);
    const SectionEntries by_section(index);
    const std::size_t at = content_end(index, by_section, section);
    // First the indent, then the line end in front of it: in the other order the indent would end
    // up on the line before.
    if (by_section.count[section] > 0)
        line.insert(0, index.entries[by_section.first[section] + by_section.count[section] - 1].indent);
    if (at > 0 && text[at - 1] != '\n') line.insert(0, eol);
    return {at, at, std::move(line)};
}

// A new section: after the last section below `parent`, else at the end, apart by a blank line.
void put_section(std::string& text, const TomlIndex& index, const Path& parent, const std::string& block,
                 const std::string& eol) {
    // 0 means that no section was found; the root cannot be meant, since the search starts at 1. A
    // header of `parent` itself counts as well, so a new child goes at least below it.
    std::size_t last = 0;
    if (!parent.empty())
        for (std::size_t s = 1; s < index.sections.size(); ++s)
            if (starts_with_path(index.sections[s].path, parent)) last = s;
    if (last == 0) {
        append_separated(text, eol, block);
        return;
    }
    const std::size_t at = content_end(index, SectionEntries(index), last);
    std::string piece = eol + block;
    if (at > 0 && text[at - 1] != '\n') piece.insert(0, eol);
    text.insert(at, piece);
}

// The value at `rest` below a new key, as nested objects.
std::string nested_text(const Path& rest, const json& value) {
    json nested = value;
    // Built from the inside out: `rest` of `a`, `b` with the value 1 gives `{ a = { b = 1 } }`. An
    // empty `rest` gives just the value.
    for (std::size_t i = rest.size(); i-- > 0;) nested = json{{rest[i], std::move(nested)}};
    std::string out;
    append_value(out, nested);
    return out;
}

// Drops append_value's answer, so it is for values that have been printed successfully before, as
// set_at does.
std::string rendered(const json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

// How a path stands to an inline table's members: one member's key is the path, or runs above it,
// or members lie below it, or none of these.
struct InlinePlace {
    enum class Kind : std::uint8_t { exact, above, below, none } kind = Kind::none;
    std::size_t member = 0;
    std::vector<std::size_t> below;
};

// In `{ a.b = 1, c = 2 }` the path `a.b` is exact, `a.b.x` has a member above it, `a` has one
// below it, and `d` is none of these. `member` is set for the first two, `below` lists the members
// for the third.
InlinePlace inline_place(const TomlValue& table, const Path& path) {
    InlinePlace place;
    for (std::size_t i = 0; i < table.keys.size(); ++i) {
        const Path& key = table.keys[i].path;
        if (key == path) return {InlinePlace::Kind::exact, i, {}};
        if (key.size() < path.size() && starts_with_path(path, key)) return {InlinePlace::Kind::above, i, {}};
        if (key.size() > path.size() && starts_with_path(key, path)) place.below.push_back(i);
    }
    if (!place.below.empty()) place.kind = InlinePlace::Kind::below;
    return place;
}

// The text of the members of `table` that `gone` (ascending) leaves out: each run of removed members
// goes with the comma after it, or the one before it when the run ends the table.
std::vector<Edit> inline_removals(const TomlValue& table, const std::vector<std::size_t>& gone) {
    const std::size_t n = table.items.size();
    // Nothing would be left, so the whole table is replaced. This also means that a run reaching
    // the table's end has a member before it, which `first - 1` below needs.
    if (gone.size() == n) return {{table.begin, table.end, "{}"}};
    std::vector<Edit> edits;
    for (std::size_t at = 0; at < gone.size();) {
        std::size_t last = at;
        while (last + 1 < gone.size() && gone[last + 1] == gone[last] + 1) ++last;
        const std::size_t first = gone[at], end = gone[last];
        if (end + 1 < n) {
            // From the first removed key to the next kept one: taking `b` out of `{ a = 1, b = 2,
            // c = 3 }` removes `b = 2, ` and leaves `{ a = 1, c = 3 }`.
            edits.push_back({table.keys[first].begin, table.keys[end + 1].begin, {}});
        } else {
            // For a run at the end, the comma before it goes instead: taking out `c` leaves `{ a =
            // 1, b = 2 }`.
            edits.push_back({table.items[first - 1].end, table.items[end].end, {}});
        }
        at = last + 1;
    }
    return edits;
}

// Sets `path` inside an inline table; every level below it stays inline.
std::vector<Edit> inline_set(const TomlValue* table, Path path, const json& value, std::string_view text) {
    // Goes one inline table deeper per round until the path meets a member, a plain value in its
    // way, or a free place. The edits returned refer to offsets in `text`, which must be the text
    // the table was read from.
    for (;;) {
        const InlinePlace place = inline_place(*table, path);
        if (place.kind == InlinePlace::Kind::exact) {
            const auto& item = table->items[place.member];
            return {{item.begin, item.end, rendered(value)}};
        }
        if (place.kind == InlinePlace::Kind::above) {
            const auto& item = table->items[place.member];
            const Path rest(path.begin() + static_cast<std::ptrdiff_t>(table->keys[place.member].path.size()),
                            path.end());
            // A plain value stands where the path needs a table, so it gives way to nested inline
            // tables for the rest of the path.
            if (item.kind != TomlValue::Kind::inline_table)
                return {{item.begin, item.end, nested_text(rest, value)}};
            table = &item;
            path = rest;
            continue;
        }
        // A member that shares the first part makes that part a dotted table here: the key stays dotted.
        bool shared = false;
        // In `{ a.b = 1 }` the path `a.c` has to be written `a.c = 2`; `a = { c = 2 }` would
        // define `a` twice. Members about to be replaced do not count, as they will be gone.
        for (std::size_t i = 0; i < table->keys.size(); ++i)
            if (table->keys[i].path.front() == path.front() &&
                std::find(place.below.begin(), place.below.end(), i) == place.below.end())
                shared = true;
        const std::string member =
            shared ? dotted_key_text(path) + " = " + rendered(value)
                   : key_text(path.front()) + " = " + nested_text(Path(path.begin() + 1, path.end()), value);
        if (place.kind == InlinePlace::Kind::below) {
            // The members below the path go, the others keep their own writing, and the new member
            // comes last. With members possibly scattered over the table, it is rewritten as a
            // whole.
            std::string kept;
            for (std::size_t i = 0; i < table->items.size(); ++i) {
                if (std::find(place.below.begin(), place.below.end(), i) != place.below.end()) continue;
                kept += std::string(
                    text.substr(table->keys[i].begin, table->items[i].end - table->keys[i].begin));
                kept += ", ";
            }
            return {{table->begin, table->end, "{ " + kept + member + " }"}};
        }
        // Without a last member there is no place to put a comma after, so the braces are
        // rewritten too.
        if (table->items.empty()) return {{table->begin, table->end, "{ " + member + " }"}};
        const std::size_t at = table->items.back().end;
        return {{at, at, ", " + member}};
    }
}

// Removes `path` inside an inline table: nothing when a level above it is missing or a plain value.
std::vector<Edit> inline_remove(const TomlValue* table, Path path) {
    for (;;) {
        const InlinePlace place = inline_place(*table, path);
        switch (place.kind) {
            case InlinePlace::Kind::exact:
                return inline_removals(*table, {place.member});
            case InlinePlace::Kind::below:
                return inline_removals(*table, place.below);
            case InlinePlace::Kind::none:
                return {};
            case InlinePlace::Kind::above:
                break;
        }
        const auto& item = table->items[place.member];
        if (item.kind != TomlValue::Kind::inline_table) return {};
        path.erase(path.begin(),
                   path.begin() + static_cast<std::ptrdiff_t>(table->keys[place.member].path.size()));
        // Only after the path was shortened, because the length cut off comes from the keys of the
        // table being left.
        table = &item;
    }
}

}  // namespace

// Differs from parse only in how a fault is reported: here with its byte offset, there with the
// line number inside the message.
Result<TomlDocument> TomlDocument::read(std::string_view text) {
    auto index = TomlReader(text).read_raw();
    if (!index)
        return std::unexpected(errors::toml_unreadable(index.error().at, std::move(index.error().what)));
    return TomlDocument(std::string(text), std::make_shared<TomlIndex>(std::move(*index)));
}

Result<nlohmann::json> TomlDocument::read_values(std::string_view text) {
    auto index = TomlReader(text).read_raw();
    if (!index)
        return std::unexpected(errors::toml_unreadable(index.error().at, std::move(index.error().what)));
    // The index is a local that ends here and is not const, so the values are moved into the
    // result and not copied.
    return document_values(*index);
}

// Text and index must change together, as the offsets of one are meaningless in the other. A new
// index object is made, so whoever else holds the old one keeps it unchanged.
void TomlDocument::replace_text(std::string text, TomlIndex index) {
    text_ = std::move(text);
    index_ = std::make_shared<TomlIndex>(std::move(index));
}

Result<void> TomlDocument::set_tables(std::string_view key,
                                      const std::vector<nlohmann::ordered_json>& tables) {
    // An empty array of tables has no written form as headers, so the key is removed.
    if (tables.empty()) return remove(key);
    const TomlIndex& index = *index_;
    const std::string eol = line_end_of(text_);
    const std::string header = "[[" + key_text(key) + "]]";
    std::string blocks;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        auto body = table_body(tables[i], eol);
        if (!body) return std::unexpected(body.error());
        // The first table gets no header here: either the header kept in the text or the one
        // written at the end stands before it.
        if (i > 0) blocks += eol + header + eol;
        blocks += *body;
    }
    // An array of tables keeps its first header line and the text above it; anything else goes, and
    // the array is written at the end.
    const auto first = std::find_if(index.sections.begin() + 1, index.sections.end(),
                                    [&](const TomlSection& s) { return s.path.front() == key; });
    // True only when the first section below the key is its own `[[key]]`. With a `[key]` or
    // `[key.sub]` there, the whole key is removed and written anew.
    const bool in_place = first != index.sections.end() && first->array && first->path.size() == 1;
    std::string text = text_;
    auto edits = key_removals(index, {std::string(key)}, in_place);
    if (in_place) {
        // There is such an edit, since key_removals was told to keep the first header. Giving it
        // the new text makes removal and insertion one step, without two edits at the same place.
        auto& kept = *std::find_if(edits.begin(), edits.end(),
                                   [&](const Edit& e) { return e.begin == first->header_end; });
        if (kept.begin > 0 && text[kept.begin - 1] != '\n') blocks.insert(0, eol);
        kept.text = std::move(blocks);
        apply_edits(text, std::move(edits));
    } else {
        apply_edits(text, std::move(edits));
        append_separated(text, eol, header + eol + blocks);
    }
    // TRY leaves the method on an unreadable result, before the document is changed.
    auto changed = TRY(reindexed(text));
    replace_text(std::move(text), std::move(changed));
    return {};
}

// Adds one table in the form the key already has: an item in an inline array, or one more
// `[[key]]` block. If the key is absent or anything else, set_tables puts a new array with this
// one table in its place.
Result<void> TomlDocument::append_table(std::string_view key, const nlohmann::ordered_json& table) {
    const TomlIndex& index = *index_;
    const std::string eol = line_end_of(text_);
    const Found found = find(index, {std::string(key)});
    std::string text = text_;
    if (found.place == Place::entry && index.entries[found.index].value.kind == TomlValue::Kind::array) {
        const auto& value = index.entries[found.index].value;
        std::string item;
        if (!append_value(item, table) || !table.is_object())
            return std::unexpected(invalid(std::string(kNullFault)));
        if (value.items.empty()) {
            // Directly after the opening bracket, as there is no item to follow.
            text.insert(value.begin + 1, item);
        } else {
            // Placed right after the last item and so in front of a trailing comma, if there is
            // one: `[{ a = 1 },]` stays readable.
            text.insert(value.items.back().end, ", " + item);
        }
    } else if (found.place == Place::array_table) {
        auto body = table_body(table, eol);
        if (!body) return std::unexpected(body.error());
        const SectionEntries by_section(index);
        std::size_t last = 0;
        // Sub-tables such as `[key.sub]` count too. The new element must come after them, or they
        // would become part of it.
        for (std::size_t s = 1; s < index.sections.size(); ++s)
            if (index.sections[s].path.front() == key) last = s;
        const std::size_t at = content_end(index, by_section, last);
        std::string block = eol + "[[" + key_text(key) + "]]" + eol + *body;
        if (at > 0 && text[at - 1] != '\n') block.insert(0, eol);
        text.insert(at, block);
    } else {
        return set_tables(key, {table});
    }
    auto changed = TRY(reindexed(text));
    replace_text(std::move(text), std::move(changed));
    return {};
}

Result<void> TomlDocument::set_value(std::string_view key, const nlohmann::ordered_json& value) {
    std::string rendered;
    if (!append_value(rendered, value)) return std::unexpected(invalid(std::string(kNullFault)));
    const TomlIndex& index = *index_;
    const Found found = find(index, {std::string(key)});
    std::string text = text_;
    // Replacing only the value's span keeps the key, its place and a comment at the end of its
    // line.
    if (found.place == Place::entry && index.entries[found.index].section == 0) {
        const auto& current = index.entries[found.index].value;
        if (current.value == json(value)) return {};
        text.replace(current.begin, current.end - current.begin, rendered);
    } else {
        apply_edits(text, key_removals(index, {std::string(key)}, false));
        // The removal has moved the offsets, so the place for the new line is looked up in a fresh
        // index.
        auto without = TRY(reindexed(text));
        const std::string eol = line_end_of(text);
        apply_edits(text, {root_line(without, text, key_text(key) + " = " + rendered + eol, eol)});
    }
    auto changed = TRY(reindexed(text));
    replace_text(std::move(text), std::move(changed));
    return {};
}

Result<void> TomlDocument::remove(std::string_view key) {
    const TomlIndex& index = *index_;
    std::string text = text_;
    // An absent key gives no edits, and the call succeeds with the text unchanged.
    apply_edits(text, key_removals(index, {std::string(key)}, false));
    auto changed = TRY(reindexed(text));
    replace_text(std::move(text), std::move(changed));
    return {};
}

Result<void> TomlDocument::commit(std::string text) {
    auto changed = TRY(reindexed(text));
    replace_text(std::move(text), std::move(changed));
    return {};
}

Result<void> TomlDocument::set_at(const std::vector<std::string>& path, const nlohmann::json& value,
                                  ObjectForm form) {
    std::string value_text;
    // Printed before anything is looked up, so a null is refused at once, and the text is ready
    // for put_at.
    if (!append_value(value_text, value)) return std::unexpected(invalid(std::string(kNullFault)));
    return put_at(path, &value, value_text, form);
}

Result<void> TomlDocument::set_text_at(const std::vector<std::string>& path, std::string_view value_text) {
    // Makes sure that the text is exactly one value before it is put into the document as written.
    // The null pointer passed on tells put_at that there is text but no JSON value.
    TRY(value_kind(value_text));
    return put_at(path, nullptr, std::string(trimmed(value_text)), ObjectForm::inline_table);
}

// Writes a value at a path and makes room for it: first the levels above the key, then what stands
// at the key itself, and last a new line or section in the form that suits the parent. The text is
// a copy until commit or replace_value_in_place takes it.
Result<void> TomlDocument::put_at(const std::vector<std::string>& path, const nlohmann::json* value,
                                  const std::string& value_text, ObjectForm form) {
    if (path.empty()) return std::unexpected(invalid(std::string("una clave vacía no nombra nada")));
    std::string text = text_;
    // Starts as the document's own index and is replaced after an edit. As long as it equals
    // `index_`, the text has not been changed, which the shortcut below tests.
    std::shared_ptr<const TomlIndex> index = index_;
    const auto refresh = [&]() -> Result<void> {
        index = std::make_shared<TomlIndex>(TRY(reindexed(text)));
        return {};
    };
    // Each level above the key is a table: a plain value or an array of tables there gives way to a
    // new one, and an inline table takes the rest of the path.
    for (std::size_t k = 1; k < path.size(); ++k) {
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
        const Found found = find(*index, prefix);
        if (found.place == Place::entry) {
            const auto& entry = index->entries[found.index];
            if (entry.value.kind == TomlValue::Kind::inline_table) {
                // inline_set has to build nested values around what it is given, and for that it
                // needs JSON and not a written text.
                if (value == nullptr)
                    return std::unexpected(
                        invalid(std::string("un texto de valor no entra en una tabla en línea")));
                apply_edits(text, inline_set(&entry.value,
                                             Path(path.begin() + static_cast<std::ptrdiff_t>(k), path.end()),
                                             *value, text));
                return commit(std::move(text));
            }
            // The line goes with its key, its value over however many lines, and its end comment.
            // Nothing can exist below a plain value, so the rest of the path is new and the walk
            // ends.
            text.erase(entry.line_begin, entry.line_end - entry.line_begin);
            TRY(refresh());
            break;
        }
        if (found.place == Place::array_table) {
            apply_edits(text, key_removals(*index, prefix, false));
            TRY(refresh());
            break;
        }
        // If a level is absent, so are the levels below it.
        if (found.place == Place::absent) break;
    }
    const Found found = find(*index, path);
    if (found.place == Place::entry) {
        const auto& current = index->entries[found.index].value;
        text.replace(current.begin, current.end - current.begin, value_text);
        if (index == index_) {
            // Gives up the second reference, so that the document may turn out to be the only
            // holder. If the shortcut refuses, `text` is still intact and goes the ordinary way.
            index.reset();
            if (replace_value_in_place(found.index, value_text, text)) return {};
        }
        return commit(std::move(text));
    }
    if (found.place != Place::absent) {
        // Another kind of table stands at the path itself: all its lines and sections go first, so
        // that the new value does not define it twice.
        apply_edits(text, key_removals(*index, path, false));
        TRY(refresh());
    }
    const std::string eol = line_end_of(text);
    const Path parent(path.begin(), path.end() - 1);
    if (form == ObjectForm::section && value != nullptr && value->is_object()) {
        const std::string body = TRY(table_body(nlohmann::ordered_json(*value), eol));
        put_section(text, *index, parent, "[" + dotted_key_text(path) + "]" + eol + body, eol);
        return commit(std::move(text));
    }
    const std::string line = key_text(path.back()) + " = " + value_text + eol;
    // Looked up after all removals, since they may have changed how the parent exists, for
    // instance by taking its last key.
    const Found container = find(*index, parent);
    switch (container.place) {
        case Place::table:
            apply_edits(text, {line_in_section(*index, text, container.index, line, eol)});
            break;
        case Place::dotted_table: {
            const auto& last = index->entries[container.index];
            // The number of parts that the section already stands for; the rest is written as a
            // dotted key, below the last key of that dotted table and with its indent.
            const auto depth = static_cast<std::ptrdiff_t>(index->sections[last.section].path.size());
            std::string piece = last.indent + dotted_key_text(Path(path.begin() + depth, path.end())) +
                                " = " + value_text + eol;
            if (last.line_end > 0 && text[last.line_end - 1] != '\n') piece.insert(0, eol);
            text.insert(last.line_end, piece);
            break;
        }
        case Place::implicit_table: {
            // Its header goes above its first sub-table and the comments over that one.
            const std::size_t at = above_comments(text, index->sections[container.index].begin);
            text.insert(at, "[" + dotted_key_text(parent) + "]" + eol + line + eol);
            break;
        }
        default:
            // The parent is absent, so its section is written together with the key at the end of
            // the text.
            append_separated(text, eol, "[" + dotted_key_text(parent) + "]" + eol + line);
    }
    return commit(std::move(text));
}

Result<void> TomlDocument::remove_at(const std::vector<std::string>& path) {
    if (path.empty()) return std::unexpected(invalid(std::string("una clave vacía no nombra nada")));
    const TomlIndex& index = *index_;
    std::string text = text_;
    // Unlike put_at, this changes nothing on the way down: a missing level, a plain value or an
    // array of tables above the key means that there is nothing to remove, and the call succeeds.
    for (std::size_t k = 1; k < path.size(); ++k) {
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
        const Found found = find(index, prefix);
        if (found.place == Place::entry) {
            const auto& entry = index.entries[found.index];
            if (entry.value.kind != TomlValue::Kind::inline_table) return {};
            auto edits =
                inline_remove(&entry.value, Path(path.begin() + static_cast<std::ptrdiff_t>(k), path.end()));
            if (edits.empty()) return {};
            apply_edits(text, std::move(edits));
            return commit(std::move(text));
        }
        if (found.place == Place::array_table || found.place == Place::absent) return {};
    }
    const Found found = find(index, path);
    if (found.place == Place::absent) return {};
    if (found.place == Place::entry) {
        const auto& entry = index.entries[found.index];
        // Takes the whole line, including a comment at its end.
        text.erase(entry.line_begin, entry.line_end - entry.line_begin);
    } else {
        apply_edits(text, key_removals(index, path, false));
    }
    return commit(std::move(text));
}

TomlDocument::ItemKind TomlDocument::kind_at(const std::vector<std::string>& path) const {
    const Found found = find(*index_, path);
    switch (found.place) {
        case Place::absent:
            return ItemKind::absent;
        case Place::entry:
            return index_->entries[found.index].value.kind == TomlValue::Kind::inline_table
                       ? ItemKind::inline_table
                       : ItemKind::value;
        case Place::array_table:
            return ItemKind::array_of_tables;
        // A table counts the same whether it has its own header or exists only through dotted keys
        // or deeper headers. The empty path, the root, ends here too.
        default:
            return ItemKind::table;
    }
}

Result<void> TomlDocument::add_table_at(const std::vector<std::string>& path) {
    if (path.empty()) return std::unexpected(invalid(std::string("una clave vacía no nombra nada")));
    // A table that exists only through its sub-tables counts as existing and is refused as well.
    if (kind_at(path) != ItemKind::absent)
        return std::unexpected(invalid("`" + dotted(path) + "` ya existe"));
    std::string text = text_;
    const std::string eol = line_end_of(text);
    put_section(text, *index_, Path(path.begin(), path.end() - 1), "[" + dotted_key_text(path) + "]" + eol,
                eol);
    return commit(std::move(text));
}

namespace {

bool is_scalar(TomlValue::Kind kind) {
    return kind != TomlValue::Kind::array && kind != TomlValue::Kind::inline_table;
}

// Moves the offsets of a value and of everything nested in it when the text behind `after` has
// grown or shrunk by `delta`. An offset equal to `after` stays.
void shift_value(TomlValue& value, std::size_t after, std::ptrdiff_t delta) {
    const auto shift = [&](std::size_t& at) {
        if (at > after) at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta);
    };
    shift(value.begin);
    shift(value.end);
    for (auto& item : value.items) shift_value(item, after, delta);
    for (auto& key : value.keys) shift(key.begin);
}

}  // namespace

// The shortcut for replacing a plain value: it reads only the new value and shifts the offsets of
// all the rest, so a large document is not read again. `text` already contains the change. It is
// moved from only on success; on false nothing has been touched and the caller reads the text in
// full.
bool TomlDocument::replace_value_in_place(std::size_t entry, std::string_view value_text, std::string& text) {
    // Only this document may hold the index, and only a plain value may give way to another on
    // one line: then the rest of the document reads as before and its offsets move by the change.
    if (index_.use_count() != 1 || value_text.find_first_of("\r\n") != std::string_view::npos) return false;
    const TomlValue& old = index_->entries[entry].value;
    // Arrays and inline tables have offsets inside their span, which a single shift could not set
    // right.
    if (!is_scalar(old.kind)) return false;
    const std::string line = "v = " + std::string(value_text) + "\n";
    auto read = TomlReader(line).read();
    if (!read || read->sections.size() != 1 || read->entries.size() != 1) return false;
    TomlValue fresh = std::move(read->entries[0].value);
    // The prefix `v = ` is four characters long, so a lone value starts at 4 and ends with the
    // text. Blanks around it or a comment after it fail this test.
    if (!is_scalar(fresh.kind) || fresh.begin != 4 || fresh.end != 4 + value_text.size()) return false;
    const std::size_t at = old.begin;
    // Signed, since the new value may be shorter: `5` replaced by `120` gives 2, the other way
    // round -2.
    const std::ptrdiff_t delta =
        static_cast<std::ptrdiff_t>(value_text.size()) - static_cast<std::ptrdiff_t>(old.end - old.begin);
    // Made as a non-const object and held by this document alone, so it may change in place.
    auto& index = const_cast<TomlIndex&>(*index_);
    const auto shift = [&](std::size_t& offset) {
        // Offsets behind the beginning of the value are behind all of it, because a plain value
        // has nothing inside. The value's own beginning is equal to `at` and stays.
        if (offset > at) offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
    };
    for (auto& section : index.sections) {
        shift(section.begin);
        shift(section.header_end);
        shift(section.end);
    }
    for (auto& e : index.entries) {
        shift(e.line_begin);
        shift(e.line_end);
        shift_value(e.value, at, delta);
    }
    // The new value was read from the small line above, so its span is set to its place in the
    // document. This comes after the shifting, which would otherwise move its end a second time.
    fresh.begin = at;
    fresh.end = at + value_text.size();
    index.entries[entry].value = std::move(fresh);
    text_ = std::move(text);
    return true;
}

Result<TomlDocument::ValueKind> TomlDocument::value_kind(std::string_view value_text) {
    const std::string_view written = trimmed(value_text);
    const std::string line = "v = " + std::string(written) + "\n";
    auto index = TomlReader(line).read();
    if (!index) return std::unexpected(invalid(std::move(index).error()));
    // One value and nothing after it: no second key, no comment, no table smuggled in.
    if (index->sections.size() != 1 || index->entries.size() != 1 ||
        index->entries[0].value.end != 4 + written.size())
        return std::unexpected(invalid(std::string("se esperaba un solo valor")));
    // Cast by number: ValueKind must keep its members in the order of TomlValue::Kind.
    return static_cast<ValueKind>(index->entries[0].value.kind);
}

Result<TomlDocument> TomlDocument::parse(std::string_view text) {
    auto index = TomlReader(text).read();
    if (!index) return std::unexpected(invalid(std::move(index).error()));
    return TomlDocument(std::string(text), std::make_shared<TomlIndex>(std::move(*index)));
}

Result<void> TomlDocument::merge(const nlohmann::json& ours, std::string_view marker) {
    if (!ours.is_object())
        return std::unexpected(invalid("el valor de un paso `tomlMerge` tiene que ser un objeto"));
    // Checked here because TomlMerger does not look at append_value's answer; a null would leave a
    // value half written.
    if (contains_null(ours)) return std::unexpected(invalid(std::string(kNullFault)));
    // On a fault the document stays as it was.
    std::string text = text_;
    TomlMerger merger(text, marker);
    // The empty path is the root table, so each top-level key of `ours` is merged in turn.
    if (auto r = merger.merge_at({}, ours); !r) return std::unexpected(invalid(std::move(r).error()));
    auto index = TRY(reindexed(text));
    replace_text(std::move(text), std::move(index));
    return {};
}

nlohmann::json TomlDocument::values() const { return document_values(*index_); }

// Null stands for an absent path. An entry gives its value, an array of tables its elements, and
// any kind of table an object collected from all the sections that add to it.
nlohmann::json TomlDocument::value_at(const std::vector<std::string>& path) const {
    const TomlIndex* index = index_.get();
    const Found found = find(*index, path);
    if (found.place == Place::entry) return index->entries[found.index].value.value;
    if (found.place == Place::array_table) return table_array_at(*index, path);
    if (found.place == Place::absent) return nullptr;
    json out = json::object();
    for (const auto& e : index->entries) {
        // Keys in elements of arrays of tables do not belong to a single table and are left out,
        // as are keys outside `path`.
        if (index->sections[e.section].array || e.path.size() <= path.size() ||
            !starts_with_path(e.path, path))
            continue;
        json* slot = &out;
        for (std::size_t i = path.size(); i + 1 < e.path.size(); ++i) slot = &(*slot)[e.path[i]];
        (*slot)[e.path.back()] = e.value.value;
    }
    // The loop above sees only tables that have keys. This one adds those that have just a header,
    // as empty objects.
    for (const auto& s : index->sections) {
        if (s.array || s.path.size() <= path.size() || !starts_with_path(s.path, path)) continue;
        json* slot = &out;
        for (std::size_t i = path.size(); i < s.path.size(); ++i) slot = &(*slot)[s.path[i]];
        if (slot->is_null()) *slot = json::object();
    }
    return out;
}

std::string toml_key_text(std::string_view key) { return key_text(key); }

Result<std::string> toml_value_text(const nlohmann::json& value) {
    std::string out;
    if (!append_value(out, value)) return std::unexpected(invalid(std::string(kNullFault)));
    return out;
}

}  // namespace tarnwick::formats

namespace tarnwick::formats {

// The lines are views into `text` and must not outlive it. "a\r\nb" gives `a` with a CRLF and `b`
// with an empty ending; a line end at the very end does not add an empty line.
std::vector<LineWithEnding> split_lines_with_endings(std::string_view text) {
    std::vector<LineWithEnding> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t feed = text.find('\n', from);
        if (feed == std::string_view::npos) {
            lines.push_back({text.substr(from), {}});
            break;
        }
        // `feed > from` keeps an empty line from looking back beyond its own beginning.
        const bool crlf = feed > from && text[feed - 1] == '\r';
        const std::size_t content_end = crlf ? feed - 1 : feed;
        lines.push_back(
            {text.substr(from, content_end - from), text.substr(content_end, feed + 1 - content_end)});
        from = feed + 1;
    }
    return lines;
}

namespace {

// Beyond this many cells the middle of an edit is not matched line by line.
constexpr std::size_t kLayoutCells = 4'000'000;

// For each new line, the old line it stands for: common head and tail first, then a longest common
// subsequence of the middle when it is small enough.
std::vector<std::optional<std::size_t>> match_lines(const std::vector<LineWithEnding>& old_lines,
                                                    const std::vector<LineWithEnding>& new_lines) {
    std::vector<std::optional<std::size_t>> match(new_lines.size());
    const std::size_t n_old = old_lines.size(), n_new = new_lines.size();
    std::size_t head = 0;
    while (head < n_old && head < n_new && old_lines[head].content == new_lines[head].content) {
        match[head] = head;
        ++head;
    }
    std::size_t tail = 0;
    // The tail may use only what the head left over, so a line is never matched from both sides.
    while (tail < n_old - head && tail < n_new - head &&
           old_lines[n_old - 1 - tail].content == new_lines[n_new - 1 - tail].content) {
        match[n_new - 1 - tail] = n_old - 1 - tail;
        ++tail;
    }
    const std::size_t a = n_old - head - tail, b = n_new - head - tail;
    // Without a middle on either side there is nothing left to do. The limit bounds time and
    // memory: 1,999 lines on each side give 2,000 * 2,000 cells and are still matched, 2,000 on
    // each side are not, and the middle then stays without partners.
    if (a == 0 || b == 0 || (a + 1) * (b + 1) > kLayoutCells) return match;
    const std::size_t width = b + 1;
    // The cell for x and y holds the length of the longest common subsequence of the old lines
    // from x on and the new lines from y on. The extra row and column stay 0 and spare a test at
    // the edges.
    std::vector<std::uint32_t> table((a + 1) * width, 0);
    auto at = [&](std::size_t x, std::size_t y) -> std::uint32_t& { return table[x * width + y]; };
    // Filled from the end, so that the walk below can go forward and choose at each step the side
    // that loses nothing.
    for (std::size_t x = a; x-- > 0;)
        for (std::size_t y = b; y-- > 0;)
            at(x, y) = old_lines[head + x].content == new_lines[head + y].content
                           ? at(x + 1, y + 1) + 1
                           : std::max(at(x + 1, y), at(x, y + 1));
    std::size_t x = 0, y = 0;
    while (x < a && y < b) {
        if (old_lines[head + x].content == new_lines[head + y].content) {
            match[head + y] = head + x;
            ++x, ++y;
        } else if (at(x + 1, y) >= at(x, y + 1)) {
            ++x;
        } else {
            ++y;
        }
    }
    return match;
}

}  // namespace

// Gives a rendered text the line endings and the kind of ending at the end of file that `base`
// had. A base without any CRLF leaves the line endings as rendered; an empty base changes nothing.
std::string restore_text_layout(std::string_view rendered, std::string_view base) {
    std::string result(rendered);
    if (base.find("\r\n") != std::string_view::npos) {
        const auto old_lines = split_lines_with_endings(base);
        const auto new_lines = split_lines_with_endings(rendered);
        std::size_t crlf = 0, lf = 0;
        for (const auto& line : old_lines) {
            if (line.ending == "\r\n") ++crlf;
            if (line.ending == "\n") ++lf;
        }
        // For lines that are new or changed: the ending the base uses more often, and LF when both
        // are equally frequent.
        const std::string_view fallback = crlf > lf ? "\r\n" : "\n";
        const auto match = match_lines(old_lines, new_lines);
        result.clear();
        // Each line can grow by one character at most, from LF to CRLF.
        result.reserve(rendered.size() + new_lines.size());
        for (std::size_t i = 0; i < new_lines.size(); ++i) {
            result += new_lines[i].content;
            // Only the last line can lack an ending, and it is not given one.
            if (new_lines[i].ending.empty()) continue;
            // The old partner may have been the last line without an ending; the common one is
            // used then, or two lines would run together.
            const bool kept = match[i] && !old_lines[*match[i]].ending.empty();
            result += kept ? old_lines[*match[i]].ending : fallback;
        }
    }
    if (!base.empty()) {
        // Takes off one line end, in either form, when the base had none at the end.
        if (!base.ends_with('\n') && result.ends_with('\n')) {
            result.pop_back();
            if (result.ends_with('\r')) result.pop_back();
        }
        constexpr std::string_view kMark = "\xEF\xBB\xBF";
        // A mark that the base began with and the rendering lost is put back in front.
        if (base.size() > 2 && base.starts_with(kMark) && !result.starts_with(kMark)) result.insert(0, kMark);
    }
    return result;
}

}  // namespace tarnwick::formats

namespace tarnwick::formats {

namespace {

using ojson = nlohmann::ordered_json;

// Declared ahead because value_tree and inline_entries call each other.
ojson value_tree(const TomlValue& value, std::string_view text, const json& whole);

// The members of an inline table, dotted member keys nested as inline tables of their own.
ojson inline_entries(const TomlValue& table, std::string_view text, const json& own) {
    ojson entries = ojson::array();
    // Finds the entry of a dotted key's part or adds it as an empty inline table, so `a.b` and
    // `a.c` end up under one `a`. The reference is good only until the list grows.
    auto slot_for = [](ojson& list, const std::string& key) -> ojson& {
        for (auto& entry : list)
            if (entry["key"] == key) return entry;
        list.push_back({{"key", key}, {"value", {{"kind", "inlineTable"}, {"entries", ojson::array()}}}});
        return list.back();
    };
    for (std::size_t i = 0; i < table.items.size() && i < table.keys.size(); ++i) {
        const Path& path = table.keys[i].path;
        if (path.empty()) continue;
        ojson* list = &entries;
        for (std::size_t k = 0; k + 1 < path.size(); ++k)
            list = &slot_for(*list, path[k])["value"]["entries"];
        // A member's own value may be kept only in its table's value.
        const json* whole = &own;
        // Follows the member's path through the table's value, since the member's own value was
        // moved there by the reader. If the path cannot be followed, the member's own value is
        // used.
        for (const auto& part : path)
            whole = whole->is_object() && whole->contains(part) ? &(*whole)[part] : &table.items[i].value;
        list->push_back({{"key", path.back()}, {"value", value_tree(table.items[i], text, *whole)}});
    }
    return entries;
}

ojson value_tree(const TomlValue& value, std::string_view text, const json& whole) {
    // A null value means that it was moved into the container, and the caller passes it as
    // `whole`.
    const json& own = value.value.is_null() ? whole : value.value;
    auto written = [&] { return std::string(text.substr(value.begin, value.end - value.begin)); };
    switch (value.kind) {
        case TomlValue::Kind::string:
            return {{"kind", "string"}, {"value", own}};
        case TomlValue::Kind::integer:
            // Given as written and not as a number, so `0x10` or `1_000` reaches the view
            // unchanged; floats and dates are treated the same, which also keeps `inf`, whose JSON
            // value is null.
            return {{"kind", "integer"}, {"value", written()}};
        case TomlValue::Kind::floating:
            return {{"kind", "float"}, {"value", written()}};
        case TomlValue::Kind::datetime:
            return {{"kind", "datetime"}, {"value", written()}};
        case TomlValue::Kind::boolean:
            return {{"kind", "boolean"}, {"value", own}};
        case TomlValue::Kind::array: {
            ojson items = ojson::array();
            for (std::size_t i = 0; i < value.items.size(); ++i)
                items.push_back(value_tree(value.items[i], text,
                                           own.is_array() && i < own.size() ? own[i] : value.items[i].value));
            return {{"kind", "array"}, {"items", std::move(items)}};
        }
        case TomlValue::Kind::inline_table:
            return {{"kind", "inlineTable"}, {"entries", inline_entries(value, text, own)}};
    }
    return nullptr;
}

ojson empty_table(const std::string& key) {
    return {{"key", key}, {"fields", ojson::array()}, {"tables", ojson::array()}};
}

// The sub-table under `key`, made where it first appears.
ojson& child_table(ojson& table, const std::string& key) {
    // Children keep the order in which they first appear. The reference is good only until another
    // child is added to the same table.
    for (auto& child : table["tables"])
        if (child["key"] == key) return child;
    table["tables"].push_back(empty_table(key));
    return table["tables"].back();
}

}  // namespace

// Builds the view section by section. A table holds its values in `fields` and its sub-tables in
// `tables`; an array of tables is shown as a read-only field of the table that contains it, with
// one inline table per element.
nlohmann::ordered_json TomlDocument::table_tree() const {
    const TomlIndex& index = *index_;
    ojson root = empty_table("");
    // The paths of the arrays of tables seen so far (their fields are found again by key: the
    // arrays that hold them grow).
    std::vector<Path> arrays;
    // `proper` limits how long an array's path may be to count: a plain section passes its full
    // length, an array's header one less, so that a second `[[a]]` is not hidden by the first.
    auto under_array = [&](const Path& path, std::size_t proper) {
        for (const auto& array_path : arrays)
            if (array_path.size() <= proper && starts_with_path(path, array_path)) return true;
        return false;
    };
    auto table_at = [&](const Path& path, std::size_t depth) -> ojson& {
        ojson* table = &root;
        for (std::size_t k = 0; k < depth; ++k) table = &child_table(*table, path[k]);
        return *table;
    };
    for (std::size_t s = 0; s < index.sections.size(); ++s) {
        const TomlSection& section = index.sections[s];
        ojson* target = nullptr;
        if (section.array) {
            // An array inside an element of another array is left out of the view.
            if (under_array(section.path, section.path.size() - 1)) continue;
            ojson& parent = table_at(section.path, section.path.size() - 1);
            ojson* field = nullptr;
            // The mark tells this field from an ordinary value under the same key.
            for (auto& held : parent["fields"])
                if (held["key"] == section.path.back() && held.contains("readOnly")) field = &held;
            if (field == nullptr) {
                parent["fields"].push_back({{"key", section.path.back()},
                                            {"value", {{"kind", "array"}, {"items", ojson::array()}}},
                                            {"readOnly", true}});
                field = &parent["fields"].back();
                arrays.push_back(section.path);
            }
            (*field)["value"]["items"].push_back({{"kind", "inlineTable"}, {"entries", ojson::array()}});
            // Points into the tree, and stays good because in an array's section only this list
            // grows.
            target = &(*field)["value"]["items"].back()["entries"];
        } else if (s > 0) {
            if (under_array(section.path, section.path.size())) continue;
        }
        for (const auto& entry : index.entries) {
            if (entry.section != s) continue;
            const std::size_t depth = section.path.size();
            if (section.array) {
                // Dotted keys inside an array's table form sub-tables, which the view leaves out.
                if (entry.path.size() == depth + 1)
                    target->push_back({{"key", entry.path.back()},
                                       {"value", value_tree(entry.value, text_, entry.value.value)}});
                continue;
            }
            // The path without its last part names the table, so a dotted key in a plain section
            // creates its sub-tables on the way.
            ojson& table = table_at(entry.path, entry.path.size() - 1);
            table["fields"].push_back(
                {{"key", entry.path.back()}, {"value", value_tree(entry.value, text_, entry.value.value)}});
        }
        // A header with nothing under it still names its table.
        if (!section.array && s > 0) table_at(section.path, section.path.size());
    }
    return root;
}

}  // namespace tarnwick::formats
