// Serving the embedded front end: the same answer for every back end of the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::shell {

struct ServedAsset {
    std::string body;
    std::string content_type;
    std::string content_security_policy;
};

// The asset a request path names (query already removed), decompressed, with its headers; nothing
// when the application has no such asset.
std::optional<ServedAsset> serve_asset(std::string_view path);

}  // namespace tarnwick::shell
