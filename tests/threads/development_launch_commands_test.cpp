// The launch commands through the real dispatcher: launch sets, trunks, launch branches and the
// launch, with the stand-in maker's tool and real repositories.
#include "threads/developments/development_launch_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "projects/development_records.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "support/quorrel_stand_in.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "thread_fixture.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using tarnwick::testing::QuorrelStandIn;
using ::testing::HasSubstr;
using testing::ThreadsTest;

// The maker's tool stand-in, there before the application is made and after it is gone.
class LaunchTool : public ThreadsTest {
protected:
    LaunchTool() : tool_(root() / "answers") {}
    QuorrelStandIn tool_;
};

// Every test starts from one open project 'p' that lists one development 'd1', not yet launched,
// with two real repositories: 'gov' for governance and 'app' for the code.
class LaunchCommands : public tarnwick::testing::Dispatching<LaunchTool> {
protected:
    // The checks in here are EXPECT and not ASSERT because GoogleTest's fatal assertions cannot be
    // used in a constructor. A failed setup step therefore does not stop the test body from
    // running.
    LaunchCommands() {
        gov_ = repo("gov");
        app_repo_ = repo("app");
        fs::create_directories(project_root());
        auto declared = projects::create_project_file(project_root(), "Proj", "", std::nullopt);
        EXPECT_TRUE(declared);
        // The id 'p' that the commands receive leads to the project folder through this state.
        // Listing 'd1' here is what makes the development belong to the project; a record on disk
        // alone is not enough.
        EXPECT_TRUE(projects::save_project_state(projects::MachineState{
            .id = "p", .root = project_root().string(), .development_ids = {"d1"}, .open = true}));
        // The artifact matters beyond display: a branch the plan proposes must end with 'ART-1',
        // as 'feature/ART-1' does, or the launch is refused.
        EXPECT_TRUE(projects::write_development(quorrel_home() / "developments", "d1",
                                                {{"id", "d1"},
                                                 {"name", "Fix parser"},
                                                 {"description", ""},
                                                 {"artifact", "ART-1"},
                                                 {"createdAt", "2026-01-01T00:00:00Z"}}));
        // With the model command failing, trunks have to come from the project file or the
        // default. A test that wants the model's trunk sets the exit code back to 0 first.
        tool_.exit_code("model", 3);
        tool_.put("instructions-from-args", "");
        tool_.put("spec-level.out", "{}");
        // This answer serves the plan asked for with a role-set, which the branch and launch
        // commands use. The listing of launch sets reads 'launch-plan.out' instead, so a test must
        // change the right one of the two.
        tool_.put("launch-plan-set.out", plan_document().dump());
    }

    fs::path project_root() const { return work() / "proj"; }

    // The order of the roots is relied on: tests reach the governance root as roots[0] and the app
    // root as roots[1]. The braces count too, since nlohmann::json turns a list of string-led
    // pairs into an object and any other list into an array; one pair of braces less would change
    // the shape of the document.
    json plan_document() const {
        return {{"projection", "launch-plan/1"},
                {"sets", {{{"id", "pair"}, {"roles", {{{"role", "writer"}}, {{"role", "reviewer"}}}}}}},
                {"plan",
                 {{"setId", "pair"},
                  {"roots",
                   {{{"repository", "gov"},
                     {"role", "governance"},
                     {"path", gov_.string()},
                     {"exists", true},
                     {"isGit", true},
                     {"branch", "spec/ART-1"}},
                    {{"repository", "app"},
                     {"role", "code"},
                     {"path", app_repo_.string()},
                     {"exists", true},
                     {"isGit", true},
                     {"branch", "feature/ART-1"}}}},
                  {"threads", {{{"role", "writer"}}, {{"role", "reviewer"}}}}}},
                {"problems", {{{"file", "plan.yaml"}, {"what", "plan"}, {"message", "from the plan"}}}}};
    }

