/*
 * Ends a chain run once its process has exited: delivers the branch, marks the task done, reports
 * to the work source, proposes finished work and announces the exit. finish_chain_run drives the
 * numbered steps in order, and the helpers above it each carry one of them out. Two codes run side
 * by side: `status`, the run's own result after step 1, and the delivery's code, which is empty
 * when a merge, push or pull request failed. Problems in a step mostly become terminal lines or
 * log entries, so that later steps still run and the run still gets closed.
 */
#include "chain/run_end.h"

#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/panic.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "engine/operations.h"
#include "engine/tasks.h"
#include "git/containment.h"
#include "git/flows.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "governance/thread_governance.h"
#include "platform/process_lookup.h"
#include "publishing/proposals.h"
#include "publishing/push_and_propose.h"
#include "threads/developments.h"
#include "threads/developments/development_checks.h"

namespace tarnwick::chain {

namespace {

using nlohmann::ordered_json;

// The run's output: lines the run's terminal shows.
class RunOutput {
public:
    // Keeps a reference, so the ChainEnd must outlive this object.
    explicit RunOutput(const ChainEnd& end) : end_(end) {}
    void say(std::string_view text) const {
        if (!end_.hooks.emit) return;
        // The text travels as a JSON string literal. The replace handler substitutes invalid
        // UTF-8, which git or engine output may contain; the default handler would throw and cut
        // the remaining steps short.
        const auto data = nlohmann::json(to_terminal_text(text))
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (auto sent = end_.hooks.emit("run_output", runs::run_output_payload(end_.ordinal, end_.thread_id,
                                                                               runs::RunKind::drovik, data));
            !sent)
            app::log_error("[ipc] a run event could not be emitted: " + sent.error());
    }

private:
    const ChainEnd& end_;
};

// "<outcome>" or "<outcome> after <n> iteration(s)" of the engine's show.
std::string ended_words(const PreviousRun& shown) {
    auto text = shown.outcome().value_or("");
    // Outcome "APPROVED" with 3 iterations reads "APPROVED after 3 iteration(s)"; without a count
    // the outcome stands alone.
    if (auto iterations = shown.iterations())
        text += " after " + std::to_string(*iterations) + " iteration(s)";
    return text;
}

Result<void> push_plain(const fs::path& folder) {
    // Has to come before the push: on a refusal TRY_VOID returns and git is not started.
    TRY_VOID(git::refuse_writes_outside(folder, "pushing"));
    // No remote or branch is named, so git's configuration for the folder decides where the push
    // goes.
    return git::run_git_network_locked(folder, git::git_command_args(folder, {"push"}), "git", "pushing", {});
}

// Step 1: a NO_DELIVERY run whose branch carries commits the development lacks counts as approved.
std::optional<std::int32_t> no_delivery_status(const ChainRunContext& context,
                                               std::optional<std::int32_t> code,
                                               std::optional<std::string>& message) {
    // `message` is set only where the user has something to be told; a code other than 15, or a
    // run without a development, passes through untouched.
    if (code != 15 || !context.development) return code;
    const auto& into = context.development->branch;
    // git merge-base --is-ancestor exits with 0 for contained, 1 for not contained and another
    // code for an error, hence the three ways out below. --end-of-options keeps a branch name that
    // starts with a dash from being read as an option.
    auto asked = git::run_git_capture(
        context.repository, {"merge-base", "--is-ancestor", "--end-of-options", context.branch, into},
        "asking whether the task branch is contained");
    // Nothing is left to merge, so the 15 stands and deliver_chain_branch stops at step 2.
    if (asked && asked->code == 0) return code;
    if (asked && asked->code == 1) {
        message =
            "drovik ended NO_DELIVERY (15): a positive review with no new commit of this run. The task "
            "branch " +
            context.branch + " has commits the development branch " + into +
            " does not, so the chain integrates it as approved.";
        // From here on the run counts as approved: the 0 makes deliver_chain_branch merge the
        // branch and makes the work source's report say approved.
        return 0;
    }
    // git either ran and failed, leaving its reason in the text, or could not be run at all,
    // leaving it in the error.
    const auto why = asked ? app::trimmed(asked->text) : asked.error().message();
    message = "drovik ended NO_DELIVERY (15) and git could not say whether the task branch " +
              context.branch + " is contained in the development branch " + into +
              ", so nothing is integrated: " + why;
    return code;
}

std::optional<std::string> governance_branch(const fs::path& root) {
    auto branch = git::current_branch(root);
    // git answers "HEAD" when it is detached. That is no branch to send the user to, so the
    // messages then name the folder alone.
    if (!branch || branch->empty() || *branch == "HEAD") return std::nullopt;
    return *branch;
}

// Step 7: the governance worktree of the run's development switched away from its branch.
std::optional<git::BranchMismatch> governance_mismatch(const ChainEnd& end) {
    auto threads_folder = app::threads_dir();
    auto developments_folder = app::developments_dir();
    if (!threads_folder || !developments_folder) return std::nullopt;
    auto scope = governance::thread_governance_scope(*threads_folder, *developments_folder, end.thread_id);
    // An empty result means no mismatch was established, which includes a missing folder, no scope
    // for the thread, or a scope rooted elsewhere. finish_chain_run then goes on to the done mark.
    if (!scope || !git::same_path_text(scope->root, end.context.governance_root)) return std::nullopt;
    return git::branch_mismatch(scope->branch, git::current_branch(end.context.governance_root));
}

// Step 8: quorrel task-status, the cache and the event, the done commit. Whether a commit was made.
bool mark_task_done(const ChainEnd& end, const RunOutput& output, const std::string& task_id) {
    const auto& root = end.context.governance_root;
    // Checked first so that a missing program gives a plain line in the terminal and leaves the
    // task alone.
    if (!platform::find_program_on_path("quorrel")) {
        output.say("quorrel task-status: not installed, so the task was left as it was");
        return false;
    }
    const auto status = governance::engine_set_task_done(root, task_id);
    if (!status.log.empty()) output.say(status.log);
    if (status.exit_code != 0) return false;
    // The cache is dropped before the event goes out, so a listener that reads again on
    // governance_changed does not get the old entry. Both happen even if the engine reports no
    // change.
    if (end.governance)
        ignore_failure(
            end.governance->forget(root.string()),
            "a poisoned cache answers poisoned to every reader; the task is marked done either way");
    if (end.hooks.emit)
        if (auto sent = end.hooks.emit("governance_changed", app::to_wire(nlohmann::json(root.string())));
            !sent)
            app::log_error("[chain] governance_changed could not be emitted: " + sent.error());
    // `changed` is optional: an absent answer counts as no change, so nothing is staged or
    // committed.
    if (status.changed != true) return false;
    if (!status.file || status.file->empty()) {
        output.say("the engine says it wrote and did not name the file, so nothing was staged");
        return false;
    }
    const auto& file = *status.file;
    // Task T-12 gives "gov: T-12 -> done  [T-12]".
    const auto message = "gov: " + task_id + " -> done  [" + task_id + "]";
    // Only the file the engine named is added, so other edits in the governance worktree are not
    // staged by this step.
    if (auto added = git::git_add_file(root, file); !added) {
        output.say("git add -- " + file + "\n" + added.error().message());
        return false;
    }
    // A failed commit does not undo the add; the terminal line says the file stayed staged so the
    // user can finish by hand. The false result also keeps step 10 from pushing.
    if (auto committed = git::commit_and_read_head(root, message); !committed) {
        output.say("git add -- " + file + "\ngit commit -m " + message + "\n" + committed.error().message() +
                   "\n" + file + " stayed staged");
        return false;
    }
    output.say("git add -- " + file + "\ngit commit -m " + message);
    return true;
}

// Step 14: the development's automatic proposal, once its pieces' work is done.
void auto_propose(const ChainEnd& end, const RunOutput& output) {
    // Needs both end.task_id and end.context.development, which are dereferenced below without a
    // test; finish_chain_run checks them before the call.
    const auto unreadable = [&](const std::string& why) {
        output.say("autoPropose: the project of this development could not be read, so nothing is pushed: " +
                   why);
    };
    auto folder = app::developments_dir();
    if (!folder) return unreadable(folder.error().message());
    auto listing = threads::list_developments(*folder);
    if (!listing) return unreadable(listing.error().message());
    const threads::Development* development = nullptr;
    // The context carries the development's worktree, not its id, so the record is found by
    // comparing that path with each root.
    for (const auto& each : listing->developments) {
        for (const auto& root : each.roots.value_or(std::vector<threads::DevelopmentRoot>{}))
            if (git::same_path_text(root.worktree, end.context.development->worktree)) development = &each;
        if (development) break;
    }
    if (!development) return;
    auto context = threads::development_merge_context(development->id);
    if (!context) return unreadable(context.error().message());
    // No merge context means there is nothing to propose against, so the step ends without a line
    // in the terminal.
    if (!*context) return;
    // Only a piece with no development task left goes up: nothing is pushed that is not finished.
    const auto unknown = [&](const AppError& why) {
        output.say("autoPropose: the engine could not say what is left of the piece, so nothing is pushed: " +
                   why.message());
    };
    const auto& root = end.context.governance_root;
    // The task leads to its piece, and the piece to its pending tasks. The question comes after
    // the done mark of step 8, so a task just marked is no longer expected among them.
    auto piece = governance::engine_task_feature(root, *end.task_id);
    if (!piece) return unknown(piece.error());
    if (!*piece) {
        output.say("autoPropose: the engine names no piece for " + *end.task_id + ", so nothing is pushed");
        return;
    }
    auto pending = governance::engine_pending_report(root, **piece, governance::PendingKind::development);
    if (!pending) return unknown(pending.error());
    // One pending development task holds back every root: with T-1 done and T-2 open, nothing is
    // pushed until the run of T-2 ends.
    if (!pending->tasks.empty()) {
        output.say("autoPropose: " + **piece + " still has development tasks pending, so nothing is pushed");
        return;
    }
    output.say("autoPropose: no development task of " + **piece +
               " is pending; pushing and proposing each root against its own trunk");
    for (const auto& each : development->roots.value_or(std::vector<threads::DevelopmentRoot>{})) {
        // The trunk the project names for a governed root; a root it names none for goes without.
        std::optional<std::string> trunk;
        // Only governed roots are matched, by repository path. Other roots pass an empty trunk on
        // to push_branch_and_propose.
        if (each.role == threads::Role::governed)
            for (const auto& named : **context)
                if (git::same_path_text(named.repo, each.repo)) {
                    trunk = named.trunk;
                    break;
                }
        // Each root is tried on its own: a failure is printed beside its repository and the next
        // root still goes up.
        auto proposed = publishing::push_branch_and_propose(each.worktree, each.branch, trunk, std::nullopt);
        output.say(each.repo + ": " + (proposed ? *proposed : proposed.error().message()));
    }
}

void announce(const ChainEnd& end, std::optional<std::int32_t> code, int step,
              const std::optional<NotIntegrated>& not_integrated) {
    // The registry is closed before the event and even without an emit hook. The event carries the
    // code close_run returns, not the one passed in, so listeners see what was recorded.
    const auto recorded = runs::close_run(end.runs, end.hooks, end.ordinal, code);
    if (!end.hooks.emit) return;
    if (auto sent = end.hooks.emit(
            "run_exit",
            app::to_wire(chain_run_exit_payload(end.ordinal, end.thread_id, recorded, step, not_integrated)));
        !sent)
        app::log_error("[ipc] a run event could not be emitted: " + sent.error());
}

}  // namespace

std::string to_terminal_text(std::string_view text) {
    // CRLF is folded to LF first; otherwise "a\r\nb" would become "a\r\r\nb". With both passes
    // "a\nb" and "a\r\nb" each give "a\r\nb".
    auto out = app::replace_all(app::replace_all(std::string(text), "\r\n", "\n"), "\n", "\r\n");
    // Added in any case, so text that already ends in a newline is followed by a blank line.
    out += "\r\n";
    return out;
}

projects::RunOutcome run_outcome_of(std::optional<std::int32_t> code) {
    // No code means the process left no exit status to judge, which counts as a failure of the
    // infrastructure, not of the work.
    if (!code) return projects::RunOutcome::infra_failure;
    switch (*code) {
        case 0:
            return projects::RunOutcome::approved;
        case 10:
            return projects::RunOutcome::escalated;
        case 11:
            return projects::RunOutcome::no_convergence;
        case 12:
            return projects::RunOutcome::other;
        default:
            // A 15 that no_delivery_status left standing ends up here too.
            return projects::RunOutcome::infra_failure;
    }
}

std::string_view to_text(NotIntegrated::Cause cause) {
    switch (cause) {
        case NotIntegrated::Cause::conflicted:
            return "conflicted";
        case NotIntegrated::Cause::refused:
            return "refused";
        case NotIntegrated::Cause::failed:
            return "failed";
    }
    // Reached only by a value outside the enum; it keeps each path returning a text.
    return "failed";
}

ordered_json to_json(const NotIntegrated& record) {
    return {{"branch", record.branch},          {"into", record.into},
            {"cause", to_text(record.cause)},   {"paths", record.paths},
            {"halfMerged", record.half_merged}, {"reason", record.reason}};
}

// Turns a delivery error into the record that the log and the exit event share. Only the two merge
// errors carry structured data; other errors keep the default cause and give just their message.
NotIntegrated not_integrated_of(const std::string& branch, const std::string& into, const AppError& error) {
    NotIntegrated record{.branch = branch, .into = into};
    const auto data = error.data();
    // The data is loosely typed JSON, so a missing key or another type gives an empty string
    // instead of a throw.
    const auto text = [&](const char* key) {
        auto it = data.find(key);
        return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto paths = [&] {
        std::vector<std::string> out;
        // Entries that are not strings are dropped and the rest are kept.
        if (auto it = data.find("paths"); it != data.end() && it->is_array())
            for (const auto& path : *it)
                if (path.is_string()) out.push_back(path.get<std::string>());
        return out;
    };
    if (error.kind_name() == "developmentMergeConflicted") {
        record.cause = NotIntegrated::Cause::conflicted;
        record.paths = paths();
        auto half = data.find("halfMerged");
        // Anything but a boolean true counts as not half-merged.
        record.half_merged = half != data.end() && half->is_boolean() && half->get<bool>();
        record.reason = text("message");
    } else if (error.kind_name() == "developmentMergeRefused") {
        record.cause = NotIntegrated::Cause::refused;
        record.paths = paths();
        record.reason = text("reason");
    } else {
        record.reason = error.message();
    }
    return record;
}

// Says how far the delivery got: step 2 when nothing was tried, 3 when a push failed, 4 when the
// merge or pull request was reached. An empty `code` goes with a failure, so callers need `step`
// and `failure` together to recognise a delivery.
ChainDelivery deliver_chain_branch(const ChainRunContext& context, std::optional<std::int32_t> code) {
    // An empty optional also differs from 0, so a run without an exit code stops here.
    if (code != 0) return {.step = 2, .code = code, .failure = std::nullopt};
    if (context.development) {
        // With a development the branch is merged into the development's worktree; this path
        // pushes nothing and opens no pull request.
        auto merged = git::merge_task_branch(context.development->worktree, context.development->branch,
                                             context.branch);
        if (!merged) return {.step = 4, .code = std::nullopt, .failure = merged.error()};
        return {.step = 4, .code = 0, .failure = std::nullopt};
    }
    // The governance root goes first, and a failure there returns before the worktree is pushed.
    for (const auto& folder : {context.governance_root, context.worktree})
        if (auto pushed = push_plain(folder); !pushed)
            return {.step = 3, .code = std::nullopt, .failure = pushed.error()};
    // Comes after both pushes, because a pull request needs its branch on the remote.
    if (auto proposed = publishing::open_pull_request(context.worktree); !proposed)
        return {.step = 4, .code = std::nullopt, .failure = proposed.error()};
    return {.step = 4, .code = 0, .failure = std::nullopt};
}

ordered_json chain_run_exit_payload(std::uint64_t ordinal, std::string_view thread_id,
                                    std::optional<std::int32_t> code, int step,
                                    const std::optional<NotIntegrated>& not_integrated) {
    auto payload = runs::run_exit_payload(ordinal, thread_id, runs::RunKind::drovik, code);
    payload["step"] = step;
    // The key is present only when there is a record, so readers can test for it.
    if (not_integrated) payload["notIntegrated"] = to_json(*not_integrated);
    return payload;
}

// The claim is moved out under the lock and released after it, so release does not run while
// others wait on the slot. A second call finds the slot empty and does nothing.
void release_launch_reservation_early(ReservationSlot& slot) {
    std::optional<LaunchClaim> taken;
    try {
        std::lock_guard guard(slot.lock);
        taken = std::move(slot.claim);
        // A moved-from optional still counts as holding a value, so without the reset a later
        // caller would take an emptied claim.
        slot.claim.reset();
    } catch (const std::system_error&) {
        // lock_guard can throw system_error. The claim then stays in the slot, and this early
        // release is given up.
        app::log_error("[chain] the task's launch reservation could not be released early");
        return;
    }
    if (taken) taken->release();
}

// The order matters. Delivery comes before the done mark, so a task is not marked done for work
// that failed to land. The worktree is retired only after the steps that push from it or read its
// run directory. The announcement is last, so listeners hear of the end when the rest is settled.
// Example: exit code 0 with a conflicted merge reports approved to the work source, yet is
// announced at step 4 without a code.
void finish_chain_run(const ChainEnd& end, std::optional<std::int32_t> exit_code) {
    // Lives outside the guarded lambda so that the fallback at the end can see whether the
    // announcement went through.
    bool announced = false;
    app::run_guarded(
        [&] {
            const RunOutput output(end);
            const auto& context = end.context;
            // 1. NO_DELIVERY with commits of its own.
            std::optional<std::string> no_delivery;
            const auto status = no_delivery_status(context, exit_code, no_delivery);
            // 2. A resume the engine refused: the run was over.
            std::optional<nlohmann::json> show;
            // `show` stays empty without a run directory or an engine; steps 2 and 3 are then
            // skipped and step 16 gets an empty value.
            if (auto latest = git::latest_run_dir(context.worktree); latest && !end.engine.empty())
                show = runs::drovik_show_run(end.engine, *latest);
            const PreviousRun shown{.state = WorktreeState::with_run, .show = show};
            bool refused_resume = false;
            if (show && end.resume)
                if (auto outcome = shown.outcome(); outcome && is_concluded_outcome(*outcome)) {
                    // Keeps step 3 from also explaining a SPEC_DECISION that belongs to the
                    // earlier, finished run.
                    refused_resume = true;
                    const auto ended = "it ended " + ended_words(shown);
                    output.say("drovik did not resume this run: it is over, " + ended +
                               ". Start a new run with \u00abRun\u00bb.");
                    app::log_error("[chain] drovik refused to resume the run at " +
                                   git::latest_run_dir(context.worktree)->string() + ": " + ended +
                                   "; start a new run with \u00abRun\u00bb");
                }
            // 3. SPEC_DECISION.
            if (end.task_id && show && !refused_resume && shown.outcome() == "SPEC_DECISION") {
                const auto root = context.governance_root.string();
                // Serves only the wording: with a branch the user reads "on main, in /gov",
                // without one just "in /gov".
                const auto branch = governance_branch(context.governance_root);
                const auto shown_place = branch ? "on " + *branch + ", in " + root : "in " + root;
                const auto logged_place = branch ? "on " + *branch + " (" + root + ")" : "in " + root;
                output.say(
                    "drovik ended SPEC_DECISION: the specification owes a decision no phase of this run can "
                    "make. Correct it " +
                    shown_place +
                    " \u2014 that is where this task reads its context from \u2014 or bring the correction "
                    "there before relaunching. Then start a new run with \u00abRun\u00bb.");
                app::log_error("[chain] the run of " + *end.task_id +
                               " ended SPEC_DECISION; correct the specification " + logged_place +
                               ", where its context is read from, and start a new run with \u00abRun\u00bb");
            }
            // 4. What step 1 found.
            if (no_delivery) {
                output.say(*no_delivery);
                app::log_error("[chain] " + *no_delivery);
            }
            // 5. The retake count is kept by the runs area's retakes, which have no count yet.
            // 6. Delivery.
            const auto delivery = deliver_chain_branch(context, status);
            // Step 4 alone is not enough, since a failed merge or pull request also ends there.
            const bool delivered = delivery.step == 4 && !delivery.failure;
            // 7. The governance worktree on its development's branch.
            const auto mismatch = governance_mismatch(end);
            // 8. The done mark and its commit.
            bool done_commit = false;
            // A mismatch blocks the mark because its commit would go to whatever branch the
            // worktree has now; step 9 then tells the user what to restore.
            if (!mismatch && delivered && end.task_id)
                done_commit = mark_task_done(end, output, *end.task_id);
            // 9. A done that would land on the wrong branch.
            if (mismatch && end.task_id && delivered && delivery.code == 0)
                output.say("the done of " + *end.task_id + " was not written: the governance worktree has " +
                           mismatch->actual + " and not " + mismatch->expected +
                           ", the branch of its Development, and a done written there would stay on " +
                           mismatch->actual + ". Bring " + mismatch->expected +
                           " back to that worktree and mark the task done.");
            // 10. The done commit of a task without a development reaches origin.
            if (done_commit && !context.development)
                if (auto pushed = push_plain(context.governance_root); !pushed)
                    output.say(pushed.error().message());
            // 11. What step 4 left unmerged.
            std::optional<NotIntegrated> not_integrated;
            // A failed push ends at step 3 and makes no such record; its message is shown in step
            // 13.
            if (delivery.step == 4 && delivery.failure)
                not_integrated = not_integrated_of(
                    context.branch, context.development ? context.development->branch : std::string(),
                    *delivery.failure);
            // 12. The work source's report, with the outcome of the run itself.
            std::optional<LeaseInHand> lease;
            if (end.lease) {
                // The lease is taken out under the lock and reset, so it can be reported only
                // once, and the lock is dropped before deliver is called.
                std::lock_guard guard(end.lease->lock);
                lease = std::move(end.lease->lease);
                end.lease->lease.reset();
            }
            if (lease)
                if (auto reported = lease->source->deliver(
                        lease->lease_id,
                        {.outcome = run_outcome_of(status), .delivery_key = lease->delivery_key});
                    !reported)
                    app::log_error("[worker] the report of this run could not be written: " +
                                   reported.error().message());
            // 13. The delivery's failure.
            if (delivery.failure) output.say(delivery.failure->message());
            // 14. The automatic proposal.
            if (delivered && context.development && end.task_id) auto_propose(end, output);
            // 15. The merge left for a hand.
            if (not_integrated) {
                // Joined with commas for the log line: {"a.txt", "b.txt"} gives "a.txt, b.txt".
                std::string paths;
                for (const auto& path : not_integrated->paths) paths += (paths.empty() ? "" : ", ") + path;
                app::log_error(
                    "[chain] step 4 did not merge branch '" + not_integrated->branch + "' into '" +
                    not_integrated->into + "' (" + std::string(to_text(not_integrated->cause)) +
                    "): " + paths + " \u2014 " + not_integrated->reason +
                    "; the task is not marked done and the branch stays for a merge by hand" +
                    (not_integrated->half_merged ? "; the development worktree is left HALF-MERGED" : ""));
            }
            // 16. The worktree retired or kept, by the run's own status.
            for (const auto& problem : retire_run_worktree(context, show, status))
                app::log_error("[chain] the run's worktree was not fully retired: " + problem);
            // 17-18. The registry's end, then the announcement.
            announce(end, delivery.code, delivery.step, not_integrated);
            // Set only after announce has returned, so a throw in any step before this leads to
            // the fallback below.
            announced = true;
        },
        "the end of a chain run");
    // A step that threw still leaves the run ended, without a code.
    if (!announced) announce(end, std::nullopt, 2, std::nullopt);
}

}  // namespace tarnwick::chain
