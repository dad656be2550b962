/*
 * Works out how a stopped run can be taken up again and pairs that diagnosis with a plan.
 * diagnose_retake finds the run and its task, asks the engine, reads the record file and looks the
 * task up in the model. gather_evidence then collects what git, the profile check and the journal
 * say, and from all this come the form, the proposals, the questions and the repairs. A missing
 * run, task, run folder or thread is an error; an engine account, record, model or bundle that
 * cannot be read does not stop the diagnosis but shapes its result.
 */
#include "retakes/diagnosis.h"
#include "core/expected.h"

#include <algorithm>
#include <map>

#include "chain/task_repository.h"
#include "chain/worktree_lookups.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "engine/model.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "governance/mark_done.h"
#include "machine/derived.h"
#include "machine/preferences.h"
#include "retakes/journal.h"
#include "runs/engine_call.h"
#include "runs/start.h"
#include "threads/listing.h"

namespace tarnwick::retakes {
namespace {

using ojson = nlohmann::ordered_json;

// A record of 10,000 findings is a few megabytes; a file beyond this is not the engine's.
constexpr std::uintmax_t kRecordLimit = 64 * 1024 * 1024;

ojson or_null(const std::optional<std::string>& value) { return value ? ojson(*value) : ojson(nullptr); }
template <class T>
ojson or_null(const std::optional<T>& value) {
    return value ? ojson(*value) : ojson(nullptr);
}

// Outcomes outside this list do not count as an end; the run is then resumed rather than started
// anew. The comparison is exact, case included.
bool is_concluded(std::string_view outcome) {
    for (std::string_view known :
         {"BLOCKED", "APPROVED", "ESCALATED", "NO_DELIVERY", "SPEC_DECISION", "NO_CONVERGENCE"})
        if (outcome == known) return true;
    return false;
}

// The declared engine, even when no file is there; else the one found.
std::optional<std::string> engine_executable() {
    auto preferences = machine::load_preferences();
    machine::resolve_drovik_executable(preferences);
    return preferences.drovikar_exe ? preferences.drovikar_exe : preferences.drovikar_exe_found;
}

// Backslashes as slashes and no trailing slash; case kept.
std::string comparable_path(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
}

ojson finding_json(const runs::EngineFinding& finding) {
    ojson out;
    out["id"] = or_null(finding.id);
    out["severity"] = or_null(finding.severity);
    out["class"] = or_null(finding.finding_class);
    out["criterion"] = or_null(finding.criterion);
    out["file"] = or_null(finding.file);
    out["summary"] = or_null(finding.summary);
    out["cause"] = or_null(finding.cause);
    return out;
}

// The heads a bundle lists: (object name, reference) per line, cut at the first space.
std::optional<std::string> bundle_commit_for(const fs::path& bundle, std::string_view reference) {
    // Runs git in the folder of the bundle. A git failure gives none, as does a bundle without the
    // reference, and find_run_bundle reports the two alike. For refs/heads/T-1 the line "abc
    // refs/heads/T-1" gives "abc".
    auto heads = git::run_git_args(bundle.parent_path(), {"bundle", "list-heads", bundle.string()},
                                   "listing the heads of a bundle");
    if (!heads) return std::nullopt;
    std::string_view text = *heads;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        if (app::trimmed(line.substr(space + 1)) == reference) return std::string(line.substr(0, space));
    }
    return std::nullopt;
}

// What was looked up beyond the engine's own account. The defaults are the answers that stand when
// a lookup is not made: no repository located and nothing verified, but a usable profile, so that
// a missing profile or engine does not by itself ask for a repair.
struct Evidence {
    std::vector<std::string> branch_commits;
    std::optional<std::string> clone;
    std::optional<git::RetakeBundle> bundle;
    std::uint32_t count = 0;
    bool located = false;
    bool worktree_present = false;
    bool profile_usable = true;
    bool verified = false;
    std::optional<git::NotCarried> bundle_failure;
    std::optional<fs::path> worktree;
};

// What the model says of the task. A name without a path means that the model names the repository
// but not where it is. found and model_read differ: a model that was read may still lack the task.
struct TaskContext {
    std::optional<std::string> repository_name;
    std::optional<fs::path> repository_path;
    bool found = false;
    bool model_read = true;
};

Evidence gather_evidence(const fs::path& run_folder, const std::string& branch, const TaskContext& task,
                         const EngineSummary& summary, const std::optional<std::string>& engine,
                         const fs::path& run_root, const std::string& identifier, const std::string& key) {
    Evidence evidence;
    std::error_code ec;
    if (task.repository_path)
        evidence.located =
            fs::is_directory(*task.repository_path, ec) && git::is_git_repository(*task.repository_path);
    auto found = find_run_bundle(run_folder, branch);
    if (found)
        evidence.bundle = std::move(*found);
    else
        evidence.bundle_failure = found.error();
    if (evidence.located) {
        evidence.verified =
            evidence.bundle && verify_run_bundle(*task.repository_path, run_folder, *evidence.bundle);
        auto path = governance::worktree_path_in_workspace(run_root, *task.repository_path, branch);
        if (path) evidence.worktree = std::move(*path);
    }
    // Asks git which clone the run's own folder belongs to, independently of the model, so that
    // the two can be compared for M-1.
    if (auto clone = worktree_clone(run_root)) evidence.clone = clone->string();
    evidence.worktree_present = evidence.worktree && fs::is_directory(*evidence.worktree, ec);
    if (summary.profile && engine)
        evidence.profile_usable = runs::check_drovik_profile(*engine, *summary.profile).has_value();
    if (evidence.located) {
        // With --verify and --quiet git fails without a message when the branch does not exist,
        // and the list then stays empty. It holds the tip alone, so one commit at most.
        auto tip = git::run_git_args(*task.repository_path,
                                     {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch},
                                     "reading the tip of the task's branch");
        if (tip) {
            auto commit = app::trimmed(*tip);
            if (!commit.empty()) evidence.branch_commits.push_back(std::move(commit));
        }
    }
    evidence.count = count_auto_retakes(key, identifier).value_or(0);
    return evidence;
}

}  // namespace

