#include "retakes/texts.h"

#include <algorithm>
#include <map>

namespace tarnwick::retakes {
namespace {

constexpr std::string_view kAbsent = "(absent)";

std::string_view or_absent(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : kAbsent;
}

std::string outcome_text(const RetakeDiagnosis& d) { return d.outcome ? *d.outcome : "with no outcome"; }
std::string iterations_text(const RetakeDiagnosis& d) {
    return d.iterations ? std::to_string(*d.iterations) : "an unrecorded number of";
}

std::string_view repair_description(std::string_view code) {
    static const std::map<std::string_view, std::string_view> descriptions{
        {"M-1", "the new run goes to the repository the task declares"},
        {"M-2", "the declared clone was fetched from its remote"},
        {"M-3", "the task's worktree was created in the declared clone"},
        {"M-4", "the task's branch was advanced to the bundle's commit"},
        {"M-5", "the missing profile or engine was restored"}};
    auto it = descriptions.find(code);
    return it == descriptions.end() ? kAbsent : it->second;
}

}  // namespace

std::string retake_instruction_text(std::string_view run_id, std::string_view identifier,
                                    const RetakeDiagnosis& record) {
    std::string out;
    const auto add = [&](std::string_view piece) { out.append(piece); };
    add("# Retake of run ");
    add(run_id);
    add("\n\nThis run resumes run `");
    add(run_id);
    add("` of `");
    add(identifier);
    add("`, which ended `");
    add(outcome_text(record));
    add("` after ");
    add(iterations_text(record));
    add(" iterations.\n");
    add("\n## Findings of the run it resumes\n\n");
    if (record.findings.empty()) add("The record declares none.\n");
    for (const auto& f : record.findings) {
        add("- **");
        add(or_absent(f.id));
        add("** \u2014 severity `");
        add(or_absent(f.severity));
        add("`, class `");
        add(or_absent(f.finding_class));
        add("`, criterion `");
        add(or_absent(f.criterion));
        add("`, file `");
        add(or_absent(f.file));
        add("`\n  ");
        add(or_absent(f.summary));
        add("\n");
    }
    add("\n## Repairs applied\n\n");
    if (record.repairs.empty()) add("None.\n");
    for (const auto& code : record.repairs) {
        add("- `");
        add(code);
        add("` \u2014 ");
        add(repair_description(code));
        add("\n");
    }
    add("\n## Work brought over\n\n");
    if (!record.work.bundle) {
        add("Nothing: the run it resumes left no bundle that could be carried.\n");
    } else {
        add("- ");
        add(record.work.bundle->commit);
        add(" from ");
        add(record.work.bundle->file);
        add("\n");
    }
    for (const auto& commit : record.work.branch_commits) {
        add("- ");
        add(commit);
        add(" was already on the task's branch\n");
    }
    add("\n## Proposals\n\n");
    if (record.proposals.empty()) add("None.\n");
    for (const auto& p : record.proposals) {
        add("- criterion `");
        add(or_absent(p.criterion));
        add("` \u2014 ");
        if (p.approved_by) {
            add("approved by answer ");
            add(*p.approved_by);
        } else {
            add("pending approval");
        }
        add("\n");
    }
    return out;
}

std::string proposals_message(std::string_view identifier, const RetakeDiagnosis& d) {
    std::string out =
        "A run of `" + std::string(identifier) + "` ended `" + outcome_text(d) + "` after " +
        iterations_text(d) + " iterations and is being retaken. Its record declares " +
        std::to_string(d.proposals.size()) +
        " finding(s) of class `specification_defect`. For EACH of them, open a `propose_change` "
        "citing its criterion and its summary. Do not implement anything and do not edit a "
        "criterion directly: the approval is a human's (`model/policies.yaml`).\n\n";
    for (const auto& p : d.proposals) {
        out += "- criterion `";
        out += or_absent(p.criterion);
        out += "` (";
        out += or_absent(p.severity);
        out += "): ";
        out += or_absent(p.summary);
        out += "\n";
    }
    return out;
}

std::string_view question_key(RetakeQuestionKind kind) {
    switch (kind) {
        case RetakeQuestionKind::undeclared_finding:
            return "retake.question.undeclaredFinding";
        case RetakeQuestionKind::repository_absent:
            return "retake.question.repositoryAbsent";
        case RetakeQuestionKind::task_gone:
            return "retake.question.taskGone";
        case RetakeQuestionKind::at_the_cap:
            return "retake.question.atTheCap";
        case RetakeQuestionKind::blocking_proposal:
            return "retake.question.blockingProposal";
    }
    return "retake.question.taskGone";
}

std::vector<std::string> question_options(RetakeQuestionKind kind) {
    switch (kind) {
        case RetakeQuestionKind::repository_absent:
            return {"retake.option.locate", "retake.option.clone"};
        case RetakeQuestionKind::at_the_cap:
            return {"retake.option.retakeAgain", "retake.option.leaveIt"};
        case RetakeQuestionKind::blocking_proposal:
            return {"retake.option.approvedRelaunch", "retake.option.leaveIt"};
        default:
            return {};
    }
}

std::string question_text(RetakeQuestionKind kind, const std::optional<std::string>& subject) {
    std::string text(question_key(kind));
    if (subject) text += ":" + *subject;
    return text;
}

Result<std::string> find_governance_thread(const threads::Development& development,
                                           const std::vector<governance::RoleSet>& sets) {
    const auto writes_governance = [&](const std::string& role) {
        for (const auto& set : sets)
            for (const auto& spec : set.roles)
                if (spec.role == role &&
                    std::find(spec.writes.begin(), spec.writes.end(), "governance") != spec.writes.end())
                    return true;
        return false;
    };
    std::optional<std::string> found;
    if (development.threads)
        for (const auto& thread : *development.threads) {
            if (!writes_governance(thread.role)) continue;
            if (found) return std::unexpected(errors::governance_thread_ambiguous());
            found = thread.id;
        }
    if (!found) return std::unexpected(errors::governance_thread_missing());
    return *found;
}

}  // namespace tarnwick::retakes
