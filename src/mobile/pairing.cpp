/*
 * Turns an access address into something a phone camera can read: a fresh code from the access
 * goes into the address, and the whole address is drawn as an SVG. A browser keeps a URL's
 * fragment to itself, so the code is not part of the page request. If either step fails, the
 * caller gets the error and no partial offer.
 */
#include "mobile/pairing.h"

#include <memory>

#include <qrencode.h>

namespace tarnwick::mobile {

nlohmann::ordered_json offer_json(const PairingOffer& offer) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["url"] = offer.url;
    out["svg"] = offer.svg;
    out["expiresAt"] = offer.expires_at;
    return out;
}

std::optional<std::string> qr_svg(std::string_view text) {
    const std::string data(text);
    // Version 0: the smallest that holds the text; byte mode keeps its case.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) return std::nullopt;
    constexpr int kQuiet = 4;
    const int width = code->width;
    const int across = width + 2 * kQuiet;
    // Rounded up, so the drawing never falls below 256 px: a code 29 modules wide is 37 across
    // with its margins, (256 + 36) / 37 gives 7, and the side is 259 px.
    const int module = std::max(1, (256 + across - 1) / across);
    const std::string size = std::to_string(across * module);
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + size + R"(" height=")" + size +
                      R"(" viewBox="0 0 )" + size + " " + size +
                      R"(" shape-rendering="crispEdges"><rect width=")" + size + R"(" height=")" + size +
                      R"(" fill="#fff"/><path fill="#000" d=")";
    const std::string step = std::to_string(module);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the lowest bit of a libqrencode module says dark or light; the others describe
            // its role.
            if (!(code->data[y * width + x] & 1)) continue;
            svg += "M" + std::to_string((x + kQuiet) * module) + " " + std::to_string((y + kQuiet) * module) +
                   "h" + step + "v" + step + "h-" + step + "z";
        }
    }
    svg += R"("/></svg>)";
    return svg;
}

Result<PairingOffer> make_pairing_offer(MobileAccess& access, std::string_view access_url) {
    auto code = access.new_pairing_code(access.now_secs());
    if (!code) return std::unexpected(std::move(code.error()));
    PairingOffer offer{std::string(access_url) + "/#pair=" + code->code, {}, utc_stamp(code->expires_at)};
    auto svg = qr_svg(offer.url);
    if (!svg) return std::unexpected(errors::io_error("the pairing address does not fit in a QR code"));
    offer.svg = std::move(*svg);
    return offer;
}

}  // namespace tarnwick::mobile
