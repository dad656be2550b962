/*
 * Compares expected files with what origin holds on the integration branch. The checking entry
 * point tests the branch name, refuses a fetch that would write outside the allowed place,
 * fetches, and only then compares; the comparison alone works on the last fetched state.
 */
#include "publishing/integration_files.h"

#include "core/try.h"
#include "git/containment.h"
#include "git/runner.h"

namespace tarnwick::publishing {

Result<void> check_integration_branch_name(const fs::path& folder, std::string_view branch) {
    const std::string name(branch);
    // The empty name and the leading dash are refused before git starts, since git could read such
    // a dash as an option.
    if (name.empty() || name.starts_with('-') ||
        !git::git_exits_zero(folder, {"check-ref-format", "--branch", name}))
        return std::unexpected(errors::integration_branch_refused(name));
    return {};
}

Result<std::vector<FileOnBranch>> check_files_on_integration_branch(const fs::path& folder,
                                                                    std::string_view branch,
                                                                    const std::vector<ExpectedFile>& files) {
    if (auto named = check_integration_branch_name(folder, branch); !named)
        return std::unexpected(named.error());
    const std::string name(branch);
    // The fetch writes origin/<branch> into the repository's git folder.
    TRY_VOID(git::refuse_writes_outside(folder, "fetching the integration branch"));
    // Runs even for an empty file list, so success also says that the branch could be fetched.
    auto fetched = git::run_git_network_locked(
        folder, git::git_command_args(folder, {"fetch", "--end-of-options", "origin", name}), "git",
        "fetching the integration branch", {});
    if (!fetched) return std::unexpected(std::move(fetched).error());
    return compare_with_integration_branch(folder, branch, files);
}

std::vector<FileOnBranch> compare_with_integration_branch(const fs::path& folder, std::string_view branch,
                                                          const std::vector<ExpectedFile>& files) {
    std::vector<FileOnBranch> out;
    out.reserve(files.size());
    for (const auto& file : files) {
        auto shown = git::run_git_output(
            git::git_command_args(
                folder, {"show", "--end-of-options", "origin/" + std::string(branch) + ":" + file.path}),
            "reading the file from the integration branch");
        // Unreadable covers every failure of `git show`, a path missing from the branch included,
        // so callers cannot take it as proof of absence.
        FileState state = FileState::unreadable;
        if (shown) state = *shown == file.content ? FileState::same : FileState::different;
        out.push_back({file.path, state});
    }
    return out;
}

}  // namespace tarnwick::publishing
