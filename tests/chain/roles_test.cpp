#include "chain/roles.h"

#include <gtest/gtest.h>

#include "chain/cross_repository.h"
#include "chain/names.h"
#include "chain/requirement.h"
#include "chain/role_documents.h"
#include "chain_test_support.h"

namespace tarnwick::chain {
namespace {

using governance::RoleSet;
using governance::RoleSpec;
using testing::read_file;

// What the role writes comes before what it reads. Both are lists of strings, so swapping them
// compiles and turns a developer into a reviewer.
RoleSpec role(std::string name, std::vector<std::string> writes, std::vector<std::string> reads) {
    return {.role = std::move(name),
            .display = {},
            .writes = std::move(writes),
            .reads = std::move(reads),
            .declares_spec_level = false,
            .max_review_rounds_default = std::nullopt};
}
RoleSet set(std::string id, std::vector<RoleSpec> roles) {
    return {.id = std::move(id), .name = {}, .summary = {}, .roles = std::move(roles), .offered = true};
}
threads::Development development(std::vector<std::pair<std::string, std::string>> threads_roles,
                                 std::optional<std::string> set_id = "duo") {
    threads::Development out;
    out.id = "dev-1";
    out.set_id = std::move(set_id);
    // The list is made even when no thread goes in, so development({}) has an empty list, not an
    // absent one.
    out.threads.emplace();
    for (auto& [id, name] : threads_roles) out.threads->push_back({id, name, std::nullopt});
    return out;
}

// A role that writes governed is the developer; one that reads governed and writes nothing is the
// reviewer. The role x reads governed but writes other, so it is neither.
TEST(InstructionRoles, TheDeveloperWritesTheGovernedRepositoryAndTheReviewerOnlyReadsIt) {
    struct Case {
        std::string name;
        std::vector<RoleSet> sets;
        std::vector<std::pair<std::string, std::string>> threads;
        std::vector<InstructionRole> roles;
    };
    // Threads narrow the search: t1 has the role dev, found in set a alone, so rev of set b is not
    // taken. If no set has a thread's role, all sets are searched. One name in two sets counts
    // once, but two different readers leave no reviewer at all.
    const std::vector<Case> cases{
        {"one of each",
         {set("a", {role("dev", {"governed"}, {}), role("rev", {}, {"governed"})})},
         {{"t1", "dev"}},
         {{"dev", "developer"}, {"rev", "reviewer"}}},
        {"one name in two sets",
         {set("a", {role("dev", {"governed"}, {})}), set("b", {role("dev", {"governed"}, {})})},
         {},
         {{"dev", "developer"}}},
        {"a writer that reads is no reviewer",
         {set("a", {role("dev", {"governed"}, {"governed"}), role("x", {"other"}, {"governed"})})},
         {},
         {{"dev", "developer"}}},
        {"thread roles pick the set",
         {set("a", {role("dev", {"governed"}, {})}),
          set("b", {role("other", {"governed"}, {}), role("rev", {}, {"governed"})})},
         {{"t1", "dev"}},
         {{"dev", "developer"}}},
        {"no thread role in any set searches every set",
         {set("a", {role("dev", {"governed"}, {})}), set("b", {role("rev", {}, {"governed"})})},
         {{"t1", "nobody"}},
         {{"dev", "developer"}, {"rev", "reviewer"}}},
        {"two readers", {set("a", {role("r1", {}, {"governed"}), role("r2", {}, {"governed"})})}, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roles_from_launch_plan(development(c.threads), c.sets), c.roles) << c.name;

    // Two writers and no writer are errors of different kinds here, whereas roles_from_launch_plan
    // returns its list without a developer when the team has no writer.
    auto ambiguous = developer_role_of_plan(
        development({}), {set("a", {role("d1", {"governed"}, {}), role("d2", {"governed"}, {})})});
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().kind(), ErrorKind::development_role_ambiguous);
    auto missing = developer_role_of_plan(development({}), {set("a", {role("r", {}, {"governed"})})});
    EXPECT_EQ(missing.error().kind(), ErrorKind::development_role_missing);
    std::vector<std::string> lines;
    // A team without a reviewer is no error, just a logged line.
    lines = testing::logged_lines(
        [&] { roles_from_launch_plan(development({}), {set("a", {role("d1", {"governed"}, {})})}); });
    EXPECT_TRUE(testing::has_line(lines,
                                  "[chain] reviewer travels without an instruction document: no role of the "
                                  "team only reads the governed repository"));
}

TEST(InstructionRoles, KeysAndSlugsOfARun) {
    // Without an identifier the key is the first 8 characters of the second argument, not bytes:
    // ñandúes- is 8 characters in 10 bytes. An identifier is used whole.
    EXPECT_EQ(chain_key(std::nullopt, "0123456789abcdef"), "01234567");
    EXPECT_EQ(chain_key(std::nullopt, "abc"), "abc");
    EXPECT_EQ(chain_key(std::nullopt, "ñandúes-del-sur"), "ñandúes-");
    EXPECT_EQ(chain_key(std::string("T-1"), "abc"), "T-1");
    EXPECT_LE(chain_slug(std::string(150, 'a') + " b", "T-1").size(), 96u);
    // A key of 100 characters is already past the 96 allowed for a slug, so no room is left and
    // the slug is empty.
    EXPECT_EQ(chain_slug("Fix the parser", std::string(100, 'k')), "");
}

class RoleDocuments : public testing::ChainHome {};

TEST_F(RoleDocuments, LaunchPlansOfADevelopment) {
    auto dev = development({{"t1", "dev"}});
    // The answer is well formed but holds no set, so the error has to name the one that was asked
    // for, duo.
    tool_.put("launch-plan.out",
              R"({"projection":"launch-plan/1","engine":"e","root":"/g","sets":[],"problems":[]})");
    auto unusable = development_launch_plan("/g", &dev, "T-1", "fix-it");
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error().kind(), ErrorKind::development_plan_unusable);
    EXPECT_NE(unusable.error().message().find("the engine published no plan for the role-set 'duo'"),
              std::string::npos);
    EXPECT_EQ(tool_.args("launch-plan"), (std::vector<std::string>{"launch-plan", "--json", "-d", "/g",
                                                                   "--set", "duo", "--id", "fix-it-T-1"}));
    auto without_set = development({}, std::nullopt);
    // Having no set or no development is not a failure: the result holds a value, and that value
    // is empty.
    EXPECT_EQ(development_launch_plan("/g", &without_set, "T-1", "").value(), std::nullopt);
    EXPECT_EQ(development_launch_plan("/g", nullptr, "T-1", "").value(), std::nullopt);
    tool_.exit_code("launch-plan", 3);
    auto not_governance = development_launch_plan("/g", &dev, "T-1", "");
    EXPECT_EQ(not_governance.error().kind(), ErrorKind::development_plan_unusable);
    // The exit code of 3 is not cleared here, yet the error is engine_unavailable: the missing
    // version is what counts.
    tool_.no_version();
    EXPECT_EQ(development_launch_plan("/g", &dev, "T-1", "").error().kind(), ErrorKind::engine_unavailable);
}

TEST_F(RoleDocuments, TheRolesOfAThreadComeFromItsDevelopmentsPlan) {
    auto dev = development({{"t1", "dev"}, {"t2", "rev"}});
    // Threads are looked up in the developments on disk, so this has to be written before the
    // calls below.
    ASSERT_TRUE(threads::write_development(quorrel_home() / "developments", dev));
    tool_.put(
        "launch-plan-set.out",
        R"({"projection":"launch-plan/1","sets":[{"id":"duo","roles":[{"role":"dev","writes":["governed"]},)"
        R"({"role":"rev","reads":["governed"]}]}]})");
    // Asking for t2 gives the roles of its whole development, not just its own, rev.
    EXPECT_EQ(instruction_roles_of_thread("/g", "t2"),
              (std::vector<InstructionRole>{{"dev", "developer"}, {"rev", "reviewer"}}));
    EXPECT_EQ(tool_.args("launch-plan"),
              (std::vector<std::string>{"launch-plan", "--json", "-d", "/g", "--set", "duo"}));
    std::vector<InstructionRole> roles;
    auto lines = testing::logged_lines([&] { roles = instruction_roles_of_thread("/g", "t9"); });
    EXPECT_TRUE(roles.empty());
    EXPECT_TRUE(testing::has_line(lines, "[chain] thread t9 is in no development: no instruction roles"));

    std::vector<std::string> checked;
    // dev fails and rev is checked all the same, so the check does not stop at the first failure.
    // Without a root the result is true, even with a check that refuses every name.
    EXPECT_FALSE(every_role_passes(fs::path("/g"), std::string("t1"), [&](const std::string& name) {
        checked.push_back(name);
        return name == "rev";
    }));
    EXPECT_EQ(checked, (std::vector<std::string>{"dev", "rev"}));
    EXPECT_TRUE(every_role_passes(std::nullopt, std::string("t1"), [](const std::string&) { return false; }));

    tool_.put("skills.out", "Review.\n");
    // Planning returns the two paths but writes nothing, so the instructions folder is not
    // created.
    auto planned = planned_role_documents("/g", "t1", {dev}, {"t1", "T-1"});
    EXPECT_EQ(planned.documents.size(), 2u);
    EXPECT_FALSE(fs::exists(data_dir() / "instructions"));
}

TEST_F(RoleDocuments, InstructionDocumentsAreNamedAfterTheThreadAndTheIdentifier) {
    // Thread, identifier and role are joined by hyphens, and an absent identifier is left out. A
    // slash or space becomes an underscore, which keeps ../t inside the folder as .._t; a part
    // that is just one or two dots is refused.
    EXPECT_EQ(instruction_document_path({"t1", "T-12/a b"}, "developer").value(),
              data_dir() / "instructions" / "t1-T-12_a_b-developer.md");
    EXPECT_EQ(instruction_document_path({"t1", std::nullopt}, "developer").value(),
              data_dir() / "instructions" / "t1-developer.md");
    EXPECT_EQ(instruction_document_path({"../t", std::nullopt}, "developer").value(),
              data_dir() / "instructions" / ".._t-developer.md");
    EXPECT_FALSE(instruction_document_path({"..", std::nullopt}, "developer"));
    EXPECT_FALSE(instruction_document_path({"t1", "."}, "developer"));
}

TEST_F(RoleDocuments, EachRoleGetsItsSkillsUnlessTheyAreEmpty) {
    const std::vector<InstructionRole> roles{{"dev", "developer"}, {"rev", "reviewer"}};
    tool_.put("skills.out", "Write tests.\n");
    // The second argument turns the documents on and the fourth has them written. With the fourth
    // false the paths come back but nothing is created.
    auto planned = write_role_instruction_documents("/g", true, roles, false, {"t1", "T-1"});
    ASSERT_EQ(planned.state, InstructionDocuments::State::some);
    EXPECT_EQ(planned.documents,
              (std::vector<RoleDocument>{{data_dir() / "instructions" / "t1-T-1-developer.md", "developer"},
                                         {data_dir() / "instructions" / "t1-T-1-reviewer.md", "reviewer"}}));
    EXPECT_FALSE(fs::exists(data_dir() / "instructions"));
    auto written = write_role_instruction_documents("/g", true, roles, true, {"t1", "T-1"});
    EXPECT_EQ(read_file(written.documents.at(1).path), "Write tests.\n");
    EXPECT_EQ(tool_.args("skills"), (std::vector<std::string>{"skills", "--for", "rev", "-d", "/g"}));

    tool_.put("skills.out", "");
    // Empty skills give none and a false second argument gives disabled, so a caller can tell the
    // two apart.
    EXPECT_EQ(write_role_instruction_documents("/g", true, roles, true, {"t2", std::nullopt}).state,
              InstructionDocuments::State::none);
    EXPECT_EQ(write_role_instruction_documents("/g", false, roles, true, {"t2", std::nullopt}).state,
              InstructionDocuments::State::disabled);
    tool_.exit_code("skills", 4);
    tool_.put("skills.err", "no such role\n");
    // A failed skills call is logged with the command and the tool's error text, so both lines
    // must appear.
    auto lines = testing::logged_lines([&] {
        write_role_instruction_documents("/g", true, {{"dev", "developer"}}, true, {"t3", std::nullopt});
    });
    EXPECT_TRUE(testing::has_line(
        lines, "[chain] 'dev' travels without an instruction document: quorrel skills --for dev -d /g"));
    EXPECT_TRUE(testing::has_line(lines, "no such role"));
}

TEST_F(RoleDocuments, TheCallersTextsAreWrittenAsGivenUnlessBlank) {
    // A text of nothing but white space gets no document; any other keeps its leading spaces. The
    // ending from-caller keeps the file apart from t1-reviewer.md, the name used for the role's
    // skills.
    auto documents = write_caller_documents({.developer = " \n\t", .reviewer = "  Check the edges.\n"},
                                            {"t1", std::nullopt});
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0],
              (RoleDocument{data_dir() / "instructions" / "t1-reviewer-from-caller.md", "reviewer"}));
    EXPECT_EQ(read_file(documents[0].path), "  Check the edges.\n");
}

