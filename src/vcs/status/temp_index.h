// Patches of selected files made without disturbing the user's index, and patches applied to the
// work tree. A temporary index in the git folder stands in for the real one; a scratch repository
// that marks every path binary turns output that is not UTF-8 into a text patch.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/cli.h"
#include "vcs/diff/compare.h"
#include "vcs/history/history_records.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// At most one environment entry for the git runs that must see a temporary index.
using ExtraEnv = std::optional<std::pair<std::string, std::string>>;

// A temporary index file `tarnwick-index-<pid>-<n>` in the repository's git folder, created empty
// with O_EXCL (a name already taken is passed over) and deleted with its ".lock" when the guard goes.
class TempIndex {
public:
    static Result<TempIndex> create(const RepoHandle& repo, std::atomic<std::uint64_t>& counter);
    TempIndex(TempIndex&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempIndex& operator=(TempIndex&&) = delete;
    ~TempIndex();
    const fs::path& path() const { return path_; }
    // GIT_INDEX_FILE = the path.
    ExtraEnv env() const;

private:
    explicit TempIndex(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};
// The counter of temporary indexes other than temp_index_diff's own.
std::atomic<std::uint64_t>& temp_index_counter();

struct TempIndexDiff {
    std::string patch;
    std::vector<ChangedFile> files;
};

struct ApplyOutcome {
    std::vector<std::string> applied;
    std::vector<std::string> conflicts;
};
// {applied, conflicts}
nlohmann::ordered_json to_json(const ApplyOutcome& outcome);

// The standard output of a git run that must succeed, always as text: output that is not UTF-8 is
// made again in a private scratch repository that treats every path as binary.
Result<std::string> git_patch_text(const RepoHandle& repo, const std::vector<std::string>& args,
                                   const ExtraEnv& extra);
// git with the base arguments and then the paths; nothing runs for no paths.
Result<void> run_git_on_paths(const RepoHandle& repo, std::vector<std::string> base,
                              const std::vector<std::string>& paths, const ExtraEnv& extra);
// The patch (and the changes) from HEAD to the work tree's state of the paths, made in a temporary
// index; neither the real index nor the work tree is touched.
Result<TempIndexDiff> temp_index_diff(const RepoHandle& repo, const std::vector<std::string>& paths,
                                      bool reverse, bool detect_renames);
// Applies the patch to the work tree; when it does not apply cleanly, three-way, leaving conflicts
// for the user. Index entries of the paths that merged keep what the user had there.
Result<ApplyOutcome> apply_patch_to_worktree(const RepoHandle& repo, std::string_view patch);
// Stores the bytes as a blob and points the path's index entry at it, keeping the entry's mode
// (100644 for a path without one).
Result<void> write_index_blob(const RepoHandle& repo, std::string_view path, std::string_view content,
                              const ExtraEnv& extra);

}  // namespace tarnwick::vcs
