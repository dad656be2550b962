/*
 * Decides whether a phone's request is accepted, and handles the two texts of pairing: the JSON
 * body that asks for it and the cookie that carries the credential afterwards. authenticate looks
 * up the device for the credential that credential_from_headers extracts, then requires the login
 * header to equal the stored owner. A request that fails at either step ends in the same refusal,
 * which is reported to MobileAccess.
 */
#include "mobile/auth.h"

#include <algorithm>

#include "core/json_strict.h"
#include "core/shared_ops.h"

namespace tarnwick::mobile {

namespace {

using nlohmann::json;

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Only visible ASCII, spaces and tabs: what a header value may be read as text from.
bool is_visible(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The pointer leads into `headers`, so it is valid only while that list stays unchanged; null
// means the name is absent.
const std::string* first_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return &value;
    return nullptr;
}

// Goes piece by piece between semicolons: `a=1; twm_cred=x=y` is cut at index 3, the rest is
// trimmed and split at its first `=`, so the value is `x=y`. The cookie's name must match in exact
// case.
std::optional<std::string> credential_in_cookie(std::string_view value) {
    while (true) {
        const std::size_t end = value.find(';');
        const std::string piece = app::trimmed(value.substr(0, end));
        if (const std::size_t eq = piece.find('=');
            eq != std::string::npos && piece.substr(0, eq) == kCredentialCookie)
            return app::trimmed(std::string_view(piece).substr(eq + 1));
        if (end == std::string_view::npos) return std::nullopt;
        value.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<std::string> credential_from_headers(const HeaderList& headers) {
    // An Authorization value with bytes other than visible text counts as no such header, so the
    // cookies are still tried.
    if (const std::string* authorization = first_header(headers, "Authorization");
        authorization && is_visible(*authorization)) {
        const std::string_view value = *authorization;
        // `Bearer` has six letters, so the first space must be at index 6 and the credential
        // starts at 7; with no space, find gives npos and the value is refused too.
        if (value.find(' ') != 6 || !same_name(value.substr(0, 6), "bearer")) return std::nullopt;
        std::string credential = app::trimmed(value.substr(7));
        if (credential.empty()) return std::nullopt;
        return credential;
    }
    for (const auto& [key, value] : headers) {
        if (!same_name(key, "Cookie") || !is_visible(value)) continue;
        if (auto found = credential_in_cookie(value)) {
            if (found->empty()) return std::nullopt;
            return found;
        }
    }
    return std::nullopt;
}

AuthResult authenticate(MobileAccess& access, const HeaderList& headers) {
    const std::uint64_t now = access.now_secs();
    std::optional<std::string> device;
    if (auto credential = credential_from_headers(headers))
        device = access.device_for_credential(*credential);
    // Tailscale Serve names the tailnet user on every request it forwards; a request without that
    // name did not come through it, so the credential alone is not enough.
    if (device) {
        const std::string* login = first_header(headers, kLoginHeader);
        const auto owner = access.owner_login();
        // While no owner is stored nobody is accepted, and turn_off relies on that by clearing the
        // owner.
        if (!login || !owner || !is_visible(*login) || *login != *owner) device.reset();
    }
    if (device) {
        access.touch_device(*device);
        return {std::move(device), false};
    }
    return {std::nullopt, access.refuse(now)};
}

Result<PairRequest> parse_pair_request(std::string_view body) {
    auto parsed = app::parse_refusing_duplicates<json>(
        body, [](const app::KeyPlace& place, std::string_view) { return place.depth == 1; },
        app::JsonLimits{.max_bytes = kMaxPhoneBody}, "the pairing request");
    if (!parsed) return std::unexpected(errors::mobile_pair_request_invalid(std::move(parsed.error())));
    if (!parsed->is_object())
        return std::unexpected(errors::mobile_pair_request_invalid("the pairing request is not an object"));
    PairRequest request;
    auto code = parsed->find("code");
    if (code == parsed->end() || !code->is_string())
        return std::unexpected(errors::mobile_pair_request_invalid("`code` is not a string"));
    request.code = code->get<std::string>();
    // An absent `name` leaves request.name empty, but a null one is refused because it is not a
    // string.
    if (auto name = parsed->find("name"); name != parsed->end()) {
        if (!name->is_string())
            return std::unexpected(errors::mobile_pair_request_invalid("`name` is not a string"));
        request.name = name->get<std::string>();
    }
    return request;
}

// HttpOnly keeps page scripts from reading the cookie. The credential goes in unescaped, so it
// must not contain a semicolon.
std::string credential_cookie(std::string_view credential) {
    return std::string(kCredentialCookie) + "=" + std::string(credential) +
           "; HttpOnly; Secure; SameSite=Strict; Path=/api";
}

}  // namespace tarnwick::mobile
