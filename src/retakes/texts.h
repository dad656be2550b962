// The texts a retake writes: the instruction a relaunched run's developer and reviewer get, the
// message that hands the run's proposals to the governance thread's agent, and the catalogue text of
// a retake question; and which thread of the development writes governance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "engine/launch_plans.h"
#include "retakes/diagnosis.h"
#include "threads/developments.h"

namespace tarnwick::retakes {

// Markdown: how the run it replaces ended, its findings, the repairs, the work brought over and the
// proposals with their approval.
std::string retake_instruction_text(std::string_view run_id, std::string_view identifier,
                                    const RetakeDiagnosis& record);

// The request to open one propose_change per proposal, then one line per proposal.
std::string proposals_message(std::string_view identifier, const RetakeDiagnosis& diagnosis);

// The kind's catalogue key, then ":" and the subject when there is one.
std::string question_text(RetakeQuestionKind kind, const std::optional<std::string>& subject);
std::string_view question_key(RetakeQuestionKind kind);
std::vector<std::string> question_options(RetakeQuestionKind kind);

// The one thread of the development whose role some role set declares as writing governance:
// governanceThreadMissing or governanceThreadAmbiguous otherwise.
Result<std::string> find_governance_thread(const threads::Development& development,
                                           const std::vector<governance::RoleSet>& sets);

}  // namespace tarnwick::retakes
