// The publication job brought onto a repository's default branch on GitHub through a pull request
// the workbench opens and merges itself. Every read and write goes to the forge through `gh api`
// and `gh pr create`; no local clone is touched. Running it again is safe: an open proposal of the
// job branch is reused and a commit is made only when a file differs.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "publishing/gh.h"
#include "publishing/workflow.h"

namespace tarnwick::publishing {

inline constexpr std::string_view kJobBranch = "tarnwick/stellwort-publish";

// gh in the repository's folder: the arguments and an optional standard input.
using BoundGh = std::function<Result<GhOutput>(const std::vector<std::string>& args,
                                               const std::optional<std::string>& input)>;

struct ProposalMerged {
    std::string address;
    bool operator==(const ProposalMerged&) const = default;
};
struct ProposalWaiting {
    std::string address;
    std::string reason;  // gh's standard error
    bool operator==(const ProposalWaiting&) const = default;
};
using ProposalOutcome = std::variant<ProposalMerged, ProposalWaiting>;

// "owner/name" with both parts of ASCII letters, digits, ".", "_" and "-" only: the slug goes into
// request paths as it stands.
bool is_safe_repository_slug(std::string_view slug);
// Each "/"-separated segment percent-encoded, the separators kept.
std::string encoded_segments(std::string_view path);
// The first line of `gh pr create`'s output that, trimmed, begins with "https://".
std::optional<std::string> proposal_address(std::string_view output);

// The JSON answer of `gh api <path>`; none when the forge answered 404.
Result<std::optional<nlohmann::json>> gh_api_get(const BoundGh& gh, const std::string& path);
// `gh api -X <method> <path> --input -` with the body compact, members in byte order; the answer, or
// null when it is not JSON.
Result<nlohmann::json> gh_api_send(const BoundGh& gh, std::string_view method, const std::string& path,
                                   const nlohmann::ordered_json& body);
Result<std::string> answer_sha(const nlohmann::json& value);

Result<ProposalOutcome> propose_and_merge(const BoundGh& gh, std::string_view repository,
                                          std::string_view base, const std::vector<JobFile>& files);

}  // namespace tarnwick::publishing
