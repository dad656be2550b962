// Fetch, pull and push: the request record of the views' network operations, the git command line
// each one makes, and the command that runs one with live, cancellable output while the repository
// is marked busy with it. Every run is limited to the https, ssh, git and file transports.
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

#include "core/channel.h"
#include "core/command_call.h"
#include "vcs/cli.h"
#include "vcs/context.h"
#include "vcs/merge_rebase.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

enum class PushTags : std::uint8_t { all, current_branch };

struct FetchOp {
    bool background = false;
};
struct PullOp {
    bool rebase = false;
};
struct PushOp {
    bool force_with_lease = false;
    bool set_upstream = false;
    std::optional<PushTags> tags;
};
struct DeleteBranchOp {
    std::string branch;
};
struct PushBranchOp {
    std::string branch;
    std::optional<std::string> revision;
    bool force_with_lease = false;
    std::optional<std::string> target;
    std::optional<std::string> remote;
};
struct UpdateBranchOp {
    std::string branch;
};
struct PullFromOp {
    std::string remote;
    std::vector<std::string> branches;
    bool rebase = false;
    MergeOptions options;
};
using RemoteOp =
    std::variant<FetchOp, PullOp, PushOp, DeleteBranchOp, PushBranchOp, UpdateBranchOp, PullFromOp>;

// The `op` argument, tagged by `op`; the reader's fault text when it cannot be read.
Result<RemoteOp> read_remote_op(const nlohmann::json& value);

struct RemoteOpContext {
    const RepoHandle& repo;
    bool background = false;
    GitCancel cancel;
    std::function<void(const std::string&)> on_line;
};

Result<void> run_remote_op(const RemoteOpContext& ctx, const RemoteOp& op);
Result<void> push_branch(const RemoteOpContext& ctx, const PushBranchOp& op);

// {repo?, request, op: RemoteOp, onOutput}: null; each output line of git goes to onOutput.
void vcs_remote(app::CommandCall call, Context& ctx);

// The command's body after its arguments are read.
Result<void> remote_op_of_window(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::uint32_t request,
                                 const RemoteOp& op, std::function<void(const std::string&)> on_line);

}  // namespace tarnwick::vcs
