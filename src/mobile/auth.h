// Who a phone's request comes from: the device credential (a Bearer header or the `twm_cred`
// cookie), the tailnet login that Tailscale Serve passes, and the shared lock-out; and the pairing
// request that turns a pairing code into a device.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "mobile/access.h"

namespace tarnwick::mobile {

// A request's headers in their order; names compare without regard to case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kCredentialCookie = "twm_cred";
inline constexpr std::string_view kLoginHeader = "tailscale-user-login";

// The credential of the first Authorization header when it is "bearer <credential>" in any case (a
// malformed one gives none, and then no cookie is read); with none, the first `twm_cred` piece of
// the Cookie headers.
std::optional<std::string> credential_from_headers(const HeaderList& headers);

struct AuthResult {
    std::optional<std::string> device_id;  // accepted
    bool locked = false;                   // refused while a lock-out is in force
};
// Accepts a paired, unrevoked device's credential sent with the owner's login in
// `tailscale-user-login`; every refusal outside a lock-out counts toward one.
AuthResult authenticate(MobileAccess& access, const HeaderList& headers);

struct PairRequest {
    std::string code;
    std::string name;
};
// A JSON object with a string `code` and an optional string `name`; other keys are skipped, a key
// given twice or trailing text refuses it (errors::mobile_pair_request_invalid).
Result<PairRequest> parse_pair_request(std::string_view body);

// The pairing answer's cookie.
std::string credential_cookie(std::string_view credential);

}  // namespace tarnwick::mobile
