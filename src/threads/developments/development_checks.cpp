/*
 * Answers questions about a stored development by reading its record afresh and then asking git or
 * the governance model, and carries out the few changes made to it. Checks run root by root: a
 * root that git cannot judge becomes a dirty or unknown entry and does not fail the whole answer.
 * The rename, the pieces and the proposal hold the project store lock from before the record is
 * read until they return, while the plain checks take no lock. A proposal settles its trunk first,
 * then pushes governance, and calls the bound propose function last.
 */
#include "threads/developments/development_checks.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "git/flows.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/runner.h"

namespace tarnwick::threads {
namespace {

using nlohmann::ordered_json;

// The paths git reports as changed in a worktree (untracked files one by one, a rename by its new
// path), or nothing when git fails. Read from -z output: paths come unquoted, byte for byte.
std::optional<std::vector<std::string>> worktree_changed_paths(const fs::path& worktree) {
    // Untracked files are asked for one by one because git otherwise folds a new folder into a
    // single "dir/" entry, which could never equal an instruction file inside it, and the worktree
    // would count as dirty.
    auto out = git::run_git_args(worktree, {"status", "--porcelain", "-z", "--untracked-files=all"},
                                 "reading the pending changes");
    if (!out) return std::nullopt;
    std::vector<std::string> paths;
    std::string_view rest = *out;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // An entry is two status letters, a space and the path, so anything under four characters
        // holds no path. " M a.txt" gives "a.txt".
        if (entry.size() < 4) continue;
        paths.emplace_back(entry.substr(3));
        // A rename or copy is followed by its source path.
        if ((entry[0] == 'R' || entry[0] == 'C') && !rest.empty()) {
            // The source path is a field of its own without status letters. Left in place,
            // "old.txt" would be read as an entry and give the false path ".txt".
            auto next = rest.find('\0');
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
        }
    }
    return paths;
}

bool worktree_holds_other_work(const fs::path& worktree, const std::vector<fs::path>& instructions) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone is not taken as
    // missing here and goes on to the git check.
    if (fs::symlink_status(worktree, ec).type() == fs::file_type::not_found || ec) return false;
    // Settled before git runs: git status can fail in an emptied folder that is no longer a
    // worktree, and a failure counts as work below.
    if (fs::is_directory(worktree, ec) && git::dir_is_empty(worktree)) return false;
    auto paths = worktree_changed_paths(worktree);
    // When git cannot tell, the answer leans towards work being there, so a caller does not take
    // an unread worktree for a clean one.
    if (!paths) return true;
    for (const auto& path : *paths) {
        // Porcelain paths are relative to the top of the worktree, so "notes/a.md" in /w/x becomes
        // /w/x/notes/a.md before it is compared with an instruction path.
        const fs::path changed = worktree / path;
        const bool own = std::any_of(instructions.begin(), instructions.end(), [&](const fs::path& file) {
            return git::same_path_text(changed, file.is_absolute() ? file : worktree / file);
        });
        // One path that is no instruction file settles the answer. An empty list from git falls
        // through to false.
        if (!own) return true;
    }
    return false;
}

Result<fs::path> folder_of_developments() { return app::developments_dir(); }

// The record the id names, or developmentMissing; an id that is not one file name reads nothing.
Result<Development> stored_development(const fs::path& folder, std::string_view id) {
    auto record = read_development(folder, id);
    if (!record) return std::unexpected(errors::development_missing(std::string(id)));
    return std::move(*record);
}

bool names_detached_head(const std::optional<std::string>& branch) { return branch && *branch == "HEAD"; }

}  // namespace

// The stored worktree is raw bytes, while JSON text must be valid UTF-8, hence the conversion to
// path text.
ordered_json to_json(const RootDirtiness& entry) {
    return {{"root", app::path_to_text(entry.root)}, {"dirty", entry.dirty}};
}

// The instruction files of all threads are gathered before any root is judged, so a thread's file
// is excused in whichever root it lies. A record without threads excuses nothing, and one without
// roots gives an empty list.
std::vector<RootDirtiness> development_root_entries(const Development& development) {
    std::vector<fs::path> instructions;
    for (const auto& thread : development.threads.value_or(std::vector<DevelopmentThread>{}))
        if (thread.instructions) instructions.emplace_back(*thread.instructions);
    std::vector<RootDirtiness> entries;
    for (const auto& root : development.roots.value_or(std::vector<DevelopmentRoot>{}))
        entries.push_back({root.worktree, worktree_holds_other_work(root.worktree, instructions)});
    return entries;
}

