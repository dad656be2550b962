// The governance of a thread and a root through the real dispatcher, on real repositories with a bare
// origin and the stand-in `quorrel`: the trunk ref, the refresh of a governance worktree, the trunk
// brought in for a task, the pending governance work, and the model served from the cache.
#include "governance/thread_governance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "git/git_fixture.h"
#include "git/queries.h"
#include "governance/delivery_commands.h"
#include "governance/task_governance.h"
#include "governance/trunk.h"
#include "governance/trunk_drift.h"
#include "projects/project_file.h"
#include "projects/registry.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "support/event_recorder.h"
#include "support/quorrel_stand_in.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::governance {
namespace {

using nlohmann::json;
using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::QuorrelStandIn;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;

// Strips line ends from the back and nothing else, so "abc\r\n" gives "abc" while inner and
// leading blanks stay. The emptiness check must come first, because back() on an empty string is
// undefined.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The maker's tool stand-in, there before the application is made and after it is gone.
class GovernanceTool : public tarnwick::testing::GitTest {
protected:
    // GitTest is a base, so it is built before this member and root() can already be asked for the
    // folder of answers.
    QuorrelStandIn tool_{root() / "answers"};
};

// A project "p" whose development "d" has one thread "t1"; the governance repository's origin keeps
// its trunk on master, and the development works in a linked worktree of it on dev/gov.
class GovernanceOfAThread : public tarnwick::testing::Dispatching<GovernanceTool> {
protected:
    // Builds from the inside out: the seed commit, a bare origin cloned from it, two clones of
    // that origin, then the project, the development and the thread that refer to those paths.
    // Each step uses a folder or a ref made by an earlier one, so the order matters.
    void SetUp() override {
        const auto seed = work() / "gov-seed";
        fs::create_directories(seed);
        // The branch is named outright because git's own default depends on the user's
        // configuration, and the commands below ask for master and origin/master by name.
        git_ok(seed, {"init", "-q", "-b", "master"});
        identify(seed);
        commit_file(seed, "project-model.yaml", "name: P\n");
        // The origin is bare because git by default refuses a push to the branch a repository has
        // checked out, and push_to_origin pushes to master.
        git_ok(work(), {"clone", "-q", "--bare", seed.string(), origin().string()});
        git_ok(work(), {"clone", "-q", origin().string(), main().string()});
        identify(main());
        // dev/gov starts on the very commit of origin/master, so until a test adds a commit there
        // is nothing to merge. The linked worktree shares the configuration and the
        // remote-tracking refs of main(), so a fetch in either place moves origin/master for both.
        git_ok(main(), {"worktree", "add", "-q", "-b", "dev/gov", worktree().string(), "origin/master"});
        // A second clone with refs of its own: what it pushes reaches the origin but stays unknown
        // to main() and the worktree until one of them fetches.
        git_ok(work(), {"clone", "-q", origin().string(), other().string()});
        identify(other());

        init_repo(project());
        auto declared = projects::create_project_file(project(), "P", "", std::nullopt);
        ASSERT_TRUE(declared) << declared.error().message();
        declared->trunk = "master";
        ASSERT_TRUE(projects::write_project_file(project(), *declared));
        // Ties the development "d" to the project's folder. The trunk lookup is handed a
        // development id, and this entry leads from it to the project file with its trunk.
        ASSERT_TRUE(
            projects::save_project_state({.id = "p", .root = project().string(), .development_ids = {"d"}}));
        development({{{"id", "t1"}, {"role", "writer"}}});
        // The thread is written twice, as a file in the tool's home here and into the thread store
        // below. Both must give the same id, roots and development, or the two halves of a test
        // would speak of different threads.
        write_file(quorrel_home() / "threads" / "t1.json", json{{"id", "t1"},
                                                                {"name", "t"},
                                                                {"roots", {root_json()}},
                                                                {"agentProfileId", "p"},
                                                                {"developmentId", "d"},
                                                                {"role", "writer"},
                                                                {"createdAt", ""}}
                                                               .dump());
        ASSERT_TRUE(state_.threads.append_thread(
            {.id = "t1",
             .name = "t",
             .roots = {{main().string(), worktree().string(), threads::Role::governance}},
             .agent_profile_id = "p",
             .development_id = "d",
             .role = "writer"}));
        // Names no default branch, so by default the trunk comes from the project file: master,
        // found as origin/master.
        model("open");
    }

