// The governance commands of a thread (its pending governance work, the refresh of its governance
// worktree, the trunk brought in for a task, marking done and closing a delivered task) and of a
// governance root (its model, its lanes, the pilot's watch).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/command_call.h"
#include "core/command_index.h"
#include "governance/delivery_context.h"

namespace tarnwick::governance {

// {threadId} -> [{artifact, empty, root, tasks}], one per piece.
void thread_pending_governance(app::CommandCall call, DeliveryContext& ctx);
// {threadId} -> {changed}.
void thread_governance_refresh(app::CommandCall call, DeliveryContext& ctx);
// {taskId: a task of the general list, a non-negative integer} -> {changed, trunk, keptBranchSide}.
void governance_bring_trunk(app::CommandCall call, DeliveryContext& ctx);
// {root} -> the model or null, from the cache while the model files are unchanged.
void governance_model(app::CommandCall call, DeliveryContext& ctx);
// {root, roles} -> [{repository, lane, matched}].
void governance_lanes(app::CommandCall call, DeliveryContext& ctx);
// {roots} -> null; replaces the watched roots.
void pilot_watch(app::CommandCall call, DeliveryContext& ctx);
// {threadId, taskId: a governance task id, text} -> {branch, outcome, proposal}: the task marked done
// on a gov/done-<task> branch of its own.
void governance_task_done(app::CommandCall call, DeliveryContext& ctx);
// {threadId, taskId} -> {branch, commit, proposal, record, done}: the delivered task closed in the
// thread's governance worktree; governance_changed goes out after it.
void governance_task_close(app::CommandCall call, DeliveryContext& ctx);

// The registered folder `root` names (after symlinks): a root of a thread, or a project's root or
// one of its declared folders; none for any other folder, so no outside caller has the tool run
// elsewhere. With the threads whose roots hold it.
struct RegisteredRoot {
    std::filesystem::path root;  // as asked for
    std::vector<std::string> threads;
};
std::optional<RegisteredRoot> registered_root(DeliveryContext& ctx, const std::string& root);

inline constexpr auto kDeliveryCommands = std::to_array<app::CommandRow<DeliveryContext>>({
    {"thread_pending_governance", app::CommandMode::asynchronous, &thread_pending_governance},
    {"thread_governance_refresh", app::CommandMode::asynchronous, &thread_governance_refresh},
    {"governance_bring_trunk", app::CommandMode::asynchronous, &governance_bring_trunk},
    {"governance_model", app::CommandMode::asynchronous, &governance_model},
    {"governance_lanes", app::CommandMode::asynchronous, &governance_lanes},
    {"pilot_watch", app::CommandMode::asynchronous, &pilot_watch},
    {"governance_task_done", app::CommandMode::asynchronous, &governance_task_done},
    {"governance_task_close", app::CommandMode::asynchronous, &governance_task_close},
});

}  // namespace tarnwick::governance
