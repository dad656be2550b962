/*
 * Carries out a prepared move step by step, reporting a start and an outcome for each.
 * build_move_plan fixes the order and Walk::run follows it, stopping at the first failure; nothing
 * already done is undone. Later steps lean on earlier ones: the client token's principal serves
 * the registration of the other tokens, the composed files serve the integration, and the
 * residence line changes only after the integration and the saved preferences. Tokens are read
 * from their files again whenever a step needs one.
 */
#include "publishing/move_walk.h"

#include <algorithm>
#include <atomic>

#include "core/digest.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "git/queries.h"
#include "git/runner.h"
#include "machine/preferences.h"
#include "projects/topology.h"
#include "publishing/integration_files.h"
#include "publishing/projection.h"
#include "publishing/proposal.h"
#include "publishing/registration.h"
#include "publishing/workflow.h"
#include "stellwort/operations.h"
#include "stellwort/tokens.h"

namespace tarnwick::publishing {
namespace {

using projects::MoveEnd;
using projects::MoveStep;
using stellwort::MoveStepOutcome;
using stellwort::MoveStepReport;
using stellwort::TokenRole;

// Text of spaces alone counts as unset, so it does not keep the preferences step from filling in a
// default path.
bool unset_or_blank(const std::optional<std::string>& text) { return !text || app::trimmed(*text).empty(); }

// One walk, used once. It keeps references to the root, plan, services and report callback, so all
// four must outlive it.
class Walk {
public:
    Walk(const fs::path& root, const projects::MovePlan& plan, const MoveWalkServices& services,
         const std::function<void(const MoveStep&)>& report)
        : root_(root),
          plan_(plan),
          services_(services),
          report_(report),
          home_{plan.remote, plan.name},
          jobs_(compose_publication_files(home_)) {
        ignore_failure(jobs_, "composed ahead; each step that needs the files answers their failure");
    }

    MoveEnd run() {
        // A missing commit does not end the walk here. Its message is kept for the history step,
        // so the token, secret and variable steps still run first.
        auto commit = git::resolve_integration_commit(root_, plan_.default_branch);
        std::optional<std::vector<std::string>> documents;
        if (commit) {
            commit_ = *commit;
            // An unreadable list plans no document, as a repository without specifications.
            if (auto paths = move_document_paths(root_, *commit)) documents = std::move(*paths);
        } else {
            commit_failure_ = commit.error().message();
        }
        // The plan is fixed before the first report, so documents added to the branch during the
        // walk are not picked up.
        const auto plan = build_move_plan(documents, {std::string(kWorkflowPath), std::string(kScriptPath)});
        for (std::size_t at = 0; at < plan.size(); ++at) {
            // These references are bound to the history entry before history moves `at`, so the
            // final report still names that step and not its last document.
            const auto& [step, path] = plan[at];
            report_({.step = step, .outcome = "started", .path = path});
            MoveStep done = step == "history" ? history(plan, at) : one_step(step, path);
            done.step = step;
            if (!done.path && step != "integration") done.path = path;
            report_(done);
            if (done.outcome == "failed") return {"failed", step};
            if (done.outcome == "waiting") {
                // Waiting tokens do not stop the walk at once. If the client and worker tokens
                // both wait, the CI token is still examined and all three are reported; the walk
                // then ends as waiting before the secret step. Any other waiting step ends it
                // immediately.
                if (step != "clientToken" && step != "workerToken" && step != "ciToken")
                    return {"waiting", {}};
                token_waits_ = true;
            }
            if (step == "ciToken" && token_waits_) return {"waiting", {}};
        }
        return {"moved", {}};
    }

private:
    static MoveStep outcome(std::string outcome, std::optional<std::string> detail) {
        return {.outcome = std::move(outcome), .detail = std::move(detail)};
    }
    static MoveStep ok(std::string detail) { return outcome("ok", std::move(detail)); }
    static MoveStep failed(std::string detail) { return outcome("failed", std::move(detail)); }
    static MoveStep from_report(const MoveStepReport& report) {
        return {.outcome = std::string(stellwort::move_step_outcome_name(report.outcome)),
                .detail = report.detail,
                .sha256 = report.sha256,
                .scope = report.scope,
                .refusal = report.refusal};
    }

