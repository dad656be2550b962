// What the front end and the later steps ask about a stored development: whether its worktrees hold
// uncommitted work, how far its branches are merged, which trunk each governed repository goes
// into, and the proposal of one governed root's branch after the governance branch went up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "git/merge_state.h"
#include "projects/engine_model.h"
#include "projects/governance_cache.h"
#include "projects/project_file.h"
#include "projects/registry.h"
#include "projects/state_store.h"
#include "projects/summary.h"
#include "threads/developments.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// One worktree of a development and whether it holds work that is not committed.
struct RootDirtiness {
    std::string root;  // the root's worktree as stored
    bool dirty = false;
};
nlohmann::ordered_json to_json(const RootDirtiness& entry);

// The dirty rule, root by root: a missing or empty worktree is clean; one where git status fails is
// dirty; otherwise dirty when git reports a changed path that is none of the development threads'
// instruction files. Both sides are compared as whole paths (the changed path joined onto the
// worktree, a relative instruction path too), read from git's NUL-separated output so no quoting
// stands between them.
std::vector<RootDirtiness> development_root_entries(const Development& development);

// A branch's merge state in the form the front end reads; `branch` is left out when not given.
struct BranchStatus {
    std::string repo;
    bool merged = false;
    std::uint64_t ahead = 0;
    std::optional<std::string> branch;
    std::optional<std::string> into;
    std::optional<std::string> unknown;
    bool gone = false;
};
nlohmann::ordered_json to_json(const BranchStatus& status);

// A branch that is gone is not taken as merged (its commits cannot be told integrated), and the
// branch text "HEAD" (what a detached worktree reads as) has no merge state at all: unknown.
BranchStatus branch_status_from_merge_state(const std::string& repo, const std::optional<std::string>& branch,
                                            const git::MergeState& state);

// One root's repository, branch and merge state.
struct RootMergeState {
    std::string repo;
    std::string branch;
    git::MergeState state;
};
// The merge state of every root of the development, in root order.
std::vector<RootMergeState> development_merge_states(const Development& development);
// The lines of the roots whose work is not integrated: "<branch> (N commits sin integrar)", or
// "<branch> (no se pudo comprobar: <why>)"; merged and gone roots give none.
std::vector<std::string> unintegrated_work_lines(const std::vector<RootMergeState>& roots);

// The commands' bodies. The id must name a record of the developments folder (one plain file name):
// anything else, and a missing or unreadable record, is developmentMissing, and no git runs.
Result<std::vector<RootDirtiness>> development_dirty_check(std::string_view development_id);
Result<std::vector<BranchStatus>> development_merge_check(std::string_view development_id);

// Under the project store lock: the record's name becomes `name` exactly as given.
Result<Development> rename_development(projects::ProjectRegistry& projects, std::string_view development_id,
                                       const std::string& name);
// Under the project store lock: the pieces trimmed, blank ones dropped, order and repeats kept;
// none left removes the key.
Result<Development> set_development_pieces(projects::ProjectRegistry& projects,
                                           std::string_view development_id,
                                           const std::vector<std::string>& pieces);

// The trunk of a repository: the model's default branch for it, else the project's trunk, else main.
projects::RepoTrunk resolve_trunk_branch(const std::optional<projects::GovernanceModel>& model,
                                         const std::string& repo,
                                         const std::optional<std::string>& project_trunk);
// The model of a governance root for the trunk rule; nothing without a root, and nothing (logged)
// when the tool cannot read it. The cache is used when given.
std::optional<projects::GovernanceModel> governance_model_for_trunks(projects::Cache* cache,
                                                                     const std::optional<std::string>& root);

// The project whose stored state lists the development, with its own file; an empty project (no
// state, a file with no settings) when none lists it.
struct OwningProject {
    std::optional<projects::MachineState> state;
    projects::Declared declared;
};
Result<OwningProject> project_of_development(std::string_view development_id);

// For the automatic proposal: the trunk of each governed root, when the owning project proposes on
// its own; nothing when no project lists the development, it does not, or the record is unreadable.
Result<std::optional<std::vector<projects::RepoTrunk>>> development_merge_context(
    std::string_view development_id);

// Pushes a branch and opens its proposal against `base` with the title and body: the proposal's
// output. Bound by the assembly to the publishing area's push and proposal.
using PushAndPropose = std::function<Result<std::string>(const fs::path& worktree, std::string_view branch,
                                                         const std::string& base, const std::string& title,
                                                         const std::string& body)>;

// What a development's proposal did: the governed repository's proposal, and the governance branch.
struct DevelopmentProposal {
    std::string output;
    std::string governance;
};
nlohmann::ordered_json to_json(const DevelopmentProposal& proposal);

struct WorktreeBranch {
    std::string worktree;
    std::string branch;
};
// The governance branch goes up first (without a proposal; its failure is only noted), then the
// governed root's branch is pushed and proposed against the trunk.
Result<DevelopmentProposal> push_governed_root_after_governance(
    const std::optional<WorktreeBranch>& governance, const WorktreeBranch& governed, const std::string& trunk,
    const std::string& title, const std::string& body, const PushAndPropose& propose);

// The body of development_propose, all under the project store lock: the title, the project, the
// development and its membership, the governed root named by `repository`, its trunk, and then
// the pushes and the proposal.
struct ProposalAsk {
    std::string project_id;
    std::string development_id;
    std::string repository;
    std::string title;
    std::string body;
};
Result<DevelopmentProposal> prepare_development_proposal(projects::ProjectRegistry& projects,
                                                         projects::Cache& governance, const ProposalAsk& ask,
                                                         const PushAndPropose& propose);

}  // namespace tarnwick::threads
