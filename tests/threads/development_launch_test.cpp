// Launching a development on real repositories with the stand-in maker's tool: the checks of each
// planned root, the worktrees, role threads, level and instructions, and the rollback.
#include "threads/developments/development_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projects/development_records.h"
#include "projects/state_store.h"
#include "support/quorrel_stand_in.h"
#include "thread_fixture.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using tarnwick::testing::QuorrelStandIn;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ThreadsTest;

// Calls the launch directly with a plan built by hand, with no dispatcher between, so each field
// of the plan and the context can be bent on its own. Git, the folders and the thread registry are
// real; only the maker's tool is played.
class DevelopmentLaunchOnDisk : public ThreadsTest {
protected:
    DevelopmentLaunchOnDisk() : tool_(root() / "answers") {
        gov_ = repo("gov");
        app_ = repo("app");
        fs::create_directories(project_root());
        tool_.put("spec-level.out", R"({"branch":"b","from":null,"to":"L2"})");
        tool_.put("instructions-from-args", "");
    }

    fs::path project_root() const { return work() / "proj"; }
    fs::path developments() const { return quorrel_home() / "developments"; }

    // A root that passes the first checks: it is on disk and it is a git repository. Tests that
    // need otherwise switch off exists or is_git on the result. The fields are filled by position,
    // so a new one in the middle of PlannedRoot would shift them.
    static PlannedRoot planned(std::string repository, std::string role, const fs::path& path,
                               std::string branch) {
        return {repository, std::move(role), path.string(), true, true, std::move(branch), "", true};
    }
    // The governance root comes first, and tests count on that when they erase the first root or
    // rename the branches by index.
    Plan plan() const {
        Plan p;
        p.set_id = "pair";
        p.roots = {planned("gov", "governance", gov_, "spec/ART-1"),
                   planned("app", "governed", app_, "feature/ART-1")};
        p.threads = {{"writer", "Writer", {{"app", "write"}}}, {"reviewer", "", {{"app", "read"}}}};
        return p;
    }
    // The flag after the two lists tells whether a role declares the level: the writer does, the
    // reviewer does not. A launch with only the reviewer thus has nobody to declare it.
    std::vector<RoleSet> sets() const {
        return {{"pair",
                 "Pair",
                 "",
                 {{"writer", "", {}, {}, true, std::nullopt}, {"reviewer", "", {}, {}, false, {}}},
                 true}};
    }
    // No level and no review rounds are set here, so a test that wants them has to add them. The
    // trunk is given for 'app' alone, because a governance root starts without one.
    LaunchContext context() const {
        LaunchContext c;
        c.project_root = project_root();
        c.threads_dir = threads_folder();
        c.developments_dir = developments();
        c.role_set_id = "pair";
        c.requirement = "make it so";
        c.roles = {{"writer", "claude"}, {"reviewer", "codex"}};
        // The level is declared through a function held in the context. The rollback test puts its
        // own in this place to act in the middle of a launch.
        c.declare_level = declare_spec_level;
        c.trunks = {{"app", "main", TrunkSource::default_}};
        return c;
    }
    InstructionsTarget instructions() const { return {gov_, "pair", std::nullopt}; }
    // The default name has stray spaces and a tab, so that a launch also shows the tidying: its
    // threads must be called 'Fix the parser'.
    static Development development(std::string name = "  Fix   the\tparser ") {
        Development d;
        d.id = "d1";
        d.name = std::move(name);
        d.created_at = "2026-01-01T00:00:00Z";
        return d;
    }
    // The folder is the branch with its slashes turned to dashes: the branch 'feature/ART-1'
    // stands in 'feature-ART-1'. Callers pass the folder form.
    fs::path slot(const std::string& repo, const std::string& folder) const {
        return project_root() / ".worktrees" / repo / folder;
    }
    // Nothing of a launch is left: no worktree folder, no branch, no thread record or registry entry.
    void expect_nothing_left() {
        EXPECT_FALSE(fs::exists(slot("gov", "spec-ART-1")));
        EXPECT_FALSE(fs::exists(slot("app", "feature-ART-1")));
        EXPECT_FALSE(has_branch(gov_, "spec/ART-1"));
        EXPECT_FALSE(has_branch(app_, "feature/ART-1"));
        EXPECT_TRUE(registry_.list_threads().value().empty());
        std::error_code ec;
        // A launch that fails early may never have made the folder, which is as good as an empty
        // one. The order of the two tests matters: fs::is_empty throws on a missing path.
        EXPECT_TRUE(!fs::exists(threads_folder(), ec) || fs::is_empty(threads_folder()));
        EXPECT_FALSE(fs::exists(developments() / "d1.json"));
    }

