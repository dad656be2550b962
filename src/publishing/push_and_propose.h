// The push that ends in a proposal: the branch goes to origin, then `gh pr create` or the host's
// declared tool proposes it. Holds the repository's lock from the push to the proposal's end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/secrets.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

struct ProposalText {
    std::string title;
    std::string body;
};

// A subject longer than 256 characters cut to a title of at most 256 that ends in "…" (at a space
// when one is within reach); none when it fits as it is.
std::optional<std::string> shortened_subject(std::string_view subject);

// Pushes the branch (with --set-upstream to origin unless it tracks origin/<branch>), then proposes
// it: with a title, "--title" and "--body"; without, "--fill", and a "--title" only when the branch's
// single subject is too long for one. The proposal's output; proposalTitleEmpty for a blank title,
// before anything runs. The branch stays pushed when the proposal fails.
Result<std::string> push_branch_and_propose(const fs::path& folder, std::string_view branch,
                                            const std::optional<std::string>& base,
                                            const std::optional<ProposalText>& proposal,
                                            platform::SecretStore& store);
// The same with the process-wide secret store.
Result<std::string> push_branch_and_propose(const fs::path& folder, std::string_view branch,
                                            const std::optional<std::string>& base,
                                            const std::optional<ProposalText>& proposal);

}  // namespace tarnwick::publishing
