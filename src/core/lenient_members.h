// Members of stored lines read leniently: a member that is absent or of another type is simply not
// there, so a line another program or an older version wrote reads as far as it can. The strict
// reading, with worded faults, is core/record_reader.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::app {

// The member named `name`; nullptr when it is absent or `object` is no object.
const nlohmann::json* member_of(const nlohmann::json& object, std::string_view name);
// The member's text; none when it is absent or no string.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view name);
// True only for a member that is the boolean true.
bool flag_member(const nlohmann::json& object, std::string_view name);
// A whole number of at least 0; none for anything else (a missing value included).
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json* value);

}  // namespace tarnwick::app