    // Dispatches every step but history, which run handles itself. Document entries are consumed
    // by history, so they do not arrive here in a plan from build_move_plan.
    MoveStep one_step(const std::string& step, const std::optional<std::string>& path) {
        if (step == "identity") return ok(home_.repository + " in the domain " + home_.domain);
        if (step == "clientToken") return from_report(token_step(TokenRole::client));
        if (step == "workerToken") return from_report(token_step(TokenRole::worker));
        if (step == "ciToken") return from_report(token_step(TokenRole::ci));
        if (step == "secret") return secret();
        if (step == "variable") return variable();
        if (step == "job") return job();
        if (step == "integration") return integration();
        if (step == "preferences") return preferences();
        if (step == "residence") return residence();
        if (step == "verify") return verify();
        return failed("the step " + step + (path ? " of " + *path : "") + " is not one of a move");
    }

    // The preferences are loaded on each call, so a token path changed while the walk runs is used
    // by the next read.
    Result<std::string> read_token(TokenRole role) const {
        auto data = TRY(app::ui_state_dir());
        const auto preferences = machine::load_preferences();
        return stellwort::token_for_role(
            role, {data, preferences.stellwort_client_token_path, preferences.stellwort_token_path},
            home_.domain);
    }
    std::unique_ptr<stellwort::StellwortTransport> client(std::string_view token) const {
        return services_.make_client(plan_.server_url, token);
    }

    // Judges a token by asking the server who it belongs to. A worker or CI token that is still
    // waiting is registered with the client token and then checked once more; every other
    // judgement is returned as it stands.
    MoveStepReport token_step(TokenRole role) {
        auto token = read_token(role);
        if (!token) return stellwort::token_failure_report(role, token.error().message());
        // Only this hash goes into the registration and the judgement; the token itself is used
        // just to open the client that asks.
        const std::string hash = app::sha256_hex(*token);
        const auto who = stellwort::who_am_i(*client(*token));
        auto judged = stellwort::check_token_recognition(role, who, hash);
        if (role == TokenRole::client) {
            // Remembered for the worker and CI steps, so the client step must come first. Without
            // it they cannot register and their waiting report is returned.
            if (judged.outcome == MoveStepOutcome::ok) client_principal_ = who->principal_id;
            return judged;
        }
        // Registration needs three things: a waiting judgement, a client principal from this walk
        // and a modern contract. If one is missing, the first judgement stands.
        if (judged.outcome != MoveStepOutcome::waiting || !client_principal_ || !plan_.modern_contract)
            return judged;
        auto principal = stellwort::principal_for_role(role, *client_principal_, plan_.slug);
        if (!principal) return stellwort::token_failure_report(role, principal.error().message());
        auto client_token = read_token(TokenRole::client);
        if (!client_token) return stellwort::token_failure_report(role, client_token.error().message());
        auto registered = stellwort::interpret_registration(
            role,
            stellwort::register_token(*client(*client_token), stellwort::role_scope_text(role), *principal,
                                      hash),
            hash);
        if (!registered) return registered.error();
        // Read again so that the final check uses what the file holds now; a token removed or
        // replaced during registration is not answered from the earlier copy.
        auto again = read_token(role);
        if (!again) return stellwort::token_failure_report(role, app_error_text(again.error()));
        return stellwort::check_registration(role, *registered, *principal,
                                             stellwort::who_am_i(*client(*again)));
    }

