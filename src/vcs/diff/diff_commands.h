// The version-control commands that read one file or compare: gutter hunks, diff text, files at a
// revision, conflict versions, blame, and comparisons of a selection with a revision. Each body
// runs on the blocking pool with the configured git in place and the calling window's label set.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "core/command_index.h"
#include "vcs/context.h"
#include "vcs/diff/blame.h"
#include "vcs/diff/compare.h"
#include "vcs/diff/file_versions.h"

namespace tarnwick::vcs {

// {path}: LineHunk[] against HEAD, following the open document's unsaved text.
void vcs_line_hunks(app::CommandCall call, Context& ctx);
// {oldText, newText}: LineHunk[].
void vcs_diff_hunks(app::CommandCall call, Context& ctx);
// {path, staged}: git's patch text of the file.
void vcs_diff_text(app::CommandCall call, Context& ctx);
// {path, rev?}: the text at the revision (HEAD when absent), or null.
void vcs_file_at(app::CommandCall call, Context& ctx);
// {path}: ConflictVersions.
void vcs_conflict_versions(app::CommandCall call, Context& ctx);
// {path, text?, revision?}: BlameLine[].
void vcs_blame(app::CommandCall call, Context& ctx);
// {paths}: ComparisonScope.
void vcs_compare_scope(app::CommandCall call, Context& ctx);
// {paths, revision, repositories?, request}: PathsComparison; cancelled through editor_cancel.
void vcs_compare_paths(app::CommandCall call, Context& ctx);

// The bodies.
std::optional<std::string> document_text(VcsState& state, const std::optional<std::string>& scope,
                                         const fs::path& path);
TextEncoding encoding_of(VcsState& state, const std::optional<std::string>& scope, const RepoHandle& repo,
                         const fs::path& path);
Result<std::vector<LineHunk>> window_line_hunks(VcsState& state, std::string_view window,
                                                std::string_view path);
Result<std::string> window_diff_text(VcsState& state, std::string_view window, std::string_view path,
                                     bool staged);
Result<std::optional<std::string>> window_file_at(VcsState& state, std::string_view window,
                                                  std::string_view path,
                                                  const std::optional<std::string>& rev);
Result<ConflictVersions> window_conflict_versions(VcsState& state, std::string_view window,
                                                  std::string_view path);
Result<std::vector<BlameLine>> window_blame(VcsState& state, std::string_view window, std::string_view path,
                                            const std::optional<std::string>& text,
                                            const std::optional<std::string>& revision);
Result<SelectionScope> window_compare_scope(VcsState& state, std::string_view window,
                                            const std::vector<std::string>& paths);
Result<nlohmann::ordered_json> window_compare_paths(
    VcsState& state, std::string_view window, const std::vector<std::string>& paths,
    std::string_view revision, const std::optional<std::vector<std::string>>& repositories,
    std::uint32_t request);

inline constexpr auto kDiffCommands = std::to_array<app::CommandRow<Context>>({
    {"vcs_line_hunks", app::CommandMode::asynchronous, &vcs_line_hunks},
    {"vcs_diff_hunks", app::CommandMode::asynchronous, &vcs_diff_hunks},
    {"vcs_diff_text", app::CommandMode::asynchronous, &vcs_diff_text},
    {"vcs_file_at", app::CommandMode::asynchronous, &vcs_file_at},
    {"vcs_conflict_versions", app::CommandMode::asynchronous, &vcs_conflict_versions},
    {"vcs_blame", app::CommandMode::asynchronous, &vcs_blame},
    {"vcs_compare_scope", app::CommandMode::asynchronous, &vcs_compare_scope},
    {"vcs_compare_paths", app::CommandMode::asynchronous, &vcs_compare_paths},
});

}  // namespace tarnwick::vcs
