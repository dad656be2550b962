/*
 * Reads JSON text, or an nlohmann value, into a Document: a tree of plain nodes whose strings and
 * child lists are views into memory the document owns. parse_text checks size and encoding, then
 * TextParser descends through the text and stores what it finds through a DocumentBuilder;
 * from_value fills the same tree from a value in memory. The read functions then take typed
 * results from nodes, and their faults carry the place where the value ended. Nodes and their
 * views hold only as long as the document that owns them.
 */
#include "core/json_read.h"
#include "core/expected.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory_resource>
#include <optional>
#include <tuple>
#include <type_traits>

#include "core/json_limits.h"
#include "core/record_reader.h"
#include "core/utf8.h"

namespace tarnwick::app::json_read {

// The arena gives its memory back without running destructors, so a node may hold numbers and
// views but no string or vector of its own.
static_assert(std::is_trivially_copyable_v<Node> && std::is_trivially_copyable_v<Member>,
              "nodes are copied into the arena byte for byte");

// What the nodes point into: the text copy for strings without escapes, the arena for decoded
// strings and child lists. It is allocated apart from the Document, so moving a document leaves
// the addresses, and with them the views, as they are.
struct Document::Storage {
    explicit Storage(std::size_t hint) : arena(hint) {}
    std::unique_ptr<char[]> text;
    // Grows in blocks and frees them together when the document goes; single allocations are never
    // given back.
    std::pmr::monotonic_buffer_resource arena;
};

// Defaulted below Storage's definition, because destroying or replacing a document destroys its
// Storage, which needs the complete type.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// Fills a document: its text copy, its arena and its root.
class DocumentBuilder {
public:
    explicit DocumentBuilder(std::size_t hint) {
        // The resource requires a first size above zero, which an empty text's hint would break;
        // the floor also spares small texts several tiny blocks.
        document_.storage_ = std::make_unique<Document::Storage>(std::max<std::size_t>(hint, 1024));
    }

    // Copies the whole text once, so the caller's buffer may go after parsing. The array starts
    // zeroed and one byte longer than the text, which leaves a NUL just past the returned view. An
    // empty view may have a null pointer, which memcpy must not be given.
    std::string_view own_text(std::string_view text) {
        auto& storage = *document_.storage_;
        storage.text = std::make_unique<char[]>(text.size() + 1);
        if (!text.empty()) std::memcpy(storage.text.get(), text.data(), text.size());
        return {storage.text.get(), text.size()};
    }

    // Copies bytes into the arena, for strings that cannot be views of the text copy. An empty
    // string takes no memory and comes back as an empty view.
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        auto* bytes = static_cast<char*>(document_.storage_->arena.allocate(text.size(), 1));
        std::memcpy(bytes, text.data(), text.size());
        return {bytes, text.size()};
    }

    // Copies a finished list into the arena at its exact size and T's alignment. The caller's
    // vector may be cleared and filled again afterwards, as the span no longer depends on it.
    template <class T>
    std::span<const T> keep(const std::vector<T>& values) {
        if (values.empty()) return {};
        auto* out =
            static_cast<T*>(document_.storage_->arena.allocate(values.size() * sizeof(T), alignof(T)));
        std::memcpy(static_cast<void*>(out), values.data(), values.size() * sizeof(T));
        return {out, values.size()};
    }

    // The last call on a builder: it moves the document out, and the storage the other methods
    // write to goes with it.
    Document finish(const Node& root) {
        document_.root_ = root;
        return std::move(document_);
    }

private:
    Document document_;
};

namespace {

// A recursive-descent reader of one JSON text that keeps every member and the place of each value.
class TextParser {
public:
    // Containers are numbered from 1 to max_depth, so the scratch lists need max_depth + 1 places
    // and entry 0 stays empty.
    TextParser(std::string_view text, std::size_t max_depth)
        : max_depth_(max_depth),
          builder_(text.size()),
          text_(builder_.own_text(text)),
          items_(max_depth + 1),
          members_(max_depth + 1) {}