    // The two roles are written in different shapes on purpose: the writer as an object with named
    // fields, the reviewer as the bare pair ["reviewer","codex"]. The launch must accept both, and
    // the test that counts two threads depends on it.
    json launch_args() const {
        return {{"projectId", "p"},
                {"developmentId", "d1"},
                {"governanceRoot", gov_.string()},
                {"roleSetId", "pair"},
                {"requirement", "parse it all"},
                {"roles",
                 json::array({{{"role", "writer"}, {"agentProfileId", "claude"}}, {"reviewer", "codex"}})}};
    }

    // Rewrites the whole project file with only the trunk changed, so other declared fields
    // survive. The ASSERT returns from this helper alone; a failed write marks the test as failed
    // but the caller carries on.
    void set_trunk(std::optional<std::string> trunk) {
        auto declared = projects::read_project_file(project_root()).value();
        declared.trunk = std::move(trunk);
        ASSERT_TRUE(projects::write_project_file(project_root(), declared));
    }

    fs::path gov_, app_repo_;
};

// Walks one project through three answers of the tool: no governance folder at all, a folder with
// sets, and a governance folder without sets.
TEST_F(LaunchCommands, LaunchSetsComeFromTheFirstFolderThatOffersSome) {
    auto declared = projects::read_project_file(project_root()).value();
    // One relative external, one that does not exist and one absolute. The relative path is
    // resolved against the project folder, so '../gov' from 'proj' lands beside it.
    declared.externals = {{"../gov", {}}, {(work() / "missing").string(), {}}, {app_repo_.string(), {}}};
    ASSERT_TRUE(projects::write_project_file(project_root(), declared));

    // No folder is a governance repository.
    tool_.put("governance-folders", "/nowhere\n");
    // Having nothing to offer is a normal answer with an empty root and empty lists, not a
    // failure.
    EXPECT_EQ(value("launch_sets", {{"projectId", "p"}}),
              json({{"governanceRoot", ""}, {"sets", json::array()}, {"problems", json::array()}}));

    // The relative external is the governance repository; the missing one is never asked about.
    tool_.put("governance-folders", (project_root() / "../gov").string() + "\n");
    tool_.put("launch-plan.out", plan_document().dump());
    auto sets = value("launch_sets", {{"projectId", "p"}});
    EXPECT_EQ(sets["governanceRoot"], (project_root() / "../gov").string());
    EXPECT_EQ(sets["sets"][0]["id"], "pair");
    // The plan document does not say whether the set is offered, so the true here is the value
    // used when the field is absent.
    EXPECT_EQ(sets["sets"][0]["offered"], true);
    EXPECT_EQ(sets["problems"][0]["message"], "from the plan");

    // A governance folder with no sets lends its problems when nothing offers sets.
    tool_.put("launch-plan.out", R"({"projection":"launch-plan/1","problems":[{"what":"vacío"}]})");
    auto empty = value("launch_sets", {{"projectId", "p"}});
    // The folder is a governance repository, yet it is not named as the root because it offers no
    // set. Its problems are still passed on, so the user can learn why the list is empty.
    EXPECT_EQ(empty["governanceRoot"], "");
    EXPECT_EQ(empty["problems"][0]["what"], "vacío");

    EXPECT_EQ(failure("launch_sets", {{"projectId", "nobody"}})["kind"], "projectMissing");
    // Versions compare number by number: 0.8.12 is below the minimum 0.9.0 because 8 is less than
    // 9, whatever the last part says.
    tool_.version("0.8.12");
    EXPECT_EQ(failure("launch_sets", {{"projectId", "p"}})["kind"], "engineTooOld");
}

