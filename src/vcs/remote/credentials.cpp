/*
 * Turns the names of stored secrets back into host and user pairs, and lists or forgets the git
 * passwords kept under them. Both commands go through optional callbacks of VcsHost and handle
 * names only, so no password is read here. Listing drops the names that do not parse, and
 * forgetting builds the name again from the pair.
 */
#include "vcs/remote/credentials.h"

#include "core/utf8.h"
#include "vcs/remote/askpass_server.h"

namespace tarnwick::vcs {
namespace {

// Two digits make one byte, in either case: "6f" gives 6 * 16 + 15 = 111, the letter o.
std::optional<std::string> credential_hex_decode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    // The text goes out as JSON, so bytes that are not UTF-8 are refused just like a bad digit.
    if (!app::is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace

nlohmann::ordered_json to_json(const CredentialHost& credential) {
    return nlohmann::ordered_json{{"host", credential.host}, {"user", credential.user}};
}

std::optional<CredentialHost> parse_git_credential_name(std::string_view name) {
    constexpr std::string_view kPrefix = "GIT_CRED_";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    // Hex holds no underscore, so the first one ends the host: "GIT_CRED_6162_63" gives host "ab"
    // and user "c".
    auto separator = name.find('_');
    if (separator == std::string_view::npos) return std::nullopt;
    auto host = credential_hex_decode(name.substr(0, separator));
    auto user = credential_hex_decode(name.substr(separator + 1));
    if (!host || !user) return std::nullopt;
    return CredentialHost{*host, *user};
}

std::vector<CredentialHost> list_git_credentials(const VcsHost& host) {
    std::vector<CredentialHost> out;
    if (!host.secret_row_names) return out;
    for (const auto& name : host.secret_row_names())
        if (auto credential = parse_git_credential_name(name)) out.push_back(std::move(*credential));
    return out;
}

Result<void> forget_git_credential(const VcsHost& host, std::string_view credential_host,
                                   std::string_view user) {
    // Without the callback this succeeds, in line with the empty list that a host without names
    // gives.
    if (!host.forget_secret) return {};
    return host.forget_secret(git_credential_name(credential_host, user));
}

void vcs_credentials_list(app::CommandCall call, Context& ctx) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& credential : list_git_credentials(ctx.state.host)) out.push_back(to_json(credential));
    call.answer(out);
}

void vcs_credentials_forget(app::CommandCall call, Context& ctx) {
    auto host = TRY_ARG(call, required<std::string>("host"));
    auto user = TRY_ARG(call, required<std::string>("user"));
    call.answer(forget_git_credential(ctx.state.host, host, user));
}

}  // namespace tarnwick::vcs
