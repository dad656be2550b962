// The commit log and commit commands, and the one road every history command takes: the window's
// repository resolved, a changing command refused while a remote operation runs there and
// serialised by the repository's lock, the calling window's label set for its gits, and a
// failure of the layer answered as the application error it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_call.h"
#include "vcs/context.h"
#include "vcs/history/history_records.h"
#include "vcs/status/commit.h"

namespace tarnwick::vcs {

struct HistoryStep {
    bool changing = false;
    // The local-history label of the operation; none records nothing.
    std::optional<std::string> history_label;
};

// Resolves `repo` among the window's repositories and runs `work` on it as `step` says.
template <class T>
using HistoryWork = std::function<Result<T>(const RepoHandle&)>;
Result<nlohmann::ordered_json> run_history_command(VcsState& state, std::string_view window,
                                                   const std::optional<std::string>& repo, HistoryStep step,
                                                   const HistoryWork<nlohmann::ordered_json>& work);

// {repo?, query: LogQuery}: LogCommit[].
void vcs_log(app::CommandCall call, Context& ctx);
// {repo?, message, options: CommitOptions, stage?: paths, unstage?: paths}: the new HEAD's id.
void vcs_commit(app::CommandCall call, Context& ctx);
// {repo?, commit}: ChangedFile[].
void vcs_commit_files(app::CommandCall call, Context& ctx);
// {repo?, commits: string[]}: RangeChangedFile[].
void vcs_commits_changes(app::CommandCall call, Context& ctx);
// {repo?, from, to}: ChangedFile[].
void vcs_diff_revisions(app::CommandCall call, Context& ctx);
// {repo?, rev}: ChangedFile[].
void vcs_diff_with_worktree(app::CommandCall call, Context& ctx);
// {repo?, a, b}: the merge base's id or null.
void vcs_merge_base(app::CommandCall call, Context& ctx);
// {repo?, commit}: the undone commit's message.
void vcs_undo_commit(app::CommandCall call, Context& ctx);

// The commit body: the files of `staging` unstaged and staged, and the commit made, in a copy of
// the index (commit_changes), so a commit that fails leaves the repository's index as it was.
Result<nlohmann::ordered_json> commit_in_window(VcsState& state, std::string_view window,
                                                const std::optional<std::string>& repo,
                                                const std::string& message, const CommitOptions& options,
                                                const CommitStaging& staging = {});

// The log body: `query.path`, when given, must lie in one of the window's repositories.
Result<nlohmann::ordered_json> log_of_window(VcsState& state, std::string_view window,
                                             const std::optional<std::string>& repo, const LogQuery& query);

}  // namespace tarnwick::vcs
