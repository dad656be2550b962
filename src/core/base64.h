// Standard base64 (with padding) of bytes, for data URLs, file ranges and pictures sent to the page.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::app {

std::string base64_encode(std::string_view bytes);

}  // namespace tarnwick::app
