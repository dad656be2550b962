// The maker's launch plans and launch instructions: the documents' readers, and the requests to the
// stand-in tool (its arguments, exit codes, schema and version gate).
#include "engine/launch_plans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/quorrel_stand_in.h"

namespace tarnwick::governance {
namespace {

using tarnwick::testing::QuorrelStandIn;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(LaunchPlanDocument, ReadsWhatTheToolGivesWithItsDefaults) {
    auto bare = read_launch_plan(R"({"projection":"launch-plan/1"})");
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ(*bare, (LaunchPlan{.projection = "launch-plan/1"}));

    auto full =
        read_launch_plan(R"(  {"projection":"launch-plan/1","engine":"q","root":"/g","later":{"a":[1]},
        "sets":[{"id":"pair","roles":[{"role":"writer","declaresSpecLevel":true,"maxReviewRoundsDefault":4294967295}]},
                {"id":"solo","offered":false,"x":[1,2]}],
        "plan":{"setId":"pair","roots":[{"repository":"app"}],
                "threads":[{"role":"writer","roots":[{"repository":"app","access":"write"}]}]},
        "problems":[{"file":"f","what":"w","message":"m"}]}
    )");
    ASSERT_TRUE(full) << full.error().message();
    ASSERT_EQ(full->sets.size(), 2u);
    EXPECT_TRUE(full->sets[0].offered);
    EXPECT_FALSE(full->sets[1].offered);
    EXPECT_TRUE(full->sets[0].roles[0].declares_spec_level);
    EXPECT_EQ(full->sets[0].roles[0].max_review_rounds_default, 4294967295u);
    ASSERT_TRUE(full->plan);
    EXPECT_EQ(full->plan->roots[0], (PlannedRoot{.repository = "app"}));
    EXPECT_EQ(full->plan->threads[0].roots[0], (PlannedAccess{"app", "write"}));
    EXPECT_EQ(full->problems[0], (EngineProblem{"f", "w", "m"}));

    auto null_plan = read_launch_plan(R"({"projection":"launch-plan/1","plan":null})");
    ASSERT_TRUE(null_plan);
    EXPECT_FALSE(null_plan->plan);

    // The array form, trailing defaults left out.
    auto array = read_launch_plan(R"(["launch-plan/1","q","/g",[["pair"]],["pair",""],[]])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->sets[0].id, "pair");
    EXPECT_EQ(array->plan->set_id, "pair");
}

TEST(LaunchPlanDocument, RefusesWhatBreaksItsRules) {
    struct Case {
        const char* text;
        const char* fault;
    };
    const Case cases[] = {
        {R"({"engine":"q"})", "missing field `projection`"},
        {R"({"projection":"launch-plan/1","plan":{"roots":[]}})", "missing field `setId`"},
        {R"({"projection":"launch-plan/1","plan":{"setId":"s","roots":[{"role":"x"}]}})",
         "missing field `repository`"},
        {R"({"projection":"launch-plan/1","sets":null})", "expected a sequence"},
        {R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[{"role":"r","maxReviewRoundsDefault":4294967296}]}]})",
         "u32"},
        {R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[{"role":"r","maxReviewRoundsDefault":-1}]}]})",
         "u32"},
        {R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[{"role":"r","maxReviewRoundsDefault":2.5}]}]})",
         "u32"},
        {R"({"projection":"launch-plan/1","engine":null})", "expected a string"},
        {R"({"projection":"launch-plan/1","projection":"launch-plan/1"})", "duplicate field `projection`"},
        {R"({"projection":"launch-plan/1","sets":[{"id":"a","id":"b"}]})", "duplicate field `id`"},
        {R"({"projection":"launch-plan/1"} x)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto read = read_launch_plan(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_THAT(read.error().message(), HasSubstr(c.fault)) << c.text;
    }
}

TEST(LaunchInstructionsDocument, ReadsFilesAndProblems) {
    auto only = read_launch_instructions(R"({"projection":"launch-instructions/1"})");
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->files.empty());
    EXPECT_TRUE(only->problems.empty());

    auto files = read_launch_instructions(
        R"({"projection":"launch-instructions/1","files":[{"role":"w","path":"/a.md"},["r","T2","/b.md","yes"]]})");
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_THAT(files->files,
                ElementsAre(WrittenFile{"w", "", "/a.md", ""}, WrittenFile{"r", "T2", "/b.md", "yes"}));

    auto pathless =
        read_launch_instructions(R"({"projection":"launch-instructions/1","files":[{"role":"w"}]})");
    ASSERT_FALSE(pathless);
    EXPECT_THAT(pathless.error().message(), HasSubstr("missing field `path`"));
    EXPECT_FALSE(read_launch_instructions(R"({"projection":"launch-instructions/1"} {})"));
}