    Read<Document> document() {
        Node node;
        if (auto done = parse_value(node, 0); !done) return std::unexpected(std::move(done.error()));
        skip_space();
        if (at_ < text_.size()) {
            take();
            return fail("trailing characters");
        }
        return builder_.finish(node);
    }

private:
    using Done = Expected<void, Fault>;

    bool at_end() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }
    // The one way a single byte is consumed with its place kept right; the caller has checked
    // at_end. The column counts the bytes taken since the last line break, so after taking a byte
    // it is that byte's position counted from 1, and after a line break it is 0.
    char take() {
        const char c = text_[at_++];
        if (c == '\n') {
            ++place_.line;
            place_.column = 0;
        } else {
            ++place_.column;
        }
        return c;
    }
    // Uses the place of the last byte taken. Callers that blame a byte therefore take it first,
    // while faults at the end of the text point at its last byte.
    std::unexpected<Fault> fail(std::string message) const {
        return std::unexpected(Fault{std::move(message), place_});
    }

    void skip_space() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++at_;
                ++place_.column;
            } else if (c == '\n') {
                ++at_;
                ++place_.line;
                place_.column = 0;
            } else {
                return;
            }
        }
    }

    // Values are read in place. A container's items gather in the scratch list of its level, kept
    // from one container to the next, and move once into a list of their exact size.
    Done parse_value(Node& node, std::size_t depth) {
        skip_space();
        if (at_end()) return fail("EOF while parsing a value");
        const char c = peek();
        if (c == '{' || c == '[') {
            take();
            // One level more than the limit allows: stop here, before anything walks it.
            if (depth + 1 > max_depth_) return fail("recursion limit exceeded");
            // depth + 1 now lies between 1 and max_depth_, so it is a valid index into the scratch
            // lists.
            return c == '{' ? parse_object(node, depth + 1) : parse_array(node, depth + 1);
        }
        if (c == '"') {
            take();
            node.kind = Node::Kind::string;
            if (auto done = parse_string(node.text); !done) return done;
            node.end = place_;
            return {};
        }
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(node);
        // The word is compared byte by byte, so "nul" fails as an early end and "nulx" at the "x".
        // Bytes after a complete word are left to the caller: "truex" as a whole text ends in
        // "trailing characters".
        for (auto [word, kind, truth] : {std::tuple{std::string_view("true"), Node::Kind::boolean, true},
                                         std::tuple{std::string_view("false"), Node::Kind::boolean, false},
                                         std::tuple{std::string_view("null"), Node::Kind::null, false}}) {
            if (c != word.front()) continue;
            for (char expected : word) {
                if (at_end()) return fail("EOF while parsing a value");
                if (take() != expected) return fail("expected ident");
            }
            node.kind = kind;
            node.boolean = truth;
            node.end = place_;
            return {};
        }
        // Takes the byte that starts no value, so the fault points at it.
        take();
        return fail("expected value");
    }

    Done parse_object(Node& node, std::size_t depth) {
        node.kind = Node::Kind::object;
        skip_space();
        if (!at_end() && peek() == '}') {
            take();
            node.end = place_;
            return {};
        }
        // The reference survives the nested parse_value below, since deeper containers use lists
        // of their own levels. A fault may leave items behind; that does no harm, as a parser
        // reads one text and is then dropped.
        std::vector<Member>& members = members_[depth];
        while (true) {
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') {
                take();
                // An empty object has returned already, so a closing brace here can only follow a
                // comma, as in {"a":1,}.
                return fail(peek_was_brace() ? "trailing comma" : "key must be a string");
            }
            take();
            Member member;
            if (auto done = parse_string(member.key); !done) return done;
            // The place just after the key's closing quote, which read_tag uses to point at a
            // repeated key.
            member.key_end = place_;
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (take() != ':') return fail("expected `:`");
            if (auto done = parse_value(member.value, depth); !done) return done;
            // Repeated keys are kept in text order; the readers choose what a repeat means.
            // read_tag refuses a second "kind", while value_of and read_string_map let the last
            // one win.
            members.push_back(member);
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            const char next = take();
            if (next == '}') break;
            if (next != ',') return fail("expected `,` or `}`");
        }
        // The children's own lists already lie in the arena, so copying the members copies
        // finished views. Clearing keeps the scratch list's capacity for the next container of
        // this level.
        node.members = builder_.keep(members);
        members.clear();
        node.end = place_;
        return {};
    }

    Done parse_array(Node& node, std::size_t depth) {
        node.kind = Node::Kind::array;
        skip_space();
        if (!at_end() && peek() == ']') {
            take();
            node.end = place_;
            return {};
        }
        std::vector<Node>& items = items_[depth];
        while (true) {
            skip_space();
            // A list already holding items comes back here just after a comma, so this bracket is
            // the one in "[1,]". If the text ends here instead, parse_value reports it.
            if (!at_end() && peek() == ']' && !items.empty()) {
                take();
                return fail("trailing comma");
            }
            Node item;
            if (auto done = parse_value(item, depth); !done) return done;
            items.push_back(item);
            skip_space();
            if (at_end()) return fail("EOF while parsing a list");
            const char next = take();
            if (next == ']') break;
            if (next != ',') return fail("expected `,` or `]`");
        }
        node.items = builder_.keep(items);
        items.clear();
        node.end = place_;
        return {};
    }

    // Despite its name it looks at the byte just taken, not the next one.
    bool peek_was_brace() const { return at_ > 0 && text_[at_ - 1] == '}'; }

    // The character a one-letter escape stands for.
    static std::optional<char> short_escape(char c) {
        switch (c) {
            case '"':
            case '\\':
            case '/':
                return c;
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            default:
                return std::nullopt;
        }
    }

    // The digit's value from 0 to 15, or -1 for another character.
    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Expected<std::uint32_t, Fault> parse_hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("EOF while parsing a string");
            const int digit = hex_value(take());
            if (digit < 0) return fail("invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    // After the opening quote; ends after the closing one. A text without escapes is a view of the
    // document's text; one with escapes is decoded once into the arena.
    Done parse_string(std::string_view& view) {
        // The fast path scans ahead without moving at_. If it reaches the closing quote, the bytes
        // between are the string as it stands.
        const std::size_t start = at_;
        std::size_t run = plain_run_end(at_);
        while (run < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[run]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++run;
        }
        if (run < text_.size() && text_[run] == '"') {
            // The run holds no line break, as it stops at control characters, so adding its length
            // to the column is enough. For "ab" in quotes the column goes from 1 after the opening
            // quote to 4 after the closing one.
            place_.column += static_cast<std::uint32_t>(run + 1 - at_);
            at_ = run + 1;
            view = text_.substr(start, run - start);
            return {};
        }
        // An escape, a control character or the end of the text was met. at_ still stands after
        // the opening quote, so the slow path starts from the string's first byte and raises the
        // faults with their exact place.
        escaped_.clear();
        if (auto done = parse_escaped(escaped_); !done) return done;
        view = builder_.keep(escaped_);
        return {};
    }

    // Where the bytes that need no look start: eight at a time past those that are neither a quote,
    // a backslash nor a control character.
    std::size_t plain_run_end(std::size_t at) const {
        // Tests eight bytes at once. The XOR turns a sought byte into zero, and (x - 1) & ~x sets
        // a zero byte's high bit: a quote gives 0, then 0xFF, while "A" gives 0x63, then 0.
        // Subtracting 0x20 does the same for control characters; "& ~word" leaves bytes from 0x80
        // up unmarked, so UTF-8 text does not stop the scan. A borrow may mark a neighbour of a
        // special byte as well, but that cannot hide one.
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        while (at + 8 <= text_.size()) {
            std::uint64_t word;
            // Copied because the position need not be aligned for a 64-bit read.
            std::memcpy(&word, text_.data() + at, 8);
            const std::uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
            const std::uint64_t special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                          ((word - ones * 0x20) & ~word);
            if (special & highs) break;
            at += 8;
        }
        // Stops at the start of the eight bytes that hold a special one, or with fewer than eight
        // left; the callers go on byte by byte from there.
        return at;
    }

    // Decodes from the current position to the closing quote, appending to `out`, which the caller
    // has cleared. Each round copies a plain run, then deals with the byte that stopped it.
    Done parse_escaped(std::string& out) {
        while (true) {
            // A run of plain bytes goes in whole: no line break can be among them.
            std::size_t run = plain_run_end(at_);
            while (run < text_.size()) {
                const auto b = static_cast<unsigned char>(text_[run]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++run;
            }
            if (run > at_) {
                out.append(text_.data() + at_, run - at_);
                place_.column += static_cast<std::uint32_t>(run - at_);
                at_ = run;
            }
            if (at_end()) return fail("EOF while parsing a string");
            const char c = take();
            if (c == '"') return {};
            // A raw line break is counted as taken, so its fault stands at column 0 of the
            // following line.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return fail("EOF while parsing a string");
            const char escape = take();
            if (auto plain = short_escape(escape)) {
                out += *plain;
                continue;
            }
            switch (escape) {
                case 'u': {
                    auto first = parse_hex4();
                    if (!first) return std::unexpected(first.error());
                    std::uint32_t cp = *first;
                    // The second half of a surrogate pair cannot come first, and UTF-8 has no form
                    // for it alone.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // Both bytes are looked at before either is taken, so a fault points at
                        // the end of the first escape.
                        if (at_ + 1 >= text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                            return fail("lone leading surrogate in hex escape");
                        take();
                        take();
                        auto second = parse_hex4();
                        if (!second) return std::unexpected(second.error());
                        if (*second < 0xDC00 || *second > 0xDFFF)
                            return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
                    }
                    app::append_utf8(out, cp);
                    break;
                }
                default:
                    return fail("invalid escape");
            }
        }
    }

    // Walks the number by JSON's grammar first and converts the checked literal afterwards.
    // Non-negative integers become unsigned_integer, negative ones integer, and the rest floating.
    Done parse_number(Node& node) {
        const std::size_t start = at_;
        auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        bool integral = true;
        if (peek() == '-') take();
        if (!digit()) {
            if (!at_end()) take();
            return fail("invalid number");
        }
        // A leading zero stands alone: in "01" the "1" is left over and the caller rejects it.
        if (take() != '0')
            while (digit()) take();
        if (!at_end() && peek() == '.') {
            integral = false;
            take();
            if (!digit()) return fail("invalid number");
            while (digit()) take();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            take();
            if (!at_end() && (peek() == '+' || peek() == '-')) take();
            if (!digit()) return fail("invalid number");
            while (digit()) take();
        }
        const std::string_view literal = text_.substr(start, at_ - start);
        node.end = place_;
        if (integral) {
            // from_chars reports an integer that does not fit, and control falls through to the
            // floating-point reading: 18446744073709551615 stays exact, 18446744073709551616
            // becomes a double.
            if (literal.front() == '-') {
                std::int64_t value = 0;
                auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
                if (ec == std::errc() && ptr == literal.data() + literal.size()) {
                    // "-0" is zero, read as an unsigned number like "0".
                    if (value == 0) {
                        node.kind = Node::Kind::unsigned_integer;
                        // Remembered because the sign is lost in the stored kind and read_i64 must
                        // still refuse the value.
                        node.negative_zero = true;
                    } else {
                        node.kind = Node::Kind::integer;
                        node.integer_value = value;
                    }
                    return {};
                }
            } else {
                std::uint64_t value = 0;
                auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
                if (ec == std::errc() && ptr == literal.data() + literal.size()) {
                    node.kind = Node::Kind::unsigned_integer;
                    node.unsigned_value = value;
                    return {};
                }
            }
        }
        // A fraction, an exponent, or an integer too large for 64 bits.
        const std::string copy(literal);
        // strtod needs a terminating NUL right after the number, which the view into the text does
        // not have.
        const double value = std::strtod(copy.c_str(), nullptr);
        // A literal such as 1e400 overflows to infinity and is refused; one too small for a double
        // is accepted as what strtod rounds it to.
        if (!std::isfinite(value)) return fail("number out of range");
        node.kind = Node::Kind::floating;
        node.floating_value = value;
        return {};
    }

    std::size_t max_depth_;
    // Declared before text_, which is initialised from this builder's copy; members are
    // initialised in declaration order.
    DocumentBuilder builder_;
    std::string_view text_;
    // The decoding buffer for strings with escapes, shared by keys and values. One is enough,
    // since no string is read inside another and the result is copied to the arena at once.
    std::string escaped_;
    // One scratch list per level (the outer lists never grow, so a level's list stays put).
    std::vector<std::vector<Node>> items_;
    std::vector<std::vector<Member>> members_;
    std::size_t at_ = 0;
    Place place_{1, 0};
};

// The value as core's readers take it; a container stands as an empty one of its kind, since only
// its kind is read (the words of a fault, the check of a leaf's type).
nlohmann::json leaf_of(const Node& node) {
    if (node.kind == Node::Kind::array) return nlohmann::json::array();
    if (node.kind == Node::Kind::object) return nlohmann::json::object();
    return to_value(node);
}

// A leaf read by core's argument decoder, whose words these faults share; placed at the value.
template <class T>
Read<T> read_leaf(const Node& node) {
    // Called when the node's kind is not the plain match. The decoder has the last word: its fault
    // is given the value's place, and a value it does accept is passed on.
    auto read = app::ArgDecoder<T>::decode(leaf_of(node), {});
    if (!read) return std::unexpected(Fault{std::move(read.error()), node.end});
    return std::move(*read);
}

}  // namespace

