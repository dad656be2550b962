// The shelf view's commands: the window's project shelf folder, the repository each acts on, and
// for shelving and unshelving the busy check, the repository's lock and the local history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "vcs/context.h"
#include "vcs/shelf/shelf_store.h"

namespace tarnwick::vcs {

Result<Shelf> shelve_files(VcsState& state, std::string_view window, std::string_view name,
                           const std::vector<std::string>& paths);
Result<std::vector<Shelf>> window_shelves(VcsState& state, std::string_view window);
Result<ApplyOutcome> unshelve_files(VcsState& state, std::string_view window, std::string_view id,
                                    bool remove, const std::optional<std::string>& path);
Result<std::vector<ShelfFileDiff>> window_shelf_diff(VcsState& state, std::string_view window,
                                                     std::string_view id);
Result<std::string> window_shelf_patch(VcsState& state, std::string_view window, std::string_view id,
                                       const std::optional<std::string>& path);
Result<void> window_shelf_rename(VcsState& state, std::string_view window, std::string_view id,
                                 std::string_view name);
Result<void> window_shelf_delete(VcsState& state, std::string_view window, std::string_view id,
                                 const std::optional<std::string>& path);
Result<void> window_shelf_import(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::string_view name,
                                 std::string_view patch);

// {name, paths}: the new Shelf.
void vcs_shelve(app::CommandCall call, Context& ctx);
// No arguments: the shelves, newest first.
void vcs_shelves(app::CommandCall call, Context& ctx);
// {id, remove, path?}: {applied, conflicts}.
void vcs_unshelve(app::CommandCall call, Context& ctx);
// {id}: one {path, patch, before, after} per file.
void vcs_shelf_diff(app::CommandCall call, Context& ctx);
// {id, path?}: the patch text.
void vcs_shelf_patch(app::CommandCall call, Context& ctx);
// {id, name}: null.
void vcs_shelf_rename(app::CommandCall call, Context& ctx);
// {id, path?}: null.
void vcs_shelf_delete(app::CommandCall call, Context& ctx);
// {repo?, name, patch}: null.
void vcs_shelf_import(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs
