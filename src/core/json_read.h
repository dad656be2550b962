// Reading records the way files, outside programs and the front end hand them over: a JSON value kept
// with its members in the sender's order (duplicates included) and, for a text, the place where the
// reader stood after each value, so a fault can say where it is ("missing field `id` at line 3
// column 5"). One reader of records walks that value, whether it came from a text or from an already
// parsed command argument. Launch profiles and the governance tool's reports are read with it.
//
// Why not nlohmann's own value: it keeps one member per key and no places, and these readers must
// refuse a key written twice and say where the first fault stands. The leaves (texts, booleans,
// numbers) are read by core's argument decoder, so their faults are worded as everywhere else.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/json_limits.h"

namespace tarnwick::app::json_read {

// Where the reader stood: the line (from 1) and the column of the last byte read (from 1). Line 0
// means no place: a value that came parsed, not as text.
struct Place {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// One fault of a reading: the message and where it stands.
struct Fault {
    std::string message;
    Place at;
    // The message, followed by " at line L column C" when it has a place.
    std::string text() const;
};

template <class T>
using Read = Expected<T, Fault>;

struct Member;

// A value of a document. Texts, items and members are views: into the document's copy of the text
// where a text has no escapes, into the document's arena otherwise, so a node never outlives its
// `Document`. Nodes copy as cheaply as a few pointers.
struct Node {
    enum class Kind : std::uint8_t {
        null,
        boolean,
        unsigned_integer,
        integer,
        floating,
        string,
        array,
        object
    };
    Place end;  // the value's last byte ('}' or ']' for a container)
    Kind kind = Kind::null;
    bool boolean = false;
    // "-0" reads as the unsigned zero; readers that take it for the floating -0.0 ask this.
    bool negative_zero = false;
    union {
        std::uint64_t unsigned_value = 0;
        std::int64_t integer_value;  // negative integers only
        double floating_value;
    };
    std::string_view text;
    std::span<const Node> items;
    std::span<const Member> members;  // in the sender's order, duplicates kept