    QuorrelStandIn tool_;
    fs::path gov_, app_;
};

// The full run, with every later step given something to do. It also pins which folder each step
// works in, since the tool is called once on a worktree and once on the original repository.
TEST_F(DevelopmentLaunchOnDisk, RootsThreadsLevelAndInstructionsMakeTheDevelopment) {
    // The review rounds are given twice: in the context and in the instructions target. The level
    // goes in the context alone.
    auto outcome = launch_from_plan(registry_, development(), plan(), sets(),
                                    [&] {
                                        auto c = context();
                                        c.spec_level = "L2";
                                        c.review_rounds = 3;
                                        return c;
                                    }(),
                                    {gov_, "pair", 3});
    ASSERT_TRUE(outcome) << outcome.error().message();

    const auto& launched = outcome->development;
    EXPECT_EQ(launched.set_id, "pair");
    ASSERT_TRUE(launched.roots);
    // Each root keeps both ends: the repository it came from and the worktree made for it. The
    // order is that of the plan.
    EXPECT_THAT(*launched.roots,
                ElementsAre(DevelopmentRoot{Role::governance, gov_.string(),
                                            slot("gov", "spec-ART-1").string(), "spec/ART-1"},
                            DevelopmentRoot{Role::governed, app_.string(),
                                            slot("app", "feature-ART-1").string(), "feature/ART-1"}));
    EXPECT_TRUE(fs::exists(slot("gov", "spec-ART-1") / "README.md"));
    // The governed branch starts from its trunk, the governance branch from HEAD.
    EXPECT_EQ(git_ok(slot("app", "feature-ART-1"), {"rev-parse", "--abbrev-ref", "HEAD"}), "feature/ART-1\n");

    ASSERT_EQ(outcome->threads.size(), 2u);
    for (const auto& thread : outcome->threads) {
        EXPECT_EQ(thread.name, "Fix the parser");
        EXPECT_EQ(thread.description, "make it so");
        EXPECT_EQ(thread.development_id, "d1");
        // A role thread carries no roots of its own. It points to the development, which holds
        // them once for all its threads.
        EXPECT_TRUE(thread.roots.empty());
        EXPECT_TRUE(read_thread_record(threads_folder(), thread.id));
    }
    EXPECT_EQ(outcome->threads[0].agent_profile_id, "claude");
    ASSERT_TRUE(launched.threads);
    // The path of the instructions is what the tool wrote for this role, so it can be filled in
    // only after the threads have ids and the tool has run.
    EXPECT_EQ((*launched.threads)[0], (DevelopmentThread{outcome->threads[0].id, "writer",
                                                         (tool_.folder() / "written/writer.md").string()}));
    EXPECT_EQ((*launched.threads)[1].role, "reviewer");

    // The level is declared in the new governance worktree, on the development's branch. Running
    // it in the original repository would change the files of whoever works there.
    EXPECT_EQ(tool_.args("spec-level"), (std::vector<std::string>{"spec-level", "--set", "L2", "--json", "-d",
                                                                  slot("gov", "spec-ART-1").string()}));
    // Unlike the level, the instructions are asked for on the original governance folder. Thread
    // ids and worktree paths travel as comma-joined 'name=value' pairs, so both must exist before
    // this call.
    EXPECT_EQ(
        tool_.args("launch-instructions"),
        (std::vector<std::string>{
            "launch-instructions", "--json", "-d", gov_.string(), "--set", "pair", "--threads",
            "writer=" + outcome->threads[0].id + ",reviewer=" + outcome->threads[1].id, "--worktree",
            "gov=" + slot("gov", "spec-ART-1").string() + ",app=" + slot("app", "feature-ART-1").string(),
            "--review-rounds", "3"}));
    EXPECT_THAT(outcome->problems, ElementsAre(EngineProblem{"f.md", "aviso", "m"}));

    // The record on disk must have the later additions too, the instructions among them, and not
    // only the state before the tool was called.
    auto stored = projects::read_development(developments(), "d1");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["setId"], "pair");
    EXPECT_EQ((*stored)["threads"][0]["instructions"], (tool_.folder() / "written/writer.md").string());
    auto json_answer = to_json(*outcome);
    EXPECT_EQ(json_answer.begin().key(), "development");
    EXPECT_EQ(json_answer["threads"][1]["developmentId"], "d1");
    EXPECT_EQ(json_answer["problems"][0]["what"], "aviso");

    // Launched once: a second launch is refused before anything is looked at.
    auto again = launch_from_plan(registry_, launched, Plan{}, {}, LaunchContext{}, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "development 'd1' is already launched.");
}

