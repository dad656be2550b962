// JSON text written by hand where a document would cost too much (log lines, process output in
// events): strings, integers, booleans and null directly, other values through nlohmann. Bytes that
// are not UTF-8 never fail a write: each broken sequence becomes one U+FFFD, as to_wire does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::app {

// A JSON string literal, quotes included: the short escapes (\" \\ \b \f \n \r \t), \u00xx for other
// controls; exactly as to_wire writes the same text.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes, for a literal written in pieces. Plain runs are copied whole; only
// quotes, backslashes, controls and broken sequences are looked at one by one.
void append_json_string_body(std::string& out, std::string_view text);

// How many leading bytes hold no character that the end cut short: all of them, or all but the
// 1 to 3 bytes of a valid beginning that more bytes could still complete.
std::size_t utf8_complete_prefix(std::string_view bytes);

// A string literal's body written from bytes that arrive in pieces cut anywhere (a terminal's
// output): a character split between pieces waits for its end, so the text is the same as that of
// all the bytes written at once.
class JsonStringStream {
public:
    void push(std::string& out, std::string_view chunk);
    // At the end of the bytes: a held incomplete character becomes one U+FFFD.
    void finish(std::string& out);
    std::size_t held() const { return held_size_; }

private:
    char held_[4] = {};
    std::size_t held_size_ = 0;
};

// Reads the JSON string literal at the head of `in` into its UTF-8, moving `in` past it; false when
// it is not one. A lone surrogate half reads as U+FFFD.
bool read_json_string(std::string_view& in, std::string& out);

// Compact JSON of any value, with the same string rules.
void append_json_value(std::string& out, const nlohmann::json& value);

}  // namespace tarnwick::app
