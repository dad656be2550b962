// The repositories a window works on: repository handles and their path rules, the scans that find
// them under a project folder or among a thread's roots, the resolvers that pick one, and the status
// of their changed files. Repository facts are read in-process (libgit2); the status list is git's
// own `status --porcelain=v2 -z`, which is the fastest reading of a large work tree here.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "vcs/cli.h"

struct git_repository;
struct git_revwalk;

namespace tarnwick::vcs {

// ---- path rules ----

// Equal component by component: '/' and '\' both separate, repeated and trailing separators and "."
// parts after the first do not count, a drive letter compares in upper case, all else byte for byte.
bool path_components_eq(const fs::path& a, const fs::path& b);
// `path` is `prefix` or lies below it, component by component.
bool path_within(const fs::path& path, const fs::path& prefix);
// Absolute (joined onto the current folder) and rebuilt without "." and with ".." applied; nothing
// on disk is consulted.
Expected<fs::path, std::error_code> absolute_lexical(const fs::path& path);
// The file system's canonical form; fails when the path does not exist.
Expected<fs::path, std::error_code> canonical_plain(const fs::path& path);

// ---- repository handles ----

// An in-process reader of one repository, used on one thread and dropped after the operation.
// Readers of one handle take turns.
class Reader {
public:
    git_repository* get() const { return repo_.get(); }

private:
    friend class RepoHandle;
    std::shared_ptr<std::mutex> use_;
    std::shared_ptr<git_repository> repo_;
    std::unique_lock<std::mutex> turn_;
};

class RepoHandle {
public:
    fs::path root;
    fs::path git_dir;
    fs::path common_dir;

    // Reopens first when one of the three config files changed since the last open; a failed reopen
    // is logged and the previous repository serves.
    Reader open_reader() const;
    // git_dir, then common_dir when it differs.
    std::vector<fs::path> git_folders() const;

    struct Shared;
    std::shared_ptr<Shared> shared;
};
using Repo = std::shared_ptr<const RepoHandle>;

// None when the folder (or a file's folder) lies in no repository with a work tree.
Result<Repo> open_repo_handle(const fs::path& folder);
// Why git writing in the repository of `folder` would write outside it (git/containment.h), read
// in-process from the repository as it stands now: no git runs before a command's own checks.
std::optional<std::string> repo_writes_outside(const fs::path& folder);

fs::path repo_join(const RepoHandle& repo, std::string_view relative);
// InvalidInput for a path with a NUL character.
Result<std::string> repo_relative(const RepoHandle& repo, const fs::path& path);
// The refusal of a path that holds a NUL character.
AppError nul_in_path(std::string_view path);
// A file of the repository's work tree as bytes, read below its root (core/store.h,
// read_rooted_file): a link out of the work tree, a FIFO, a device or a file larger than the editor
// opens (encodings::kOpenLimitBytes) is refused with its cause; an absent file is NotFound.
Result<std::string> read_work_tree_file(const RepoHandle& repo, std::string_view relative);

// As repo_relative, with "." for the root itself.
Result<std::vector<std::string>> repo_relative_all(const RepoHandle& repo,
                                                   const std::vector<fs::path>& paths);

Result<bool> head_is_born(const RepoHandle& repo);
struct HeadInfo {
    std::optional<std::string> branch;
    std::optional<std::string> commit;
};
Result<HeadInfo> head_info(const RepoHandle& repo);
// "am", "bisect", "cherry-pick", "merge", "rebase", "revert", or none, from the marker files of the
// git folder (a linked worktree's own).
std::optional<std::string> operation_in_git_dir(const fs::path& git_dir);
Result<std::optional<std::string>> repo_operation_name(const RepoHandle& repo);
// config --get: the trimmed value when git ran, exited 0 and the value is not empty.
std::optional<std::string> config_value(const fs::path& folder, std::string_view key);
// (remote, branch on the remote) from branch.<name>.remote and .merge; none for a local upstream.
std::optional<std::pair<std::string, std::string>> branch_upstream(const RepoHandle& repo,
                                                                   std::string_view branch);
// branch.<name>.pushRemote, remote.pushDefault, branch.<name>.remote, then origin or the first remote.
Result<std::string> branch_remote(const RepoHandle& repo);

// The short name of each reference the reader yields ("main", "origin/main", "v1.0"), in the
// reader's order, invalid UTF-8 replaced; a reference that cannot be read is skipped.
std::vector<std::string> short_ref_names(const Reader& reader);

struct WalkCommitInfo {
    std::optional<std::int64_t> time;  // seconds since the Unix epoch
    std::string id;
    std::vector<std::string> parents;  // in the commit's order
};
// One step of a commit walk over the reader's repository: the next commit's record, none when the
// walk is over; the reader's error text when the step or the commit fails.
Result<std::optional<WalkCommitInfo>> walk_commit_info(const Reader& reader, git_revwalk* walk);

// ---- repositories of a window ----

struct RepoSet {
    std::vector<Repo> repos;
    std::optional<std::size_t> current;
    Repo current_repo() const { return current ? repos[*current] : nullptr; }
};

Result<RepoSet> scan_folder_repos(const fs::path& folder);
Result<RepoSet> scan_listed_repos(const std::vector<fs::path>& roots);
void order_repo_set(RepoSet& set, const fs::path& scanned);

Result<Repo> resolve_window_repo(const RepoSet& set, const std::optional<std::string>& repo);
Result<Repo> resolve_path_repo(const RepoSet& set, std::string_view path);
Repo repo_by_root(const RepoSet& set, const fs::path& path);
Repo repo_containing(const RepoSet& set, const fs::path& path);
std::vector<std::pair<Repo, std::vector<std::string>>> group_paths_by_repo(
    const RepoSet& set, const std::vector<std::string>& paths);

// A change under a git folder that matters: not below objects/, not a lock file.
bool relevant_git_change(const fs::path& remainder);

// ---- status ----

enum class FileStatusKind { added, modified, deleted, renamed, untracked, ignored, conflicted };
std::string_view file_status_name(FileStatusKind kind);
// Exactly one of the seven names; the error names the value and lists them.
Result<FileStatusKind> parse_file_status(std::string_view text);

struct StatusEntry {
    std::string path;
    std::string rel_path;
    std::optional<FileStatusKind> staged;
    std::optional<FileStatusKind> unstaged;
    std::optional<std::string> renamed_from;
    bool operator==(const StatusEntry&) const = default;
};
nlohmann::ordered_json to_json(const StatusEntry& entry);

// The entries of git's `status --porcelain=v2 -z` output, in byte order of relPath.
std::vector<StatusEntry> parse_status_v2(const RepoHandle& repo, std::string_view output);
Result<std::vector<StatusEntry>> repo_status(const RepoHandle& repo);

struct StatusFailure {
    std::string root;
    std::string message;
};
struct WindowStatus {
    std::vector<StatusEntry> entries;
    std::vector<StatusFailure> failed;
};
// Fails only when every repository failed, with the first failure; otherwise the failed ones are
// listed beside the entries of the others.
Result<WindowStatus> window_status(const RepoSet& set);
nlohmann::ordered_json to_json(const WindowStatus& status);

}  // namespace tarnwick::vcs