std::string_view form_name(RetakeForm form) { return form == RetakeForm::resume ? "resume" : "new_run"; }

ojson to_json(const ReviewProposal& proposal) {
    ojson out;
    out["id"] = or_null(proposal.id);
    out["severity"] = or_null(proposal.severity);
    out["criterion"] = or_null(proposal.criterion);
    out["file"] = or_null(proposal.file);
    out["summary"] = or_null(proposal.summary);
    out["approvedBy"] = or_null(proposal.approved_by);
    return out;
}

ojson to_json(const RetakeDiagnosis& d) {
    ojson out;
    out["runId"] = d.run_id;
    out["ordinal"] = d.ordinal;
    out["task"] = d.task;
    out["recordedProfile"] = or_null(d.recorded_profile);
    out["outcome"] = or_null(d.outcome);
    out["iterations"] = or_null(d.iterations);
    out["declared"] = d.declared;
    out["asked"] = d.asked;
    out["cause"] = or_null(d.cause);
    // Started as an array so that no findings come out as [] and not as null, which a default
    // value would give; proposals and questions do the same.
    ojson findings = ojson::array();
    for (const auto& finding : d.findings) findings.push_back(finding_json(finding));
    out["findings"] = std::move(findings);
    out["uncommitted"] = or_null(d.uncommitted);
    out["leftover"] = or_null(d.leftover);
    out["environmentFailure"] = or_null(d.environment_failure);
    out["toolchainMismatch"] = or_null(d.toolchain_mismatch);
    out["form"] = form_name(d.form);
    out["repairs"] = d.repairs;
    ojson proposals = ojson::array();
    for (const auto& proposal : d.proposals) proposals.push_back(to_json(proposal));
    out["proposals"] = std::move(proposals);
    out["blockingProposals"] = d.blocking_proposals;
    ojson work;
    work["branchCommits"] = d.work.branch_commits;
    if (d.work.bundle) {
        const auto& b = *d.work.bundle;
        work["bundle"] = {
            {"file", b.file}, {"phase", b.phase}, {"reference", b.reference}, {"commit", b.commit}};
    } else {
        work["bundle"] = nullptr;
    }
    // Null also when the run has no bundle at all, so it has to be read together with bundle.
    work["notCarried"] =
        d.work.not_carried ? ojson(git::not_carried_name(*d.work.not_carried)) : ojson(nullptr);
    out["work"] = std::move(work);
    ojson questions = ojson::array();
    for (const auto& question : d.questions) questions.push_back(to_json(question));
    out["questions"] = std::move(questions);
    out["count"] = d.count;
    return out;
}

