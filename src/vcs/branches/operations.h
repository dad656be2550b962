// History operations of the log and branch views: cherry-pick, revert, reset, the interactive
// rebase, and continue, skip or abort of the operation git left in progress. Each is one git run
// (the interactive rebase its own few) whose output lines stream to the page while it runs; the
// page can cancel it through editor_cancel with the request number it chose.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/branches/interactive_rebase.h"
#include "vcs/context.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

enum class ResetMode : std::uint8_t { soft, mixed, hard, keep };

struct ContinueOperation {};
struct AbortOperation {};
struct SkipOperation {};
struct CherryPickOperation {
    std::vector<std::string> commits;
};
struct RevertOperation {
    std::vector<std::string> commits;
};
struct ResetOperation {
    std::string commit;
    ResetMode mode = ResetMode::mixed;
};
struct InteractiveRebaseOperation {
    std::optional<std::string> base;
    std::vector<RebaseEntry> entries;
};
// Tagged by `op`: continue, abort, skip, cherryPick, revert, reset, interactiveRebase.
using GitOperation = std::variant<ContinueOperation, AbortOperation, SkipOperation, CherryPickOperation,
                                  RevertOperation, ResetOperation, InteractiveRebaseOperation>;

// The reader's fault text when the record cannot be read. Commit texts are kept as sent.
Result<GitOperation> read_git_operation(const nlohmann::json& value);
Result<RebaseEntry> read_rebase_entry(const nlohmann::json& value);

// The local-history label: none for continue, abort and skip.
std::optional<std::string> operation_label(const GitOperation& op);

// What every git run of one operation gets: the request's cancellation and the line sink.
struct OperationContext {
    GitCancel cancel;
    std::function<void(const std::string&)> on_line;
};

Result<void> run_git_operation(const RepoHandle& repo, const GitOperation& op, const OperationContext& ctx);

// Refused before git runs: "no commits selected", then "invalid revision" for the first commit
// that is blank or starts with "-" (after trimming).
Result<void> check_commit_list(const std::vector<std::string>& commits);
// "cannot <word> merge commit <8 hex digits>" for the first merge commit of the list.
Result<void> refuse_merge_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                                  std::string_view word);
Result<void> cherry_pick_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                                 const OperationContext& ctx);
Result<void> revert_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                            const OperationContext& ctx);
Result<void> reset_to_commit(const RepoHandle& repo, const std::string& commit, ResetMode mode,
                             const OperationContext& ctx);
// The git command word of the operation in progress: am, merge, rebase, revert or cherry-pick.
Result<std::string> operation_in_progress(const RepoHandle& repo);
Result<void> continue_operation(const RepoHandle& repo, const OperationContext& ctx);
Result<void> skip_operation(const RepoHandle& repo, const OperationContext& ctx);
Result<void> abort_operation(const RepoHandle& repo, const OperationContext& ctx);

// The body of vcs_operation after its arguments are read: the whole of it registered under
// `request`. A cancel answers editorCancelled "the request was cancelled" when it cut the operation
// short; an operation that completed (or failed on its own) first answers what happened.
Result<void> operation_in_window(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::uint32_t request,
                                 const GitOperation& op, std::function<void(const std::string&)> on_line);

// {repo?, request, op: GitOperation, onOutput}: null; each output line of git goes to onOutput.
void vcs_operation(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {

template <>
struct ArgDecoder<vcs::GitOperation> {
    static Result<vcs::GitOperation> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_git_operation(value);
    }
};

}  // namespace tarnwick::app
