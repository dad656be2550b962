/*
 * Decides whether a project's governance root may move to the coordination server and prepares the
 * plan. It works in two passes: the cheap checks and the slow questions to the server and gh run
 * without the registry lock, then the root and model are looked up again under it. The second pass
 * hands the answers already gathered to prepare_stellwort_move in place of the real services.
 */
#include "publishing/move_start.h"

#include "core/try.h"
#include "core/utf8.h"
#include "projects/commands.h"
#include "projects/project_file.h"
#include "projects/publication.h"
#include "projects/topology.h"
#include "publishing/gh.h"
#include "publishing/integration_files.h"
#include "publishing/proposal.h"
#include "stellwort/client.h"

namespace tarnwick::publishing {
namespace {

Result<std::optional<fs::path>> governance_root_of(projects::ProjectRegistry& projects,
                                                   projects::Cache& governance, std::string_view project_id) {
    auto roots = TRY(projects::project_root_paths(projects, project_id));
    return projects::find_governance_root(roots, [&governance](const fs::path& folder) {
        return governance_model_cached(governance, folder.string());
    });
}

}  // namespace

projects::MoveServices move_services() {
    projects::MoveServices services;
    services.fetch = [](std::string_view url) -> Result<projects::FetchAnswer> {
        auto answer = stellwort::stellwort_get(stellwort::stellwort_client_new(url, ""), "/contract");
        if (!answer)
            return std::unexpected(errors::stellwort_move_server_unavailable(answer.error().message(), ""));
        return projects::FetchAnswer{answer->status, std::move(answer->body)};
    };
    // Maps a gh that could not be run to the move's own error. A non-zero exit passes through as a
    // code, because it is an answer for the plan's checks to judge.
    services.run_gh = [](const fs::path& folder,
                         const std::vector<std::string>& args) -> Result<projects::GhRun> {
        auto run = run_gh_quiet(folder, args);
        if (!run) return std::unexpected(errors::stellwort_move_gh_unavailable(run.error().message()));
        return projects::GhRun{run->code, std::move(run->err)};
    };
    return services;
}

Result<CheckedMove> check_stellwort_move(projects::ProjectRegistry& projects, projects::Cache& governance,
                                         std::string_view project_id, std::string_view server_url,
                                         const projects::MoveServices& services) {
    // Without the lock: which root, whether it may move and its model names a GitHub repository,
    // then the slow questions to the server and to gh.
    auto root = TRY(governance_root_of(projects, governance, project_id));
    if (!root) return std::unexpected(errors::no_governance_root(std::string(project_id)));
    auto model = TRY(governance_model_cached(governance, root->string()));
    const std::string display = projects::display_text(*root);
    // An early answer that spares the slow questions. It is read without the lock, so it does not
    // reserve the root.
    if (projects::move_running_over(*root)) return std::unexpected(errors::stellwort_move_busy(display));
    const auto topology = TRY(projects::read_project_topology(*root));
    // The error carries the declared word, or empty text when nothing was declared.
    if (!topology.residence)
        return std::unexpected(errors::topology_invalid(topology.path, topology.declared.value_or("")));
    if (*topology.residence == projects::Residence::stellwort)
        return std::unexpected(errors::stellwort_move_already_stellwort(display));
    auto identity = model ? projects::governance_identity(*model) : std::nullopt;
    if (!identity) return std::unexpected(errors::stellwort_move_no_identity(display));
    // The slug and the branch reach gh's request paths and git's arguments as they stand.
    const auto slug = projects::github_slug(identity->remote);
    if (!slug || !is_safe_repository_slug(*slug))
        return std::unexpected(errors::stellwort_move_forge_not_github(identity->remote));
    // A present identity implies a present model, so the dereference holds. A model without a
    // default branch gives an empty name, which the check below refuses.
    const std::string branch = projects::governance_default_branch(*model).value_or("");
    if (auto named = check_integration_branch_name(*root, branch); !named)
        return std::unexpected(errors::io_error(named.error().message() + " (the model of " + display + ")"));
    const std::string url(app::trim_unicode_space(server_url));
    if (url.empty()) return std::unexpected(errors::stellwort_move_server_unconfigured());
    // Every token of the move goes to this address: nothing is asked of one that is not https.
    if (!stellwort::is_token_safe_url(url))
        return std::unexpected(
            errors::stellwort_move_server_unavailable("the address is not an https address", ""));
    // Optional results keep three cases apart: service not supplied, asked and failed, asked and
    // answered. A failure is not returned here but replayed under the lock, where
    // prepare_stellwort_move receives it.
    std::optional<Result<projects::FetchAnswer>> contract;
    std::optional<Result<projects::GhRun>> gh;
    if (services.fetch) contract = services.fetch(url);
    if (services.run_gh)
        gh = services.run_gh(*root, {"auth", "status", "--hostname", std::string(projects::kGithubHost)});

    // Under the lock: the root's state again, with those answers.
    auto held = TRY(projects.lock_operations());
    auto again = TRY(governance_root_of(projects, governance, project_id));
    if (!again) return std::unexpected(errors::no_governance_root(std::string(project_id)));
    projects::MoveServices answered = services;
    // The gh question was asked in the first root's folder. If the project now resolves to another
    // root, neither answer is reused and the services passed in stay in place.
    if (*again == *root) {
        // Both replacements capture locals by reference. That holds because `answered` is used
        // only by the call below and never leaves this function.
        if (contract) answered.fetch = [&](std::string_view) { return *contract; };
        if (gh) answered.run_gh = [&](const fs::path&, const std::vector<std::string>&) { return *gh; };
    }
    auto model_now = TRY(governance_model_cached(governance, again->string()));
    auto plan = TRY(projects::prepare_stellwort_move(*again, model_now, url, answered));
    // Returns the root found under the lock, which is the one the plan was prepared for.
    return CheckedMove{*again, std::move(plan)};
}

}  // namespace tarnwick::publishing