// Three results are possible: a bundle, an empty value when no developer folder holds one, and an
// error when the newest folder that holds bundles does not give one commit for the branch. After
// such an error the older folders are not tried, so earlier work is not taken in its place.
Expected<std::optional<git::RetakeBundle>, git::NotCarried> find_run_bundle(const fs::path& run_folder,
                                                                            std::string_view branch) {
    std::vector<DeveloperFolder> folders;
    std::error_code ec;
    for (fs::directory_iterator it(run_folder, ec), end; !ec && it != end; it.increment(ec))
        if (auto folder = developer_folder_entry(*it)) folders.push_back(std::move(*folder));
    // Highest number first: of folders 1, 2 and 3, folder 3 is looked at first, and 2 only if 3
    // holds no bundle.
    std::sort(folders.begin(), folders.end(),
              [](const auto& a, const auto& b) { return a.number > b.number; });
    const std::string reference = "refs/heads/" + std::string(branch);
    for (const auto& folder : folders) {
        std::vector<fs::path> bundles;
        std::error_code list_ec;
        for (fs::directory_iterator it(run_folder / folder.name, list_ec), end; !list_ec && it != end;
             it.increment(list_ec))
            if (it->path().extension() == ".bundle") bundles.push_back(it->path());
        if (bundles.empty()) continue;
        std::sort(bundles.begin(), bundles.end());
        std::optional<git::RetakeBundle> first;
        for (const auto& path : bundles) {
            const std::string file = app::to_valid_utf8(path.filename().native());
            // The engine wrote the folder; a file that links out of it is not the run's work.
            auto inside = git::bundle_inside_run_folder(run_folder, folder.name, file);
            if (!inside) return std::unexpected(git::NotCarried::no_branch_in_bundle);
            auto commit = bundle_commit_for(*inside, reference);
            if (!commit) return std::unexpected(git::NotCarried::no_branch_in_bundle);
            // The first bundle is kept and the others must carry the same commit for the branch:
            // two at "abc" give the first, while "abc" and "def" give bundles_disagree.
            if (!first)
                first = git::RetakeBundle{file, folder.name, reference, std::move(*commit)};
            else if (first->commit != *commit)
                return std::unexpected(git::NotCarried::bundles_disagree);
        }
        return first;
    }
    return std::optional<git::RetakeBundle>();
}

bool verify_run_bundle(const fs::path& repository, const fs::path& run_folder,
                       const git::RetakeBundle& bundle) {
    auto inside = git::bundle_inside_run_folder(run_folder, bundle.phase, bundle.file);
    if (!inside) return false;
    // git fails here when the repository lacks commits that the bundle builds on, hence
    // base_missing in the diagnosis.
    return git::run_git_args(repository, {"bundle", "verify", inside->string()}, "verifying a bundle")
        .has_value();
}

std::optional<fs::path> worktree_clone(const fs::path& worktree) {
    auto common =
        git::run_git_args(worktree, {"rev-parse", "--git-common-dir"}, "resolving the clone of a worktree");
    if (!common) return std::nullopt;
    fs::path path(app::trimmed(*common));
    if (path.empty()) return std::nullopt;
    // git may answer relative to the folder it ran in: for /w/api it may say ".git", which becomes
    // /w/api/.git and then the clone /w/api.
    if (path.is_relative()) path = worktree / path;
    path = path.lexically_normal();
    // With a trailing slash the filename is empty, and one step up would only drop the slash; it
    // is removed first, so that the parent taken below is the clone itself.
    if (path.filename().empty()) path = path.parent_path();
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    return path.parent_path();
}

EngineSummary read_engine_summary(std::string_view stdout_text, bool exited_zero) {
    EngineSummary summary;
    // A failed exit leaves asked false: the engine gave no account. asked is true once it exits
    // with zero, even if its text turns out not to be a JSON object.
    if (!exited_zero) return summary;
    summary.asked = true;
    auto answer = nlohmann::json::parse(stdout_text, nullptr, false);
    if (!answer.is_object()) return summary;
    if (auto it = answer.find("outcome"); it != answer.end() && it->is_string())
        summary.outcome = it->get<std::string>();
    if (auto it = answer.find("iterations"); it != answer.end() && it->is_number_unsigned())
        summary.iterations = it->get<std::uint64_t>();
    const auto pointer = nlohmann::json::json_pointer("/launch/profile/id");
    if (answer.contains(pointer) && answer.at(pointer).is_string())
        summary.profile = answer.at(pointer).get<std::string>();
    summary.concluded = summary.outcome && is_concluded(*summary.outcome);
    return summary;
}