// These two steps come after the worktrees and threads are made, and what they do can be repeated.
// A failure in either becomes a problem in a successful answer, not an error with a rollback.
TEST_F(DevelopmentLaunchOnDisk, LevelAndInstructionsFailuresDoNotUndoTheLaunch) {
    tool_.exit_code("spec-level", 2);
    tool_.put("spec-level.err", "nivel desconocido");
    // Exit code 3 from this command is told as "not a governance repository", whereas the 2 above
    // is passed on as a number with the tool's own error text.
    tool_.exit_code("launch-instructions", 3);
    auto c = context();
    c.spec_level = "L9";
    auto outcome = launch_from_plan(registry_, development(), plan(), sets(), c, instructions());
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_THAT(
        outcome->problems,
        ElementsAre(
            EngineProblem{"", "nivel",
                          "the level 'L9' could not be declared: the quorrel engine failed: `quorrel "
                          "spec-level --set` salió con 2: nivel desconocido. The launch stands; declare "
                          "it again from the thread."},
            EngineProblem{
                "", "instrucciones",
                "no role received its start-up instructions: the quorrel engine failed: " + gov_.string() +
                    " is not a governance repository. The launch stands; the loop will not "
                    "start on its own."}));
    // The threads are still members of the development, with no path in place of the instructions
    // they did not get.
    for (const auto& member : *outcome->development.threads) EXPECT_FALSE(member.instructions);
    EXPECT_TRUE(fs::exists(slot("app", "feature-ART-1")));
    EXPECT_TRUE(projects::read_development(developments(), "d1"));
}

TEST_F(DevelopmentLaunchOnDisk, ALevelNeedsAGovernanceRootAndADeclaringRole) {
    Plan governed_only = plan();
    // Takes away the governance root, the first in the plan, so there is no worktree in which the
    // level could be declared.
    governed_only.roots.erase(governed_only.roots.begin());
    auto c = context();
    c.spec_level = "L1";
    auto outcome = launch_from_plan(registry_, development(), governed_only, sets(), c, instructions());
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_FALSE(outcome->problems.empty());
    EXPECT_EQ(outcome->problems[0].what, "nivel");
    EXPECT_THAT(outcome->problems[0].message,
                HasSubstr("the plan mounts no governance root to declare the level on"));

    // Only the reviewer, who declares nothing: no declaration, no problem.
    auto d2 = development("Other");
    d2.id = "d2";
    auto quiet = context();
    quiet.spec_level = "L1";
    quiet.roles = {{"reviewer", "codex"}};
    Plan second = plan();
    // The first launch left its branch in 'app', and an existing branch is refused. The second
    // development therefore needs branches of its own.
    second.roots[0].branch = "spec/ART-2";
    second.roots[1].branch = "feature/ART-2";
    tool_.drop("spec-level.args");
    auto none = launch_from_plan(registry_, d2, second, sets(), quiet, instructions());
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(fs::exists(tool_.folder() / "spec-level.args"));
    EXPECT_EQ(none->threads[0].name, "Other");
}

