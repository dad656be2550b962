/*
 * Carries a retake from the diagnosis of an ended run to the launch of its task's chain.
 * start_retake refuses an approved run, claims the task and moves the diagnosis, plan and agenda
 * into a detached thread, where run_retake works through them in a fixed order. A refused or
 * missing answer, a failed repair or a failed launch ends the retake as abandonada, while trouble
 * with the journal, an emission or the delivery of proposals is only logged. The registry is
 * shared between threads: questions pause through it, so a stopping program or a lost claim ends
 * the wait and with it the retake.
 */
#include "retakes/worker.h"
#include "core/expected.h"

#include <algorithm>
#include <thread>

#include "chain/start.h"
#include "core/error_log.h"
#include "core/panic.h"
#include "core/try.h"
#include "core/uuid.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "profiles/store.h"
#include "questions/store.h"
#include "retakes/journal.h"
#include "retakes/texts.h"
#include "sessions/delivery.h"

namespace tarnwick::retakes {
namespace {

using ojson = nlohmann::ordered_json;

// A journal failure is logged and goes no further, so a retake whose entry could not be written
// still launches.
void log_uncounted(const RetakePlan& plan, bool reset) {
    auto appended = append_retake_entry(plan.project_key, plan.identifier, reset, plan.ordinal);
    if (!appended)
        app::log_error("[retake] the '" + std::string(reset ? "reset" : "auto") + "' of " + plan.identifier +
                       " could not be counted: " + appended.error().message());
}

}  // namespace

Result<void> run_repair(Context& ctx, const std::string& code, const RetakePlan& plan,
                        const RetakeDiagnosis& diagnosis) {
    // Asked for only after M-5 has been handled, since restoring profiles needs no repository: a
    // task that declares none can still have that repair done.
    const auto needs_repository = [&]() -> Result<fs::path> {
        if (!plan.repository)
            return std::unexpected(errors::not_implemented("the task declares no repository to repair in"));
        return *plan.repository;
    };
    if (code == "M-5") {
        auto shipped = ctx.shipped_agents ? ctx.shipped_agents() : std::nullopt;
        if (!shipped)
            return std::unexpected(errors::not_implemented("no shipped profile directory was found"));
        TRY(profiles::install_shipped_profiles(*shipped));
        return {};
    }
    const auto repository = TRY(needs_repository());
    if (code == "M-2")
        return git::run_git_network_locked(repository, git::git_command_args(repository, {"fetch"}), "git",
                                           "fetching", {});
    if (code == "M-3") {
        if (!plan.worktree)
            return std::unexpected(errors::not_implemented("there is nowhere to put the worktree"));
        return git::add_worktree(repository, *plan.worktree, plan.task_branch, std::nullopt);
    }
    if (code == "M-4") {
        if (!diagnosis.work.bundle)
            return std::unexpected(errors::not_implemented("there is no bundle to carry"));
        auto carried = git::carry_retake_bundle(repository, plan.worktree, plan.task_branch, plan.run_folder,
                                                *diagnosis.work.bundle);
        if (!carried) {
            // Indexed by the numeric value of the carry error, so the names must stay in the order
            // of that enum's values. A value added there needs its name here too, or the lookup
            // reads past the array.
            static constexpr std::string_view names[] = {"BundlesDisagree", "NoBranchInBundle", "BaseMissing",
                                                         "NotAFastForward", "WorktreeDirty"};
            return std::unexpected(errors::retake_work_not_carried(
                plan.identifier, std::string(names[static_cast<std::size_t>(carried.error())])));
        }
        return {};
    }
    // A code without a branch above, such as M-1, counts as done with nothing changed, provided
    // the plan has a repository.
    return {};
}

// The repairs come out in the loop's order, not the diagnosis's, and a code outside the four is
// dropped: M-4, M-1, M-2 becomes M-2, M-4. A code listed twice is worked once. The order matters
// because the fetch precedes the worktree, and the worktree precedes the bundle that is carried
// onto its branch.
RetakeAgenda retake_agenda(const RetakeDiagnosis& diagnosis) {
    RetakeAgenda agenda;
    agenda.questions = diagnosis.questions;
    for (std::string_view code : {"M-5", "M-2", "M-3", "M-4"})
        if (std::find(diagnosis.repairs.begin(), diagnosis.repairs.end(), code) != diagnosis.repairs.end())
            agenda.repairs.emplace_back(code);
    agenda.proposals = diagnosis.proposals;
    // The outcome is optional, and an absent one compares unequal, so a run with no outcome stays
    // retakeable.
    if (diagnosis.outcome == "APPROVED") agenda.approved_reason = "approved";
    // A count of 1 is still under the cap; 2 reaches it. Only a pilot's retake is held up by this,
    // in run_retake.
    agenda.at_the_cap = diagnosis.count >= 2;
    agenda.blocking = diagnosis.blocking_proposals;
    return agenda;
}

void emit_retake_changed(Context& ctx, const std::string& id, EngineRunState state,
                         const std::optional<runs::RunRecord>& run) {
    RetakeStatus status{id, state, std::nullopt};
    if (run) status.run = runs::to_summary_json(*run);
    // Without an emitter a successful result stands in, so nothing is sent and nothing is logged.
    auto sent = ctx.emit ? ctx.emit("retake_changed", to_json(status).dump()) : Expected<void, std::string>();
    if (!sent) app::log_error("[retake] retake_changed could not be emitted: " + sent.error());
}

// Blocks the worker, reading the question's file again on each round until it is answered,
// withdrawn or unreadable, the limit passes, or the registry ends the pause. Every way out except
// an answer gives nullopt, which run_retake treats like a refusal.
std::optional<RetakeAnswer> ask_retake_question(Context& ctx, const RetakePlan& plan,
                                                const std::string& retake_id, RetakeQuestionKind kind,
                                                const std::optional<std::string>& subject) {
    questions::QuestionAsk ask{.text = question_text(kind, subject),
                               .options = question_options(kind),
                               .thread = std::nullopt,
                               .development = plan.development ? plan.development->id : std::string(),
                               .run = plan.ordinal,
                               .pilot = true};
    auto id = questions::question_ask(ask);
    if (!id) return std::nullopt;
    if (ctx.emit)
        if (auto sent = ctx.emit("questions_changed", "null"); !sent)
            app::log_error("[retake] questions_changed could not be emitted: " + sent.error());
    // A steady clock keeps the limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + ctx.question_limit;
    for (;;) {
        auto file = questions::question_file_path(*id);
        if (!file) return std::nullopt;
        auto question = questions::question_load(*file);
        if (!question || !*question) return std::nullopt;
        const auto& state = (*question)->state;
        if (const auto* answered = std::get_if<questions::AnsweredState>(&state)) {
            // For these three kinds an answer of whatever choice lets the retake go on. The other
            // two offer going ahead as their first option and leaving it as their second, so only
            // choice 0 passes; reordering question_options would turn a refusal into consent.
            const bool any = kind == RetakeQuestionKind::undeclared_finding ||
                             kind == RetakeQuestionKind::repository_absent ||
                             kind == RetakeQuestionKind::task_gone;
            return RetakeAnswer{*id, any || answered->choice == 0U};
        }
        if (std::holds_alternative<questions::WithdrawnState>(state)) return std::nullopt;
        // Checked after the state, so an answer found by the last reading still counts. With a
        // limit of 10 s and a poll of 4 s, the readings fall at about 0, 4, 8 and 12 s, and the
        // one at 12 s is accepted if answered.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (!ctx.retakes->pause(ctx.question_poll, plan.identifier, retake_id)) return std::nullopt;
    }
}

void deliver_retake_proposals(Context& ctx, const RetakePlan& plan, const RetakeDiagnosis& diagnosis) {
    const auto not_delivered = [&](const AppError& error) {
        app::log_error("[retake] the proposals of " + plan.identifier +
                       " were not delivered: " + error.message());
    };
    if (!plan.development) return not_delivered(errors::governance_thread_missing());
    std::vector<governance::RoleSet> sets;
    // An unreadable or absent launch plan leaves the role sets empty. No thread then qualifies as
    // writing governance, and the search below reports it as missing.
    auto launch_plan = governance::engine_launch_plan({.folder = plan.governed_root});
    if (launch_plan && *launch_plan) sets = (*launch_plan)->sets;
    auto thread = find_governance_thread(*plan.development, sets);
    if (!thread) return not_delivered(thread.error());
    // The session's delivery strips what could act as keys and types one paste, then Enter.
    auto delivered =
        sessions::deliver_prompt(ctx.sessions, *thread, proposals_message(plan.identifier, diagnosis),
                                 sessions::DeliveryKind::thread_prompt);
    if (!delivered)
        app::log_error("[retake] the delivery of " + plan.identifier +
                       "'s proposals is held: " + delivered.error().message());
}

// Takes the diagnosis and the agenda by value because approvals are written into the proposals on
// the way. Each early return goes through abandon, so the page is told of the end; an exception is
// left to the thread body in start_retake.
void run_retake(Context& ctx, const std::string& retake_id, RetakeDiagnosis diagnosis, const RetakePlan& plan,
                RetakeAgenda agenda, const Origin& origin, const std::optional<std::string>& profile) {
    const auto abandon = [&] { emit_retake_changed(ctx, retake_id, EngineRunState::abandonada); };
    const auto ask = [&](RetakeQuestionKind kind, const std::optional<std::string>& subject) {
        return ask_retake_question(ctx, plan, retake_id, kind, subject);
    };
    // 1: a pilot at the cap waits for the user.
    if (agenda.at_the_cap && origin.kind == Origin::Kind::pilot) {
        emit_retake_changed(ctx, retake_id, EngineRunState::parada_por_tope);
        auto answer = ask(RetakeQuestionKind::at_the_cap, std::nullopt);
        if (!answer || !answer->go_ahead) return abandon();
        // Written only once the user has agreed, so a refusal at the cap leaves the journal as it
        // was.
        log_uncounted(plan, true);
        emit_retake_changed(ctx, retake_id, EngineRunState::reparando);
    }
    // 2: the diagnosis's questions.
    for (const auto& question : agenda.questions) {
        auto answer = ask(question.asks, question.subject);
        if (!answer || !answer->go_ahead) return abandon();
    }
    // 3: the repairs, the first failure ends the retake.
    for (const auto& code : agenda.repairs) {
        auto done = run_repair(ctx, code, plan, diagnosis);
        if (!done) {
            app::log_error("[retake] " + code + " of " + plan.identifier +
                           " failed, so the retake was abandoned: " + done.error().message());
            return abandon();
        }
    }
    // 4: the proposals go to the governance thread; its failures do not stop the retake.
    if (!diagnosis.proposals.empty()) deliver_retake_proposals(ctx, plan, diagnosis);
    // 5: blocking proposals wait for approval.
    if (agenda.blocking) {
        emit_retake_changed(ctx, retake_id, EngineRunState::esperando_aprobacion);
        auto answer = ask(RetakeQuestionKind::blocking_proposal, std::nullopt);
        if (!answer || !answer->go_ahead) return abandon();
        // Only blockers receive the answer's id. The instruction text then shows them as approved
        // by that answer, and the other proposals as pending unless they already carried an
        // approval.
        for (auto& proposal : agenda.proposals)
            if (proposal.severity == "blocker") proposal.approved_by = answer->id;
    }
    // 6-7: the relaunch record, and the count.
    diagnosis.proposals = agenda.proposals;
    // A retake by gesture is not asked about the cap; it writes its reset here instead. The reset
    // must come before the entry for this retake, and both before the launch, so a run that fails
    // to start has still been counted.
    if (origin.kind == Origin::Kind::gesture) log_uncounted(plan, true);
    log_uncounted(plan, false);
    // 8-9: the relaunch.
    const auto did_not_start = [&](const AppError& error) {
        app::log_error("[retake] the run of " + plan.identifier + " did not start: " + error.message());
        abandon();
    };
    const std::optional<std::string> development_id =
        plan.development ? std::optional(plan.development->id) : std::nullopt;
    auto number = app_task_number(plan.identifier, development_id);
    if (!number) return did_not_start(number.error());
    chain::ChainStartRequest request{.task_id = *number, .identifier = plan.identifier, .profile = profile};
    // Other forms launch without instructions of their own. Here both recipients get the same
    // text, built after the approvals were copied into the diagnosis.
    if (plan.form == RetakeForm::new_run) {
        const auto instruction = retake_instruction_text(diagnosis.run_id, plan.identifier, diagnosis);
        request.instruct = threads::CallerInstructions{instruction, instruction};
    }
    auto run = chain::task_chain_start(ctx.chain, request);
    if (!run) return did_not_start(run.error());
    emit_retake_changed(ctx, retake_id, EngineRunState::lanzada, *run);
}

Result<std::string> start_retake(Context& ctx, std::uint64_t ordinal, const Origin& origin,
                                 const std::optional<std::string>& profile) {
    auto diagnosed = TRY(diagnose_retake(ctx.runs, ctx.threads, ordinal));
    RetakeDiagnosis diagnosis = std::move(diagnosed.first);
    RetakePlan plan = std::move(diagnosed.second);
    auto agenda = retake_agenda(diagnosis);
    // Refused before the claim, so there is nothing to free and no state is emitted.
    if (agenda.approved_reason)
        return std::unexpected(errors::retake_not_retakeable(ordinal, *agenda.approved_reason));
    std::string id = app::random_uuid_v4();
    // Copied because the plan is moved into the closure below, while the catch block still needs
    // the identifier.
    const std::string task = plan.identifier;
    TRY(ctx.retakes->claim(task, id));
    // Holds the claim from here on, so an exception before the thread takes over also frees the
    // task.
    EntryGuard guard(ctx.retakes, task, id);
    emit_retake_changed(ctx, id, EngineRunState::reparando);
    // Counted before the thread exists. If the worker counted itself, a shutdown in between could
    // find no workers and not wait for this one.
    ctx.retakes->worker_started();
    try {
        // The context is captured by reference and the thread is detached, so the context must
        // outlive the worker. Everything else is owned by the closure.
        std::thread([&ctx, id, diagnosis = std::move(diagnosis), plan = std::move(plan),
                     agenda = std::move(agenda), origin, profile, guard = std::move(guard)]() mutable {
            // Stays false when run_retake throws, which is how the code after run_guarded tells an
            // exception from a normal end.
            bool ended = false;
            app::run_guarded(
                [&] {
                    run_retake(ctx, id, std::move(diagnosis), plan, std::move(agenda), origin, profile);
                    ended = true;
                },
                "a retake");
            // A worker ended by an exception (recorded as a panic) still ends its retake for the page.
            if (!ended) emit_retake_changed(ctx, id, EngineRunState::abandonada);
            { auto freed = std::move(guard); }
            // Comes after the guard has been destroyed in its own block. The closure's members
            // outlive this body, so a guard left in place would free the task only after the
            // worker was counted as finished.
            ctx.retakes->worker_finished();
        }).detach();
    } catch (const std::system_error& e) {
        // The guard moved into the thread's closure, which is gone again: the task is free.
        ctx.retakes->worker_finished();
        // Frees the task only if this retake still holds it, so repeating what the guard's
        // destructor did is harmless.
        ctx.retakes->release(task, id);
        emit_retake_changed(ctx, id, EngineRunState::abandonada);
        return std::unexpected(
            errors::io_error(std::string("the retake's worker could not start: ") + e.what()));
    }
    return id;
}

}  // namespace tarnwick::retakes
