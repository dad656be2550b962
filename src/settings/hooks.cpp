/*
 * Reads settings values that need a rule beyond their JSON type: the type is read first and its
 * error returned unchanged, then the range or the name is checked.
 */
#include "settings/hooks.h"

#include <array>
#include <charconv>

#include "settings/generated/general.h"

namespace tarnwick::editor::settings {

std::string shortest_decimal(double value) {
    // Fixed notation of a double can run past 300 characters, as for 1e308; 400 holds the longest,
    // so the conversion cannot run out of room.
    std::array<char, 400> text{};
    const auto done = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return std::string(text.data(), done.ptr);
}

Read<double> read_f64_in_range(const Json& value, double least, double greatest) {
    auto number = read_value<double>(value);
    if (!number) return number;
    // Both bounds are accepted; with 0.5 to 4, a 5 gives "5 is outside 0.5 to 4".
    if (*number < least || *number > greatest)
        return std::unexpected(value_fault(shortest_decimal(*number) + " is outside " +
                                           shortest_decimal(least) + " to " + shortest_decimal(greatest)));
    return number;
}

Read<std::uint32_t> deserialize_zoom(const Json& value) {
    auto zoom = read_value<std::uint32_t>(value);
    if (!zoom) return zoom;
    // 50 and 300 pass, 49 and 301 fail.
    if (*zoom < 50 || *zoom > 300)
        return std::unexpected(value_fault(std::to_string(*zoom) + " is outside 50 to 300"));
    return zoom;
}

Read<OpenProjectIn> read_open_project_in_or_ask(const Json& value) {
    // Only the name falls back: the shape of the value is checked as for any enumeration.
    if (value.is_object()) {
        // Must precede begin(), which has no element to give in an empty object.
        if (value.size() != 1)
            return std::unexpected(value_fault("invalid value: map, expected map with a single key"));
        if (!value.begin().value().is_null())
            return std::unexpected(value_fault(app::invalid_type(value.begin().value(), "unit")));
        // {"other": null} becomes ask if the name is unknown, while {"other": 1} has already
        // failed.
        return open_project_in_from_text(value.begin().key()).value_or(OpenProjectIn::ask);
    }
    if (!value.is_string()) return std::unexpected(value_fault(app::invalid_type(value, "string or map")));
    return open_project_in_from_text(value.get_ref<const std::string&>()).value_or(OpenProjectIn::ask);
}

}  // namespace tarnwick::editor::settings