// A reader can count on "into" and "unknown" being present, null when unset, whereas "branch" has
// no key at all when it is not given.
ordered_json to_json(const BranchStatus& status) {
    ordered_json out = {
        {"repo", app::path_to_text(status.repo)}, {"merged", status.merged}, {"ahead", status.ahead}};
    if (status.branch) out["branch"] = *status.branch;
    out["into"] = status.into ? ordered_json(*status.into) : ordered_json(nullptr);
    out["unknown"] = status.unknown ? ordered_json(*status.unknown) : ordered_json(nullptr);
    out["gone"] = status.gone;
    return out;
}

// The detached test comes before the state is looked at, so it overrides whatever git answered:
// AheadOf with count 3 gives ahead 3 for "feat", but for "HEAD" it gives unknown with ahead left
// at 0. The last branch assumes MergeUnknown is the one alternative left; a new alternative in
// MergeState needs its own test above, or std::get throws.
BranchStatus branch_status_from_merge_state(const std::string& repo, const std::optional<std::string>& branch,
                                            const git::MergeState& state) {
    BranchStatus status{.repo = repo, .branch = branch};
    if (names_detached_head(branch)) {
        status.unknown =
            "the worktree is on a detached HEAD, so there is no branch to compare with the trunk";
    } else if (const auto* merged = std::get_if<git::MergedInto>(&state)) {
        status.merged = true;
        status.into = merged->trunk;
    } else if (const auto* ahead = std::get_if<git::AheadOf>(&state)) {
        status.ahead = ahead->count;
    } else if (std::holds_alternative<git::BranchGone>(state)) {
        status.gone = true;
    } else {
        status.unknown = std::get<git::MergeUnknown>(state).message;
    }
    return status;
}

std::vector<RootMergeState> development_merge_states(const Development& development) {
    std::vector<RootMergeState> states;
    for (const auto& root : development.roots.value_or(std::vector<DevelopmentRoot>{}))
        states.push_back({root.repo, root.branch, git::branch_merge_state(root.repo, root.branch)});
    return states;
}

// Unknown is tested first because such a status also has merged and gone false and ahead 0, and
// would otherwise read as "0 commits sin integrar". A branch "feat" that is 3 ahead gives "feat (3
// commits sin integrar)".
std::vector<std::string> unintegrated_work_lines(const std::vector<RootMergeState>& roots) {
    std::vector<std::string> lines;
    for (const auto& root : roots) {
        auto status = branch_status_from_merge_state(root.repo, root.branch, root.state);
        if (status.unknown)
            lines.push_back(root.branch + " (no se pudo comprobar: " + *status.unknown + ")");
        else if (!status.merged && !status.gone)
            lines.push_back(root.branch + " (" + std::to_string(status.ahead) + " commits sin integrar)");
    }
    return lines;
}

Result<std::vector<RootDirtiness>> development_dirty_check(std::string_view development_id) {
    auto folder = TRY(folder_of_developments());
    auto development = TRY(stored_development(folder, development_id));
    return development_root_entries(development);
}

// The record is found before any git call, and each root then gives one status in root order. The
// branch is passed even when its text is empty, so these answers always carry it.
Result<std::vector<BranchStatus>> development_merge_check(std::string_view development_id) {
    auto folder = TRY(folder_of_developments());
    auto development = TRY(stored_development(folder, development_id));
    std::vector<BranchStatus> out;
    for (const auto& root : development_merge_states(development))
        out.push_back(branch_status_from_merge_state(root.repo, root.branch, root.state));
    return out;
}

Result<Development> rename_development(projects::ProjectRegistry& projects, std::string_view development_id,
                                       const std::string& name) {
    // Taken before the record is read, since the whole file is written back: a change made by
    // another holder of the lock between read and write would be lost.
    auto held = TRY(projects.lock_operations());
    auto folder = TRY(folder_of_developments());
    auto development = TRY(stored_development(folder, development_id));
    development.name = name;
    TRY_VOID(write_development(folder, development));
    return development;
}

