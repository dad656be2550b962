/*
 * Maps JSON values to positions in a list of names and words the refusal when none matches. Both
 * enumeration readers check the JSON shape first, then look the text up through named, which takes
 * position_of returning names.size() as no match. The position is what read_enum casts to an
 * enumeration, so the order of names must follow the declaration order.
 */
#include "settings/reading.h"

namespace tarnwick::editor::settings {

std::string variant_list(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.empty()) return "no variants";
    if (names.size() == 1) return quoted(names[0]);
    if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : ", ") + quoted(names[i]);
    return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return "unknown variant `" + std::string(name) + "`, expected " + variant_list(names);
}

std::size_t position_of(std::string_view text, std::span<const std::string_view> names) {
    std::size_t index = 0;
    while (index < names.size() && names[index] != text) ++index;
    return index;
}

namespace {

Read<std::size_t> named(std::string_view text, std::span<const std::string_view> names) {
    const std::size_t index = position_of(text, names);
    if (index == names.size()) return std::unexpected(value_fault(unknown_variant(text, names)));
    return index;
}

}  // namespace

Read<std::size_t> read_enum_value(const Json& value, std::span<const std::string_view> names) {
    if (value.is_string()) return named(value.get_ref<const std::string&>(), names);
    if (value.is_object()) {
        // An empty object is refused here too, so begin() below has an entry to point at.
        if (value.size() != 1)
            return std::unexpected(value_fault("invalid value: map, expected map with a single key"));
        const auto entry = value.begin();
        auto index = named(entry.key(), names);
        // The key is judged before its value: an unknown key holding 1 is reported as an unknown
        // variant, not as a wrong type.
        if (!index) return index;
        if (!entry.value().is_null())
            return std::unexpected(value_fault(app::invalid_type(entry.value(), "unit")));
        return index;
    }
    return std::unexpected(value_fault(app::invalid_type(value, "string or map")));
}

Read<std::size_t> read_variant_identifier(const Json& value, std::span<const std::string_view> names) {
    if (!value.is_string())
        return std::unexpected(value_fault(app::invalid_type(value, "variant identifier")));
    return named(value.get_ref<const std::string&>(), names);
}

ObjectCursor::ObjectCursor(const Json& object) : at_(object.cbegin()), end_(object.cend()) {
    // key() throws on iterators of arrays and scalars, so anything but an object starts at its end
    // and yields no entries.
    if (!object.is_object()) at_ = end_;
}

std::optional<std::string_view> ObjectCursor::next() {
    if (at_ == end_) {
        pending = nullptr;
        return std::nullopt;
    }
    // The key and pending both refer into the object, which must outlive their use.
    std::string_view key = at_.key();
    pending = &at_.value();
    ++at_;
    return key;
}

std::string settings_json_text(const Json& value) { return value.dump(); }

}  // namespace tarnwick::editor::settings