TEST_F(RoleDocuments, TheCrossRepositoryNoteSaysWhereEachDependencyLives) {
    const std::string introduction =
        "# Where the work of the tasks you depend on is\n\nThis task belongs to a development whose tasks "
        "are merged "
        "into a development branch of each repository, and that\nbranch reaches the repository's trunk only "
        "when the "
        "development is proposed \u2014 after this task is done.\n\n";
    EXPECT_EQ(introduction.size(), 267u);
    // T-4 has the same worktree as T-2 but for the slash at its end, and the same trunk. T-3's
    // worktree is not on disk, as its last field says.
    const std::vector<DependencyLocation> locations{
        {"T-2", "api", "/c/api", "dev/x", "/w/api", "main", true},
        {"T-3", "web", "/c/web", "dev/x", "/w/web", "master", false},
        {"T-4", "lib", "/c/lib", "dev/x", "/w/api/", "main", true},
    };
    // A worktree on disk is offered for reading beside git show; without one git show is the only
    // way. The closing sentence names each trunk once, although main belongs to two tasks.
    EXPECT_EQ(
        cross_repository_text(locations),
        introduction +
            "- `T-2` (`api`): in branch `dev/x` of the clone at `/c/api`, NOT in `main`. It is checked out\n"
            "  at `/w/api`; read it there, or with `git -C /c/api show dev/x:<path>`.\n"
            "- `T-3` (`web`): in branch `dev/x` of the clone at `/c/web`, NOT in `master`.\n"
            "  Its worktree `/w/web` is not on disk; read it with `git -C /c/web show dev/x:<path>`.\n"
            "- `T-4` (`lib`): in branch `dev/x` of the clone at `/c/lib`, NOT in `main`. It is checked out\n"
            "  at `/w/api/`; read it there, or with `git -C /c/lib show dev/x:<path>`.\n"
            "\nWherever your task says `main` or `master` of one of these repositories, read that branch "
            "instead. These are places to read:\ndo not commit there.\n");
    std::vector<std::string> args;
    // Three locations give one pair: T-3 is not on disk, and /w/api/ counts as the same folder as
    // /w/api.
    context_pairs(args, checked_out_worktrees(locations));
    EXPECT_EQ(args, (std::vector<std::string>{"--context", "/w/api"}));

    auto documents = write_cross_repository_document(locations, {"t1", "T-1"});
    const auto path = data_dir() / "instructions" / "t1-T-1-cross-repository.md";
    // Both roles share one file, so it is written once and listed twice.
    EXPECT_EQ(documents, (std::vector<RoleDocument>{{path, "developer"}, {path, "reviewer"}}));
    EXPECT_EQ(read_file(path), cross_repository_text(locations));
    EXPECT_TRUE(write_cross_repository_document({}, {"t1", "T-1"}).empty());
}

