// The front end's files, Brotli-compressed and compiled into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::app::context {

struct Asset {
    std::string_view path;               // e.g. "/index.html"
    std::string_view content_type;       // e.g. "text/html"
    std::span<const std::uint8_t> brotli;  // the compressed bytes
};

// The asset a request path names, with the fallbacks of the asset resolver; nullptr when none.
const Asset* resolve_asset(std::string_view request_path);

// The asset's bytes, decompressed.
std::string decompress(const Asset& asset);

// The content-security policy served with every page.
std::string content_security_policy();

}  // namespace tarnwick::app::context
