// Adding selected files and folders to git's ignore rules: the nearest `.gitignore` or the
// repository's `info/exclude`. Every selection is checked before a file is touched; each ignore file
// is rewritten through a lock file and a temporary file, and refused when someone changed it
// meanwhile; git then confirms the selection is ignored. Also the two lines the project's own
// `.tarnwick/.gitignore` keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "core/record_reader.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

enum class IgnoreDestination { gitignore, local_exclude };

struct IgnoreRule {
    std::string pattern;
    std::string relative;  // to the folder the ignore file governs
    bool is_dir = false;
};

// What an ignore file held when it was read: compared again just before the rename.
struct IgnoreFileState {
    bool present = false;
    std::string bytes;
    std::int64_t modified_ns = 0;
    unsigned mode = 0;
};

// The named steps of an update.
// Refuses a symbolic link at `start` or any folder above it; missing folders are passed over.
Result<void> refuse_symlink_ancestors(const fs::path& start);
// Absent is fine; a folder or a link is refused, and so is a file without its owner's write bit.
Result<void> check_ignore_destination(const fs::path& file);
Result<IgnoreFileState> read_ignore_file(const fs::path& file);
// ".tarnwick-ignore-<pid>-<n>.tmp" in the folder, created exclusively: its path and descriptor.
Result<std::pair<fs::path, int>> create_ignore_temp_file(const fs::path& folder);
// Renames the temporary file over the ignore file unless the file changed since `before`.
Result<void> commit_ignore_file(const fs::path& file, const fs::path& temp, const IgnoreFileState& before);

// "/" then the relative path's names with space ! # * ? [ \ ] escaped; "/" after a folder.
Result<std::string> ignore_pattern_for(const fs::path& relative, bool is_dir);

Result<std::vector<fs::path>> add_paths_to_ignore(const std::vector<fs::path>& paths,
                                                  IgnoreDestination destination);

// The lines missing from `<folder>/.gitignore` appended (each with "\n"), written atomically; the
// file is read and written below `root`, the folder's project (core/store.h).
Result<void> ensure_gitignore_lines(const fs::path& root, const fs::path& folder,
                                    const std::vector<std::string>& lines);
// "/shelf/" and "/changelists.json" in the window's project `.tarnwick/.gitignore`; a failure is
// logged.
void ensure_project_ignore_lines(VcsState& state, std::string_view window);

// The command body: the ignore files considered, as texts.
Result<std::vector<std::string>> add_to_ignore(VcsState& state, std::string_view window,
                                               const std::vector<std::string>& paths,
                                               IgnoreDestination destination);

// {paths, destination}: the ignore files considered.
void vcs_add_to_ignore(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {
template <>
struct ArgDecoder<vcs::IgnoreDestination> {
    static Result<vcs::IgnoreDestination> decode(const nlohmann::json& value, std::string_view);
};
}  // namespace tarnwick::app