// The cases also fix the order of the checks. The first has no role and an empty plan, and the
// message is about the role; the last has roots but no threads, and only then is the missing role
// named.
TEST_F(DevelopmentLaunchOnDisk, PlanChecksComeBeforeAnything) {
    struct Case {
        std::string what;
        std::vector<RoleChoice> roles;
        Plan plan;
        std::string message;
    };
    Plan no_roots = plan();
    no_roots.roots.clear();
    Plan no_threads = plan();
    no_threads.threads.clear();
    const Case cases[] = {
        {"no role",
         {},
         Plan{},
         "the development 'd1' cannot be launched: no role was chosen: a development mounts at least one"},
        {"no root",
         {{"writer", "c"}},
         no_roots,
         "the development 'd1' cannot be launched: the plan for 'pair' mounts no repository"},
        {"no such role",
         {{"tester", "c"}},
         no_threads,
         "the development 'd1' cannot be launched: the plan declares no role 'tester'"},
    };
    for (const auto& c : cases) {
        auto ctx = context();
        ctx.roles = c.roles;
        auto refused = launch_from_plan(registry_, development(), c.plan, sets(), ctx, instructions());
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().message(), c.message) << c.what;
    }
    // Roots present but empty is not a launch yet.
    auto empty_roots = development();
    // An optional that holds an empty list differs from one that holds nothing, but both must
    // count as not launched; testing only for presence would lock this development out.
    empty_roots.roots = std::vector<DevelopmentRoot>{};
    EXPECT_TRUE(launch_from_plan(registry_, empty_roots, plan(), sets(), context(), instructions()));
}