// The trunk is taken from the first source that has one: the model, then the project file, then
// 'main'. The test climbs that order from the bottom, adding a stronger source at each step.
TEST_F(LaunchCommands, BranchesAndTrunksComeFromTheModelTheProjectOrMain) {
    // Only 'app' is in the answer. The governance root is left out because it starts from HEAD and
    // needs no trunk.
    auto branches = value("development_launch_branches", {{"projectId", "p"},
                                                          {"developmentId", "d1"},
                                                          {"governanceRoot", gov_.string()},
                                                          {"roleSetId", "pair"}});
    EXPECT_EQ(
        branches,
        json::parse(
            R"([{"repository":"app","branch":"feature/ART-1","trunk":"main","trunkSource":"default"}])"));
    // The artifact, id and title come from the stored development record and not from the request,
    // which carries only the id. The comparison is exact, so reordering the options breaks it.
    EXPECT_EQ(tool_.args("launch-plan"),
              (std::vector<std::string>{"launch-plan", "--json", "-d", gov_.string(), "--set", "pair",
                                        "--artifact", "ART-1", "--id", "d1", "--title", "Fix parser"}));

    // A trunk made only of spaces counts as not declared, so the source stays 'default' and a
    // branch named by blanks never reaches git.
    set_trunk("  ");
    EXPECT_EQ(value("development_launch_branches", {{"projectId", "p"},
                                                    {"developmentId", "d1"},
                                                    {"governanceRoot", gov_.string()},
                                                    {"roleSetId", "pair"}})[0]["trunkSource"],
              "default");
    set_trunk("develop");
    EXPECT_EQ(value("development_launch_branches", {{"projectId", "p"},
                                                    {"developmentId", "d1"},
                                                    {"governanceRoot", gov_.string()},
                                                    {"roleSetId", "pair"}})[0]["trunk"],
              "develop");
    // The project still declares 'develop' at this point, so getting 'trunk' back proves that the
    // model outranks it. The model's path carries a trailing slash that the plan's path lacks, and
    // the entry must be matched all the same.
    tool_.exit_code("model", 0);
    tool_.put("model.out",
              json({{"projection", 1},
                    {"engine", "q"},
                    {"root", "r"},
                    {"project", json::object()},
                    {"repositories",
                     {{{"id", "app"}, {"path", app_repo_.string() + "/"}, {"defaultBranch", "trunk"}}}}})
                  .dump());
    EXPECT_EQ(value("development_launch_branches", {{"projectId", "p"},
                                                    {"developmentId", "d1"},
                                                    {"governanceRoot", gov_.string()},
                                                    {"roleSetId", "pair"}})[0],
              json::parse(
                  R"({"repository":"app","branch":"feature/ART-1","trunk":"trunk","trunkSource":"model"})"));

    // Trunks of a development that is not launched: none.
    EXPECT_EQ(value("development_trunks", {{"projectId", "p"}, {"developmentId", "d1"}}), json::array());

    // The document is valid but has no plan in it. That is reported as a development that cannot
    // be launched, not as a failure of the tool.
    tool_.put("launch-plan-set.out", R"({"projection":"launch-plan/1"})");
    EXPECT_EQ(
        failure("development_launch_branches", {{"projectId", "p"},
                                                {"developmentId", "d1"},
                                                {"governanceRoot", gov_.string()},
                                                {"roleSetId", "pair"}})["message"],
        "the development 'd1' cannot be launched: the engine published no plan for the role-set 'pair'");
    auto other = plan_document();
    // Only the app branch changes. 'feature/OTHER' does not end with 'ART-1', and the whole
    // request is refused, not just that root.
    other["plan"]["roots"][1]["branch"] = "feature/OTHER";
    tool_.put("launch-plan-set.out", other.dump());
    EXPECT_EQ(failure("development_launch_branches", {{"projectId", "p"},
                                                      {"developmentId", "d1"},
                                                      {"governanceRoot", gov_.string()},
                                                      {"roleSetId", "pair"}})["message"],
              "the development 'd1' cannot be launched: the branch 'feature/OTHER' the engine published for "
              "'app' does "
              "not end with the artifact 'ART-1'");
    // The plan with the wrong branch is still in place, yet the error is about the folder: whether
    // the governance root is one at all is settled before its plan is judged.
    tool_.put("governance-folders", "/nowhere\n");
    EXPECT_EQ(failure("development_launch_branches", {{"projectId", "p"},
                                                      {"developmentId", "d1"},
                                                      {"governanceRoot", gov_.string()},
                                                      {"roleSetId", "pair"}})["message"],
              "the quorrel engine failed: " + gov_.string() + " is not a governance repository");
}