TEST(LaunchPlanDocument, RoleSetsGoToThePageInTheirOrder) {
    RoleSet set{
        "pair", "Pair", "two", {RoleSpec{"writer", "Writer", {"app"}, {"spec"}, true, std::nullopt}}, false};
    EXPECT_EQ(to_json(set).dump(),
              R"({"id":"pair","name":"Pair","summary":"two","roles":[{"role":"writer","display":"Writer",)"
              R"("writes":["app"],"reads":["spec"],"declaresSpecLevel":true,"maxReviewRoundsDefault":null}],)"
              R"("offered":false})");
    EXPECT_EQ(to_json(EngineProblem{"f", "w", "m"}).dump(), R"({"file":"f","what":"w","message":"m"})");
}

class LaunchRequests : public tarnwick::testing::TempHome {
protected:
    fs::path answers() const { return root() / "answers"; }
};

TEST_F(LaunchRequests, TheVersionGateComesFirst) {
    {
        QuorrelStandIn tool(answers(), false);
        auto absent = engine_launch_plan({.folder = "/g"});
        ASSERT_FALSE(absent);
        EXPECT_EQ(absent.error().kind(), ErrorKind::engine_unavailable);
        EXPECT_EQ(absent.error().data()["minimum"], "0.9.0");
        EXPECT_TRUE(tool.calls().empty());
    }
    QuorrelStandIn tool(answers());
    tool.put("launch-plan.out", R"({"projection":"launch-plan/1"})");
    tool.version("0.8.12");
    auto old = engine_launch_plan({.folder = "/g"});
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().kind(), ErrorKind::engine_too_old);
    EXPECT_EQ(old.error().data()["found"], "0.8.12");
    EXPECT_EQ(old.error().data()["minimum"], "0.9.0");
    EXPECT_TRUE(tool.calls().empty());
    for (const char* version : {"v0.9", "0.10.0", "0.9", "v0.9.0"}) {
        tool.version(version);
        EXPECT_TRUE(engine_launch_plan({.folder = "/g"})) << version;
    }
    tool.no_version();
    auto silent = engine_launch_instructions({.folder = "/g"});
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind(), ErrorKind::engine_unavailable);
}

TEST_F(LaunchRequests, ThePlanIsAskedWithExactlyTheOptionsGiven) {
    QuorrelStandIn tool(answers());
    tool.put("launch-plan.out", R"({"projection":"launch-plan/1"})");
    struct Case {
        LaunchPlanRequest request;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{.folder = "/g"}, {"launch-plan", "--json", "-d", "/g"}},
        {{.folder = "/g", .set = "", .artifact = "", .id = "", .title = ""},
         {"launch-plan", "--json", "-d", "/g", "--set", "", "--id", ""}},
        {{.folder = "/g w", .set = "pair", .artifact = "A-1", .id = "dev 1", .title = "The title"},
         {"launch-plan", "--json", "-d", "/g w", "--set", "pair", "--artifact", "A-1", "--id", "dev 1",
          "--title", "The title"}},
    };
    for (const auto& c : cases) {
        auto plan = engine_launch_plan(c.request);
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(tool.args("launch-plan"), c.args);
    }
}

TEST_F(LaunchRequests, TheInstructionsAreAskedWithThePairsJoined) {
    QuorrelStandIn tool(answers());
    tool.put("launch-instructions.out", R"({"projection":"launch-instructions/1"})");
    ASSERT_TRUE(engine_launch_instructions({.folder = "/g",
                                            .set = "pair",
                                            .threads = {{"writer", "T1"}, {"reviewer", "T2"}},
                                            .worktrees = {{"app", "/p/.worktrees/app/b"}, {"spec", "/s"}}}));
    EXPECT_EQ(
        tool.args("launch-instructions"),
        (std::vector<std::string>{"launch-instructions", "--json", "-d", "/g", "--set", "pair", "--threads",
                                  "writer=T1,reviewer=T2", "--worktree", "app=/p/.worktrees/app/b,spec=/s"}));
    ASSERT_TRUE(engine_launch_instructions({.folder = "/g", .review_rounds = 0}));
    EXPECT_EQ(tool.args("launch-instructions"),
              (std::vector<std::string>{"launch-instructions", "--json", "-d", "/g", "--set", "", "--threads",
                                        "", "--worktree", "", "--review-rounds", "0"}));
}

