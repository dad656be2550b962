/*
 * Answers a window's page requests with a body, its headers and a status. serve_page picks the
 * source: the development server when the context asks for it, otherwise the embedded assets
 * through serve_asset. accepts_brotli reads the request header that can decide the accept_brotli
 * flag of both.
 */
#include "shell/assets.h"

#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "shell/context/dev_pages.h"

namespace tarnwick::shell {

std::optional<ServedAsset> serve_asset(std::string_view path, bool accept_brotli) {
    const app::context::Asset* asset = app::context::resolve_asset(path);
    if (asset == nullptr) return std::nullopt;
    // The same flag picks the body and sets brotli, because the two must agree: a compressed body
    // not marked as such would be unreadable to the client.
    return ServedAsset{
        .body = accept_brotli
                    ? std::string(reinterpret_cast<const char*>(asset->brotli.data()), asset->brotli.size())
                    : app::context::decompress(*asset),
        .content_type = std::string(asset->content_type),
        .content_security_policy = app::context::content_security_policy(),
        .brotli = accept_brotli,
    };
}

namespace {

// The query as the page server gets it: the program's token is the page's alone.
std::string without_token(std::string_view query) {
    std::string kept;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        // Only the exact name is dropped: a=1&token=x&b=2 becomes a=1&b=2, while tokens=1 stays.
        if (pair == "token" || pair.starts_with("token=")) continue;
        if (!kept.empty()) kept += '&';
        kept += pair;
    }
    return kept;
}

}  // namespace

std::optional<ServedAsset> serve_page(const app::context::AppContext* context, std::string_view path,
                                      std::string_view query, bool accept_brotli) {
    // Without a context there is no configuration to read, so the embedded assets answer.
    if (context == nullptr || !context->config.development) return serve_asset(path, accept_brotli);
    std::string target(path);
    // The question mark is added only when something is left, so a query of token=x alone asks for
    // the bare path.
    if (const auto kept = without_token(query); !kept.empty()) target += "?" + kept;
    auto page = app::context::fetch_development_page(context->config.dev_url, target);
    if (!page)
        return ServedAsset{
            .body = page.error().message(), .content_type = "text/plain; charset=utf-8", .status = 502};
    return ServedAsset{
        .body = std::move(page->body), .content_type = std::move(page->content_type), .status = page->status};
}

bool accepts_brotli(std::string_view accept_encoding) {
    std::size_t start = 0;
    while (start <= accept_encoding.size()) {
        std::size_t end = accept_encoding.find(',', start);
        if (end == std::string_view::npos) end = accept_encoding.size();
        std::string_view item = accept_encoding.substr(start, end - start);
        // After the last item this is one past the header's size, which ends the loop.
        start = end + 1;
        const std::size_t semicolon = item.find(';');
        std::string_view coding = item.substr(0, semicolon);
        while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
        while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
        if (coding != "br") continue;
        if (semicolon == std::string_view::npos) return true;
        // A zero quality ("q=0", "q=0.0", "q=0.000") refuses the coding.
        std::string_view params = item.substr(semicolon + 1);
        const std::size_t q = params.find("q=");
        if (q == std::string_view::npos) return true;
        std::string_view value = params.substr(q + 2);
        value = value.substr(0, value.find_first_of(" ;"));
        // In 0.5 the 5 is found, so brotli is taken; 0.000 holds nothing but zeros and dots and
        // refuses it. The first br item decides, and later ones are not looked at.
        return value.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

}  // namespace tarnwick::shell
