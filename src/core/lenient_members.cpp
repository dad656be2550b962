/*
 * Looks members up without ever throwing for a missing member or a wrong type: the lookup gives a
 * pointer into the caller's object, valid only as long as that object is, and the typed readers
 * check the type before they read.
 */
#include "core/lenient_members.h"

namespace tarnwick::app {

const nlohmann::json* member_of(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& object, std::string_view name) {
    const auto* value = member_of(object, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool flag_member(const nlohmann::json& object, std::string_view name) {
    const auto* value = member_of(object, name);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<std::uint64_t> non_negative_integer(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    // Taken before the signed read, since a value above the int64 range would come out negative
    // there.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const auto n = value->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

}  // namespace tarnwick::app