TEST_F(LaunchRequests, ExitCodesAndDocumentsAreJudged) {
    QuorrelStandIn tool(answers());
    const std::string failed = "the quorrel engine failed: ";

    tool.exit_code("launch-plan", 3);
    tool.put("launch-plan.err", "not here\n");
    auto none = engine_launch_plan({.folder = "/g"});
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(*none);

    tool.exit_code("launch-plan", 2);
    tool.put("launch-plan.err", "  \n\t");
    auto quiet = engine_launch_plan({.folder = "/g"});
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().kind(), ErrorKind::engine_failed);
    EXPECT_EQ(quiet.error().message(), failed + "`quorrel launch-plan` salió con 2");

    tool.put("launch-plan.err", "  el modelo no cuadra \n");
    EXPECT_EQ(engine_launch_plan({.folder = "/g"}).error().message(),
              failed + "`quorrel launch-plan` salió con 2: el modelo no cuadra");

    tool.drop("launch-plan.err");
    tool.exit_code("launch-plan", 0);
    auto empty = engine_launch_plan({.folder = "/g"});
    ASSERT_FALSE(empty);
    EXPECT_THAT(empty.error().message(),
                StartsWith(failed + "la proyección de `quorrel launch-plan` no se pudo leer: "));

    tool.put("launch-plan.out", R"({"projection":"launch-plan/2"})");
    EXPECT_EQ(engine_launch_plan({.folder = "/g"}).error().message(),
              failed +
                  "`quorrel launch-plan` habla la proyección «launch-plan/2» y esta versión entiende "
                  "«launch-plan/1»");

    tool.put("launch-instructions.out", R"({"projection":"launch-instructions/2"})");
    EXPECT_EQ(engine_launch_instructions({.folder = "/g"}).error().message(),
              failed +
                  "`quorrel launch-instructions` habla la proyección «launch-instructions/2» y esta versión "
                  "entiende "
                  "«launch-instructions/1»");
    tool.exit_code("launch-instructions", 3);
    EXPECT_EQ(engine_launch_instructions({.folder = "/g/gov"}).error().message(),
              failed + "/g/gov is not a governance repository");
    tool.exit_code("launch-instructions", 2);
    tool.put("launch-instructions.err", "sin permiso");
    EXPECT_EQ(engine_launch_instructions({.folder = "/g"}).error().message(),
              failed + "`quorrel launch-instructions` salió con 2: sin permiso");
    tool.exit_code("launch-instructions", 0);
    tool.drop("launch-instructions.err");
    tool.put("launch-instructions.out", R"({"projection":"launch-instructions/1","files":{}})");
    EXPECT_THAT(engine_launch_instructions({.folder = "/g"}).error().message(),
                StartsWith(failed + "la proyección de `quorrel launch-instructions` no se pudo leer: "));
}

TEST_F(LaunchRequests, TheLevelIsDeclaredForReal) {
    {
        QuorrelStandIn tool(answers(), false);
        auto absent = declare_spec_level("/w", "L1");
        ASSERT_FALSE(absent);
        EXPECT_EQ(absent.error().kind(), ErrorKind::engine_unavailable);
        EXPECT_EQ(absent.error().data()["minimum"], "0.3.0");
    }
    QuorrelStandIn tool(answers());
    tool.put("spec-level.out", R"({"branch":"b","to":"L1"})");
    ASSERT_TRUE(declare_spec_level("/w", "L1"));
    EXPECT_EQ(tool.args("spec-level"),
              (std::vector<std::string>{"spec-level", "--set", "L1", "--json", "-d", "/w"}));
    tool.put("spec-level.out", "no json");
    EXPECT_THAT(
        declare_spec_level("/w", "L1").error().message(),
        StartsWith(
            "the quorrel engine failed: la respuesta de `quorrel spec-level --set` no se pudo leer: "));
}

TEST_F(LaunchRequests, LanesComeFromTheFirstSetThatDeclaresEveryRole) {
    QuorrelStandIn tool(answers());
    tool.put("launch-plan.out", R"({"projection":"launch-plan/1","sets":[
        {"id":"one","roles":[{"role":"writer"}]},{"id":"two","roles":[{"role":"writer"},{"role":"reviewer"}]}]})");
    tool.put("launch-plan-set.out", R"({"projection":"launch-plan/1","plan":{"setId":"two","roots":[
        {"repository":"app","lane":"app/x","laneMatched":true},{"repository":"spec"}]}})");
    auto lanes = role_set_lanes("/g", {"writer", "reviewer"});
    ASSERT_TRUE(lanes) << lanes.error().message();
    EXPECT_THAT(*lanes, ElementsAre(Lane{"app", "app/x", true}, Lane{"spec", "", false}));
    EXPECT_EQ(tool.args("launch-plan"),
              (std::vector<std::string>{"launch-plan", "--json", "-d", "/g", "--set", "two"}));
    EXPECT_EQ(to_json((*lanes)[0]).dump(), R"({"repository":"app","lane":"app/x","matched":true})");

    auto nobody = role_set_lanes("/g", {"tester"});
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->empty());

    tool.put("governance-folders", "/elsewhere\n");
    auto outside = role_set_lanes("/g", {});
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->empty());
}

}  // namespace
}  // namespace tarnwick::governance
