/*
 * Turns a project id and a development id into what a launch needs: the role sets on offer, the
 * trunks, the planned branches and at last the launch. The four command bodies at the end read the
 * arguments and pass them to a function that locks the project store, loads the stored state and
 * returns the answer. The helpers at the top take no lock and rely on that caller to hold it. The
 * branch preview and the launch share one plan request and one trunk lookup, so both work from the
 * same rules.
 */
#include "threads/developments/development_launch_commands.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "git/paths.h"
#include "threads/names.h"

namespace tarnwick::threads {
namespace {

// The project and the development a command names, read under the project store lock.
struct NamedDevelopment {
    projects::MachineState project;
    Development development;
};

// An id with no stored state becomes an error here, so callers work with a state and not with an
// optional.
Result<projects::MachineState> stored_project(std::string_view project_id) {
    auto state = TRY(projects::load_project_state(project_id));
    if (!state) return std::unexpected(errors::project_missing(std::string(project_id)));
    return std::move(*state);
}

// The project's state, the development (an id that is not one plain file name names none), and
// the project's claim on it.
Result<NamedDevelopment> development_of_project(std::string_view project_id,
                                                std::string_view development_id) {
    // The checks run in this order: project, development record, membership. Membership needs its
    // own check because the developments folder is not split by project: if project A lists d1 and
    // project B lists d2, asking A for d2 finds a readable record and must still fail.
    auto project = TRY(stored_project(project_id));
    auto folder = TRY(app::developments_dir());
    auto development = read_development(folder, development_id);
    if (!development) return std::unexpected(errors::development_missing(std::string(development_id)));
    const auto& ids = project.development_ids;
    if (std::find(ids.begin(), ids.end(), development_id) == ids.end())
        return std::unexpected(errors::development_plan_unusable(
            std::string(development_id),
            "it does not belong to the project '" + std::string(project_id) + "'"));
    return NamedDevelopment{std::move(project), std::move(*development)};
}

// The project file's trunk; blank counts as none.
Result<std::optional<std::string>> project_trunk(const projects::MachineState& project) {
    // Without the blank test, a trunk of only spaces would reach resolve_trunk_branch as if the
    // project had declared a branch.
    auto declared = TRY(projects::read_project_file(project.root));
    if (!declared.trunk || app::trimmed(*declared.trunk).empty()) return std::optional<std::string>();
    return declared.trunk;
}

// The trunk of every governed planned root, by its repository.
std::vector<projects::RepoTrunk> governed_root_trunks(const std::vector<PlannedRoot>& roots,
                                                      const std::optional<projects::GovernanceModel>& model,
                                                      const std::optional<std::string>& trunk) {
    std::vector<projects::RepoTrunk> out;
    for (const auto& root : roots) {
        // A planned root carries its role as text, while the stored roots of a development use the
        // Role enum.
        if (root.role == "governance") continue;
        auto resolved = resolve_trunk_branch(model, root.path, trunk);
        // The lookup goes by folder, but plan_development_branches searches this list by the
        // engine's repository text, so that text is written over the lookup's own.
        resolved.repo = root.repository;
        out.push_back(std::move(resolved));
    }
    return out;
}

std::optional<std::string> path_text(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
}

// Tries a stored artifact that is not blank, then the slug of the name, then the trimmed name when
// no slug can be made. An artifact of two spaces therefore counts as missing. The result can be
// empty when the name is blank too, and the branch check in request_development_launch_plan is
// then skipped.
std::string artifact_of(const Development& development) {
    if (development.artifact && !app::trimmed(*development.artifact).empty()) return *development.artifact;
    auto slug = branch_slug(development.name);
    return slug ? *slug : app::trimmed(development.name);
}

}  // namespace

Result<LaunchPlan> request_development_launch_plan(const fs::path& governance_root,
                                                   const Development& development,
                                                   std::string_view role_set_id) {
    // Worked out once, so that the text sent to the engine is the very text its branches are
    // checked against.
    const std::string artifact = artifact_of(development);
    auto document = TRY(engine_launch_plan({.folder = governance_root,
                                            .set = std::string(role_set_id),
                                            .artifact = artifact,
                                            .id = development.id,
                                            .title = development.name}));
    // An empty document is not a failed run: TRY has already passed a failure on by this point.
    if (!document)
        return std::unexpected(
            errors::engine_failed(git::path_display(governance_root) + " is not a governance repository"));
    // Every text ends with the empty text, so an empty artifact would make the check below
    // meaningless. A document without a plan is returned as it is: the branch preview refuses it,
    // while the launch hands it on.
    if (document->plan && !artifact.empty()) {
        // With the artifact "login", the branch "feature/login" passes and "feature/login-2" ends
        // the request at once. Governance roots are checked as well, since no role is skipped in
        // this loop.
        for (const auto& root : document->plan->roots) {
            // A root without a branch is told apart when its worktree is prepared.
            if (root.branch.empty() || root.branch.ends_with(artifact)) continue;
            return std::unexpected(errors::development_plan_unusable(
                development.id, "the branch '" + root.branch + "' the engine published for '" +
                                    root.repository + "' does not end with the artifact '" + artifact + "'"));
        }
    }
    return std::move(*document);
}

ordered_json to_json(const LaunchSets& answer) {
    auto sets = ordered_json::array();
    for (const auto& set : answer.sets) sets.push_back(to_json(set));
    auto problems = ordered_json::array();
    for (const auto& problem : answer.problems) problems.push_back(to_json(problem));
    ordered_json out;
    out["governanceRoot"] = answer.governance_root;
    out["sets"] = std::move(sets);
    out["problems"] = std::move(problems);
    return out;
}

// The first candidate folder that offers at least one role set wins, and its problems replace
// those kept so far. If none does, the answer has an empty governance root, no sets, and the
// problems of the first folder that gave a document. For example, a root with no document, then an
// external with two problems, then one with a single problem, gives the two problems.
Result<LaunchSets> list_launch_sets(projects::ProjectRegistry& projects, std::string_view project_id) {
    auto held = TRY(projects.lock_operations());
    auto project = TRY(stored_project(project_id));
    auto declared = TRY(projects::read_project_file(project.root));
    // The project's own root goes first, then the externals as declared; this order decides which
    // folder wins when several offer sets.
    std::vector<fs::path> candidates{fs::path(project.root)};
    for (const auto& external : declared.externals)
        candidates.push_back(projects::resolve_declared_path(project.root, external.path));
    LaunchSets answer;
    bool kept = false;
    for (const auto& folder : candidates) {
        std::error_code ec;
        // The error code form does not throw, so a folder that is absent or cannot be looked at is
        // passed over. A tool run that fails on an existing folder ends the whole command instead.
        if (!fs::exists(folder, ec)) continue;
        auto document = TRY(engine_launch_plan({.folder = folder}));
        if (!document) continue;
        // The folder text is made valid UTF-8 because the JSON library throws by default when it
        // writes out a string that is not.
        if (!document->sets.empty())
            return LaunchSets{app::to_valid_utf8(folder.string()), std::move(document->sets),
                              std::move(document->problems)};
        // Guards the first folder's problems: later folders without sets must not overwrite them,
        // even when the first list was empty.
        if (!kept) {
            answer.problems = std::move(document->problems);
            kept = true;
        }
    }
    return answer;
}

Result<std::vector<projects::RepoTrunk>> list_development_trunks(projects::ProjectRegistry& projects,
                                                                 std::string_view project_id,
                                                                 std::string_view development_id) {
    auto held = TRY(projects.lock_operations());
    auto named = TRY(development_of_project(project_id, development_id));
    auto trunk = TRY(project_trunk(named.project));
    // Stays empty when the development names no governance root; the model is then looked up
    // without a folder.
    std::optional<fs::path> root;
    if (auto repo = development_governance_root(named.development)) root = fs::path(*repo);
    auto model = governance_model_for_trunks(nullptr, path_text(root));
    std::vector<projects::RepoTrunk> out;
    // A development whose roots are not set gives an empty list, not an error. Only governed roots
    // are kept, and each is resolved from its repository, not its worktree.
    for (const auto& entry : named.development.roots.value_or(std::vector<DevelopmentRoot>{}))
        if (entry.role == Role::governed) out.push_back(resolve_trunk_branch(model, entry.repo, trunk));
    return out;
}

Result<std::vector<projects::PlannedBranch>> plan_development_branches(projects::ProjectRegistry& projects,
                                                                       std::string_view project_id,
                                                                       std::string_view development_id,
                                                                       const fs::path& governance_root,
                                                                       std::string_view role_set_id) {
    auto held = TRY(projects.lock_operations());
    auto named = TRY(development_of_project(project_id, development_id));
    auto document = TRY(request_development_launch_plan(governance_root, named.development, role_set_id));
    // A preview without a plan has no branches to show, so this is an error here, unlike in
    // prepare_development_launch.
    if (!document.plan)
        return std::unexpected(errors::development_plan_unusable(
            std::string(development_id),
            "the engine published no plan for the role-set '" + std::string(role_set_id) + "'"));
    auto trunk = TRY(project_trunk(named.project));
    auto model = governance_model_for_trunks(nullptr, path_text(governance_root));
    auto trunks = governed_root_trunks(document.plan->roots, model, trunk);
    std::vector<projects::PlannedBranch> out;
    for (const auto& root : document.plan->roots) {
        if (root.role == "governance") continue;
        // If two planned roots share a repository text, both get the trunk of the first one.
        auto found = std::find_if(trunks.begin(), trunks.end(),
                                  [&](const projects::RepoTrunk& t) { return t.repo == root.repository; });
        auto resolved = found != trunks.end() ? *found : resolve_trunk_branch(model, root.path, trunk);
        out.push_back({root.repository, root.branch, resolved.trunk, resolved.trunk_source});
    }
    return out;
}

Result<LaunchOutcome> prepare_development_launch(projects::ProjectRegistry& projects, ThreadRegistry& threads,
                                                 const DevelopmentLaunch& request,
                                                 const DeclareLevel& declare) {
    // Held until launch_development returns, so the project and development handed to it cannot be
    // changed meanwhile by another operation that takes this lock.
    auto held = TRY(projects.lock_operations());
    auto named = TRY(development_of_project(request.project_id, request.development_id));
    const fs::path governance_root = request.governance_root;
    auto document =
        TRY(request_development_launch_plan(governance_root, named.development, request.role_set_id));
    auto trunk = TRY(project_trunk(named.project));
    auto model = governance_model_for_trunks(nullptr, path_text(governance_root));
    std::vector<projects::RepoTrunk> trunks;
    // Without a plan the trunk list stays empty, and launch_development receives the document
    // itself to act on.
    if (document.plan) trunks = governed_root_trunks(document.plan->roots, model, trunk);
    return launch_development(threads, named.project, named.development, document, request, std::move(trunks),
                              declare);
}

void launch_sets(app::CommandCall call, DevelopmentsContext& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    call.answer(list_launch_sets(ctx.projects, project_id));
}

void development_trunks(app::CommandCall call, DevelopmentsContext& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto development_id = TRY_ARG(call, required<std::string>("developmentId"));
    call.answer(list_development_trunks(ctx.projects, project_id, development_id));
}

void development_launch_branches(app::CommandCall call, DevelopmentsContext& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto development_id = TRY_ARG(call, required<std::string>("developmentId"));
    // A folder from the page is absolute: the tool never sees a folder that could read as an option.
    auto governance_root = TRY_ARG(call, required<app::AbsolutePath>("governanceRoot"));
    auto role_set_id = TRY_ARG(call, required<std::string>("roleSetId"));
    call.answer(plan_development_branches(ctx.projects, project_id, development_id, governance_root.path,
                                          role_set_id));
}

// Arguments that may be left out stay empty optionals in the request, so the launch can tell "not
// given" from an empty list or a zero. The way to declare the spec level is passed in as a
// parameter, which keeps prepare_development_launch independent of it.
void development_launch(app::CommandCall call, DevelopmentsContext& ctx) {
    DevelopmentLaunch request;
    request.project_id = TRY_ARG(call, required<std::string>("projectId"));
    request.development_id = TRY_ARG(call, required<std::string>("developmentId"));
    // Kept as text in the request; prepare_development_launch turns it back into a path.
    request.governance_root = TRY_ARG(call, required<app::AbsolutePath>("governanceRoot")).path.string();
    request.role_set_id = TRY_ARG(call, required<std::string>("roleSetId"));
    request.requirement = TRY_ARG(call, required<std::string>("requirement"));
    request.roles = TRY_ARG(call, required<std::vector<RoleChoice>>("roles"));
    request.repositories = TRY_ARG(call, optional<std::vector<std::string>>("repositories"));
    request.spec_level = TRY_ARG(call, optional<std::string>("specLevel"));
    request.review_rounds = TRY_ARG(call, optional<std::uint32_t>("reviewRounds"));
    request.task = TRY_ARG(call, optional<std::uint64_t>("task"));
    request.branches = TRY_ARG(call, optional<std::vector<LaunchBranch>>("branches"));
    call.answer(prepare_development_launch(ctx.projects, ctx.threads, request, declare_spec_level));
}

}  // namespace tarnwick::threads