// Three commands share one lookup of project and development, so each is put through the same
// refusals in the same order.
TEST_F(LaunchCommands, TheProjectMustHoldTheDevelopment) {
    // 'd2' has a valid record in the developments folder but is absent from the project's list,
    // which separates "not on disk" from "not in this project".
    ASSERT_TRUE(projects::write_development(quorrel_home() / "developments", "d2",
                                            {{"id", "d2"}, {"name", "Stray"}, {"createdAt", ""}}));
    write_file(quorrel_home() / "threads" / "x.json", R"({"id":"x","name":"n"})");
    for (const char* cmd : {"development_trunks", "development_launch_branches", "development_launch"}) {
        json args = launch_args();
        args["developmentId"] = "d2";
        EXPECT_EQ(failure(cmd, args)["message"],
                  "the development 'd2' cannot be launched: it does not belong to the project 'p'")
            << cmd;
        // Joined to the developments folder, this id would reach the thread record written above,
        // which is a real file with valid JSON. The answer must still be that the development is
        // missing, so an id is not followed as a path.
        args["developmentId"] = "../threads/x";
        EXPECT_EQ(failure(cmd, args)["kind"], "developmentMissing") << cmd;
        // The development id is still the bad one here, so the message shows that the project is
        // looked up first.
        args["projectId"] = "nobody";
        EXPECT_EQ(failure(cmd, args)["message"], "project 'nobody' does not exist in this installation.")
            << cmd;
    }
    // Every refusal above came before the tool was run even once, not even to ask its version.
    EXPECT_TRUE(tool_.calls().empty());
}

// Follows one launch through everything it leaves behind: the answer, the project's thread list,
// the task register and the trunks that can be asked for afterwards.
TEST_F(LaunchCommands, TheLaunchFilesItsThreadsAndNotesItsTask) {
    auto list = tasks::app_task_register_path().value();
    ASSERT_TRUE(tasks::add_task(list, {.text = "parse"}));
    // A thread the project still lists but that is gone leaves the list with the launch.
    auto before = projects::load_project_state("p").value().value();
    before.thread_ids = {"gone"};
    ASSERT_TRUE(projects::save_project_state(before));
    auto args = launch_args();
    args["task"] = 1;
    args["reviewRounds"] = 2;
    // The request may replace a planned branch: 'feature/x-ART-1' takes the place of
    // 'feature/ART-1' and still ends with the artifact. The entry for 'gov' has no effect, and its
    // root keeps 'spec/ART-1' from the plan.
    args["branches"] = json::array({{{"repository", "app"},
                                     {"branch", "feature/x-ART-1"},
                                     {"trunk", "main"},
                                     {"trunkSource", "default"}},
                                    {{"repository", "gov"}, {"branch", "ignored"}}});
    auto launched = value("development_launch", args);
    ASSERT_TRUE(launched.is_object());
    EXPECT_EQ(launched["development"]["roots"][1]["branch"], "feature/x-ART-1");
    EXPECT_EQ(launched["development"]["roots"][0]["branch"], "spec/ART-1");
    ASSERT_EQ(launched["threads"].size(), 2u);
    EXPECT_EQ(launched["threads"][0]["name"], "Fix parser");
    // Problems are joined in the order they arise: those of the plan first, then those told while
    // the instructions were written.
    EXPECT_EQ(launched["problems"][0]["message"], "from the plan");
    EXPECT_EQ(launched["problems"][1]["what"], "aviso");
    EXPECT_EQ(tool_.args("launch-instructions").back(), "2");

    auto state = projects::load_project_state("p").value().value();
    // The list is exactly the two new threads in the order of the answer, with 'gone' dropped and
    // not merely pushed down.
    EXPECT_EQ(state.thread_ids,
              (std::vector<std::string>{launched["threads"][0]["id"], launched["threads"][1]["id"]}));
    auto tasks = tasks::read_task_register(list);
    ASSERT_EQ(tasks.size(), 1u);
    // The register stores the development's id. The name shown by the general list is looked up
    // from it, so the two can differ in form but not in the development they mean.
    EXPECT_EQ(tasks[0].realized, "d1");
    // The general list shows the task's development by name.
    auto listed = value("tasks_load", json::object());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["developing"], "Fix parser");

    // After the launch the repository is given by its folder, under 'repo', while the branch
    // listing before a launch uses the plan's short name under 'repository'. A caller must not mix
    // the two.
    EXPECT_EQ(
        value("development_trunks", {{"projectId", "p"}, {"developmentId", "d1"}}),
        json::parse(R"([{"repo":")" + app_repo_.string() + R"(","trunk":"main","trunkSource":"default"}])"));
    auto again = failure("development_launch", launch_args());
    EXPECT_EQ(again["kind"], "developmentAlreadyLaunched");
}