    MoveStep gh_step(const std::vector<std::string>& args, const std::optional<std::string>& input,
                     std::string done) {
        // Standard output is not kept, so a failing step's detail is gh's trimmed standard error,
        // which may be empty.
        auto run = services_.gh(root_, args, input, false);
        if (!run) return failed(run.error().message());
        if (run->code == 0) return ok(std::move(done));
        return failed(run->err);
    }
    MoveStep secret() {
        // The token reaches gh on its standard input only: never an argument, never a report.
        auto token = read_token(TokenRole::ci);
        if (!token) return failed(token.error().message());
        return gh_step({"secret", "set", "STELLWORT_TOKEN", "--repo", plan_.slug}, *token,
                       "STELLWORT_TOKEN set on " + plan_.slug);
    }
    MoveStep variable() {
        // The server address is not a secret, so unlike the token it may travel as an argument.
        return gh_step({"variable", "set", "STELLWORT_URL", "--repo", plan_.slug, "--body", plan_.server_url},
                       std::nullopt, "STELLWORT_URL set on " + plan_.slug);
    }

    // The history step walks the document steps that follow it; `at` ends on the last of them.
    MoveStep history(const std::vector<PlannedStep>& plan, std::size_t& at) {
        // With history at index 6 and two documents at 7 and 8, `end` becomes 9 and `at` becomes
        // 8; run's increment then goes on at 9, the first job step. With no documents `at` stays
        // at 6.
        std::size_t end = at + 1;
        while (end < plan.size() && plan[end].step == "document") ++end;
        const std::size_t first = at + 1;
        at = end - 1;
        // Checked after `at` has moved, so the document entries are skipped on this path too.
        if (!commit_) return failed(commit_failure_);
        auto token = read_token(TokenRole::client);
        if (!token) return failed(token.error().message());
        const auto server = client(*token);
        std::size_t failures = 0;
        for (std::size_t i = first; i < end; ++i) {
            const std::string& path = *plan[i].path;
            report_({.step = "document", .outcome = "started", .path = path});
            // One client serves all documents. A failed document does not stop the others, so a
            // single walk reports every document that fails.
            const auto result = register_specification_with_history(root_, *commit_, path, *server, home_);
            report_({.step = "document", .outcome = result.outcome, .path = path, .detail = result.detail});
            if (result.outcome == "failed") ++failures;
            // A stop ends the loop early and the remaining documents get no report. The count
            // covers only the failures seen so far, this one included if it failed.
            if (result.stop)
                return failed("the server stopped answering after " + std::to_string(failures) + " failed");
        }
        if (failures > 0) return failed(std::to_string(failures) + " documents failed");
        return ok(std::to_string(end - first) + " documents on the server");
    }

    MoveStep job() {
        // All files are composed together in the constructor, so each job step gives the same
        // answer whatever its path. Nothing is written here; the files reach the repository
        // through the integration step.
        if (!jobs_)
            return failed("the identity carries the control character " + jobs_.error().message() +
                          ": nothing written");
        return ok("built");
    }

