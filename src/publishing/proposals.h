// Proposing a pushed branch on its hosting service: `gh pr create` for GitHub, or the tool the user
// declared for the origin's host. The program starts from an argument vector (never a shell); the
// named secrets reach it only through its environment and are masked in every text it returns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "git/runner.h"
#include "platform/secrets.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

struct ProposalRequest {
    std::string head;
    std::vector<std::string> gh_args;
    std::optional<std::string> base;
    std::optional<std::string> title;
    std::string body;  // only with a title
};

struct ProposalCommand {
    git::GitCommand command;
    std::vector<std::string> secret_values;  // masked in any text the run returns
};

// The lower-cased host of an address's authority; none for a local path, a drive or a file address.
std::optional<std::string> host_from_address(std::string_view address);
std::optional<std::string> host_from_authority(std::string_view authority);
// "{title}", "{body}", "{base}", "{head}" replaced; proposalMarkerUnresolved for a marker without a value.
Result<std::string> substitute_proposal_markers(std::string_view argument,
                                                const std::optional<std::string>& title,
                                                const std::string& body,
                                                const std::optional<std::string>& base,
                                                const std::optional<std::string>& head);

Result<ProposalCommand> prepare_proposal_command(const fs::path& folder, const ProposalRequest& request,
                                                 platform::SecretStore& store);
// Proposes the current branch with `gh pr create --fill` or the declared tool: its output.
Result<std::string> open_pull_request(const fs::path& folder);
// The same while holding the repository's lock; the output is dropped.
Result<void> open_pull_request_locked(const fs::path& folder);

}  // namespace tarnwick::publishing