// Calls prepare_root alone. It only looks and reports, so a bad root is found before any worktree
// exists that would have to be taken away.
TEST_F(DevelopmentLaunchOnDisk, EachPlannedRootIsCheckedBeforeAnythingIsMade) {
    git_ok(app_, {"branch", "feature/local"});
    // Writing the ref by hand makes the repository look as if it had fetched the branch, so no
    // remote or network is needed.
    git_ok(app_, {"update-ref", "refs/remotes/origin/feature/remote", "HEAD"});
    git_ok(app_, {"update-ref", "refs/remotes/origin/release", "HEAD"});
    // Only the folder is made, not a branch. 'feature/here' is thus a free branch whose worktree
    // folder 'feature-here' is taken, the one conflict the branch checks cannot see.
    fs::create_directories(slot("app", "feature-here"));
    const projects::RepoTrunk main{"app", "main", TrunkSource::default_};
    struct Case {
        std::string what;
        PlannedRoot root;
        std::string branch;
        std::optional<projects::RepoTrunk> trunk;
        std::string kind;
        std::string message;
    };
    // The planned branch is empty in these roots because the branch passed to prepare_root is the
    // one that counts; it may come from the user and not from the plan.
    auto gone = planned("app", "governed", app_, "");
    gone.exists = false;
    auto plain = planned("plain", "governed", work(), "");
    plain.is_git = false;
    const Case cases[] = {
        {"not on disk", gone, "b", main, "developmentPlanUnusable",
         "the development 'd1' cannot be launched: the repository 'app' is not on this disk"},
        {"not git", plain, "b", main, "developmentPlanUnusable",
         "the development 'd1' cannot be launched: 'plain' exists but is not a git repository"},
        {"no branch", planned("app", "governed", app_, ""), "", main, "developmentPlanUnusable",
         "the development 'd1' cannot be launched: the engine proposes no branch for 'app': no lane of work "
         "matched"},
        {"invalid branch", planned("app", "governed", app_, ""), "bad..name", main,
         "developmentBranchInvalid", "'bad..name' is not a valid branch name, so nothing was created."},
        {"option-like branch", planned("app", "governed", app_, ""), "-x", main, "developmentBranchInvalid",
         "'-x' is not a valid branch name, so nothing was created."},
        {"taken locally", planned("app", "governed", app_, ""), "feature/local", main,
         "developmentBranchTaken",
         "the branch 'feature/local' already exists in app (local), so nothing was created."},
        {"taken on origin", planned("app", "governed", app_, ""), "feature/remote", main,
         "developmentBranchTaken",
         "the branch 'feature/remote' already exists in app (origin/feature/remote), so nothing was "
         "created."},
        {"trunk missing", planned("app", "governed", app_, ""), "feature/t",
         projects::RepoTrunk{"app", "nope", TrunkSource::project}, "trunkMissing",
         "the trunk 'nope' (project) is in neither origin/nope nor a local branch of app, so nothing was "
         "created."},
        {"no trunk", planned("app", "governed", app_, ""), "feature/t", std::nullopt,
         "developmentPlanUnusable",
         "the development 'd1' cannot be launched: no trunk was resolved for 'app'"},
        {"folder taken", planned("app", "governed", app_, ""), "feature/here", main, "developmentRootTaken",
         "the development 'd1' cannot be launched: the folder " + slot("app", "feature-here").string() +
             " is already there"},
    };
    for (const auto& c : cases) {
        auto refused = prepare_root("d1", c.root, c.branch, c.trunk, project_root());
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(std::string(refused.error().kind_name()), c.kind) << c.what;
        EXPECT_EQ(refused.error().message(), c.message) << c.what;
    }
    auto taken =
        prepare_root("d1", planned("app", "governed", app_, ""), "feature/local", main, project_root());
    // The name is also given as data, so a caller can point at the branch without taking the
    // sentence apart.
    EXPECT_EQ(taken.error().data()["branch"], "feature/local");

    // A trunk only on origin is a start; the governance root needs none and starts at HEAD.
    auto remote = prepare_root("d1", planned("app", "governed", app_, ""), "feature/x/y",
                               projects::RepoTrunk{"app", "release", TrunkSource::model}, project_root());
    ASSERT_TRUE(remote) << remote.error().message();
    // The start keeps the plain trunk name even though only 'origin/release' exists, so whoever
    // makes the worktree has to resolve it.
    EXPECT_EQ(remote->start, "release");
    EXPECT_TRUE(remote->governed);
    EXPECT_EQ(remote->worktree, slot("app", "feature-x-y"));
    auto governance =
        prepare_root("d1", planned("gov", "governance", gov_, ""), "spec/x", std::nullopt, project_root());
    ASSERT_TRUE(governance) << governance.error().message();
    // No start is a valid result here, where for a governed root a missing trunk is an error. The
    // role decides which rule holds.
    EXPECT_FALSE(governance->start);
    EXPECT_FALSE(governance->governed);
    // Only the forward slash is replaced: 'a\b/c' becomes 'a\b-c'. The middle folder is the last
    // part of the repository's path, 'app' for '/r/app'.
    EXPECT_EQ(development_root_worktree("/p", "/r/app", "a\\b/c"), fs::path("/p/.worktrees/app/a\\b-c"));
}

TEST_F(DevelopmentLaunchOnDisk, AFailedSecondWorktreeTakesTheFirstAway) {
    // The second root's slot folder cannot be made: a file stands where its parent should be.
    write_file(project_root() / ".worktrees" / "app", "in the way");
    // The check of the folders passes, since the slot itself is not there yet. The failure comes
    // while the worktrees are made, when the one for 'gov' already stands and has to be undone
    // together with its branch.
    auto refused = launch_from_plan(registry_, development(), plan(), sets(), context(), instructions());
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::string(refused.error().kind_name()), "gitError");
    fs::remove(project_root() / ".worktrees" / "app");
    expect_nothing_left();
    // The tool's steps come after all worktrees, so a failure here must not have reached them.
    EXPECT_TRUE(tool_.calls().empty());
}

TEST_F(DevelopmentLaunchOnDisk, AFailedRecordWriteUndoesThreadsThenWorktrees) {
    write_file(root() / "not-a-folder", "x");
    auto c = context();
    // The developments folder is a plain file, so writing 'd1.json' in it fails. Everything before
    // that write has been done by then, which gives the rollback both threads and worktrees to
    // remove.
    c.developments_dir = root() / "not-a-folder";
    auto refused = launch_from_plan(registry_, development(), plan(), sets(), c, instructions());
    ASSERT_FALSE(refused);
    // When the rollback succeeds the caller gets the cause of the failure. This kind is kept for a
    // rollback that leaves something behind.
    EXPECT_NE(std::string(refused.error().kind_name()), "rollbackIncomplete");
    expect_nothing_left();
}

