// The texts a retake writes, byte for byte, and the governance thread of a development.
#include "retakes/texts.h"

#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::retakes {
namespace {

using tarnwick::testing::read_file;

// Every section has something to print, and the entries mix present and absent optional fields:
// F-2 has no class, file or last field, and F-4 has no file or question. The bundle's tip and the
// branch commit differ so that they can be told apart in the text. Changing a value here means
// changing the golden file too.
RetakeDiagnosis full_record() {
    RetakeDiagnosis d;
    d.outcome = "NO_CONVERGENCE";
    d.iterations = 4;
    d.findings = {
        {"F-1", "blocker", "specification_defect", "AC-3", "spec/login.md", "contradicts AC-1", "x"},
        {"F-2", "minor", std::nullopt, "AC-1", std::nullopt, "unclear", std::nullopt}};
    d.repairs = {"M-1", "M-4"};
    d.work.bundle = git::RetakeBundle{"work.bundle", "10-developer", "refs/heads/T-7", "abc123"};
    d.work.branch_commits = {"def456"};
    d.proposals = {{"F-1", "blocker", "AC-3", "spec/login.md", "contradicts AC-1", "q-1"},
                   {"F-4", "major", "AC-5", std::nullopt, "too strict", std::nullopt}};
    return d;
}

TEST(RetakeInstruction, MatchesItsGoldenFile) {
    // The path starts from the source directory set at build time, so the test does not depend on
    // the directory it is run from.
    const auto golden = fs::path(TARNWICK_SOURCE_DIR) / "tests/retakes/golden/instruction.md";
    EXPECT_EQ(retake_instruction_text("run-1", "T-7", full_record()), read_file(golden));
}

// A default diagnosis has neither outcome nor iterations, and the sentence keeps its shape with
// `with no outcome` and "an unrecorded number of" in their places. Each section keeps its heading
// even when it is empty.
TEST(RetakeInstruction, AnEmptyRecordSaysNoneInEverySection) {
    EXPECT_EQ(
        retake_instruction_text("r", "T-7", RetakeDiagnosis{}),
        "# Retake of run r\n\nThis run resumes run `r` of `T-7`, which ended `with no outcome` after an "
        "unrecorded number of iterations.\n"
        "\n## Findings of the run it resumes\n\nThe record declares none.\n"
        "\n## Repairs applied\n\nNone.\n"
        "\n## Work brought over\n\nNothing: the run it resumes left no bundle that could be carried.\n"
        "\n## Proposals\n\nNone.\n");
}

TEST(RetakeProposalsMessage, DeclaresTheCountAndOneLinePerProposal) {
    RetakeDiagnosis d;
    d.outcome = "BLOCKED";
    d.iterations = 2;
    // The fields are id, severity, criterion, file, summary and question. The second proposal
    // lacks a severity and the third a criterion and a summary; each gap must come out as
    // `(absent)` without dropping the line.
    d.proposals = {{"a", "major", "AC-1", {}, "one", {}},
                   {"b", std::nullopt, "AC-2", {}, "two", {}},
                   {"c", "blocker", std::nullopt, {}, std::nullopt, {}}};
    const auto text = proposals_message("T-7", d);
    // The 3 is the number of proposals, since this diagnosis has no findings at all. Only the
    // start and the end of the message are pinned here; the middle may change without failing the
    // test.
    EXPECT_TRUE(
        text.starts_with("A run of `T-7` ended `BLOCKED` after 2 iterations and is being retaken. Its "
                         "record declares 3 finding(s) of class `specification_defect`."));
    EXPECT_TRUE(
        text.ends_with("(`model/policies.yaml`).\n\n- criterion `AC-1` (major): one\n"
                       "- criterion `AC-2` ((absent)): two\n- criterion `(absent)` (blocker): (absent)\n"))
        << text;
}

TEST(RetakeQuestionText, IsTheKeyWithItsSubject) {
    // The subject follows the key after a colon. Without a subject the key stands alone, with no
    // trailing colon.
    EXPECT_EQ(question_text(RetakeQuestionKind::undeclared_finding, "F-2"),
              "retake.question.undeclaredFinding:F-2");
    EXPECT_EQ(question_text(RetakeQuestionKind::at_the_cap, std::nullopt), "retake.question.atTheCap");
    // The order matters as well as the content, because an answer names its option by index: 0
    // relaunches and 1 leaves it.
    EXPECT_EQ(question_options(RetakeQuestionKind::blocking_proposal),
              (std::vector<std::string>{"retake.option.approvedRelaunch", "retake.option.leaveIt"}));
    EXPECT_TRUE(question_options(RetakeQuestionKind::task_gone).empty());
}

TEST(GovernanceThread, IsTheOneThreadWhoseRoleWritesGovernance) {
    const auto set = [](std::vector<governance::RoleSpec> roles) {
        governance::RoleSet s;
        s.roles = std::move(roles);
        return s;
    };
    // `writer` and `reviewer` both write governance, so either alone is a match and both together
    // are ambiguous. `capital` differs only by its upper-case G, which checks that the comparison
    // respects case.
    const governance::RoleSpec writer{.role = "writer", .writes = {"governance"}};
    const governance::RoleSpec capital{.role = "dev", .writes = {"Governance", "governed"}};
    const governance::RoleSpec reviewer{.role = "reviewer", .writes = {"governance"}};
    threads::Development development;
    // The threads stay the same in every case; only the role sets passed in decide which of them
    // counts.
    development.threads = {{"t-dev", "dev", {}}, {"t-writer", "writer", {}}, {"t-review", "reviewer", {}}};
    struct Case {
        std::vector<governance::RoleSet> sets;
        std::string answer;
    };
    // A role counts whichever set it is found in, and having no sets at all is answered as a
    // missing thread, not as a separate error.
    for (const auto& c :
         std::vector<Case>{{{set({capital}), set({writer})}, "t-writer"},  // found in a second role set
                           {{set({capital})}, "governanceThreadMissing"},  // the capital G does not count
                           {{}, "governanceThreadMissing"},
                           {{set({writer, reviewer})}, "governanceThreadAmbiguous"}}) {
        auto found = find_governance_thread(development, c.sets);
        // The thread id or the error's kind is reduced to one string, so a single column can hold
        // both outcomes.
        EXPECT_EQ(found ? *found : std::string(found.error().kind_name()), c.answer);
    }
}

}  // namespace
}  // namespace tarnwick::retakes
