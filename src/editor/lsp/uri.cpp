/*
 * Converts in both directions byte by byte, without regard to characters. Text is made valid UTF-8
 * before it is escaped, and checked for it after unescaping.
 */
#include "editor/lsp/uri.h"

#include <charconv>

#include "core/utf8.h"

namespace tarnwick::editor::lsp {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_' || c == '~';
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string path_to_file_uri(const std::filesystem::path& path) {
    std::string text = app::to_valid_utf8(path.native());
    for (char& c : text)
        if (c == '\\') c = '/';
    if (!text.starts_with('/')) text.insert(text.begin(), '/');
    std::string uri = "file://";
    for (unsigned char c : text) {
        if (unreserved(c) || (c == ':' && uri.size() == 9)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri) {
    if (!uri.starts_with("file://")) return std::nullopt;
    std::string_view rest = uri.substr(7);
    if (rest.size() >= 9 && rest.starts_with("localhost")) rest.remove_prefix(9);
    std::string decoded;
    decoded.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A '%' without two characters after it is kept as a plain '%'.
        if (rest[i] != '%' || i + 2 >= rest.size()) {
            decoded += rest[i];
            continue;
        }
        std::string_view hex = rest.substr(i + 1, 2);
        // Like Rust's u8::from_str_radix: a '+' before a single digit is allowed.
        std::string_view digits = hex.front() == '+' ? hex.substr(1) : hex;
        unsigned value = 0;
        // from_chars takes no '+', hence its removal above; the test of `end` refuses half-read
        // escapes such as "%4g".
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || value > 0xFF)
            return std::nullopt;
        decoded += static_cast<char>(value);
        i += 2;
    }
    // Checked only once all is decoded, as one character may span several escapes: "%C3%A9" is
    // "é".
    if (!app::is_valid_utf8(decoded)) return std::nullopt;
    return std::filesystem::path(decoded);
}

}  // namespace tarnwick::editor::lsp