std::string Fault::text() const {
    if (at.line == 0) return message;
    return message + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

Read<Document> parse_text(std::string_view text, std::size_t max_bytes, std::string_view what,
                          std::size_t max_depth) {
    // Checked before the text is scanned or copied, so an oversized text costs nothing more.
    if (text.size() > max_bytes)
        return std::unexpected(Fault{"the text is larger than " + std::to_string(max_bytes) +
                                         " bytes, the most " + std::string(what) + " may hold",
                                     {}});
    // A JSON text is UTF-8: bytes that are not would reach the records and fail whoever writes them
    // back out. The fault stands where the first such byte does.
    if (!app::is_valid_utf8(text)) {
        // The walk for the place runs just for a text already known to be invalid. It counts one
        // column per decoded character, the invalid one included: a quote, an "é" and then a bad
        // byte give column 3.
        Place at{1, 0};
        for (std::size_t i = 0; i < text.size();) {
            const auto unit = app::decode_utf8(text.substr(i));
            ++at.column;
            if (!unit.valid) break;
            if (text[i] == '\n') {
                ++at.line;
                at.column = 0;
            }
            i += unit.length;
        }
        return std::unexpected(Fault{"invalid unicode code point", at});
    }
    // A caller may lower the nesting limit but not raise it past kJsonMaxDepth, which bounds both
    // the parser's recursion and the number of its scratch lists.
    return TextParser(text, std::min(max_depth, app::kJsonMaxDepth)).document();
}

namespace {

// Recurses once per level of the value, so the caller answers for its depth. No place is set, as
// there is no text to point into.
Node node_of(const nlohmann::json& value, DocumentBuilder& builder) {
    Node node;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            break;
        case nlohmann::json::value_t::boolean:
            node.kind = Node::Kind::boolean;
            node.boolean = value.get<bool>();
            break;
        case nlohmann::json::value_t::number_unsigned:
            node.kind = Node::Kind::unsigned_integer;
            node.unsigned_value = value.get<std::uint64_t>();
            break;
        case nlohmann::json::value_t::number_integer: {
            const auto n = value.get<std::int64_t>();
            // nlohmann stores a plain int such as 5 as signed. Moving non-negative numbers to the
            // unsigned kind gives the same node the parser makes for "5", so read_u64 takes it
            // directly.
            if (n >= 0) {
                node.kind = Node::Kind::unsigned_integer;
                node.unsigned_value = static_cast<std::uint64_t>(n);
            } else {
                node.kind = Node::Kind::integer;
                node.integer_value = n;
            }
            break;
        }
        case nlohmann::json::value_t::number_float:
            node.kind = Node::Kind::floating;
            node.floating_value = value.get<double>();
            break;
        case nlohmann::json::value_t::string:
            node.kind = Node::Kind::string;
            node.text = builder.keep(value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::array: {
            node.kind = Node::Kind::array;
            std::vector<Node> items;
            items.reserve(value.size());
            for (const auto& item : value) items.push_back(node_of(item, builder));
            node.items = builder.keep(items);
            break;
        }
        case nlohmann::json::value_t::object: {
            node.kind = Node::Kind::object;
            // Gathered in a local vector because the nested calls allocate from the same arena;
            // the finished list is copied there after its members' own contents.
            std::vector<Member> members;
            members.reserve(value.size());
            for (const auto& [key, item] : value.items())
                members.push_back(Member{builder.keep(key), {}, node_of(item, builder)});
            node.members = builder.keep(members);
            break;
        }
    }
    return node;
}

}  // namespace

// Keys and strings are copied into the arena, so the document does not depend on `value`
// afterwards.
Document from_value(const nlohmann::json& value) {
    DocumentBuilder builder(1024);
    const Node root = node_of(value, builder);
    return builder.finish(root);
}

namespace {

// One body for both nlohmann types, which differ in the order of object members: json sorts by
// key, ordered_json keeps the order of insertion.
template <class Json>
Json value_of(const Node& node) {
    switch (node.kind) {
        case Node::Kind::null:
            return nullptr;
        case Node::Kind::boolean:
            return node.boolean;
        case Node::Kind::unsigned_integer:
            return node.unsigned_value;
        case Node::Kind::integer:
            return node.integer_value;
        case Node::Kind::floating:
            return node.floating_value;
        case Node::Kind::string:
            return std::string(node.text);
        case Node::Kind::array: {
            auto out = Json::array();
            for (const Node& item : node.items) out.push_back(value_of<Json>(item));
            return out;
        }
        case Node::Kind::object: {
            // Assigning by key makes the last of repeated members win; in an ordered value it
            // keeps the position of the first.
            auto out = Json::object();
            for (const Member& member : node.members)
                out[std::string(member.key)] = value_of<Json>(member.value);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

nlohmann::json to_value(const Node& node) { return value_of<nlohmann::json>(node); }

nlohmann::ordered_json to_ordered_value(const Node& node) { return value_of<nlohmann::ordered_json>(node); }

// leaf_of keeps this cheap for a container, whose contents are not converted just to name its
// kind.
Fault invalid_type(const Node& node, std::string_view expected) {
    return Fault{app::invalid_type(leaf_of(node), expected), node.end};
}

// A leaf of the expected kind is taken straight from the node; only a fault goes through the decoder.
Read<std::string> read_string(const Node& node) {
    if (node.kind == Node::Kind::string) return std::string(node.text);
    return read_leaf<std::string>(node);
}

Read<bool> read_bool(const Node& node) {
    if (node.kind == Node::Kind::boolean) return node.boolean;
    return read_leaf<bool>(node);
}

Read<std::uint64_t> read_u64(const Node& node) {
    // Negative numbers, fractions and other kinds go to the decoder.
    if (node.kind == Node::Kind::unsigned_integer) return node.unsigned_value;
    return read_leaf<std::uint64_t>(node);
}

Read<std::int64_t> read_i64(const Node& node) {
    // Tested first, because "-0" is stored as an unsigned number and would otherwise pass below as
    // 0.
    if (node.negative_zero)
        return std::unexpected(Fault{"invalid type: floating point `-0.0`, expected i64", node.end});
    // The bound keeps the cast from wrapping: 9223372036854775807 is returned, 9223372036854775808
    // goes to the decoder.
    if (node.kind == Node::Kind::unsigned_integer &&
        node.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(node.unsigned_value);
    if (node.kind == Node::Kind::integer) return node.integer_value;
    return read_leaf<std::int64_t>(node);
}

Read<std::vector<std::string>> read_strings(const Node& node) {
    return read_list<std::string>(node, [](const Node& item) { return read_string(item); });
}

// One value that is not a string fails the whole map, with the fault placed at that value. For a
// repeated key the last value stays.
Read<std::map<std::string, std::string>> read_string_map(const Node& node) {
    if (node.kind != Node::Kind::object) return std::unexpected(invalid_type(node, "a map"));
    std::map<std::string, std::string> out;
    for (const Member& member : node.members) {
        auto value = read_string(member.value);
        if (!value) return std::unexpected(value.error());
        out[std::string(member.key)] = std::move(*value);
    }
    return out;
}

Fault missing_field(std::string_view key, Place at) {
    return Fault{"missing field `" + std::string(key) + "`", at};
}

Fault duplicate_field(std::string_view key, Place at) {
    return Fault{"duplicate field `" + std::string(key) + "`", at};
}

Fault invalid_length(std::size_t length, std::string_view expected, Place at) {
    return Fault{"invalid length " + std::to_string(length) + ", expected " + std::string(expected), at};
}

// Words an expectation that fits invalid_length: two fields of "Size" give "struct Size with 2
// elements", one field gives "1 element".
std::string struct_with_elements(std::string_view name, std::size_t fields) {
    return "struct " + std::string(name) + " with " + std::to_string(fields) +
           (fields == 1 ? " element" : " elements");
}

// Splits a tagged value into its tag and the rest. An object carries the tag in a "kind" member at
// any position, an array in its first item. The tag must be one of `variants`, and the body keeps
// the container's kind, so the caller can read the remaining fields in either form.
Read<Tagged> read_tag(const Node& node, std::string_view name, std::span<const std::string_view> variants) {
    // Returns the tag's text if it is a known variant. For "c" among "a" and "b" the fault reads:
    // unknown variant `c`, expected one of `a`, `b`.
    auto check = [&](const Node& tag) -> Read<std::string> {
        if (tag.kind != Node::Kind::string) return std::unexpected(invalid_type(tag, "variant identifier"));
        for (auto variant : variants)
            if (variant == tag.text) return std::string(tag.text);
        std::string expected;
        for (std::size_t i = 0; i < variants.size(); ++i)
            expected += (i == 0 ? "`" : ", `") + std::string(variants[i]) + "`";
        return std::unexpected(
            Fault{"unknown variant `" + std::string(tag.text) + "`, expected one of " + expected, tag.end});
    };
    Tagged out;
    // Faults about the body, such as a field it lacks, then point at the end of the whole value.
    out.body.end = node.end;
    if (node.kind == Node::Kind::object) {
        out.body.kind = Node::Kind::object;
        const Node* tag = nullptr;
        for (const Member& member : node.members) {
            if (member.key != "kind") {
                out.kept.push_back(member);
                continue;
            }
            // Refused before the second value is looked at, and placed after the repeated key
            // rather than after its value.
            if (tag) return std::unexpected(duplicate_field("kind", member.key_end));
            tag = &member.value;
            auto checked = check(*tag);
            if (!checked) return std::unexpected(checked.error());
            out.tag = std::move(*checked);
        }
        if (!tag) return std::unexpected(missing_field("kind", node.end));
        // The body views the list in `kept`. Moving the result keeps that list's buffer and so the
        // view; in a copy the body would still view the first one's list.
        out.body.members = out.kept;
        return out;
    }
    if (node.kind == Node::Kind::array) {
        if (node.items.empty()) return std::unexpected(missing_field("kind", node.end));
        auto checked = check(node.items.front());
        if (!checked) return std::unexpected(checked.error());
        out.tag = std::move(*checked);
        out.body.kind = Node::Kind::array;
        // The remaining items are viewed in place in the document, so `kept` stays empty for this
        // form.
        out.body.items = node.items.subspan(1);
        return out;
    }
    return std::unexpected(invalid_type(node, "internally tagged enum " + std::string(name)));
}

// Moves a fault found inside a value to the end of the whole value. One without a place stays
// without, so its text gains no line and column.
Fault placed_at_end(Fault fault, const Node& whole) {
    if (fault.at.line != 0) fault.at = whole.end;
    return fault;
}

}  // namespace tarnwick::app::json_read
