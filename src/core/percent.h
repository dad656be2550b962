// Percent-escapes ("%2F") in request paths and URIs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app {

// Decodes every well-formed escape and keeps a broken one ("%", "%4", "%zz") as it stands.
std::string percent_decode_lenient(std::string_view text);

// Decodes every escape; nothing when one is broken or decodes to NUL.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace tarnwick::app
