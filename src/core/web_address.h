// An http or https address split into what a client connects to: the scheme (lower case), the host,
// the port and the path with its query. The coordination-server client and the tools installer's
// downloads read addresses with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app {

struct WebAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // without the brackets of an IPv6 literal
    int port = 0;        // the scheme's default when the address names none
    std::string target;  // from the first "/" on; empty when the address ends at its authority

    bool https() const { return scheme == "https"; }
    // scheme://host[:port], the port written only when it is not the scheme's default.
    std::string origin() const;
};

// None for another scheme, a user part, no host, a bad port, or a "?" or "#" right after the host.
std::optional<WebAddress> parse_web_address(std::string_view url);

}  // namespace tarnwick::app
