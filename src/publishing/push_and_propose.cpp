/*
 * Pushes a branch to origin and then runs one command that proposes it, both under the
 * repository's lock. The checks come first and the push second, so a refusal on the title or the
 * folder leaves the remote untouched. Without a given title the branch's own commits supply one,
 * through a helper that steps in only when a lone subject is too long.
 */
#include "publishing/push_and_propose.h"

#include <mutex>
#include <vector>

#include "core/try.h"
#include "core/utf8.h"
#include "git/containment.h"
#include "git/flows.h"
#include "git/runner.h"
#include "git/text.h"
#include "publishing/proposals.h"
#include "secrets/secrets.h"

namespace tarnwick::publishing {
namespace {

// Counted in code points, not bytes, and the closing ellipsis takes one of them.
constexpr std::size_t kTitleLimit = 256;

// The title the long-subject rule gives the branch's commits: only for a single subject too long to
// be one. A failed read adds no title.
std::optional<std::string> long_subject_title(const fs::path& folder, std::string_view branch,
                                              const std::optional<std::string>& base) {
    // With base "main" and branch "topic" this reads "origin/main..topic": the commits that
    // origin's base lacks. Without a base, origin/HEAD stands in.
    const std::string range =
        (base ? "origin/" + *base : std::string("origin/HEAD")) + ".." + std::string(branch);
    auto log = git::run_git_args(folder, {"log", "--no-merges", "--format=%s", "--end-of-options", range},
                                 "reading the branch's subjects");
    if (!log) return std::nullopt;
    std::optional<std::string_view> subject;
    for (std::string_view line : git::output_lines(*log)) {
        line = app::trim_unicode_space(line);
        if (line.empty()) continue;
        // A second non-empty subject means there is no single one to shorten, so no title is
        // added.
        if (subject) return std::nullopt;
        subject = line;
    }
    if (!subject) return std::nullopt;
    return shortened_subject(*subject);
}

}  // namespace

std::optional<std::string> shortened_subject(std::string_view subject) {
    std::vector<std::size_t> starts;
    // Stops at 257 starts: one past the limit is enough to know that the subject is too long.
    for (std::size_t at = 0; at < subject.size() && starts.size() <= kTitleLimit;) {
        starts.push_back(at);
        at += app::decode_utf8(subject.substr(at)).length;
    }
    if (starts.size() <= kTitleLimit) return std::nullopt;
    // Keeps the first 255 characters, which leaves room for the ellipsis. If the 256th is a space,
    // the cut already falls at a word's end; otherwise it moves back to the last space kept. A run
    // of 300 letters without spaces stays cut at 255.
    std::string_view kept = subject.substr(0, starts[kTitleLimit - 1]);
    if (subject[starts[kTitleLimit - 1]] != ' ')
        if (auto space = kept.rfind(' '); space != std::string_view::npos) kept = kept.substr(0, space);
    while (kept.ends_with(' ')) kept.remove_suffix(1);
    return std::string(kept) + "\u2026";
}

Result<std::string> push_branch_and_propose(const fs::path& folder, std::string_view branch,
                                            const std::optional<std::string>& base,
                                            const std::optional<ProposalText>& proposal,
                                            platform::SecretStore& store) {
    if (proposal && app::trim_unicode_space(proposal->title).empty())
        return std::unexpected(errors::proposal_title_empty());
    TRY_VOID(git::refuse_writes_outside(folder, "pushing the development's branch"));
    auto lock = git::repo_lock(folder);
    // Held until the function returns, so the subjects read below are those of the branch just
    // pushed, as far as other holders of this lock go.
    std::lock_guard held(*lock);
    TRY_VOID(git::run_git_checked(git::git_command_args(folder, git::push_arguments(folder, branch)),
                                  "pushing the development's branch", {}));
    std::vector<std::string> args{"pr", "create"};
    if (base) args.insert(args.end(), {"--base", *base});
    args.insert(args.end(), {"--head", std::string(branch)});
    if (proposal) {
        args.insert(args.end(), {"--title", proposal->title, "--body", proposal->body});
    } else {
        args.emplace_back("--fill");
        // Given beside --fill, an explicit --title wins over the filled one, while the body still
        // comes from the commits.
        if (auto title = long_subject_title(folder, branch, base))
            args.insert(args.end(), {"--title", *title});
    }
    ProposalRequest request{.head = std::string(branch), .gh_args = std::move(args), .base = base};
    if (proposal) {
        request.title = proposal->title;
        request.body = proposal->body;
    }
    auto prepared = TRY(prepare_proposal_command(folder, request, store));
    return git::run_noninteractive(prepared.command, prepared.command.program, "creating the pull request",
                                   prepared.secret_values);
}

Result<std::string> push_branch_and_propose(const fs::path& folder, std::string_view branch,
                                            const std::optional<std::string>& base,
                                            const std::optional<ProposalText>& proposal) {
    return push_branch_and_propose(folder, branch, base, proposal, secrets::secret_store());
}

}  // namespace tarnwick::publishing
