/*
 * Turns a branch name, or a thread's roots and development, into a ref that exists in a
 * repository. The trunk lookup only picks the name; the branch lookup then decides whether and in
 * which form it can be used.
 */
#include "governance/trunk.h"

#include <algorithm>

#include "git/queries.h"
#include "threads/developments/development_checks.h"

namespace tarnwick::governance {

std::optional<std::string> remote_or_local_trunk_ref(const fs::path& repository, std::string_view branch) {
    using git::OptionalBool;
    // An answer other than yes counts as no at all three checks.
    if (git::is_valid_branch_name(repository, branch) != OptionalBool::yes) return std::nullopt;
    if (git::remote_branch_exists(repository, branch) == OptionalBool::yes)
        return "origin/" + std::string(branch);
    if (git::local_branch_exists(repository, branch) == OptionalBool::yes) return std::string(branch);
    return std::nullopt;
}

std::optional<std::string> trunk_ref_for_repo(const TrunkLookup& lookup, projects::Cache* cache) {
    auto governance = std::ranges::find(lookup.roots, threads::Role::governance, &threads::Root::role);
    if (governance == lookup.roots.end() || !lookup.development_id) return std::nullopt;
    auto owner = threads::project_of_development(*lookup.development_id);
    if (!owner || !owner->state) return std::nullopt;
    // The model comes from the governance root's repository, while the ref is looked up in
    // lookup.repository.
    auto model = threads::governance_model_for_trunks(cache, governance->repo);
    auto trunk = threads::resolve_trunk_branch(model, governance->repo, owner->declared.trunk);
    return remote_or_local_trunk_ref(lookup.repository, trunk.trunk);
}

}  // namespace tarnwick::governance
