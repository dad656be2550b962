// The remembered git passwords as the front end lists and forgets them: secrets named
// "GIT_CRED_" + hex(host) + "_" + hex(user), kept by the workbench's secret store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

struct CredentialHost {
    std::string host;
    std::string user;
    bool operator==(const CredentialHost&) const = default;
};
nlohmann::ordered_json to_json(const CredentialHost& credential);

// None for another secret or a damaged name.
std::optional<CredentialHost> parse_git_credential_name(std::string_view name);

// No arguments: CredentialHost[] in the rows' order.
void vcs_credentials_list(app::CommandCall call, Context& ctx);
// {host, user}: null.
void vcs_credentials_forget(app::CommandCall call, Context& ctx);

std::vector<CredentialHost> list_git_credentials(const VcsHost& host);
Result<void> forget_git_credential(const VcsHost& host, std::string_view credential_host,
                                   std::string_view user);

}  // namespace tarnwick::vcs