    bool is_null() const { return kind == Kind::null; }
};

struct Member {
    std::string_view key;
    Place key_end;  // the key's closing quote
    Node value;
};

// The owner of a read value: its text, and one arena for every container and escaped text, so a
// model of hundreds of thousands of values costs a few large allocations instead of one per value.
class Document {
public:
    Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    const Node& root() const { return root_; }
    // Readers take the root wherever they take a node.
    operator const Node&() const { return root_; }

private:
    friend class DocumentBuilder;
    struct Storage;
    std::unique_ptr<Storage> storage_;
    Node root_;
};

// The one value of `text`: white space may surround it, nothing else may follow it ("trailing
// characters"). Containers nest at most `max_depth` levels ("recursion limit exceeded"); a text over
// `max_bytes` (the stored-file limit unless given) is refused unread, naming `what` may hold it.
Read<Document> parse_text(std::string_view text, std::size_t max_bytes = kStoredFileLimits.max_bytes,
                          std::string_view what = "a profile", std::size_t max_depth = kJsonMaxDepth);
// A parsed value, its object members in ascending key order and without places.
Document from_value(const nlohmann::json& value);
// The value as nlohmann's (a key given twice: the later value stands).
nlohmann::json to_value(const Node& node);
// The same with the members in the sender's order.
nlohmann::ordered_json to_ordered_value(const Node& node);

// ---- Reading fields ------------------------------------------------------------------------------

// "invalid type: <what the value is>, expected <expected>", placed at the value.
Fault invalid_type(const Node& node, std::string_view expected);

Read<std::string> read_string(const Node& node);
Read<bool> read_bool(const Node& node);
Read<std::uint64_t> read_u64(const Node& node);
// A whole number within 64 signed bits; "-0" is the floating -0.0 here, so it is refused.
Read<std::int64_t> read_i64(const Node& node);
Read<std::vector<std::string>> read_strings(const Node& node);
// An object of texts; a name given twice: the later value stands.
Read<std::map<std::string, std::string>> read_string_map(const Node& node);
// Any value, kept as nlohmann's.
inline Read<nlohmann::json> read_any(const Node& node) { return to_value(node); }

// How a field's absence and null are taken.
enum class Presence : std::uint8_t {
    required,  // missing: "missing field"; null: a type error
    optional,  // missing or null: none
    defaulted  // missing: the default; null: a type error
};

// One field of a record R: its key, its presence, and how its value is read into the record.
template <class R>
struct Field {
    std::string_view key;
    Presence presence;
    Expected<void, Fault> (*read)(const Node& value, R& record);
};

template <class>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
    using owner = C;
};

// A field reader that puts what `Reader` reads into the record's `Member` (an optional member takes
// the plain value).
template <auto Member, auto Reader>
Expected<void, Fault> assign(const Node& node, typename member_of<decltype(Member)>::owner& record) {
    auto value = Reader(node);
    if (!value) return std::unexpected(std::move(value.error()));
    record.*Member = std::move(*value);
    return {};
}

// How an array form that ends before a required position counts in its message: the elements it
// has, or the missing position (from 0).
enum class LengthCount : std::uint8_t { elements, position };
// How an array form with more items than fields is refused: "invalid length N, expected fewer
// elements in array" at its end, or "trailing characters" at the first item too many.
enum class ExcessItems : std::uint8_t { fewer_elements, trailing_characters };

Fault missing_field(std::string_view key, Place at);
Fault duplicate_field(std::string_view key, Place at);
Fault invalid_length(std::size_t length, std::string_view expected, Place at);
std::string struct_with_elements(std::string_view name, std::size_t fields);

// A record from an object (members in order; unknown keys skipped; a known key twice refused;
// missing fields settled in declaration order) or from an array (fields by position). Any other
// value is a type error expecting "struct <name>".
template <class R>
Read<R> read_struct(const Node& node, std::string_view name, std::span<const Field<R>> fields,
                    LengthCount count = LengthCount::position,
                    ExcessItems excess = ExcessItems::fewer_elements) {
    R record{};
    if (node.kind == Node::Kind::object) {
        // Records have few fields: their marks stay on the stack unless there are many.
        bool marks[32] = {};
        std::unique_ptr<bool[]> many;
        bool* seen = marks;
        if (fields.size() > std::size(marks)) {
            many = std::make_unique<bool[]>(fields.size());
            seen = many.get();
        }
        for (const Member& member : node.members) {
            std::size_t index = 0;
            while (index < fields.size() && fields[index].key != member.key) ++index;
            if (index == fields.size()) continue;
            if (seen[index]) return std::unexpected(duplicate_field(member.key, member.key_end));
            seen[index] = true;
            if (fields[index].presence == Presence::optional && member.value.is_null()) continue;
            if (auto read = fields[index].read(member.value, record); !read)
                return std::unexpected(read.error());
        }
        for (std::size_t index = 0; index < fields.size(); ++index)
            if (!seen[index] && fields[index].presence == Presence::required)
                return std::unexpected(missing_field(fields[index].key, node.end));
        return record;
    }
    if (node.kind == Node::Kind::array) {
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (index >= node.items.size()) {
                if (fields[index].presence != Presence::required) continue;
                const std::size_t length = count == LengthCount::elements ? node.items.size() : index;
                return std::unexpected(
                    invalid_length(length, struct_with_elements(name, fields.size()), node.end));
            }
            const Node& item = node.items[index];
            if (fields[index].presence == Presence::optional && item.is_null()) continue;
            if (auto read = fields[index].read(item, record); !read) return std::unexpected(read.error());
        }
        if (node.items.size() > fields.size()) {
            if (excess == ExcessItems::trailing_characters)
                return std::unexpected(Fault{"trailing characters", node.items[fields.size()].end});
            return std::unexpected(invalid_length(node.items.size(), "fewer elements in array", node.end));
        }
        return record;
    }
    return std::unexpected(invalid_type(node, "struct " + std::string(name)));
}

// A list of records, each read by `read_one`.
template <class T, class ReadOne>
Read<std::vector<T>> read_list(const Node& node, ReadOne read_one) {
    if (node.kind != Node::Kind::array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<T> out;
    out.reserve(node.items.size());
    for (const Node& item : node.items) {
        auto one = read_one(item);
        if (!one) return std::unexpected(one.error());
        out.push_back(std::move(*one));
    }
    return out;
}

// An internally tagged choice (`kind` among the members, anywhere), split into its tag and the rest.
struct Tagged {
    std::string tag;
    // The other members (an object with `kind` taken out), or the positions after the tag (an array
    // whose first item is the tag). Its views point into the read document and into `kept`.
    Node body;
    std::vector<Member> kept;
};

// Finds the tag and checks it names one of `variants`; the expectation of a value that is neither
// an object nor an array is "internally tagged enum <name>".
Read<Tagged> read_tag(const Node& node, std::string_view name, std::span<const std::string_view> variants);

// A fault found inside a tagged value is placed where the whole value ends: its members are read
// only once the tag is known.
Fault placed_at_end(Fault fault, const Node& whole);

}  // namespace tarnwick::app::json_read
