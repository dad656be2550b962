/*
 * Finds the branch and worktree of a task and sorts what it finds into a state the chain can act
 * on. The branch is picked from git's list of local heads, and the thread's development gives the
 * branch it is measured against. The inspection compares folder, branch and git's worktree
 * registration, and gives an error when they disagree. A worktree that holds a run can then be
 * passed to previous_run_state, which asks the engine for the run's outcome and may turn the state
 * into `over`.
 */
#include "chain/worktree_lookups.h"

#include <system_error>

#include "core/error_log.h"
#include "git/paths.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "runs/start.h"

namespace tarnwick::chain {

namespace {

// "feature/login/T-12" gives "T-12"; a name without a slash is returned whole.
std::string_view last_segment(std::string_view branch) {
    auto slash = branch.rfind('/');
    return slash == std::string_view::npos ? branch : branch.substr(slash + 1);
}

// The last segment is the key, starts with "<key>-" or ends with "-<key>".
bool names_key(std::string_view branch, std::string_view key) {
    // The hyphen is part of the match: for key "T-12", "feature/T-12-login" and "fix-T-12" match,
    // while "T-123" does not.
    const auto segment = last_segment(branch);
    return segment == key || segment.starts_with(std::string(key) + "-") ||
           segment.ends_with("-" + std::string(key));
}

}  // namespace

std::optional<std::string> find_branch_for_key(const fs::path& repository, std::string_view key,
                                               std::string_view fallback) {
    // for-each-ref sorts by ref name unless told otherwise, which makes the first candidate below
    // the first by name.
    auto listed = git::run_git_args(repository, {"for-each-ref", "--format=%(refname:short)", "refs/heads"},
                                    "listing the local branches");
    // A failed git call looks the same to the caller as no matching branch.
    if (!listed) return std::nullopt;
    std::vector<std::string> branches;
    // Splits the output at newlines; a last line without one is still taken, and empty lines are
    // skipped.
    for (std::size_t start = 0; start < listed->size();) {
        auto end = listed->find('\n', start);
        if (end == std::string::npos) end = listed->size();
        if (end > start) branches.push_back(listed->substr(start, end - start));
        start = end + 1;
    }
    // An exact full name wins before the looser match is tried, so it is neither counted nor
    // logged as ambiguous.
    for (const auto& branch : branches)
        if (branch == key) return branch;
    std::vector<std::string> candidates;
    for (const auto& branch : branches)
        if (names_key(branch, key)) candidates.push_back(branch);
    if (candidates.empty()) {
        for (const auto& branch : branches)
            if (branch == fallback) return branch;
        return std::nullopt;
    }
    if (candidates.size() > 1)
        app::log_error("[runs] " + std::to_string(candidates.size()) + " branches share the key '" +
                       std::string(key) + "' in " + repository.string() + "; using '" + candidates.front() +
                       "'");
    return candidates.front();
}

std::optional<DevelopmentTarget> development_branch_for_repo(
    const threads::ThreadRecord& thread, const std::vector<threads::Development>& developments,
    const fs::path& repository) {
    if (!thread.development_id) return std::nullopt;
    for (const auto& development : developments) {
        // The first development with the thread's id settles the answer: if none of its roots is
        // the repository, the result is none and later entries are not tried.
        if (development.id != *thread.development_id) continue;
        for (const auto& root : development.roots.value_or(std::vector<threads::DevelopmentRoot>{}))
            if (git::same_path_text(root.repo, repository))
                return DevelopmentTarget{root.worktree, root.branch};
        return std::nullopt;
    }
    return std::nullopt;
}

Result<WorktreeState> inspect_task_worktree(const fs::path& repository, const fs::path& worktree,
                                            std::string_view branch,
                                            const std::optional<DevelopmentTarget>& development) {
    std::error_code ec;
    // With the error code overload a path that cannot be examined counts as no folder instead of
    // throwing.
    const bool folder = fs::is_directory(worktree, ec);
    const auto has_branch = git::git_exit_test(
        repository, {"rev-parse", "--verify", "--quiet", "refs/heads/" + std::string(branch)});
    // An undecided branch test also enters here, so a git failure is not reported as a missing
    // branch; the registration check then has to answer a clear yes.
    if (folder && has_branch != git::OptionalBool::no) {
        if (git::worktree_registered(repository, worktree) != git::OptionalBool::yes)
            return std::unexpected(errors::chain_worktree_unavailable(
                worktree.string(),
                "the path is there but git does not know it as a worktree of this repository"));
        return git::latest_run_dir(worktree) ? WorktreeState::with_run : WorktreeState::reusable;
    }
    // Here the branch is known to be missing, because every other answer returned above.
    if (folder)
        return std::unexpected(errors::chain_tree_without_branch(worktree.string(), std::string(branch)));
    if (has_branch == git::OptionalBool::no) return WorktreeState::fresh;
    // No folder, and the branch exists or could not be tested. Only a clear "not an ancestor"
    // means unmerged work; a merged branch, a failed test or no development ends in the error
    // below. The --end-of-options keeps a branch name that starts with a dash from being read as
    // an option.
    if (development &&
        git::git_exit_test(repository, {"merge-base", "--is-ancestor", "--end-of-options",
                                        std::string(branch), development->branch}) == git::OptionalBool::no)
        return std::unexpected(errors::chain_branch_awaits_merge(std::string(branch), development->branch));
    return std::unexpected(errors::chain_branch_without_tree(std::string(branch)));
}

bool is_concluded_outcome(std::string_view outcome) {
    for (std::string_view over :
         {"BLOCKED", "APPROVED", "ESCALATED", "NO_DELIVERY", "SPEC_DECISION", "NO_CONVERGENCE"})
        if (outcome == over) return true;
    return false;
}

std::optional<std::string> PreviousRun::outcome() const {
    if (!show) return std::nullopt;
    auto it = show->find("outcome");
    if (it == show->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> PreviousRun::iterations() const {
    if (!show) return std::nullopt;
    // The JSON parser stores non-negative whole numbers as unsigned, so 3 is taken, while -1 and
    // 3.0 give none.
    auto it = show->find("iterations");
    if (it == show->end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> PreviousRun::recorded_profile() const {
    if (!show) return std::nullopt;
    const auto pointer = nlohmann::json::json_pointer("/launch/profile/id");
    // The contains test has to come first: indexing a const JSON value does not create missing
    // parts.
    if (!show->contains(pointer) || !(*show)[pointer].is_string()) return std::nullopt;
    return (*show)[pointer].get<std::string>();
}

PreviousRun previous_run_state(WorktreeState state, const fs::path& worktree,
                               const std::optional<std::string>& executable) {
    PreviousRun previous{.state = state, .show = std::nullopt};
    if (state != WorktreeState::with_run || !executable) return previous;
    auto latest = git::latest_run_dir(worktree);
    // The folder is looked up again here, so a run that has gone since the inspection leaves the
    // state as given.
    if (!latest) return previous;
    previous.show = runs::drovik_show_run(*executable, *latest);
    // Without a readable outcome, or with one not in the concluded list, the state stays with_run.
    if (auto outcome = previous.outcome(); outcome && is_concluded_outcome(*outcome))
        previous.state = WorktreeState::over;
    return previous;
}

}  // namespace tarnwick::chain
