// Merging branches into the current branch and rebasing it, plainly or with options: the option
// records, the one git command line each makes (local changes carried by git's --autostash) and
// the four commands on the changing-command road. A conflict is left to git's merge or rebase state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/context.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// noFf, ffOnly, squash, noCommit, message; every member may be left out.
struct MergeOptions {
    bool no_ff = false;
    bool ff_only = false;
    bool squash = false;
    bool no_commit = false;
    std::optional<std::string> message;
    bool operator==(const MergeOptions&) const = default;
};

// onto, rebaseMerges, keepEmpty; every member may be left out.
struct RebaseOptions {
    std::optional<std::string> onto;
    bool rebase_merges = false;
    bool keep_empty = false;
    bool operator==(const RebaseOptions&) const = default;
};

// An object, or an array of the members in order (trailing ones left out); the reader's fault text.
Result<MergeOptions> read_merge_options(const nlohmann::json& value);
Result<RebaseOptions> read_rebase_options(const nlohmann::json& value);

// At most one of --ff-only, --no-ff, --squash, then --no-commit; contradictions refused.
Result<std::vector<std::string>> merge_strategy_flags(const MergeOptions& options);
// merge --autostash [flags] (-m MESSAGE | --no-edit) BRANCH...
Result<std::vector<std::string>> merge_arguments(const std::vector<std::string>& branches,
                                                 const MergeOptions& options);
// rebase --autostash [--rebase-merges] [--keep-empty] [--onto ONTO] UPSTREAM
Result<std::vector<std::string>> rebase_arguments(std::string_view upstream, const RebaseOptions& options);

// merge --no-edit --autostash BRANCH
Result<void> merge_branch(const RepoHandle& repo, std::string_view branch);
// rebase --autostash ONTO
Result<void> rebase_onto(const RepoHandle& repo, std::string_view onto);
Result<void> merge_with(const RepoHandle& repo, const std::vector<std::string>& branches,
                        const MergeOptions& options);
Result<void> rebase_with(const RepoHandle& repo, std::string_view upstream, const RebaseOptions& options);

// The bodies, under the label "Git merge" or "Git rebase".
Result<void> merge_in_window(VcsState& state, std::string_view window, const std::optional<std::string>& repo,
                             std::string_view branch);
Result<void> merge_with_in_window(VcsState& state, std::string_view window,
                                  const std::optional<std::string>& repo,
                                  const std::vector<std::string>& branches, const MergeOptions& options);
Result<void> rebase_in_window(VcsState& state, std::string_view window,
                              const std::optional<std::string>& repo, std::string_view onto);
Result<void> rebase_with_in_window(VcsState& state, std::string_view window,
                                   const std::optional<std::string>& repo, std::string_view upstream,
                                   const RebaseOptions& options);

// {repo?, branch}: null.
void vcs_merge(app::CommandCall call, Context& ctx);
// {repo?, branches, options: MergeOptions}: null.
void vcs_merge_with(app::CommandCall call, Context& ctx);
// {repo?, onto}: null.
void vcs_rebase(app::CommandCall call, Context& ctx);
// {repo?, upstream, options: RebaseOptions}: null.
void vcs_rebase_with(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {

template <>
struct ArgDecoder<vcs::MergeOptions> {
    static Result<vcs::MergeOptions> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_merge_options(value);
    }
};
template <>
struct ArgDecoder<vcs::RebaseOptions> {
    static Result<vcs::RebaseOptions> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_rebase_options(value);
    }
};

}  // namespace tarnwick::app
