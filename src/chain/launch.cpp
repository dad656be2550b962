#include "chain/launch.h"

#include <mutex>
#include <set>
#include <system_error>
#include <variant>

#include "chain/chain_worktree.h"
#include "chain/context_documents.h"
#include "chain/graph_impacts.h"
#include "chain/method.h"
#include "chain/names.h"
#include "chain/role_documents.h"
#include "chain/roles.h"
#include "chain/run_end.h"
#include "chain/run_servers.h"
#include "chain/server_worker.h"
#include "chain/spec_documents.h"
#include "chain/worktree_lookups.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "git/branch_names.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "governance/mark_done.h"
#include "governance/trunk.h"
#include "governance/trunk_drift.h"
#include "machine/derived.h"
#include "machine/preferences.h"
#include "profiles/stellwort_rule.h"
#include "runs/command_line.h"
#include "threads/developments/development_checks.h"

namespace tarnwick::chain {

namespace {

void exclude_work_reports(const fs::path& repository) {
    auto ignored = git::is_git_ignored(repository, git::work_reports_pattern);
    Result<void> excluded;
    if (!ignored)
        excluded = std::unexpected(ignored.error());
    else if (!*ignored)
        excluded = git::ensure_git_excluded(repository, git::work_reports_pattern);
    if (!excluded)
        app::log_error("[runs] the delivery reports were not excluded in " + repository.string() + ": " +
                       excluded.error().message());
}

Result<projects::ClaimedLease> claimed_or_error(const projects::ClaimAnswer& answer,
                                                const fs::path& worktree) {
    if (const auto* claimed = std::get_if<projects::ClaimedLease>(&answer)) return *claimed;
    if (std::holds_alternative<projects::NothingToClaim>(answer))
        return std::unexpected(
            errors::chain_worktree_unavailable(worktree.string(), "there is no work to claim"));
    const auto& held = std::get<projects::LeaseHeld>(answer);
    if (!held.record) return std::unexpected(errors::chain_lease_live(worktree.string(), held.task));
    return std::unexpected(errors::chain_lease_kept(worktree.string(), held.task, held.record->string()));
}

void release_after_failed_start(projects::WorkLeaseBackend& source, const std::string& lease_id) {
    if (auto released = source.release(lease_id, projects::ReleaseReason::requested); !released)
        app::log_error("[worker] the lease could not be released after a failed start: " +
                       released.error().message());
}

// The per-run copy of the delegate instructions: <data>/delegate/<thread id>/run-<run>.md; none
// (warned once per path and problem) when it cannot be made.
// The project of the thread's development as the delegate document names it: its name without a
// trailing "-engineering", and whether the project turned the delegate document off.
struct DelegateProject {
    bool off = false;
    std::optional<std::string> name;
};
DelegateProject delegate_project(const threads::ThreadRecord& thread) {
    if (!thread.development_id) return {};
    auto owner = threads::project_of_development(*thread.development_id);
    if (!owner) return {};
    DelegateProject project{.off = owner->state && owner->state->delegate_off, .name = std::nullopt};
    std::string name = owner->declared.name;
    if (name.ends_with("-engineering")) name.resize(name.size() - 12);
    if (!app::trimmed(name).empty()) project.name = std::move(name);
    return project;
}

std::optional<fs::path> delegate_document_for_run(const threads::ThreadRecord& thread,
                                                  std::uint64_t ordinal) {
    const auto project = delegate_project(thread);
    if (project.off) return std::nullopt;
    const std::string& thread_id = thread.id;
    static std::mutex reported_lock;
    static std::set<std::pair<std::string, std::string>> reported;
    const auto warn = [](const std::string& path, const std::string& problem) {
        std::lock_guard guard(reported_lock);
        if (reported.insert({path, problem}).second)
            app::log_error("[delegate] " + path + ": " + problem +
                           ": the agent starts without the delegate instructions");
    };
    auto file = machine::read_delegate_instructions(machine::load_preferences());
    if (!file.state) return std::nullopt;
    if (*file.state != machine::DelegateState::deliverable) {
        warn(file.path.string(), std::string(machine::to_text(*file.state)));
        return std::nullopt;
    }
    auto data = app::ui_state_dir();
    if (!data || !app::is_single_component(thread_id)) return std::nullopt;
    const auto path = *data / "delegate" / thread_id / ("run-" + std::to_string(ordinal) + ".md");
    const auto text = project.name ? app::replace_all(file.text, "<project>", *project.name) : file.text;
    if (auto written = app::save_text_atomic(path, text); !written) {
        warn(path.string(), "notWritten");
        return std::nullopt;
    }
    return path;
}

// What a live chain run holds until its process ends.
struct LiveChain {
    std::shared_ptr<projects::WorkLeaseBackend> source;
    std::string lease_id;
    std::unique_ptr<LeaseRenewal> renewal;
    ChainRunContext context;
};

}  // namespace

WorkSourceOpener project_work_source(const fs::path& governance_root) {
    return [governance_root](const projects::ChainWork& work) {
        projects::LeaseOpeners openers{
            .local = [&](const fs::path& folder) { return projects::open_local_work_source(folder, work); },
            .server =
                [&](const projects::ServerLeaseSettings& server) {
                    return open_stellwort_worker(server, work);
                },
        };
        return projects::open_work_lease_backend(governance_root, openers);
    };
}

std::string chain_branch_name(const std::optional<governance::LaunchPlan>& plan, const fs::path& repository,
                              std::string_view slug, std::string_view key) {
    if (plan && plan->plan)
        for (const auto& root : plan->plan->roots)
            if (git::same_path_text(root.path, repository) && !root.branch.empty()) return root.branch;
    return slug.empty() ? std::string(key) : std::string(slug) + "-" + std::string(key);
}

namespace {

// Steps 2-4: the governed repository, its delivery reports (and the governance root's) kept out of git.
Result<fs::path> chain_repository(const ChainLaunchRequest& request) {
    if (!request.governed_repository || request.governed_repository->empty())
        return std::unexpected(errors::chain_worktree_unavailable(
            "", "no governed repository was named for the chain to run in"));
    const fs::path repository = *request.governed_repository;
    exclude_work_reports(repository);
    if (!git::same_path_text(request.governance_root, repository))
        exclude_work_reports(request.governance_root);
    return repository;
}

// The task's summary (else its title), or the thread's name without a task.
std::string chain_title(const ChainLaunchRequest& request) {
    if (!request.task) return request.thread.name;
    return !request.task->requirement.summary.empty() ? request.task->requirement.summary
                                                      : request.task->title;
}

// The thread's development among the request's (the last of that id), or none.
const threads::Development* chain_development(const ChainLaunchRequest& request) {
    const threads::Development* development = nullptr;
    if (request.thread.development_id)
        for (const auto& each : request.developments)
            if (each.id == *request.thread.development_id) development = &each;
    return development;
}

// Steps 5-6: the branch a branch of the key already has, else the plan's (or the slug's) name; one
// git would not take is refused.
Result<std::string> chain_branch(const ChainLaunchRequest& request, const fs::path& repository,
                                 const std::string& key, const std::optional<std::string>& identifier,
                                 const std::string& slug, const threads::Development* development) {
    std::string branch;
    if (auto found = find_branch_for_key(repository, key, identifier ? *identifier : request.thread.id)) {
        branch = *found;
    } else {
        auto plan = TRY(development_launch_plan(request.governance_root, development, key, slug));
        branch = chain_branch_name(plan, repository, slug, key);
    }
    if (!git::is_allowed_branch_name(branch))
        return std::unexpected(
            errors::chain_worktree_unavailable("", "'" + branch + "' is not a branch name git takes"));
    return branch;
}

// What the chain holds once its work is claimed: the work source and the lease.
struct ClaimedWork {
    std::shared_ptr<projects::WorkLeaseBackend> source;
    projects::ClaimedLease lease;
};

// Steps 9-10: the work source opened for the roles and the lease claimed; a delivery key that cannot
// name the run's folder gives the lease back.
Result<ClaimedWork> claim_chain_work(const ChainLaunchRequest& request, const fs::path& repository,
                                     const fs::path& worktree, const std::string& branch,
                                     const std::optional<std::string>& identifier, const std::string& key,
                                     const std::string& title, const std::vector<InstructionRole>& roles) {
    std::vector<projects::ChainRole> claim_roles;
    for (const auto& role : roles) claim_roles.push_back({role.role, role.kind});
    std::optional<std::string> declared_spec;
    if (request.task && !request.task->requirement.spec.empty())
        declared_spec = request.task->requirement.spec;
    auto opened = TRY(request.open_work_source(projects::ChainWork{
        .repository = repository,
        .governed_repository = repository,
        .worktree = worktree,
        .task_id = identifier.value_or(key),
        .branch = branch,
        .governance_root = request.governance_root,
        .roles = std::move(claim_roles),
        .declared_spec = std::move(declared_spec),
        .task_key = identifier,
        .label = title,
        .feature_folder = request.task ? request.task->requirement.feature_dir : std::string()}));
    std::shared_ptr<projects::WorkLeaseBackend> source = std::move(opened);
    auto lease = TRY(claimed_or_error(TRY(source->claim()), worktree));
    // The delivery key names the run's folder and its delivery: one plain file name or nothing.
    if (!projects::is_plain_key(lease.delivery_key)) {
        release_after_failed_start(*source, lease.lease_id);
        return std::unexpected(
            errors::io_error("the delivery key '" + lease.delivery_key + "' cannot name a file"));
    }
    return ClaimedWork{std::move(source), std::move(lease)};
}

// Step 11: the run registered; a refusal gives the lease back.
Result<std::uint64_t> register_chain_run(const ChainLaunchRequest& request, const fs::path& worktree,
                                         const std::optional<std::string>& identifier,
                                         const ClaimedWork& work) {
    auto ordinal =
        request.runs.register_run({.thread_id = request.thread.id,
                                   .kind = runs::RunKind::drovik,
                                   .root = worktree,
                                   .started_at = app::current_utc_stamp(),
                                   .identifier = identifier,
                                   .task_id = request.task ? std::optional(request.task_id) : std::nullopt});
    if (!ordinal) release_after_failed_start(*work.source, work.lease.lease_id);
    return ordinal;
}

// Step 12: the lease's renewal thread, stopped on every failure from here on and otherwise by the
// run's end.
std::shared_ptr<LiveChain> renewing_chain(const std::shared_ptr<projects::WorkLeaseBackend>& source,
                                          const std::string& lease_id, std::chrono::milliseconds interval) {
    auto live = std::make_shared<LiveChain>();
    live->source = source;
    live->lease_id = lease_id;
    live->renewal = std::make_unique<LeaseRenewal>(source, lease_id, interval);
    return live;
}

// Step 17: the refusal of a fresh run whose task's specification is behind the trunk; none when it
// is not, or the task names none.
Result<void> spec_behind_trunk(const ChainLaunchRequest& request) {
    if (!request.task || request.task->requirement.spec.empty()) return {};
    auto trunk = governance::trunk_ref_for_repo(
        {request.governance_root, request.roots, request.thread.development_id});
    if (!trunk) return {};
    auto behind =
        governance::trunk_commits_behind(request.governance_root, *trunk, {request.task->requirement.spec});
    if (!behind) return {};
    return std::unexpected(
        errors::chain_spec_behind_trunk(behind->trunk, behind->commits, behind->documents));
}

// Step 19: the requirement file of a fresh run: the task's requirement, else the thread's title text.
Result<void> write_requirement_file(const ChainLaunchRequest& request, const std::string& title,
                                    const threads::Development* development) {
    const auto& setup = request.setup;
    const auto& thread = request.thread;
    std::optional<std::string> text;
    if (request.task)
        text = compose_requirement_text(request.task->identifier, title, request.task->description,
                                        request.task->requirement);
    else {
        std::optional<std::string> development_name;
        if (development) development_name = development->name;
        text = runs::run_title_text(runs::RunKind::drovik, runs::RunMode::fresh, thread.name,
                                    thread.description, development_name);
    }
    if (!text) return {};
    std::error_code ec;
    fs::create_directories(setup.task_file.parent_path(), ec);
    Result<void> written = ec ? Result<void>(std::unexpected(errors::io_error(ec.message())))
                              : app::save_text_atomic(setup.task_file, *text);
    if (!written)
        return std::unexpected(
            errors::requirement_unwritable(setup.task_file.string(), written.error().message()));
    return {};
}

// Step 20: the context documents: the trimmed context of step 16, else (for a fresh run) the lease's
// specification texts.
std::vector<fs::path> context_documents(const std::optional<ContextBlocks>& context_blocks, bool resume,
                                        const projects::ClaimedLease& lease, const fs::path& worktree,
                                        bool with_identifier) {
    std::vector<fs::path> with;
    if (context_blocks && context_blocks->document) {
        with.push_back(*context_blocks->document);
    } else if (!resume) {
        std::vector<SpecText> texts;
        for (const auto& spec : lease.specs) texts.push_back({spec.name, spec.text});
        with = write_spec_documents(texts, lease.delivery_key, worktree, with_identifier);
    }
    if (context_blocks)
        for (const auto& line : context_outcome_lines(*context_blocks)) app::log_error(line);
    return with;
}

// The documents handed to the roles: --instruct and --with-for.
struct RoleDocuments {
    std::vector<RoleDocument> instruct;
    std::vector<RoleDocument> with_for;
};

// Step 23 (a fresh run): the roles' documents, the graph's impacts for the reviewer, the caller's.
RoleDocuments fresh_role_documents(const ChainLaunchRequest& request, const projects::ClaimedLease& lease,
                                   const DocumentNaming& naming, const std::optional<GraphImpacts>& impacts) {
    RoleDocuments documents;
    documents.instruct = write_claimed_role_documents(lease.role_documents, naming);
    if (impacts) {
        auto routed = route_impact_documents(*request.setup.executable, impacts->impact_documents);
        documents.instruct.insert(documents.instruct.end(), routed.instruct.begin(), routed.instruct.end());
        documents.with_for = std::move(routed.with_for);
    }
    if (request.instruct)
        for (auto& document : write_caller_documents(*request.instruct, naming))
            documents.instruct.push_back(document);
    return documents;
}

// Step 24's documents on the command line: the roles' documents; for a fresh run the delegate's and,
// after it, the coordination server's rule.
void add_document_args(std::vector<std::string>& args, const RoleDocuments& documents, bool resume,
                       const threads::ThreadRecord& thread, std::uint64_t ordinal, const fs::path& worktree) {
    for (const auto& document : documents.instruct)
        args.insert(args.end(), {"--instruct", document.kind + "=" + document.path.string()});
    for (const auto& document : documents.with_for)
        args.insert(args.end(), {"--with-for", document.kind + "=" + document.path.string()});
    if (resume) return;
    auto delegate = delegate_document_for_run(thread, ordinal);
    if (delegate) runs::insert_with_arg(args, *delegate, worktree);
    // A thread working through the coordination server is handed its rule after the delegate's.
    if (auto rule = profiles::write_stellwort_rule_file(thread.id, ordinal))
        runs::insert_with_arg(args, *rule, worktree, delegate);
}

// Step 21: the graph's impacts of the task (a fresh run with a task), its summary logged.
GraphImpacts task_impacts(const ChainLaunchRequest& request, const fs::path& repository,
                          const projects::ClaimedLease& lease) {
    auto impacts = graph_impacts({.requirement = request.task->requirement,
                                  .governed_repository = repository,
                                  .run_folder_name = lease.delivery_key,
                                  .governed_root = request.governance_root});
    app::log_error(graph_summary_line(impacts));
    return impacts;
}

// The launch marker of a fresh run, reserved and handed to the engine as --context; none (logged)
// when it cannot be reserved, or the runs keep no launches.
std::optional<runs::LaunchRecord> reserve_launch_marker(runs::RunRegistry& registry, std::uint64_t ordinal,
                                                        std::vector<std::string>& args) {
    std::optional<runs::LaunchRecord> marker;
    auto* launches = registry.launches();
    if (!launches) return marker;
    auto key_of_run = registry.run_key(ordinal);
    if (!key_of_run) return marker;
    if (auto reserved = launches->reserve(ordinal, *key_of_run))
        marker = std::move(*reserved);
    else
        app::log_error("[diagnosis] the launch marker could not be reserved: " + reserved.error().message());
    if (marker) args.insert(args.end(), {"--context", marker->marker});
    return marker;
}

}  // namespace

Result<runs::RunRecord> launch_chain_run(ChainLaunchRequest request) {
    const auto& setup = request.setup;
    const auto& thread = request.thread;
    // 1. The engine.
    if (!setup.executable) return std::unexpected(errors::drovik_exe_undeclared(setup.searched));
    if (setup.executable_missing) return std::unexpected(errors::drovik_exe_missing(*setup.executable));
    // 2-4. The repository, its delivery reports kept out of git.
    const fs::path repository = TRY(chain_repository(request));
    // 5-6. Key, slug and branch.
    const std::optional<std::string> identifier =
        request.task ? std::optional(request.task->identifier) : std::nullopt;
    const auto key = chain_key(identifier, thread.id);
    const std::string title = chain_title(request);
    const auto slug = chain_slug(title, key);
    const threads::Development* development = chain_development(request);
    const std::string branch = TRY(chain_branch(request, repository, key, identifier, slug, development));
    // 7. The worktree, and the shelf its records would go to.
    const auto worktree =
        TRY(governance::worktree_path_in_workspace(request.governance_root, repository, branch));
    TRY(check_shelf_of_branch(branch));
    // 8. Roles.
    const auto roles = resolve_instruction_roles(request.governance_root, thread.id, request.developments);
    // 9-10. Work source and claim.
    auto claimed =
        TRY(claim_chain_work(request, repository, worktree, branch, identifier, key, title, roles));
    // 11. Registration; a refusal gives the lease back.
    auto ordinal = register_chain_run(request, worktree, identifier, claimed);
    if (!ordinal) return std::unexpected(ordinal.error());
    std::shared_ptr<projects::WorkLeaseBackend> source = std::move(claimed.source);
    const auto lease = std::move(claimed.lease);
    // 12. The renewal thread.
    auto live = renewing_chain(source, lease.lease_id, request.renewal_interval);
    const auto fail_registered = [&](AppError error) -> Result<runs::RunRecord> {
        live->renewal->stop();
        request.runs.remove(*ordinal);
        release_after_failed_start(*source, lease.lease_id);
        return std::unexpected(std::move(error));
    };
    // 13-14. The worktree's state and its previous run.
    const auto target = development_branch_for_repo(thread, request.developments, repository);
    auto state = inspect_task_worktree(repository, worktree, branch, target);
    if (!state) return fail_registered(state.error());
    const auto previous = previous_run_state(*state, worktree, setup.executable);
    const bool resume = previous.state == WorktreeState::with_run;
    if (previous.outcome() == "APPROVED" && !request.rerun_approved)
        return fail_registered(errors::drovik_previous_run_approved());
    // 15. Profile.
    if (!resume && !setup.profile) return fail_registered(errors::profile_not_chosen());
    // 16. The context blocks of a fresh run with an identifier, under the run folder name.
    std::optional<ContextBlocks> context_blocks;
    if (!resume && identifier)
        context_blocks = build_context_blocks(lease.delivery_key, request.governance_root, *identifier);
    // 17. Trunk check of the task's specification.
    if (!resume && !request.behind_waived)
        if (auto refusal = spec_behind_trunk(request); !refusal)
            return fail_registered(std::move(refusal).error());
    // 18. The first chain step: the worktree made, or taken up again.
    auto context =
        *state == WorktreeState::fresh
            ? create_chain_worktree(repository, worktree, branch, repository, target)
            : Result<ChainRunContext>(ChainRunContext{repository, worktree, branch, repository, target});
    if (!context) return fail_registered(context.error());
    live->context = std::move(*context);
    if (auto renewed = source->renew(lease.lease_id); !renewed)
        app::log_error("[worker] the lease heartbeat could not be refreshed: " + renewed.error().message());
    std::optional<runs::LaunchRecord> marker;
    const auto abandon = [&](AppError error) -> Result<runs::RunRecord> {
        live->renewal->stop();
        if (marker && request.runs.launches()) request.runs.launches()->release(*marker);
        for (const auto& left : retire_worktree_after_failed_launch(live->context))
            app::log_error("[chain] the run's worktree was not fully retired: " + left);
        request.runs.remove(*ordinal);
        release_after_failed_start(*source, lease.lease_id);
        return std::unexpected(std::move(error));
    };
    // 19. The requirement file.
    if (!resume)
        if (auto written = write_requirement_file(request, title, development); !written)
            return abandon(std::move(written.error()));
    // 20. The context documents: the trimmed context of step 16, else the lease's specification texts.
    auto with = context_documents(context_blocks, resume, lease, worktree, identifier.has_value());
    // 21. The graph's impacts of the task.
    std::optional<GraphImpacts> impacts;
    if (!resume && request.task) impacts = task_impacts(request, repository, lease);
    // 22. Run servers, and the method document for a run that gets the graph server.
    auto servers = prepare_run_servers({.engine = *setup.executable,
                                        .governance_root = request.governance_root,
                                        .worktree = worktree,
                                        .thread_id = thread.id,
                                        .ordinal = *ordinal,
                                        .program_dir = request.program_dir,
                                        .label = "chain"});
    if (!resume)
        if (auto method =
                chain_method_document(lease.delivery_key, worktree, request.governance_root, servers))
            with.push_back(*method);
    if (impacts && impacts->neighbourhood_document) with.push_back(*impacts->neighbourhood_document);
    // 23. The role documents: the roles', the graph's impacts for the reviewer, the caller's.
    const RoleDocuments documents =
        resume ? RoleDocuments{} : fresh_role_documents(request, lease, {thread.id, identifier}, impacts);
    // 24. The command line.
    const bool with_profile = identifier || !resume;
    auto command = runs::build_drovik_run_command(*setup.executable, resume, worktree, setup.task_file, with,
                                                  with_profile ? setup.profile : std::nullopt);
    add_document_args(command.args, documents, resume, thread, *ordinal, worktree);
    if (!resume) marker = reserve_launch_marker(request.runs, *ordinal, command.args);
    if (servers) {
        for (const auto& pair : servers->env) command.env.push_back(pair);
        command.args.insert(command.args.end(), {"--mcp-config", servers->file.string()});
    }
    // 25-26. Start and live registration; the run's end gives the reservation back at once, stops the
    // renewal and then integrates, reports and retires (finish_chain_run).
    auto lease_slot = std::make_shared<LeaseSlot>();
    lease_slot->lease = LeaseInHand{source, lease.lease_id, lease.delivery_key};
    auto reservation = std::make_shared<ReservationSlot>();
    reservation->claim = std::move(request.claim);
    auto end = std::make_shared<ChainEnd>(ChainEnd{.runs = request.runs,
                                                   .hooks = request.hooks,
                                                   .governance = request.governance,
                                                   .context = live->context,
                                                   .ordinal = *ordinal,
                                                   .thread_id = thread.id,
                                                   .task_id = identifier,
                                                   .resume = resume,
                                                   .engine = *setup.executable,
                                                   .lease = lease_slot,
                                                   .reservation = reservation});
    auto finish = [live, end](std::optional<std::int32_t> code) {
        release_launch_reservation_early(*end->reservation);
        live->renewal->stop();
        finish_chain_run(*end, code);
    };
    auto pty = runs::spawn_run_process(request.runs, request.hooks, *ordinal, thread.id,
                                       runs::RunKind::drovik, command, worktree, request.size, {}, finish);
    if (!pty) {
        if (reservation->claim) request.claim = std::move(reservation->claim);
        return abandon(pty.error());
    }
    if (auto attached = request.runs.attach(*ordinal, *pty); !attached) {
        ignore_failure((*pty)->kill(),
                       "the launch fails on the refused attach; a gone terminal needs no kill");
        return std::unexpected(attached.error());
    }
    // 27. The answer.
    auto record = request.runs.find(*ordinal);
    if (!record) return std::unexpected(errors::run_already_live("drovik"));
    record->exit.reset();
    record->dossier.reset();
    return *record;
}

}  // namespace tarnwick::chain