// Replaces the whole list and does not add to it. {" a ", "", "a"} is stored as {"a", "a"}.
Result<Development> set_development_pieces(projects::ProjectRegistry& projects,
                                           std::string_view development_id,
                                           const std::vector<std::string>& pieces) {
    auto held = TRY(projects.lock_operations());
    auto folder = TRY(folder_of_developments());
    auto development = TRY(stored_development(folder, development_id));
    std::vector<std::string> kept;
    for (const auto& piece : pieces)
        if (auto text = app::trimmed(piece); !text.empty()) kept.push_back(std::move(text));
    // Reset and not set to an empty list, because a present but empty list would still be written
    // as a key.
    if (kept.empty())
        development.pieces.reset();
    else
        development.pieces = std::move(kept);
    TRY_VOID(write_development(folder, development));
    return development;
}

// The first usable model entry for the repository wins. Entries of the wrong shape or with a blank
// branch are passed over, so a later entry for the same repository can still answer. The source
// returned tells which of the three steps decided.
projects::RepoTrunk resolve_trunk_branch(const std::optional<projects::GovernanceModel>& model,
                                         const std::string& repo,
                                         const std::optional<std::string>& project_trunk) {
    if (model && model->is_object()) {
        auto repositories = model->find("repositories");
        if (repositories != model->end() && repositories->is_array()) {
            for (const auto& entry : *repositories) {
                if (!entry.is_object()) continue;
                auto path = entry.find("path");
                auto branch = entry.find("defaultBranch");
                if (path == entry.end() || !path->is_string() || branch == entry.end() ||
                    !branch->is_string())
                    continue;
                const auto text = branch->get<std::string>();
                if (app::trimmed(text).empty() || !git::same_path_text(path->get<std::string>(), repo))
                    continue;
                return {repo, text, TrunkSource::model};
            }
        }
    }
    if (project_trunk && !app::trimmed(*project_trunk).empty())
        return {repo, *project_trunk, TrunkSource::project};
    return {repo, "main", TrunkSource::default_};
}

std::optional<projects::GovernanceModel> governance_model_for_trunks(projects::Cache* cache,
                                                                     const std::optional<std::string>& root) {
    if (!root) return std::nullopt;
    // Without a cache the model is read directly, as the automatic proposal does. A failure ends
    // in the log and not in a Result, so the caller carries on with the project's trunk or main.
    auto model = cache ? projects::governance_model_cached(*cache, *root) : projects::engine_model(*root);
    if (!model) {
        app::log_error(
            "[trunk] the governance model of '" + *root +
            "' could not be read, so each trunk falls back to the project's: " + model.error().message());
        return std::nullopt;
    }
    return std::move(*model);
}

Result<OwningProject> project_of_development(std::string_view development_id) {
    auto states = TRY(projects::list_project_states());
    for (auto& state : states) {
        if (std::find(state.development_ids.begin(), state.development_ids.end(), development_id) ==
            state.development_ids.end())
            continue;
        // Read while state.root is still intact, as the next line moves the state away. If the
        // owner's file cannot be read, that error is returned, so it is not mistaken for a
        // development without an owner.
        auto declared = TRY(projects::read_project_file(state.root));
        return OwningProject{std::move(state), std::move(declared)};
    }
    return OwningProject{};
}

// Two empty answers differ: no value means there is nothing to propose automatically, while an
// empty list means the owner proposes but the development has no governed root.
Result<std::optional<std::vector<projects::RepoTrunk>>> development_merge_context(
    std::string_view development_id) {
    using Answer = std::optional<std::vector<projects::RepoTrunk>>;
    auto owner = TRY(project_of_development(development_id));
    if (!owner.state || owner.declared.auto_propose != true) return Answer();
    auto folder = TRY(folder_of_developments());
    // Read directly and not through stored_development, so a missing record gives no value where
    // the commands would give developmentMissing.
    auto development = read_development(folder, development_id);
    if (!development) return Answer();
    auto model = governance_model_for_trunks(nullptr, development_governance_root(*development));
    std::vector<projects::RepoTrunk> trunks;
    for (const auto& root : development->roots.value_or(std::vector<DevelopmentRoot>{}))
        if (root.role == Role::governed)
            trunks.push_back(resolve_trunk_branch(model, root.repo, owner.declared.trunk));
    return Answer(std::move(trunks));
}