RunRecordFile read_run_record(const fs::path& run_folder) {
    RunRecordFile out;
    const fs::path file = run_folder / "record.json";
    std::error_code ec;
    // The size is asked before the read, so a file over the limit is not loaded. A missing or
    // oversized file gives an undeclared record.
    const auto size = fs::file_size(file, ec);
    if (ec || size > kRecordLimit) return out;
    auto text = app::read_stored_file(file);
    if (!text) return out;
    auto view = runs::read_engine_record_view(*text);
    // Another schema version is treated like no record: declared stays false and the view is not
    // taken over, so that its members are not read under a layout they may not have.
    if (!view || view->schema_version != 10U) return out;
    out.declared = true;
    out.view = std::move(*view);
    return out;
}

Result<std::pair<RetakeDiagnosis, RetakePlan>> diagnose_retake(runs::RunRegistry& registry,
                                                               const threads::ThreadSource& threads,
                                                               std::uint64_t ordinal) {
    // 1-5: the run, its task, no live run of that task, its latest run folder.
    auto listed = TRY(registry.list(std::nullopt));
    auto run =
        std::find_if(listed.begin(), listed.end(), [&](const auto& r) { return r.ordinal == ordinal; });
    if (run == listed.end()) return std::unexpected(errors::retake_unknown_run(ordinal));
    if (!run->identifier || run->identifier->empty())
        return std::unexpected(errors::retake_not_a_task(ordinal));
    const std::string identifier = *run->identifier;
    // The chosen run is in the list too, so one still without an exit is refused as live by this
    // same loop.
    for (const auto& other : listed)
        if (other.identifier == identifier && !other.exit)
            return std::unexpected(errors::retake_live_run(identifier, other.ordinal));
    const fs::path run_root(run->root);
    auto run_folder = git::latest_run_dir(run_root);
    if (!run_folder) return std::unexpected(errors::retake_no_record(ordinal, run->root));

    // 6-7: the engine's account and the record file.
    const auto engine = engine_executable();
    // Without an engine, or when its call fails, the summary stays empty and the run comes out as
    // a resume.
    EngineSummary summary;
    if (engine) {
        auto output = runs::run_drovik_captured(*engine, {"show", run_folder->string(), "--json"});
        if (output) summary = read_engine_summary(output->stdout_text, output->code == 0);
    }
    const auto record = read_run_record(*run_folder);

    // 8-11: the thread, the task in the model, the project, the branch.
    auto loaded = TRY(threads::load_thread_with_roots(threads, run->thread_id));
    auto root = TRY(runs::governed_root(loaded.roots));
    const fs::path governed(root.worktree);
    TaskContext task;
    auto model = governance::engine_model(governed);
    // Unreadable and empty are kept apart: a failed read clears model_read and leads to M-5, while
    // an absent model leaves it set. In both cases found stays false and the task_gone question is
    // asked.
    if (!model) task.model_read = false;
    if (model && *model) {
        for (const auto& feature : (*model)->features)
            for (const auto& t : feature.tasks)
                if (t.id == identifier) task.found = true;
        const auto requirement = chain::model_task_requirement(**model, identifier);
        if (requirement.repo) {
            task.repository_name = requirement.repo->id;
            task.repository_path = fs::path(requirement.repo->path);
        } else if (!requirement.repository.empty()) {
            task.repository_name = requirement.repository;
        }
    }
    const std::string key = project_key_of_thread(run->thread_id);
    // The identifier serves as the branch name unless a branch is found for it in the repository.
    std::string branch = identifier;
    if (task.repository_path)
        if (auto found = chain::find_branch_for_key(*task.repository_path, identifier, identifier))
            branch = *found;

    // 12: the evidence in git, the profile and the journal.
    auto evidence = gather_evidence(*run_folder, branch, task, summary, engine, run_root, identifier, key);

    RetakeDiagnosis d;
    d.run_id = app::to_valid_utf8(run_folder->filename().native());
    d.ordinal = ordinal;
    d.task = identifier;
    d.recorded_profile = summary.profile;
    d.asked = summary.asked;
    d.declared = record.declared;
    const auto& view = record.view;
    // 13: a concluded engine account starts a new run; otherwise the run is resumed.
    if (summary.concluded) {
        d.outcome = summary.outcome;
        // The engine's count goes first; the record fills in when the engine gave none.
        d.iterations = summary.iterations ? summary.iterations : view.iterations_consumed;
        d.form = RetakeForm::new_run;
    } else {
        d.outcome = view.outcome;
        d.iterations = view.iterations_consumed;
        d.form = RetakeForm::resume;
    }
    // 14: findings and proposals.
    if (view.findings) d.findings = *view.findings;
    // A specification defect becomes a proposal and also stays in the findings. One with severity
    // blocker is enough to set blocking_proposals; later ones do not clear it.
    for (const auto& finding : d.findings) {
        if (finding.finding_class != "specification_defect") continue;
        d.proposals.push_back(
            {finding.id, finding.severity, finding.criterion, finding.file, finding.summary, {}});
        if (finding.severity == "blocker") d.blocking_proposals = true;
    }
    // 15: the questions.
    for (const auto& finding : d.findings)
        if (!finding.finding_class)
            d.questions.push_back({RetakeQuestionKind::undeclared_finding,
                                   "retake.question.undeclaredFinding",
                                   {},
                                   finding.id});
    // Asked when the model names a repository that was not located, whether it gave no path or the
    // path is not a git repository.
    if (task.repository_name && !evidence.located)
        d.questions.push_back({RetakeQuestionKind::repository_absent,
                               "retake.question.repositoryAbsent",
                               {"retake.option.locate", "retake.option.clone"},
                               task.repository_name});
    if (!task.found)
        d.questions.push_back({RetakeQuestionKind::task_gone, "retake.question.taskGone", {}, {}});
    // 16: the repairs, ascending and once each.
    std::vector<std::string> repairs;
    // M-1 means that the run's folder belongs to a clone at another path than the model's, such as
    // /old/api against /src/api. Slash style alone makes no difference.
    if (task.repository_path && evidence.clone &&
        comparable_path(task.repository_path->string()) != comparable_path(*evidence.clone))
        repairs.emplace_back("M-1");
    // With a bundle and a located repository M-4 is listed in either case, and M-2 besides when
    // the bundle did not verify.
    if (evidence.bundle && evidence.located) {
        if (!evidence.verified) repairs.emplace_back("M-2");
        repairs.emplace_back("M-4");
    }
    if (evidence.located && !evidence.worktree_present) repairs.emplace_back("M-3");
    // M-5 follows from a model that was not read, or from a recorded profile that failed the
    // engine's check.
    if (summary.profile ? !(evidence.profile_usable && task.model_read) : !task.model_read)
        repairs.emplace_back("M-5");
    // The steps above can add them out of order: M-2, M-4 and then M-3 becomes M-2, M-3, M-4.
    // unique drops equal neighbours only, so the sort has to come first.
    std::sort(repairs.begin(), repairs.end());
    repairs.erase(std::unique(repairs.begin(), repairs.end()), repairs.end());
    d.repairs = std::move(repairs);
    // 17: the rest.
    d.cause = view.cause;
    // Filled from a declared record alone. uncommitted and environment_failure are set to true or
    // left as they are; toolchain_mismatch can also become false, when the record has a toolchain
    // and no tool in it mismatches.
    if (record.declared) {
        if (view.leftover) d.leftover = view.leftover->size();
        if (view.uncommitted == runs::Presence::present) d.uncommitted = true;
        if (view.environment_failure == runs::Presence::present) d.environment_failure = true;
        if (view.toolchain)
            d.toolchain_mismatch = std::any_of(view.toolchain->begin(), view.toolchain->end(),
                                               [](const auto& tool) { return tool.mismatch == true; });
    }
    d.work.branch_commits = evidence.branch_commits;
    d.work.bundle = evidence.bundle;
    // A failure in finding the bundle goes first. A bundle that was found but not verified, also
    // for want of a located repository, is base_missing; a run without a bundle sets nothing.
    if (evidence.bundle_failure)
        d.work.not_carried = evidence.bundle_failure;
    else if (evidence.bundle && !evidence.verified)
        d.work.not_carried = git::NotCarried::base_missing;
    d.count = evidence.count;

    // 18: the plan.
    RetakePlan plan;
    plan.identifier = identifier;
    plan.governed_root = governed;
    plan.run_folder = *run_folder;
    plan.task_branch = branch;
    plan.project_key = key;
    plan.repository = task.repository_path;
    if (task.repository_path)
        if (auto path = governance::worktree_path_in_workspace(run_root, *task.repository_path, branch))
            plan.worktree = std::move(*path);
    // A thread whose development is not in the list leaves the plan's development unset.
    if (loaded.thread.development_id)
        for (const auto& development : loaded.developments)
            if (development.id == *loaded.thread.development_id) plan.development = development;
    plan.ordinal = ordinal;
    plan.form = d.form;
    return std::pair{std::move(d), std::move(plan)};
}

}  // namespace tarnwick::retakes
