// JSON text written by hand where a document would cost too much (log lines, process output in
// events): strings, integers, booleans and null directly, other values through nlohmann. Bytes that
// are not UTF-8 never fail a write: each broken sequence becomes one U+FFFD, as to_wire does.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::app {

// A JSON string literal, quotes included: the short escapes (\" \\ \b \f \n \r \t), \u00xx for other
// controls; exactly as to_wire writes the same text.
void append_json_string(std::string& out, std::string_view text);
// Compact JSON of any value, with the same string rules.
void append_json_value(std::string& out, const nlohmann::json& value);

}  // namespace tarnwick::app