    std::vector<ExpectedFile> expected_files() const {
        // Relies on the caller having checked jobs_, as integration does before its first use of
        // it.
        std::vector<ExpectedFile> out;
        for (const auto& file : *jobs_) out.push_back({file.path, file.content});
        return out;
    }
    std::string untracked_suffix() const {
        // Local copies that HEAD does not hold could block a later pull of the merged files, so
        // they are named in the step's detail. They do not make the step fail.
        std::vector<std::string> copies;
        for (const auto& file : *jobs_)
            if (job_file_untracked(root_, file.path)) copies.push_back(file.path);
        if (copies.empty()) return "";
        return "; remove the uncommitted copies before pulling: " + app::joined(copies, ", ");
    }
    MoveStep integration() {
        if (!jobs_) return failed("the files of the job were never composed");
        const std::string& branch = plan_.default_branch;
        const auto expected = expected_files();
        // Fetches first, so the decision rests on origin's present state and not on the clone's
        // last one.
        auto states = check_files_on_integration_branch(root_, branch, expected);
        if (!states) return failed(states.error().message());
        bool all_same = true;
        for (const auto& state : *states) {
            // Other content on the branch ends the step before any proposal is made, so a file
            // somebody else put there is not overwritten.
            if (state.state == FileState::different) {
                MoveStep stop = failed("exists in " + branch + " with other content");
                stop.path = state.path;
                return stop;
            }
            // An unreadable file counts as not there yet. With one file the same and one
            // unreadable, all_same is false and the whole set of files is proposed.
            all_same = all_same && state.state == FileState::same;
        }
        if (all_same) return ok("already in " + branch + untracked_suffix());
        const BoundGh gh = [this](const std::vector<std::string>& args,
                                  const std::optional<std::string>& input) {
            // Unlike the secret and variable steps, standard output is kept here, so
            // propose_and_merge can read gh's replies.
            return services_.gh(root_, args, input, true);
        };
        auto proposed = propose_and_merge(gh, plan_.slug, branch, *jobs_);
        if (!proposed) return failed(proposed.error().message());
        if (const auto* waiting = std::get_if<ProposalWaiting>(&*proposed))
            return outcome("waiting", waiting->address + ": " + waiting->reason);
        const std::string address = std::get<ProposalMerged>(*proposed).address;
        // A reported merge is not taken as proof: the branch is fetched and compared again, and a
        // file that is different or unreadable fails the step.
        auto after = check_files_on_integration_branch(root_, branch, expected);
        if (!after) return failed(after.error().message());
        for (const auto& state : *after) {
            if (state.state == FileState::same) continue;
            MoveStep stop = failed("the proposal was merged and the file is not on origin/" + branch);
            stop.path = state.path;
            return stop;
        }
        return ok("integrated by " + address + untracked_suffix());
    }

    MoveStep preferences() {
        auto data = app::ui_state_dir();
        if (!data) return failed(data.error().message());
        // No paths are given, so token_file_path answers the default places under the state folder
        // and not what the preferences hold.
        const stellwort::TokenPlaces defaults{*data, std::nullopt, std::nullopt};
        auto saved = machine::update_preferences([&](machine::Preferences& p) {
            // The address is replaced each time, while token paths already set are kept and the
            // domain is added only when absent. Running the step twice therefore leaves the same
            // preferences as running it once.
            p.stellwort_url = plan_.server_url;
            if (unset_or_blank(p.stellwort_client_token_path))
                p.stellwort_client_token_path =
                    stellwort::token_file_path(TokenRole::client, defaults, "")->string();
            if (unset_or_blank(p.stellwort_token_path))
                p.stellwort_token_path =
                    stellwort::token_file_path(TokenRole::worker, defaults, "")->string();
            if (std::ranges::find(p.stellwort_domains, home_.domain) == p.stellwort_domains.end())
                p.stellwort_domains.push_back(home_.domain);
        });
        if (!saved) return failed(saved.error().message());
        return ok("the address, the token paths and the domain are saved");
    }

    MoveStep residence() {
        auto written = projects::write_topology_residence(root_, projects::Residence::stellwort);
        if (!written) return failed(written.error().message());
        return ok(written->topology.path + " says stellwort");
    }

    // Reads everything back from where it was stored instead of trusting earlier steps: the
    // topology file, the worker token as the server sees it, and the saved domains. The first
    // check that does not hold is the one reported.
    MoveStep verify() {
        auto topology = projects::read_project_topology(root_);
        if (!topology) return failed(topology.error().message());
        if (topology->residence != projects::Residence::stellwort)
            return failed(topology->path + " does not say stellwort");
        auto token = read_token(TokenRole::worker);
        if (!token) return failed(token.error().message());
        const auto who = stellwort::who_am_i(*client(*token));
        if (!who) return failed(app_error_text(who.error()));
        // A token the server recognises is not enough, since a client or CI token stored at the
        // worker's path would be recognised too.
        if (who->scope != "worker")
            return failed("the worker token is of scope " + who->scope + ", and this needs worker");
        const auto domains = machine::load_preferences().stellwort_domains;
        if (std::ranges::find(domains, home_.domain) == domains.end())
            return failed("the domain " + home_.domain + " is not among the saved domains");
        return ok("the three checks hold");
    }

