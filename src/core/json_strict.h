// Strict JSON reading shared by the stores: which keys an object may not name twice, found while the
// parser runs (nlohmann itself would keep the last value silently), within the limits of
// core/json_limits.h.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"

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

// Follows the parser's events and keeps the first key the rule counts that its object names twice.
class DuplicateKeyWatch {
public:
    explicit DuplicateKeyWatch(UniqueKeyRule rule) : rule_(std::move(rule)) {}

    void open(bool is_object);
    void close();
    void key(const std::string& key);

    // The first duplicate in text order, if any.
    const std::optional<std::string>& duplicate() const { return duplicate_; }

private:
    struct Frame {
        bool is_object = false;
        std::optional<std::string> member;  // the parent object's key this container is the value of
        std::string last_key;               // objects only: the key whose value is being read
        std::set<std::string, std::less<>> seen;
    };
    UniqueKeyRule rule_;
    std::vector<Frame> stack_;
    std::optional<std::string> duplicate_;
};

// Parses `text` as one JSON value within `limits` (`what` names it in a limit's error) while
// `watch` looks at every key.
template <class Json>
std::expected<Json, JsonFault> parse_watching_keys(std::string_view text, DuplicateKeyWatch& watch,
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
std::expected<Json, std::string> parse_refusing_duplicates(std::string_view text, UniqueKeyRule rule,
                                                           const JsonLimits& limits, std::string_view what) {
    DuplicateKeyWatch watch(std::move(rule));
    auto value = parse_watching_keys<Json>(text, watch, limits, what);
    if (!value && value.error().limit) return std::unexpected(std::move(value.error().text));
    if (watch.duplicate()) return std::unexpected("duplicate field `" + *watch.duplicate() + "`");
    if (!value) return std::unexpected(std::move(value.error().text));
    return std::move(*value);
}

}  // namespace tarnwick::app
