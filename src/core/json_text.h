// Compact JSON text for log lines, written without nlohmann's serializer on the hot path: strings,
// integers, booleans and null directly; other values through nlohmann. Bytes that are not UTF-8
// never fail a write: each broken sequence becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::diagnostics {

// A JSON string: quotes, the short escapes (\" \\ \b \f \n \r \t), \u00xx for other controls;
// the same writer as event payloads (app::append_json_string).
void append_json_string(std::string& out, std::string_view text);
// Compact JSON of any value, with the same string rules.
void append_json_value(std::string& out, const nlohmann::json& value);
// The text with each broken UTF-8 sequence (its longest valid-looking prefix) replaced by U+FFFD
// (app::to_valid_utf8).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tarnwick::diagnostics