TEST(RequirementText, ParagraphsInTheirOrder) {
    TaskRequirement record{.summary = "",
                           .spec = "docs/parser.md",
                           .depends_on = {},
                           .owns_resources = {},
                           .success_criteria = {"tests pass"},
                           .repository_qualifier = std::nullopt};
    // With an empty summary the trimmed title stands in, and empty parts leave no gap behind.
    EXPECT_EQ(compose_requirement_text("T-7", " Fix the parser ", "", record),
              "T-7\n\nFix the parser\n\ndocs/parser.md\n\ntests pass");
    record.summary = "Parse it";
    // A list is judged as a whole: the blank item between T-1 and T-2 stays as a line, while the
    // resources, blank throughout, drop out. The summary replaces both the title and the long
    // text.
    record.depends_on = {"T-1", " ", "T-2"};
    record.owns_resources = {"", " "};
    EXPECT_EQ(compose_requirement_text("T-7", "Fix the parser", "Long story", record),
              "T-7\n\nParse it\n\ndocs/parser.md\n\nT-1\n \nT-2\n\ntests pass");
    // The identifier's paragraph is kept even when empty, so the text begins with the two newlines
    // that follow it.
    EXPECT_EQ(compose_requirement_text("", "Title", "", {}), "\n\nTitle");
}

}  // namespace
}  // namespace tarnwick::chain
