// A retake from its start to its end: retake_start claims the task and hands the diagnosis to a
// worker on a detached thread, which asks what only the user can decide, repairs the task's
// surroundings in git, types the run's proposals to the governance thread's agent, counts the
// retake and launches the task's chain again. Each change of state goes out as retake_changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "retakes/context.h"
#include "retakes/diagnosis.h"
#include "retakes/records.h"

namespace tarnwick::retakes {

// What the worker works through, made once from the diagnosis.
struct RetakeAgenda {
    std::vector<RetakeQuestion> questions;
    std::vector<std::string> repairs;  // in working order: M-5, M-2, M-3, M-4
    std::vector<ReviewProposal> proposals;
    std::optional<std::string> approved_reason;
    bool at_the_cap = false;
    bool blocking = false;
};
RetakeAgenda retake_agenda(const RetakeDiagnosis& diagnosis);

// One repair code's work: M-5 the shipped profiles, M-2 a fetch of the task's repository, M-3 the
// task's worktree on a new branch, M-4 the bundle carried onto the task's branch (fast-forward only).
// notImplemented for a need the plan lacks; retakeWorkNotCarried when the bundle is not carried.
Result<void> run_repair(Context& ctx, const std::string& code, const RetakePlan& plan,
                        const RetakeDiagnosis& diagnosis);

// {id, state[, run]} as retake_changed; a failed emission is logged.
void emit_retake_changed(Context& ctx, const std::string& id, EngineRunState state,
                         const std::optional<runs::RunRecord>& run = std::nullopt);

// The question's id and whether its answer lets the retake go on; none for no usable answer (not
// created, withdrawn, unreadable, the limit passed, the program stopping, the retake gone).
struct RetakeAnswer {
    std::string id;
    bool go_ahead = false;
};
std::optional<RetakeAnswer> ask_retake_question(Context& ctx, const RetakePlan& plan,
                                                const std::string& retake_id, RetakeQuestionKind kind,
                                                const std::optional<std::string>& subject);

// Types the proposals message into the governance thread's session; failures are logged.
void deliver_retake_proposals(Context& ctx, const RetakePlan& plan, const RetakeDiagnosis& diagnosis);

// The retake's id once its worker runs: the diagnosis's errors, retakeNotRetakeable, retakeBusy.
Result<std::string> start_retake(Context& ctx, std::uint64_t ordinal, const Origin& origin,
                                 const std::optional<std::string>& profile);

// The worker's steps; returns when the retake is lanzada or abandonada.
void run_retake(Context& ctx, const std::string& retake_id, RetakeDiagnosis diagnosis, const RetakePlan& plan,
                RetakeAgenda agenda, const Origin& origin, const std::optional<std::string>& profile);

}  // namespace tarnwick::retakes