ordered_json to_json(const DevelopmentProposal& proposal) {
    return {{"output", proposal.output}, {"governance", proposal.governance}};
}

// The title and the bound function are checked before anything is pushed, so neither refusal
// leaves a governance branch already sent.
Result<DevelopmentProposal> push_governed_root_after_governance(
    const std::optional<WorktreeBranch>& governance, const WorktreeBranch& governed, const std::string& trunk,
    const std::string& title, const std::string& body, const PushAndPropose& propose) {
    if (app::trimmed(title).empty()) return std::unexpected(errors::proposal_title_empty());
    if (!propose)
        return std::unexpected(errors::not_implemented("the proposal of a branch is not available"));
    DevelopmentProposal answer;
    if (governance) {
        const fs::path folder = governance->worktree;
        // The lock covers the governance push alone. It is released at the end of this block,
        // before propose runs.
        auto lock = git::repo_lock(folder);
        std::lock_guard held(*lock);
        auto pushed = git::run_noninteractive(
            git::git_command_args(folder, git::push_arguments(folder, governance->branch)), "git",
            "pushing the governance branch", {});
        // Output and error text share one field, so a failed governance push is reported to the
        // caller and the governed proposal still goes ahead.
        answer.governance = pushed ? *pushed : pushed.error().message();
    } else {
        answer.governance = "this development records no governance root, so nothing of governance went up";
    }
    auto proposed = propose(governed.worktree, governed.branch, trunk, title, body);
    if (!proposed) {
        // The governed failure is the answer; the log keeps what became of the governance branch.
        app::log_error("[propose] the governed root failed after the governance branch was handled: " +
                       answer.governance);
        return std::unexpected(proposed.error());
    }
    answer.output = std::move(*proposed);
    return answer;
}

// Each check returns before the first push, so a refused request changes nothing remotely. The
// project store lock stays held through the pushes and the proposal, so other operations that need
// it wait that long.
Result<DevelopmentProposal> prepare_development_proposal(projects::ProjectRegistry& projects,
                                                         projects::Cache& governance, const ProposalAsk& ask,
                                                         const PushAndPropose& propose) {
    auto held = TRY(projects.lock_operations());
    if (app::trimmed(ask.title).empty()) return std::unexpected(errors::proposal_title_empty());
    // Two failures are kept apart: TRY returns an error in loading the state, and an empty result
    // means no such project.
    auto state = TRY(projects::load_project_state(ask.project_id));
    if (!state) return std::unexpected(errors::project_missing(ask.project_id));
    auto folder = TRY(folder_of_developments());
    auto development = TRY(stored_development(folder, ask.development_id));
    if (std::find(state->development_ids.begin(), state->development_ids.end(), ask.development_id) ==
        state->development_ids.end())
        return std::unexpected(errors::development_plan_unusable(
            ask.development_id, "it does not belong to the project '" + ask.project_id + "'"));
    // A local copy that the iterators below point into, so it has to outlive the final call.
    const auto roots = development.roots.value_or(std::vector<DevelopmentRoot>{});
    auto governed = std::find_if(roots.begin(), roots.end(), [&](const DevelopmentRoot& root) {
        return root.role == Role::governed &&
               (root.repo == ask.repository || git::same_path_text(root.repo, ask.repository));
    });
    if (governed == roots.end())
        return std::unexpected(errors::development_plan_unusable(
            ask.development_id, "this development mounts no governed root for '" + ask.repository + "'"));
    auto declared = TRY(projects::read_project_file(state->root));
    auto model = governance_model_for_trunks(&governance, development_governance_root(development));
    const auto trunk = resolve_trunk_branch(model, governed->repo, declared.trunk);
    std::optional<WorktreeBranch> governance_root;
    // Picks the first governance root, the same one whose repository supplied the model above, so
    // trunk and pushed branch come from one root. Without one, the push step notes its absence and
    // goes on.
    auto first = std::find_if(roots.begin(), roots.end(),
                              [](const DevelopmentRoot& root) { return root.role == Role::governance; });
    if (first != roots.end()) governance_root = WorktreeBranch{first->worktree, first->branch};
    return push_governed_root_after_governance(governance_root, {governed->worktree, governed->branch},
                                               trunk.trunk, ask.title, ask.body, propose);
}

}  // namespace tarnwick::threads