TEST_F(LaunchCommands, TheToolsVersionIsToldByItsKind) {
    tool_.version("0.8.12");
    auto old = failure("development_launch", launch_args());
    EXPECT_EQ(old["kind"], "engineTooOld");
    EXPECT_EQ(old["data"]["found"], "0.8.12");
    // A tool that tells no version gets a kind of its own, apart from one that is too old. The
    // minimum is sent along either way, so the message can say what is needed.
    tool_.no_version();
    auto missing = failure("development_launch", launch_args());
    EXPECT_EQ(missing["kind"], "engineUnavailable");
    EXPECT_EQ(missing["data"]["minimum"], "0.9.0");
    // The version is checked before any worktree is made, so a refusal leaves the project folder
    // as it was.
    EXPECT_FALSE(fs::exists(project_root() / ".worktrees"));
}

// The register is empty, so there is no task 99. By the time the task is noted the worktrees and
// threads exist, and undoing them over a note would cost more than it saves; the launch succeeds
// and no task is invented.
TEST_F(LaunchCommands, ATaskThatCannotBeNotedLeavesTheLaunchStanding) {
    auto args = launch_args();
    args["task"] = 99;
    auto launched = value("development_launch", args);
    EXPECT_EQ(launched["development"]["id"], "d1");
    EXPECT_TRUE(tasks::read_task_register(tasks::app_task_register_path().value()).empty());
}

TEST_F(LaunchCommands, TheChosenRepositoriesNarrowThePlan) {
    auto args = launch_args();
    // Neither name is in the plan. The message lists only 'app' as a possible choice, since the
    // governance root is mounted anyway and is not for the caller to choose.
    args["repositories"] = json::array({"lib", "docs"});
    auto unknown = failure("development_launch", args);
    EXPECT_EQ(unknown["kind"], "developmentRepositoriesUnknown");
    EXPECT_EQ(
        unknown["message"],
        "the development 'd1' cannot be launched: none of the repositories named ([\"lib\", \"docs\"]) is a "
        "governed root of this plan, which declares [\"app\"]");
    // An empty list is a choice of nothing and is refused. Leaving the key out means no narrowing,
    // as the other launches here do.
    args["repositories"] = json::array();
    EXPECT_EQ(
        failure("development_launch", args)["message"],
        "the development 'd1' cannot be launched: no governed repository was chosen: a development mounts at "
        "least one");
    // The repositories are still the empty list, but the answer speaks of reviewRounds: the
    // arguments are checked for form before the choice is looked at.
    args["reviewRounds"] = -1;
    auto refused = answer("development_launch", args);
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.json_text, HasSubstr("reviewRounds"));
    // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit number can hold. It must be
    // refused, not wrapped round to 0.
    args["reviewRounds"] = 4294967296;
    EXPECT_FALSE(answer("development_launch", args).ok);
    args.erase("reviewRounds");
    args["governanceRoot"] = "gov";
    EXPECT_FALSE(answer("development_launch", args).ok);
    EXPECT_TRUE(tool_.calls().empty() || tool_.calls().back() != "launch-instructions");

    args = launch_args();
    // One known name is enough: 'lib' is dropped without an error and 'app' stays. With the
    // governance root that makes two roots.
    args["repositories"] = json::array({"app", "lib"});
    auto launched = value("development_launch", args);
    EXPECT_EQ(launched["development"]["roots"].size(), 2u);
}

}  // namespace
}  // namespace tarnwick::threads
