// Renaming, deleting and restoring local branches through git. A delete answers what a restore
// needs to bring the branch back, its upstream included.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/record_reader.h"
#include "vcs/context.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

struct DeletedBranch {
    std::string name;  // as the delete request gave it
    std::string tip;
    std::optional<std::string> upstream;
    bool unmerged = false;  // not fully merged, deleted by force
    bool operator==(const DeletedBranch&) const = default;
};
nlohmann::ordered_json to_json(const DeletedBranch& deleted);
// An object (upstream may be absent) or an array of the four members in order.
Result<DeletedBranch> read_deleted_branch(const nlohmann::json& value);

// `branch -m -- <from> <to>` with `to` trimmed.
Result<void> rename_branch(const RepoHandle& repo, std::string_view from, std::string_view to);
// A safe delete first; a branch git finds not fully merged is then deleted by force.
Result<DeletedBranch> delete_branch(const RepoHandle& repo, std::string_view branch);
Result<void> restore_branch(const RepoHandle& repo, const DeletedBranch& deleted);

Result<void> rename_branch_in_window(VcsState& state, std::string_view window,
                                     const std::optional<std::string>& repo, std::string_view from,
                                     std::string_view to);
Result<DeletedBranch> delete_branch_in_window(VcsState& state, std::string_view window,
                                              const std::optional<std::string>& repo,
                                              std::string_view branch);
Result<void> restore_branch_in_window(VcsState& state, std::string_view window,
                                      const std::optional<std::string>& repo, const DeletedBranch& deleted);

// {repo?, from, to}: null.
void vcs_rename_branch(app::CommandCall call, Context& ctx);
// {repo?, branch}: DeletedBranch.
void vcs_delete_branch(app::CommandCall call, Context& ctx);
// {repo?, deleted}: null.
void vcs_restore_branch(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {

template <>
struct ArgDecoder<vcs::DeletedBranch> {
    static Result<vcs::DeletedBranch> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_deleted_branch(value);
    }
};

}  // namespace tarnwick::app
