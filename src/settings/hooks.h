// The fields a table reads by a rule of their own: a range after the type word, an enumeration with
// a fallback value. The generated readers call them by the name in the table's hook column.
#pragma once

#include <cstdint>
#include <string>

#include "settings/reading.h"

namespace tarnwick::editor::settings {

enum class OpenProjectIn;

// A number in its shortest decimal form, without an exponent: 80, 0.25.
std::string shortest_decimal(double value);

// Any JSON number as f64, within [least, greatest]: "<value> is outside <least> to <greatest>".
Read<double> read_f64_in_range(const Json& value, double least, double greatest);
template <double Least, double Greatest>
Read<double> deserialize_f64_in_range(const Json& value) {
    return read_f64_in_range(value, Least, Greatest);
}

// `appearance.zoom`: a u32 first, then 50 to 300 percent.
Read<std::uint32_t> deserialize_zoom(const Json& value);

// `general.openProjectIn`: a name it does not know reads as `ask`; a value of another shape fails.
Read<OpenProjectIn> read_open_project_in_or_ask(const Json& value);

}  // namespace tarnwick::editor::settings
