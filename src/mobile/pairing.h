// The pairing offer: a one-time code in the fragment of the access's address, drawn as a QR code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "mobile/access.h"

namespace tarnwick::mobile {

struct PairingOffer {
    std::string url;
    std::string svg;
    std::string expires_at;
};
nlohmann::ordered_json offer_json(const PairingOffer& offer);

// `text` as a QR code of level M in the smallest version that holds it, drawn as SVG with a quiet
// zone of 4 modules and square modules of whole pixels, at least 256 px across; none when no version
// holds it.
std::optional<std::string> qr_svg(std::string_view text);

// Makes a new pending code (replacing any other) and the offer for it under `access_url`.
Result<PairingOffer> make_pairing_offer(MobileAccess& access, std::string_view access_url);

}  // namespace tarnwick::mobile
