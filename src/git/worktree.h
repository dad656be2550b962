// Worktrees of threads, development roots and runs: creating one on a new branch, keeping the
// program's own folders out of git there, listing and pruning what git knows, and removing a
// worktree with its branch. Removals never fail: what they could not remove comes back as short
// texts (Leftover) for the caller to show.
//
// Worktree slot: <base>/.worktrees/<repository folder name>/<worktree folder>. A folder git does not
// know as a worktree is removed only when it has that shape.
//
// Every operation blocks while git and the file system work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "git/runner.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

inline constexpr std::string_view worktrees_folder_name = ".worktrees";
// Patterns written to the repository's info/exclude, in this order.
inline constexpr std::string_view own_folder_patterns[] = {"/.drovik/", "/.agent/",
                                                           "/.tarnwick/run.local.toml"};
inline constexpr std::string_view work_reports_pattern = "/work-reports/";

// What a removal left behind: a folder still on disk, or a registration or branch git still holds.
enum class LeftoverKind { on_disk, in_git };
struct Leftover {
    LeftoverKind kind = LeftoverKind::on_disk;
    std::string text;
};

// Whether a removal may touch a folder.
struct WorktreeOwnership {
    enum class Kind {
        registered,  // git lists it as a linked worktree; main_worktree is its repository
        slot,        // git does not list it, but it has the worktree slot shape
        refused,     // neither; refusal says why
    };
    Kind kind = Kind::refused;
    fs::path main_worktree;
    std::string refusal;
};

// Answer of is_listed_worktree.
struct WorktreeListing {
    enum class Kind { listed, not_listed, unknown };
    Kind kind = Kind::unknown;
    fs::path main_worktree;  // when listed
};

// A copy of the repository the engine made inside a worktree (.drovik/runs/<run>/worktrees/<copy>).
struct NestedCopy {
    fs::path path;
    std::optional<std::string> error;  // why it could not be removed
};

struct DismantleReport {
    std::vector<NestedCopy> nested;
    std::optional<std::string> failure;  // present exactly when the folder is still there or was refused
};

// A development root ready to be mounted.
struct PreparedRoot {
    std::string repository;  // the repository's name in the development plan
    fs::path repo;
    fs::path worktree;
    std::string branch;
    std::optional<std::string> start;  // branch or trunk the new branch starts from
    bool governed = false;             // false for the governance root
};

struct CreatedRoot {
    fs::path repo;
    fs::path worktree;
    std::string branch;
    std::string repository;
    bool governed = false;
};

// git worktree add -b <branch> [--no-track] -- <worktree> [<base>], then the own folders are
// excluded there and the worktrees folder where it lies (exclude_worktrees_folder); a failure of
// either is logged, not returned. Without a base the branch starts at
// the repository's HEAD. A branch or base starting with '-' is refused.
Result<void> add_worktree(const fs::path& repo, const fs::path& worktree, std::string_view branch,
                          const std::optional<std::string>& base);
// Makes git ignore each own-folder pattern in the worktree; stops at the first failure.
Result<void> exclude_own_folders(const fs::path& worktree);
// Adds the pattern as a line to the info/exclude file of the folder's repository unless a line of
// the file is exactly the pattern. That file is the repository's own, shared by its worktrees and
// the user's checkout: it is replaced whole through a temporary file (atomic_write), every line
// kept, and a file that ends without a line feed keeps ending without one; one writer at a time per
// resolved file (repo_lock of its canonical path, and an advisory lock on its folder across
// processes), so worktrees created at once lose no line. Whether other rules already ignore the path
// is the caller's question (is_git_ignored).
Result<void> ensure_git_excluded(const fs::path& folder, std::string_view pattern);
// When the worktree sits in a slot (<base>/.worktrees/<repo>/<folder>) and that `.worktrees` folder
// lies inside a repository's work tree, makes that repository ignore it: "/" + its path from the
// repository's top + "/", unless git ignores it already. Without this a project whose root is the
// repository sees its threads' worktrees as untracked, embedded repositories.
Result<void> exclude_worktrees_folder(const fs::path& worktree);
// The worktree of a development root: from resolve_branch_ref(start) when start is given; the
// governance root also gets "/work-reports/" excluded (a failure of that is logged).
Result<CreatedRoot> create_root_worktree(const PreparedRoot& root);

