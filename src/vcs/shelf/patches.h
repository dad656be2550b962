// Patches for the user: made from chosen files or commits, previewed file by file against the work
// tree, applied with a three-way fallback, and written to a file the user chose. Git makes and
// applies every patch.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/context.h"
#include "vcs/diff/patch.h"
#include "vcs/roots.h"
#include "vcs/status/temp_index.h"

namespace tarnwick::vcs {

// What a patch is made of: {from: "changes", paths, reverse} or {from: "commits", commits, reverse}.
struct PatchSource {
    enum class From { changes, commits } from = From::changes;
    std::vector<std::string> items;  // absolute paths, or revisions
    bool reverse = false;
};
Result<PatchSource> patch_source_from_json(const nlohmann::json& value);

// The work tree's state of the paths against HEAD, untracked files included, renames detected.
Result<std::string> patch_of_changes(const RepoHandle& repo, const std::vector<fs::path>& paths,
                                     bool reverse);
// Each commit against its first parent (a root commit against the empty tree), joined in order;
// with `reverse` from last to first, each reversed.
Result<std::string> patch_of_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                                     bool reverse);
// The files named by `git apply --check`'s "error: " lines; for "patch failed: <path>:<n>" the path.
std::vector<std::string> failed_patch_names(std::string_view stderr_text);
// The patch's files, those git's check refuses marked; all marked when the check fails naming none.
Result<std::vector<PatchFile>> preview_patch(const RepoHandle& repo, std::string_view patch);
// Creates the folders and replaces the file with the text as given; the path must be absolute.
Result<void> write_patch_file(std::string_view path, std::string_view patch);

// The command bodies.
Result<std::string> create_patch(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, const PatchSource& source);
Result<std::vector<PatchFile>> patch_preview(VcsState& state, std::string_view window,
                                             const std::optional<std::string>& repo, std::string_view patch);
Result<ApplyOutcome> apply_patch(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::string_view patch);

// {repo?, source}: the patch text.
void vcs_create_patch(app::CommandCall call, Context& ctx);
// {repo?, patch}: the files of the patch.
void vcs_patch_preview(app::CommandCall call, Context& ctx);
// {repo?, patch}: {applied, conflicts}.
void vcs_apply_patch(app::CommandCall call, Context& ctx);
// {path, patch}: null.
void vcs_write_patch(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {
template <>
struct ArgDecoder<vcs::PatchSource> {
    static Result<vcs::PatchSource> decode(const nlohmann::json& value, std::string_view) {
        return vcs::patch_source_from_json(value);
    }
};
}  // namespace tarnwick::app
