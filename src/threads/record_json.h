// Reading record files of the threads area (thread and development records): JSON text with
// messages in the reader's words, and typed members taken out by name.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::threads::detail {

using nlohmann::ordered_json;

// The record's known member names, and those of the objects in each of its known lists.
struct KnownMembers {
    std::set<std::string, std::less<>> top;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> list_items;
};

// One JSON value, followed by nothing but space, tab, line feed or carriage return. A known member
// given twice in the record or in an item of a known list is "duplicate field `x`".
std::expected<ordered_json, std::string> parse_record_text(std::string_view text, const KnownMembers& known);

// "a string", "an integer `5`", ... for "invalid type: ..., expected ..." messages.
std::string type_text(const ordered_json& value);

using ReadError = std::string;

// Member readers over one object: a missing required member is "missing field `x`", a wrong type
// "invalid type: ..., expected ... at field `x`". Optional members may be null.
std::expected<std::string, ReadError> required_text(const ordered_json& object, std::string_view name);
std::expected<std::optional<std::string>, ReadError> optional_text(const ordered_json& object,
                                                                   std::string_view name);
std::expected<std::optional<std::vector<std::string>>, ReadError> optional_texts(const ordered_json& object,
                                                                                 std::string_view name);

}  // namespace tarnwick::threads::detail