    const fs::path& root_;
    const projects::MovePlan& plan_;
    const MoveWalkServices& services_;
    const std::function<void(const MoveStep&)>& report_;
    // Must stay declared before jobs_: members are initialised in declaration order, and jobs_ is
    // composed from home_.
    const SpecificationHome home_;
    const Result<std::vector<JobFile>> jobs_;
    std::optional<std::string> commit_;
    std::string commit_failure_;
    std::optional<std::string> client_principal_;
    bool token_waits_ = false;
};

// Atomic because a move is counted on the thread that starts it and usually uncounted on the
// thread that walked it.
std::atomic<int> running_count{0};

}  // namespace

int running_moves() { return running_count.load(); }
RunningMove::RunningMove() { ++running_count; }
RunningMove::~RunningMove() { --running_count; }

MoveWalkServices move_walk_services() {
    return {
        .make_client = [](std::string_view url,
                          std::string_view token) -> std::unique_ptr<stellwort::StellwortTransport> {
            return std::make_unique<stellwort::HttpsTransport>(stellwort::stellwort_client_new(url, token));
        },
        .gh = &run_gh};
}

// The order carries meaning. Documents must directly follow history, which consumes the run of
// them, and residence comes after integration so that a failed or waiting integration leaves the
// topology file alone. Two documents and two job files give 7 + 2 + 2 + 4 = 15 steps.
std::vector<PlannedStep> build_move_plan(const std::optional<std::vector<std::string>>& documents,
                                         const std::vector<std::string>& job_paths) {
    std::vector<PlannedStep> plan;
    for (const char* step :
         {"identity", "clientToken", "workerToken", "ciToken", "secret", "variable", "history"})
        plan.push_back({step, std::nullopt});
    // An absent list and an empty one give the same plan: history with no documents after it.
    if (documents)
        for (const auto& path : *documents) plan.push_back({"document", path});
    for (const auto& path : job_paths) plan.push_back({"job", path});
    for (const char* step : {"integration", "preferences", "residence", "verify"})
        plan.push_back({step, std::nullopt});
    return plan;
}

Result<std::vector<std::string>> move_document_paths(const fs::path& root, std::string_view commit) {
    auto specifications = TRY(list_specifications_at_commit(root, commit));
    // Sorting by id makes the order of the steps independent of the listing; the stable sort keeps
    // entries with equal ids in listed order.
    std::ranges::stable_sort(specifications, {}, &ProjectedSpecification::id);
    std::vector<std::string> paths;
    for (auto& specification : specifications) paths.push_back(std::move(specification.path));
    return paths;
}

// True when the file exists in the working folder but HEAD has no object at that path. A file that
// is staged and not yet committed therefore counts as untracked here.
bool job_file_untracked(const fs::path& root, std::string_view path) {
    std::error_code ec;
    // The error code overload keeps this from throwing; a path that is missing or cannot be
    // examined answers false.
    if (!fs::is_regular_file(root / path, ec)) return false;
    // Any failure of git reads as "not in HEAD", so a repository without commits reports each
    // existing file.
    return !git::git_exits_zero(root, {"cat-file", "-e", "HEAD:" + std::string(path)});
}

projects::MoveEnd walk_stellwort_move(const fs::path& root, const projects::MovePlan& plan,
                                      const MoveWalkServices& services,
                                      const std::function<void(const projects::MoveStep&)>& report) {
    return Walk(root, plan, services, report).run();
}

}  // namespace tarnwick::publishing