    // The identity is local to a repository and a clone does not take it over, so each clone that
    // commits needs its own call. Commits in the worktree use the one set on main().
    static void identify(const fs::path& repo) {
        git_ok(repo, {"config", "user.name", "Dev"});
        git_ok(repo, {"config", "user.email", "dev@example.invalid"});
    }
    fs::path origin() const { return work() / "gov.git"; }
    fs::path main() const { return work() / "gov"; }
    fs::path worktree() const { return work() / "gov-wt"; }
    fs::path other() const { return work() / "gov-other"; }
    fs::path project() const { return work() / "project"; }
    // Shared by the thread's file and the development's file so that both describe one root. Only
    // the development adds the branch to it.
    json root_json() const {
        return {{"repo", main().string()}, {"worktree", worktree().string()}, {"role", "governance"}};
    }
    // Writes the whole file again, so a later call replaces the list of threads and does not add
    // to it.
    void development(const json& threads) {
        auto root = root_json();
        root["branch"] = "dev/gov";
        write_file(
            quorrel_home() / "developments" / "d.json",
            json{{"id", "d"}, {"name", "D"}, {"artifact", "T1"}, {"roots", {root}}, {"threads", threads}}
                .dump());
    }
    // The model the tool prints: one task T1 on the governance branch with `status`.
    void model(const std::string& status, const std::string& default_branch = "") {
        // An empty name and a blank one differ here: "" leaves the list of repositories empty,
        // while "  " writes an entry whose defaultBranch is two spaces.
        json repositories = json::array();
        if (!default_branch.empty())
            repositories.push_back(
                {{"id", "gov"}, {"path", main().string()}, {"defaultBranch", default_branch}});
        // The surplus braces around the feature and the task make arrays of one object each. With
        // one pair fewer the JSON library would read the pairs as a plain object. Each call
        // replaces the earlier answer.
        tool_.put(
            "model.out",
            json{{"projection", 1},
                 {"engine", "q"},
                 {"root", main().string()},
                 {"project", {{"name", "P"}}},
                 {"repositories", repositories},
                 {"features",
                  {{{"id", "F"}, {"tasks", {{{"id", "T1"}, {"branch", "dev/gov"}, {"status", status}}}}}}}}
                .dump());
    }
    // A commit on origin's master made from another clone.
    void push_to_origin(const std::string& name, const std::string& content) {
        // Pulling first keeps the push a fast-forward, and --no-rebase settles how to pull
        // whatever the user's git configuration says.
        git_ok(other(), {"pull", "-q", "--no-rebase"});
        commit_file(other(), name, content);
        git_ok(other(), {"push", "-q", "origin", "master"});
    }
    // The commit of the governance worktree, not of main(). Compared before and after a command,
    // it shows whether a merge was left behind.
    std::string head() const { return trimmed(git_ok(worktree(), {"rev-parse", "HEAD"})); }
};

// The name comes from the model if it is not blank there, else from the project, else it is main.
// It is then looked for on origin before the local branches: main() has a local master too, yet
// the answer is origin/master.
TEST_F(GovernanceOfAThread, TheTrunkRefFollowsTheOneTrunkRule) {
    // Made in main() and never pushed, so there is no origin/release and the expected ref has no
    // prefix.
    git_ok(main(), {"branch", "release", "origin/master"});
    struct Case {
        std::string model_branch;
        std::optional<std::string> project_trunk;
        std::optional<std::string> ref;
    };
    const std::vector<Case> cases = {
        {"  ", std::nullopt, std::nullopt},      // blank in the model, no project trunk: main, not there
        {"  ", "master", "origin/master"},       // the project's trunk, found on origin
        {"", "release", "release"},              // only a local branch of that name
        {"master", "release", "origin/master"},  // the model wins over the project
        {"", " develop ", std::nullopt},         // kept as written, so not a branch name
        {"", "-x", std::nullopt},                // would read as an option
    };
    for (const auto& c : cases) {
        model("open", c.model_branch);
        // Reads the file and changes the trunk alone, so the cases differ in nothing else the
        // project declares.
        auto declared = projects::read_project_file(project());
        ASSERT_TRUE(declared);
        declared->trunk = c.project_trunk;
        ASSERT_TRUE(projects::write_project_file(project(), *declared));
        // A new cache for each case, so that no model or trunk of the case before can answer for
        // this one.
        projects::Cache cache;
        const std::vector<threads::Root> roots = {
            {main().string(), worktree().string(), threads::Role::governance}};
        EXPECT_EQ(trunk_ref_for_repo({main(), roots, "d"}, &cache), c.ref)
            << c.model_branch << " / " << c.project_trunk.value_or("none");
    }
    // The loop above has called the tool, so the record is cleared first. The emptiness checked
    // below then speaks of the one lookup without a development.
    tool_.drop("calls");
    const std::vector<threads::Root> roots = {
        {main().string(), worktree().string(), threads::Role::governance}};
    EXPECT_EQ(trunk_ref_for_repo({main(), roots, std::nullopt}), std::nullopt);
    EXPECT_TRUE(tool_.calls().empty()) << "without a development the tool is not asked";
}

TEST_F(GovernanceOfAThread, ARefreshMergesTheMovedTrunkAndRecordsTheVerdict) {
    tarnwick::testing::EventRecorder sent;
    app_.areas.governance_delivery.emit = sent.recorder();
    // The worktree stands on origin/master and the origin has not moved. The refresh still works
    // out the verdict, which is false because the model has T1 open.
    EXPECT_EQ(answer("thread_governance_refresh", {{"threadId", "t1"}}).json_text, R"({"changed":false})");
    EXPECT_EQ(state_.work_facts.facts("t1").governance_done, false);
    EXPECT_TRUE(sent.events().empty()) << "nothing changed, nothing announced";

    // No fetch follows in the test: the commit came from another clone, so the refresh has to
    // fetch it before it can merge it.
    push_to_origin("new.txt", "new\n");
    write_file(worktree() / ".agent" / "notes.md", "mine\n");  // changes under .agent do not count
    // Changed before the second refresh, which has to read the model again for governance_done to
    // turn from false to true.
    model("done");
    EXPECT_EQ(answer("thread_governance_refresh", {{"threadId", "t1"}}).json_text, R"({"changed":true})");
    EXPECT_TRUE(fs::exists(worktree() / "new.txt"));
    EXPECT_EQ(state_.work_facts.facts("t1").governance_done, true);
    ASSERT_EQ(sent.events().size(), 1u);
    EXPECT_EQ(sent.events()[0].name, "governance_changed");
    // The payload is JSON text, so the path is expected with its quotes, as dump() writes a
    // string.
    EXPECT_EQ(sent.events()[0].payload, json(worktree().string()).dump());
}

TEST_F(GovernanceOfAThread, ARefreshRefusesWhatItMustNotTouch) {
    // Uncommitted work outside .agent.
    write_file(worktree() / "draft.txt", "draft\n");
    auto dirty = failure("thread_governance_refresh", {{"threadId", "t1"}});
    EXPECT_EQ(dirty["kind"], "governanceRefreshDirty");
    EXPECT_EQ(dirty["data"]["paths"], json({"draft.txt"}));
    // The draft has to go before the next step, or the refresh would again stop at the uncommitted
    // work and never reach the merge.
    fs::remove(worktree() / "draft.txt");

    // A clash is aborted and named with the ref merged.
    commit_file(worktree(), "both.txt", "governance\n");
    // Both sides add both.txt with different content and their common ancestor has no such file,
    // so git cannot merge it by itself.
    push_to_origin("both.txt", "trunk\n");
    // Taken after the worktree's own commit, so an equal HEAD later means that the merge added
    // nothing and that this commit was kept.
    const std::string before = head();
    auto clash = failure("thread_governance_refresh", {{"threadId", "t1"}});
    EXPECT_EQ(clash["kind"], "governanceRefreshConflict");
    EXPECT_EQ(
        clash["message"],
        "merging origin/master clashed in: both.txt. The merge was aborted and the governance worktree is as "
        "it was.");
    EXPECT_EQ(head(), before);
    EXPECT_EQ(read_file(worktree() / "both.txt"), "governance\n");
    // An empty status shows that no unmerged path and no half-made merge result stayed in the
    // worktree.
    EXPECT_EQ(trimmed(git_ok(worktree(), {"status", "--porcelain"})), "");

    // A detached HEAD: nothing fetched.
    git_ok(worktree(), {"checkout", "-q", "--detach"});
    // The clash with the trunk still stands at this point, yet the answer names the detached HEAD,
    // so that is decided before any merge is tried.
    auto detached = failure("thread_governance_refresh", {{"threadId", "t1"}});
    EXPECT_EQ(detached["kind"], "governanceRefreshDetached");
    EXPECT_EQ(detached["message"],
              "the governance worktree at " + worktree().string() +
                  " has a detached HEAD, so there is no branch to merge origin/master into. "
                  "Nothing was touched.");

    // The repository's main checkout is no governance worktree of a thread.
    EXPECT_EQ(refresh_governance_worktree(main(), "origin/master").error().kind_name(), "rootMissing");
    EXPECT_EQ(failure("thread_governance_refresh", {{"threadId", "nobody"}})["kind"], "threadNotFound");
}

TEST_F(GovernanceOfAThread, TheTrunkIsBroughtInForATaskThroughItsGovernanceWriter) {
    auto register_file = tasks::app_task_register_path();
    ASSERT_TRUE(register_file);
    auto added = tasks::add_task(*register_file, {.text = "Login"});
    ASSERT_TRUE(added);
    // A task's id is the count of line feeds before its place in the register, that is its line
    // counted from zero. This is why id + 1 below names a line with no realized task.
    const auto id = *tasks::count_line_feeds_before(*register_file, *added);
    ASSERT_TRUE(tasks::set_task_realized(*register_file, id, "d"));
    // The argument is raw JSON text put between the brackets, so the quotes belong to it:
    // R"("code")" gives "writes":["code"]. The reviewer writes governance in every plan made here.
    const auto plan = [&](const std::string& writes) {
        tool_.put("launch-plan.out", R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[)"
                                     R"({"role":"writer","writes":[)" +
                                         writes +
                                         R"(]},)"
                                         R"({"role":"reviewer","writes":["governance"]}]}]})");
    };

    // The argument is the task list's id: a number, never a text, a negative or a fraction.
    for (const json& bad : {json("1"), json(-1), json(1.5)}) {
        // Asks through answer() and not failure(), because an argument of the wrong type comes
        // back as a plain JSON string and not as an object with a kind.
        auto got = answer("governance_bring_trunk", {{"taskId", bad}});
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(json::parse(got.json_text).is_string()) << got.json_text;
    }

    plan(R"("code")");
    // With this plan the reviewer alone writes governance, but the development has just the writer
    // t1, so no thread fits.
    EXPECT_EQ(failure("governance_bring_trunk", {{"taskId", id}})["kind"], "governanceThreadMissing");
    development({{{"id", "t1"}, {"role", "writer"}}, {{"id", "t2"}, {"role", "reviewer"}}});
    plan(R"("governance")");
    // Now both roles write governance and the development has a thread for each, t1 and t2, so
    // there are two to choose from and the command picks neither.
    EXPECT_EQ(failure("governance_bring_trunk", {{"taskId", id}})["kind"], "governanceThreadAmbiguous");
    EXPECT_EQ(failure("governance_bring_trunk", {{"taskId", id + 1}})["kind"], "taskNotRealized");

    // Back to one thread while the plan still lets the writer write governance, which leaves t1 as
    // the single match.
    development({{{"id", "t1"}, {"role", "writer"}}});
    tarnwick::testing::EventRecorder sent;
    app_.areas.governance_delivery.emit = sent.recorder();
    auto unchanged = value("governance_bring_trunk", {{"taskId", id}});
    EXPECT_EQ(unchanged, json::parse(R"({"changed":false,"trunk":"origin/master","keptBranchSide":[]})"));

    commit_file(worktree(), "both.txt", "governance\n");
    push_to_origin("both.txt", "trunk\n");
    // Moves origin/master in the repository the worktree shares, so the trunk is seen to be ahead
    // before the command is given.
    git_ok(worktree(), {"fetch", "-q", "origin"});
    auto brought = value("governance_bring_trunk", {{"taskId", id}});
    // The same clash that makes a refresh abort is settled here: the merge goes through, the
    // branch's text wins, and keptBranchSide names the file in which the trunk's change was set
    // aside.
    EXPECT_EQ(brought,
              json::parse(R"({"changed":true,"trunk":"origin/master","keptBranchSide":["both.txt"]})"));
    EXPECT_EQ(read_file(worktree() / "both.txt"), "governance\n");
    ASSERT_EQ(sent.events().size(), 1u) << "only the bring that changed something is announced";
    EXPECT_EQ(sent.events()[0].payload, json(worktree().string()).dump());
}

TEST_F(GovernanceOfAThread, PendingGovernanceWorkIsAskedPerPiece) {
    tool_.put("tasks.out", R"({"root":"r","empty":null,"tasks":[{"id":"T1","status":"open","ready":true}]})");
    // The tool's task has no summary, blockedBy or ownsResources, and they come back as an empty
    // text and empty lists. The artifact is the development's, not the tool's. The answer is
    // compared as text, so the order of the keys counts too.
    EXPECT_EQ(answer("thread_pending_governance", {{"threadId", "t1"}}).json_text,
              R"([{"artifact":"T1","empty":null,"root":"r","tasks":[{"id":"T1","summary":"","status":"open",)"
              R"("ready":true,"blockedBy":[],"ownsResources":[]}]}])");
    EXPECT_THAT(tool_.args("tasks"), ElementsAre("tasks", "--pending", "--kind", "governance", "--id", "T1",
                                                 "--json", "-d", worktree().string()));
    tool_.put("tasks.out", R"({"tasks":[{"ready":true}]})");
    // This answer also leaves out the id, the status and the root. It is refused as a whole and
    // not filled in as the missing summary was.
    EXPECT_EQ(failure("thread_pending_governance", {{"threadId", "t1"}})["kind"], "engineFailed");
    EXPECT_FALSE(answer("thread_pending_governance", {}).ok);
}

TEST_F(GovernanceOfAThread, TheModelIsServedFromTheCacheUntilAModelFileChanges) {
    // The project's own folder has to be a registered root for the last part of the test, where it
    // is recognised but found to be gone.
    ASSERT_TRUE(projects::register_project_root(state_.projects, "p", project()));
    const json args = {{"root", worktree().string()}};
    // The threads on the root work their state out again: here the governance of t1 is done.
    state_.work_facts.change("t1", [](threads::ThreadFacts& facts) { facts.governance_done = true; });
    auto first = value("governance_model", args);
    EXPECT_EQ(first["features"][0]["tasks"][0]["id"], "T1");
    // The model says T1 is open, so "done" can come only from the fact set above. The file was
    // written without a state, so serving the model is what put it there.
    EXPECT_EQ(json::parse(read_file(quorrel_home() / "threads" / "t1.json"))["state"], "done");
    tool_.drop("calls");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(value("governance_model", args), first);
    EXPECT_TRUE(tool_.calls().empty()) << "served from the cache";

    commit_file(worktree(), "project-model.yaml", "name: P2\n");
    // The tool's new answer is set after the commit to project-model.yaml. It is that commit which
    // makes the cached model stale, and the record then shows a single call to the tool.
    model("done");
    EXPECT_EQ(value("governance_model", args)["features"][0]["tasks"][0]["status"], "done");
    EXPECT_THAT(tool_.calls(), ElementsAre("model"));

    // No model there: null. Roots outside every project and thread are refused before the tool runs.
    tool_.exit_code("model", 3);
    // Another commit to a model file, needed so that the tool is asked again and its exit code is
    // seen. Otherwise the model cached just before would be served.
    commit_file(worktree(), "features/f.md", "x\n");
    EXPECT_EQ(answer("governance_model", args).json_text, "null");
    tool_.drop("calls");
    // A real repository, so it is refused for belonging to no project or thread and not for
    // lacking git.
    const auto stray = work() / "stray";
    init_repo(stray);
    // The second path begins with the worktree's own path but climbs out of it to gov-seed, so
    // comparing the start of the text would wrongly take it for a place inside. The third is
    // relative.
    for (const auto& outside :
         {stray.string(), (worktree() / "..").string() + "/gov-seed", std::string("rel")}) {
        auto refused = failure("governance_model", {{"root", outside}});
        EXPECT_EQ(refused["kind"], "rootMissing") << outside;
    }
    // A registered root that stopped being a repository is gone.
    fs::remove_all(project() / ".git");
    // The trailing slash does not keep the folder from being matched to its registered root. The
    // kind is the same as for a stray folder, so the message is what tells the two apart.
    auto gone = failure("governance_model", {{"root", project().string() + "/"}});
    EXPECT_EQ(gone["kind"], "rootMissing");
    EXPECT_THAT(gone["message"].get<std::string>(), ::testing::HasSubstr("is gone"));
    EXPECT_TRUE(tool_.calls().empty());
    EXPECT_FALSE(answer("governance_model", {{"root", 3}}).ok);
}

TEST_F(GovernanceOfAThread, LanesAndTheDeliveryRowsTakeTheirArgumentsStrictly) {
    tool_.put("launch-plan.out",
              R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[{"role":"writer"}]}],)"
              R"("plan":{"setId":"s","roots":[{"repository":"gov","lane":"L1","laneMatched":true}]}})");
    // An empty list of roles is accepted, and laneMatched in the plan becomes matched in the
    // answer.
    EXPECT_EQ(answer("governance_lanes", {{"root", worktree().string()}, {"roles", json::array()}}).json_text,
              R"([{"repository":"gov","lane":"L1","matched":true}])");
    // Two wrong shapes: a text where a list belongs, and a list whose element is not a text.
    for (const json& roles : {json("writer"), json({1})}) {
        auto refused = answer("governance_lanes", {{"root", worktree().string()}, {"roles", roles}});
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(json::parse(refused.json_text).is_string()) << refused.json_text;
    }
    // Marking done and closing take the governance task's id as text, for a thread that is there.
    for (const std::string command : {"governance_task_done", "governance_task_close"}) {
        EXPECT_EQ(failure(command, {{"threadId", "t9"}, {"taskId", "T1"}})["kind"], "threadNotFound")
            << command;
        // The thread exists this time, so the number given as taskId is the one thing left to
        // refuse.
        auto refused = answer(command, {{"threadId", "t1"}, {"taskId", 1}});
        EXPECT_TRUE(json::parse(refused.json_text).is_string()) << command << ": " << refused.json_text;
    }
}

