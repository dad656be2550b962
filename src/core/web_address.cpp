#include "core/web_address.h"

#include <cctype>
#include <charconv>

namespace tarnwick::app {

namespace {

// Only the address is lowered, so `scheme` must be passed in lower case.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t k = 0; k < scheme.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(url[k])) != scheme[k]) return false;
    return true;
}

}  // namespace

std::string WebAddress::origin() const {
    // The parser strips the brackets of an IPv6 literal; without them here, its colons would run
    // into the port's.
    const bool bracketed = host.find(':') != std::string::npos;
    std::string out = scheme + "://" + (bracketed ? "[" + host + "]" : host);
    if (port != (https() ? 443 : 80)) out += ":" + std::to_string(port);
    return out;
}

std::optional<WebAddress> parse_web_address(std::string_view url) {
    WebAddress address;
    if (starts_with_scheme(url, "https://")) {
        address.scheme = "https";
        address.port = 443;
        url.remove_prefix(8);
    } else if (starts_with_scheme(url, "http://")) {
        address.scheme = "http";
        address.port = 80;
        url.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    const auto slash = url.find_first_of("/?#");
    // Cutting the authority out first keeps an "@" or ":" in the path from being taken for a user
    // part or a port.
    const std::string_view authority = url.substr(0, slash);
    if (slash != std::string_view::npos) {
        if (url[slash] != '/') return std::nullopt;
        address.target = std::string(url.substr(slash));
    }
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    address.host = std::string(host);
    if (!port.empty()) {
        // The whole text must be consumed: "80x" stops early and is refused, "70000" parses but
        // fails the range check.
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        if (ec != std::errc{} || end != port.data() + port.size() || address.port < 1 || address.port > 65535)
            return std::nullopt;
    }
    return address;
}

}  // namespace tarnwick::app