// One record of `git worktree list --porcelain`, its values exactly as git wrote them.
struct PorcelainWorktree {
    std::string path;
    std::optional<std::string> head;    // none without a HEAD line, and for a bare record
    std::optional<std::string> branch;  // the whole value, "refs/heads/<name>" as git writes it
    bool main = false;                  // the first record, which git gives for the main worktree
    bool locked = false;                // a `locked` line, with or without a reason
    bool prunable = false;              // a `prunable` line, with or without a reason
    bool operator==(const PorcelainWorktree&) const = default;
};
// An empty line ends a record; a line is cut into key and value at its first space, a CR before its
// LF dropped. A `worktree` line starts a record (a second one in the record starts it over); lines
// before it, and keys not known, count for nothing.
std::vector<PorcelainWorktree> parse_worktree_porcelain(std::string_view text);

// One worktree as `git worktree list --porcelain` gives it.
struct ListedWorktree {
    fs::path path;
    std::optional<std::string> branch;  // "refs/heads/<name>"; none when detached
    bool locked = false;
};

// Every worktree git lists from the folder, the main worktree first; none when git fails.
std::optional<std::vector<ListedWorktree>> list_worktrees(const fs::path& folder);
// Their paths alone.
std::optional<std::vector<fs::path>> list_worktree_paths(const fs::path& folder);
// git worktree unlock: a locked worktree is neither pruned nor its branch deleted.
Result<void> unlock_worktree(const fs::path& repo, const fs::path& worktree);
// Whether git, asked from inside the folder, lists it as a linked worktree.
WorktreeListing is_listed_worktree(const fs::path& folder);
// Whether any worktree of the repository (the main one included) is the path.
OptionalBool worktree_registered(const fs::path& repo, const fs::path& path);
// git worktree prune.
Result<void> prune_worktrees(const fs::path& repo);

WorktreeOwnership check_worktree_ownership(const fs::path& repo, const fs::path& worktree);
// Removes the worktree folder (only when owned), prunes, and answers what is left behind.
std::vector<Leftover> remove_owned_worktree(const fs::path& repo, const fs::path& worktree);
// The same, then remove_branch (attempted whatever the removal left).
std::vector<Leftover> remove_worktree_and_branch(const fs::path& repo, const fs::path& worktree,
                                                 std::string_view branch);
// git branch -D -- <branch>; the branch as a leftover when it is still there afterwards, or when
// git cannot tell whether it is (a repository folder that is gone holds none).
std::optional<Leftover> remove_branch(const fs::path& repo, std::string_view branch);

// Steps of the removal, exposed for the callers that need one of them alone.
std::vector<Leftover> remove_worktree_and_report(const fs::path& repo, const fs::path& worktree,
                                                 const fs::path& git_repo);
// Removes an owned worktree folder. When the engine protected the tree (.drovik/protected.json) or
// made nested copies, the owner first gets read and write (and search on folders) back on every
// entry, links not followed; then the nested copies that are worktrees of the same repository go,
// then the folder. Touches nothing of a refused folder.
DismantleReport dismantle_worktree(const fs::path& repo, const fs::path& worktree);
std::vector<fs::path> list_nested_copies(const fs::path& worktree);
// The candidates, in order, that are folders (a link is not) git lists as linked worktrees whose main
// worktree is the repository (same_path_text).
std::vector<fs::path> registered_nested_worktrees(const std::vector<fs::path>& candidates,
                                                  const fs::path& repository);
// Each failure to give write permission back, as the clean-up reports it.
std::vector<std::string> restore_write_failures(const std::vector<std::string>& failures);
// The newest run folder of the engine in a worktree: the greatest-named folder under .drovik/runs
// holding a state.json, else .drovik/run when that is a folder.
std::optional<fs::path> latest_run_dir(const fs::path& worktree);
// Removes a tree; absent counts as removed. A busy entry is retried three times, 20 ms apart.
Expected<void, std::error_code> remove_dir_all_retrying(const fs::path& path);

}  // namespace tarnwick::git