TEST_F(GovernanceOfAThread, TrunkDriftCountsTheTrunksCommitsOverTheTasksDocuments) {
    tool_.version("0.29.0");
    tool_.put("task-context.out",
              R"({"written":true,"digest":"sha256:ab","documents":["spec/a.md","spec/b.md"]})");
    auto thread = threads::load_thread_with_roots(state_.threads, "t1");
    ASSERT_TRUE(thread) << thread.error().message();
    auto context = assemble_governance_context(*thread);
    ASSERT_TRUE(context);
    // dev/gov and origin/master are still the same commit, so there is nothing to count although
    // the tool lists two documents.
    EXPECT_EQ(prepare_task_context(false, *context, "T1"), std::nullopt) << "the trunk has not moved";

    push_to_origin("spec/a.md", "a\n");
    push_to_origin("other.md", "o\n");
    git_ok(worktree(), {"fetch", "-q", "origin"});
    // Two commits are on the trunk and not in the worktree, but other.md is not among the task's
    // documents. That leaves one commit, and spec/b.md is not listed because no commit touched it.
    EXPECT_EQ(prepare_task_context(false, *context, "T1"),
              (TrunkDrift{.trunk = "origin/master", .commits = 1, .documents = {"spec/a.md"}}));
    const auto args = tool_.args("task-context");
    // Stops the test on a wrong count, because the lines below index into the list and would read
    // past its end.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[1], "--id");
    EXPECT_EQ(args[2], "T1");
    const fs::path out = args[4];
    EXPECT_EQ(out.filename(), "context.md");
    EXPECT_TRUE(out.parent_path().filename().string().starts_with("tarnwick-task-context-")) << out;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR counts only if it is set, not empty and a folder that exists. In each other
    // case the folder is expected under the home's .cache.
    EXPECT_EQ(out.parent_path().parent_path(),
              runtime && *runtime && fs::is_directory(runtime) ? fs::path(runtime) : home() / ".cache")
        << "a private folder, not the shared one";
    EXPECT_FALSE(fs::exists(out.parent_path())) << "removed after";
    EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.end()),
              (std::vector<std::string>{"-d", worktree().string(), "--json"}));

    // Accepted, too old a tool, an answer that does not count, a detached HEAD: no drift.
    tool_.drop("calls");
    // The first argument says the drift is accepted. The check then ends before the tool is run at
    // all, as the empty record shows.
    EXPECT_EQ(prepare_task_context(true, *context, "T1"), std::nullopt);
    EXPECT_TRUE(tool_.calls().empty());
    tool_.put("task-context.out", R"({"written":true,"digest":"md5:ab","documents":["spec/a.md"]})");
    EXPECT_EQ(prepare_task_context(false, *context, "T1"), std::nullopt);
    // The good answer is put back before the version is lowered, so the old version alone explains
    // the missing drift. The version is restored before the HEAD is detached for the same reason.
    tool_.put("task-context.out", R"({"written":true,"digest":"sha256:ab","documents":["spec/a.md"]})");
    tool_.version("0.28.0");
    EXPECT_EQ(prepare_task_context(false, *context, "T1"), std::nullopt);
    tool_.version("0.29.0");
    git_ok(worktree(), {"checkout", "-q", "--detach"});
    EXPECT_EQ(prepare_task_context(false, *context, "T1"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::governance