TEST_F(DevelopmentLaunchOnDisk, WhatTheRollbackCannotRemoveIsNamed) {
    write_file(root() / "not-a-folder", "x");
    auto c = context();
    c.developments_dir = root() / "not-a-folder";
    c.spec_level = "L1";
    std::string blocked;
    // While the launch runs, the writer's record file becomes a folder that holds something.
    c.declare_level = [&](const fs::path&, std::string_view) -> Result<void> {
        auto threads = registry_.list_threads().value();
        blocked = threads.at(0).id;
        const fs::path file = threads_folder() / (blocked + ".json");
        fs::remove(file);
        // A folder with a file in it cannot be removed by a plain remove, so the rollback is bound
        // to fail on this one record.
        write_file(file / "keep", "x");
        // Reporting success lets the launch go on to the record write, where the failure that
        // starts the rollback is waiting.
        return {};
    };
    auto refused = launch_from_plan(registry_, development(), plan(), sets(), c, instructions());
    ASSERT_FALSE(refused);
    ASSERT_EQ(std::string(refused.error().kind_name()), "rollbackIncomplete");
    auto data = refused.error().data();
    // One item and no more: the obstacle must not stop the rollback, which goes on to the other
    // thread and both worktrees.
    ASSERT_EQ(data["leftBehind"].size(), 1u);
    EXPECT_THAT(data["leftBehind"][0].get<std::string>(),
                ::testing::StartsWith("el registro del hilo «Fix the parser» (" + blocked + "): "));
    EXPECT_THAT(refused.error().message(),
                HasSubstr(". What is more, the rollback left these behind: el registro del hilo «"));
    // Everything else went, newest first.
    EXPECT_FALSE(fs::exists(slot("app", "feature-ART-1")));
    EXPECT_FALSE(has_branch(gov_, "spec/ART-1"));
    // The thread whose record could not be removed is still in the registry, which agrees with
    // what the error names; the reviewer's is gone.
    EXPECT_EQ(registry_.list_threads().value().size(), 1u);
}

TEST(DevelopmentLaunchTexts, NamesCollapseTheirSpaces) {
    // The no-break space and the em space count as blanks like the ordinary one. Runs of them
    // shrink to a single space and the ends are trimmed, so what is left is 'a b c'.
    EXPECT_EQ(collapsed_text_or("Writer", "writer", "  a \u00a0 b\u2003c  "), "a b c");
    // A text with nothing but blanks falls back to the first argument, and when that is empty too,
    // as in the next line, to the second.
    EXPECT_EQ(collapsed_text_or("Writer", "writer", " \t\u3000"), "Writer");
    EXPECT_EQ(collapsed_text_or("", "writer", ""), "writer");
}

TEST(DevelopmentLaunchTexts, NarrowingKeepsTheGovernanceRootAndOrder) {
    std::vector<PlannedRoot> roots{{.repository = "gov", .role = "governance"},
                                   {.repository = "a", .role = "governed"},
                                   {.repository = "b", .role = "x"}};
    // Only 'b' is asked for. The governance root stays without being named, 'a' goes, and 'b' is
    // kept although its role is not 'governed'.
    narrow_plan_roots(roots, {"b"});
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].repository, "gov");
    EXPECT_EQ(roots[1].repository, "b");
    std::vector<PlannedAccess> accesses{{"a", "write"}, {"gov", "read"}, {"b", "read"}};
    // The list names 'gov' itself this time. The accesses keep the order they had, with 'a' taken
    // out from in front of them.
    narrow_thread_access(accesses, {"gov", "b"});
    EXPECT_THAT(accesses, ElementsAre(PlannedAccess{"gov", "read"}, PlannedAccess{"b", "read"}));
}

}  // namespace
}  // namespace tarnwick::threads
