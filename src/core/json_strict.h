// Strict JSON reading shared by the stores: which keys an object may not name twice, found while the
// parser runs (nlohmann itself would keep the last value silently), within the limits of
// core/json_limits.h.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/json_limits.h"
#include "core/record_reader.h"

namespace tarnwick::app {

// Where a key stands in the text being read.
struct KeyPlace {
    std::size_t depth = 0;  // 1 for a key of the root object
    // For a key of an object that is an item of an array held by a member of the root object: that
    // member's name.
    std::optional<std::string_view> root_list;
    // The member names leading from the root object to the key's object; "[]" stands for an item of
    // an array. Empty for a key of the root object.
    std::vector<std::string_view> path;
};

// True when `key`, at `place`, may appear only once in its object.
using UniqueKeyRule = std::function<bool(const KeyPlace& place, std::string_view key)>;

// Follows the parser's events and keeps each key the rule counts that its object names twice.
class DuplicateKeyWatch {
public:
    explicit DuplicateKeyWatch(UniqueKeyRule rule) : rule_(std::move(rule)) {}

    void open(bool is_object);
    void close();
    void key(const std::string& key);
    // A value that is no object or array ended.
    void value();

    // The first duplicate in text order, if any.
    const std::optional<std::string>& duplicate() const { return duplicate_; }
    // Every duplicate, by the JSON pointer of its object, for a reader that refuses a repeated
    // member only when it comes to it (RecordPlace).
    const RepeatedKeys& repeated() const { return repeated_; }

private:
    struct Frame {
        bool is_object = false;
        std::optional<std::string> member;  // the parent object's key this container is the value of
        std::string pointer;                // the container's JSON pointer
        std::string last_key;               // objects only: the key whose value is being read
        std::size_t index = 0;              // arrays only: the index of the next item
        std::set<std::string, std::less<>> seen;
    };
    void advance();

    UniqueKeyRule rule_;
    std::vector<Frame> stack_;
    std::optional<std::string> duplicate_;
    RepeatedKeys repeated_;
};

// Parses `text` as one JSON value within `limits` (`what` names it in a limit's error) while
// `watch` looks at every key.
template <class Json>
Expected<Json, JsonFault> parse_watching_keys(std::string_view text, DuplicateKeyWatch& watch,
                                              const JsonLimits& limits, std::string_view what) {
    typename Json::parser_callback_t callback = [&](int, typename Json::parse_event_t event, Json& parsed) {
        using Event = typename Json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                watch.open(event == Event::object_start);
                break;
            case Event::object_end:
            case Event::array_end:
                watch.close();
                break;
            case Event::key:
                watch.key(parsed.template get_ref<const std::string&>());
                break;
            case Event::value:
                watch.value();
                break;
        }
        return true;
    };
    return parse_json_bounded<Json>(text, limits, what, callback);
}

// Parses `text` as one JSON value within `limits`, refusing a key that `rule` allows once and the
// text names twice. The error is a passed limit's message; else the duplicate ("duplicate field
// `k`") when one came before a fault of the text; else the parser's text.
template <class Json>
Expected<Json, std::string> parse_refusing_duplicates(std::string_view text, UniqueKeyRule rule,
                                                      const JsonLimits& limits, std::string_view what) {
    DuplicateKeyWatch watch(std::move(rule));
    auto value = parse_watching_keys<Json>(text, watch, limits, what);
    if (!value && value.error().limit) return std::unexpected(std::move(value.error().text));
    if (watch.duplicate()) return std::unexpected("duplicate field `" + *watch.duplicate() + "`");
    if (!value) return std::unexpected(std::move(value.error().text));
    return std::move(*value);
}

// The members a record knows: its own, and those of the objects in the lists its known members hold.
// Each may be given once.
struct KnownMembers {
    struct List {
        std::string_view member;
        std::span<const std::string_view> items;
    };
    std::span<const std::string_view> top;
    std::span<const List> lists = {};

    bool knows(std::string_view name) const;
};

// Parses a record's text within the stored-file limits as parse_refusing_duplicates does, a known
// member given twice (in the record or in an item of a known list) refused.
Expected<nlohmann::ordered_json, std::string> parse_record_text(std::string_view text,
                                                                const KnownMembers& known);

}  // namespace tarnwick::app
