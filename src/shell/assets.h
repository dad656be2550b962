// Serving the embedded front end: the same answer for every back end of the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app::context {
struct AppContext;
}

namespace tarnwick::shell {

struct ServedAsset {
    std::string body;
    std::string content_type;
    std::string content_security_policy;
    bool brotli = false;  // the body is the stored brotli stream ("Content-Encoding: br")
    int status = 200;
};

// The asset a request path names (query already removed), with its headers; nothing when the
// application has no such asset. Decompressed, unless the client takes brotli (`accept_brotli`):
// then the stored bytes go out as they are, with no work and a fraction of the size.
std::optional<ServedAsset> serve_asset(std::string_view path, bool accept_brotli = false);

// What a window's request for `path` (with its `query`, without the "?") answers: in a development
// build (the context's `development`), the development page server's answer (asked without the
// query's `token`), or 502 with the reason it gave none; otherwise the embedded asset.
std::optional<ServedAsset> serve_page(const app::context::AppContext* context, std::string_view path,
                                      std::string_view query, bool accept_brotli = false);

// Whether an Accept-Encoding header value takes brotli ("gzip, deflate, br"; "br;q=0" refuses it).
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace tarnwick::shell
