// Bringing commits in from outside: cloning a remote repository into a new folder, and carrying the
// work a run left as a git bundle into a task's branch. Neither ever prompts for credentials.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "git/runner.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// The one reference a bundle fetch writes; it exists only while a carry runs.
inline constexpr std::string_view retake_incoming_ref = "refs/tarnwick/retake/incoming";

// The reason a retake's work was not carried; its JSON name is not_carried_name's.
enum class NotCarried {
    bundles_disagree,
    no_branch_in_bundle,
    base_missing,
    not_a_fast_forward,
    worktree_dirty
};
// "bundles_disagree", "no_branch_in_bundle", "base_missing", "not_a_fast_forward", "worktree_dirty".
std::string_view not_carried_name(NotCarried reason);

// Where a run keeps the bundle of its work: <run folder>/<phase>/<file>, the reference inside the
// bundle that carries it, and the commit the task's branch should reach.
struct RetakeBundle {
    std::string file;
    std::string phase;
    std::string reference;
    std::string commit;
};

// The bundle <run folder>/<phase>/<file> resolved through its links, or why it is not inside the run
// folder then: a run folder's files come from the engine and may link anywhere.
Result<fs::path> bundle_inside_run_folder(const fs::path& run_folder, std::string_view phase,
                                          std::string_view file);

// Refuses a URL git could take for an option or for a transport other than https, ssh, git and file
// (the remote-helper forms `ext::` and `fd::` above all); the reason, or nothing when it may be used.
std::optional<std::string> refused_clone_url(std::string_view url);

// git clone -- <url> <target> without prompts, run from the target's nearest existing folder while
// holding the target's repo_lock. Refused before git runs: a URL refused_clone_url names
// (cloneFailed), a target folder that has an entry (destinationNotEmpty), a target that is or lies
// inside one of the known folders, both compared in their normalised forms
// (destinationInsideKnownRepository). A relative target is taken from the program's working folder.
// Whatever git answers comes back as the capture; gitError only when git cannot start.
Result<GitCapture> clone_repository(std::string_view url, const fs::path& target,
                                    const std::vector<fs::path>& known_folders);

// Runs git -C folder <args> through run_git_output; on failure logs "[retake] <what> failed, so
// nothing was carried: <message>" and answers the reason.
Expected<void, NotCarried> retake_git_step(const fs::path& folder, const std::vector<std::string>& args,
                                           std::string_view what, NotCarried reason);

// Moves the branch to the bundle's commit when that is a fast-forward (creating the branch when it
// does not exist), through the temporary reference, which is dropped again on every path that wrote
// it. WorktreeDirty when the worktree (when given) has changes; BaseMissing when the record is
// refused (a bundle outside the run folder, a reference git would not take as one, a commit that is
// not a full hexadecimal id) or the bundle cannot be fetched; NotAFastForward when the branch has
// work the bundle's commit does not hold. A branch that already holds the commit is carried as it is.
// Never fails: every failing step is logged with "[retake]".
Expected<void, NotCarried> carry_retake_bundle(const fs::path& repo, const std::optional<fs::path>& worktree,
                                               std::string_view branch, const fs::path& run_folder,
                                               const RetakeBundle& bundle);

}  // namespace tarnwick::git
