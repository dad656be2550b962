// The end of a chain run on real repositories with a bare origin, the engine and the maker's tool as
// stand-ins: an approved run merged into its development, marked done and committed before run_exit;
// the outcome table (a conflict, NO_DELIVERY with and without commits, no convergence, a kill); a
// kept worktree losing its untracked caches; the run's record on the shelf; and the project's automatic
// proposal, asked of the maker's tool and pushed to bare origins, proposed through a stand-in `gh`.
#include "chain/run_end.h"

#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/start.h"
#include "chain_launch_fixture.h"
#include "chain_test_support.h"
#include "git/text.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "tasks/lease_file.h"
#include "threads/record.h"

namespace tarnwick::chain::launching {
namespace {

using ::testing::ElementsAre;

class ChainEndTest : public ChainLaunchTest {
protected:
    ChainEndTest() {
        // The governed repository's checkout is the development's worktree, on its branch.
        git_ok(app(), {"checkout", "-q", "dev"});
        // The engine's help is cached per program file for the whole process: answer what the launch
        // suites answer, whichever runs first.
        write_file(engine_answers() / "help", "usage: drovik duo [--mcp-config F]\n");
    }

    // One announced event. The payload is kept as the raw JSON text, so each reader parses the
    // part it needs.
    struct Sent {
        std::string name;
        std::string payload;
    };
    // Returns a copy taken under the lock, so a caller can loop over it while the run is still
    // sending.
    std::vector<Sent> sent() {
        std::lock_guard guard(lock_);
        return sent_;
    }
    // Finds the first run_exit ever recorded. A test that launches more than once must clear sent_
    // between runs, or it will read the exit of the run before.
    std::optional<json> run_exit() {
        for (const auto& each : sent())
            if (each.name == "run_exit") return json::parse(each.payload);
        return std::nullopt;
    }
    // Joins the run_output pieces in order. Search the joined text and not single events, because
    // a sentence may be split over several of them.
    std::string output() {
        std::string text;
        for (const auto& each : sent())
            if (each.name == "run_output") text += json::parse(each.payload)["data"].get<std::string>();
        return text;
    }

    // The usual context with its emit hook replaced by a recorder. The hook captures this fixture,
    // so the context must not be used after the test ends.
    Context recording_context() {
        auto ctx = context();
        ctx.hooks.emit = [this](std::string_view name,
                                std::string_view payload) -> std::expected<void, std::string> {
            std::lock_guard guard(lock_);
            sent_.push_back({std::string(name), std::string(payload)});
            return {};
        };
        return ctx;
    }

    // The worktree folder is named after the task branch, below the workspace's .worktrees/app.
    fs::path task_worktree() const { return ws() / ".worktrees" / "app" / "feature-login-T-7"; }
    static constexpr const char* kBranch = "feature-login-T-7";

    // Starts the chain of T-7 and waits for the engine to run.
    runs::RunRecord start(Context& ctx) {
        // The short renewal interval belongs to the launch request; the end of the run is
        // triggered by end_with() and not by time.
        auto run = task_chain_start(ctx, {.task_id = task_id_,
                                          .identifier = "T-7",
                                          .profile = "p1",
                                          .rerun_approved = false,
                                          .instruct = std::nullopt,
                                          .behind_accepted = false,
                                          .renewal_interval = std::chrono::milliseconds(200)});
        EXPECT_TRUE(run) << run.error().message();
        EXPECT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.cwd"); }));
        return run.value_or(runs::RunRecord{});
    }
    // The engine ends with `code` and the end of the run is announced.
    std::optional<json> end_with(int code) {
        write_file(engine_answers() / "run.exit", std::to_string(code));
        EXPECT_TRUE(registry_.interrupt("t1", runs::RunKind::drovik));
        // Waiting for run_exit also covers whatever is sent before it. Work done after the
        // announcement, such as releasing the launch entry, needs a wait of its own.
        EXPECT_TRUE(eventually([&] { return run_exit().has_value(); }));
        return run_exit();
    }
    // A run folder of the engine in the task worktree.
    void engine_wrote_a_run() {
        // A run folder is what makes a worktree worth keeping for a resume. Tests that do not call
        // this see the worktree retired, whatever the exit code.
        write_file(task_worktree() / ".drovik" / "runs" / "r1" / "state.json", "{}");
        write_file(task_worktree() / ".drovik" / "runs" / "r1" / "record.json",
                   R"({"iterations_consumed":2})");
    }
    // Reads each work report in the governance worktree. A missing folder gives an empty list
    // through the error code instead of throwing. The order is that of the directory, so tests
    // check for a single report before they look at the first.
    std::vector<json> reports() {
        std::vector<json> out;
        std::error_code ec;
        for (fs::directory_iterator it(governance_worktree() / "work-reports", ec), end; !ec && it != end;
             it.increment(ec))
            out.push_back(json::parse(read_file(it->path())));
        return out;
    }
    // Asks for the full refs/heads/ name, so a tag or a remote branch of the same name does not
    // count.
    bool branch_exists(const std::string& branch) const {
        return git::git_exits_zero(app(), {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    }

    // Guards sent_, which the emit hook fills while the test's thread polls it.
    std::mutex lock_;
    std::vector<Sent> sent_;
};

TEST_F(ChainEndTest, AnApprovedRunIsMergedMarkedDoneAndCommittedBeforeItsExitIsAnnounced) {
    tool_.put("task-status.out", R"({"changed":true,"file":"tasks.yaml"})");
    tool_.put("task-status.writes", "tasks.yaml");
    auto ctx = recording_context();
    const auto run = start(ctx);
    // Gives the task branch a commit that dev lacks; without one there would be nothing to merge.
    commit_file(task_worktree(), "login.txt", "the login page\n");

    const auto exit = end_with(0);
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 0);
    EXPECT_EQ((*exit)["step"], 4);
    EXPECT_EQ((*exit)["kind"], "drovik");
    EXPECT_EQ((*exit)["ordinal"], run.ordinal);
    EXPECT_FALSE(exit->contains("notIntegrated"));

    // The merge is its own commit (--no-ff), and the done commit follows it.
    EXPECT_EQ(git::run_git_args(app(), {"log", "-1", "--format=%s"}, "")->substr(0, 24),
              "gov: T-7 -> done  [T-7]\n");
    // %p prints the parents separated by spaces, so exactly one space means two parents, a merge
    // commit. HEAD~1 is the commit just below the done commit.
    const auto parents = *git::run_git_args(app(), {"log", "-1", "--format=%p", "HEAD~1"}, "");
    EXPECT_EQ(std::count(parents.begin(), parents.end(), ' '), 1) << parents;
    EXPECT_TRUE(fs::exists(app() / "login.txt"));
    // The status is changed in the governance root, which is app's checkout here, and not in the
    // task worktree.
    EXPECT_THAT(tool_.args("task-status"),
                ElementsAre("task-status", "--id", "T-7", "--set", "done", "-d", app().string(), "--json"));
    EXPECT_NE(output().find("git add -- tasks.yaml\r\ngit commit -m gov: T-7 -> done  [T-7]\r\n"),
              std::string::npos)
        << output();

    // governance_changed (the root as a JSON string), then run_exit.
    std::vector<std::string> names;
    // Output events are left out because their number is not fixed. The order of the other two is:
    // the governance change is announced first, and run_exit comes last.
    for (const auto& each : sent())
        if (each.name != "run_output") names.push_back(each.name);
    EXPECT_THAT(names, ElementsAre("governance_changed", "run_exit"));
    for (const auto& each : sent())
        if (each.name == "governance_changed") {
            EXPECT_EQ(json::parse(each.payload), app().string());
        }

    // The registry, the work source and the worktree.
    EXPECT_EQ(registry_.find(run.ordinal)->exit, std::optional<std::optional<std::int32_t>>(0));
    // An approved end leaves one report and no lease file, and since the branch is merged, both
    // its worktree and the branch itself are gone.
    const auto delivered = reports();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["state"], "approved");
    EXPECT_TRUE(tasks::list_lease_files(work_folder()).empty());
    EXPECT_FALSE(fs::exists(task_worktree()));
    EXPECT_FALSE(branch_exists(kBranch));
    // The launch entry may be released after run_exit is announced, so it has to be waited for.
    EXPECT_TRUE(eventually([&] { return !launches_->contains({task_id_, "T-7"}); }));
}

TEST_F(ChainEndTest, EachEndingGivesItsCodeStepAndReport) {
    // One ending and what must come of it. An empty announced stands for a JSON null code, and a
    // null said means that the output is not checked.
    struct Case {
        const char* name;
        int code;
        bool commits;
        std::optional<int> announced;
        int step;
        const char* state;
        const char* said;
    };
    // Code 15 has two results. With commits that dev lacks, it is integrated and announced as 0 at
    // step 4; with none, it stays 15 at step 2. The last row shows that commits alone are not
    // enough: code 10 has them too and still goes to a human.
    const Case cases[] = {
        {"no delivery with commits", 15, true, 0, 4, "approved",
         "drovik ended NO_DELIVERY (15): a positive review with no new commit of this run. The task branch "
         "feature-login-T-7 has commits the development branch dev does not, so the chain integrates it as "
         "approved."},
        {"no delivery without commits", 15, false, 15, 2, "infrastructureFailure", nullptr},
        {"escalated", 10, true, 10, 2, "handedToHuman", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Otherwise end_with() would find the run_exit of the previous case at once and return
            // it.
            std::lock_guard guard(lock_);
            sent_.clear();
        }
        // Each case expects exactly one report, so those of the case before must go.
        fs::remove_all(governance_worktree() / "work-reports");
        auto ctx = recording_context();
        start(ctx);
        // The code in the file name keeps the commits apart. The first case's file ends up in dev,
        // so writing the same one again would leave nothing to commit.
        if (c.commits)
            commit_file(task_worktree(), std::string("work-") + std::to_string(c.code) + ".txt", "x\n");
        const auto exit = end_with(c.code);
        ASSERT_TRUE(exit);
        EXPECT_EQ((*exit)["code"], c.announced ? json(*c.announced) : json(nullptr));
        EXPECT_EQ((*exit)["step"], c.step);
        const auto delivered = reports();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0]["state"], c.state);
        if (c.said) {
            EXPECT_NE(output().find(c.said), std::string::npos) << output();
        }
        // The next case launches the same task, so this waits until the entry of the finished run
        // is released.
        ASSERT_TRUE(eventually([&] { return !launches_->contains({task_id_, "T-7"}); }));
        // The worktree holds no run folder, so it goes whatever the code; the branch stays when unmerged.
        git_ok(app(), {"worktree", "prune"});
        // The unmerged branch would be in the way of the next launch, and -D is needed because git
        // refuses to delete an unmerged branch with -d. The prune comes first, as git also refuses
        // to delete a branch that a registered worktree has checked out.
        if (branch_exists(kBranch)) git_ok(app(), {"branch", "-q", "-D", kBranch});
        // Lets the next start() wait for its own engine.
        fs::remove(engine_answers() / "run.cwd");
    }
}

TEST_F(ChainEndTest, AConflictingMergeIsNotIntegratedAndTheTaskIsNotDone) {
    auto ctx = recording_context();
    start(ctx);
    // Both sides change README.md after the task branch was cut, the task in its worktree and the
    // development in app, so the merge has to conflict.
    commit_file(task_worktree(), "README.md", "the task's\n");
    commit_file(app(), "README.md", "the development's\n");
    std::optional<json> exit;
    // The merge is tried while the run ends, so only the lines logged during end_with() are
    // collected.
    const auto lines = tarnwick::testing::logged_lines([&] { exit = end_with(0); });
    ASSERT_TRUE(exit);
    // The engine ended with 0, but the merge failed, so no code is announced. Step 4 tells where
    // it stopped, and notIntegrated tells why.
    EXPECT_TRUE((*exit)["code"].is_null());
    EXPECT_EQ((*exit)["step"], 4);
    const auto& record = (*exit)["notIntegrated"];
    EXPECT_EQ(record["branch"], kBranch);
    EXPECT_EQ(record["into"], "dev");
    EXPECT_EQ(record["cause"], "conflicted");
    EXPECT_EQ(record["paths"], json({"README.md"}));
    // The built merge aborts what clashed, so the development worktree is whole again.
    EXPECT_EQ(record["halfMerged"], false);
    // The task must not be marked done when its work is not in the development.
    EXPECT_TRUE(tool_.args("task-status").empty());
    // Empty output means a clean checkout. A git command that fails gives "?" instead, so it
    // cannot pass for one.
    EXPECT_EQ(git::run_git_args(app(), {"status", "--porcelain"}, "").value_or("?"), "");
    // Only the start and the end of the line are compared, since the reason between them comes
    // from the merge itself.
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with(
                   "[chain] step 4 did not merge branch 'feature-login-T-7' into 'dev' (conflicted): "
                   "README.md \u2014 ") &&
               line.ends_with("the branch stays for a merge by hand");
    })) << ::testing::PrintToString(lines);
    // Approved by its own code: the worktree is retired, the unmerged branch stays.
    EXPECT_FALSE(fs::exists(task_worktree()));
    // The branch holds the only merged-by-hand candidate of this work, so it outlives its
    // worktree.
    EXPECT_TRUE(branch_exists(kBranch));

    // A merge left half-done says so in the record.
    const auto half =
        not_integrated_of(kBranch, "dev", errors::development_merge_conflicted({"a", "b"}, "stuck", true));
    // Compares the serialised text, so the order of the keys is checked along with the values.
    EXPECT_EQ(to_json(half).dump(),
              R"({"branch":"feature-login-T-7","into":"dev","cause":"conflicted","paths":["a","b"],)"
              R"("halfMerged":true,"reason":"stuck"})");
    const auto refused =
        not_integrated_of(kBranch, "dev", errors::development_merge_refused("dev", "dirty", {"x"}));
    EXPECT_EQ(refused.cause, NotIntegrated::Cause::refused);
    EXPECT_EQ(refused.reason, "dirty");
    // An error that is neither a conflict nor a refusal, such as an I/O error, is filed under
    // failed.
    EXPECT_EQ(not_integrated_of(kBranch, "dev", errors::io_error("disk")).cause,
              NotIntegrated::Cause::failed);
}

TEST_F(ChainEndTest, ARunThatDidNotConvergeIsReportedAndItsWorktreeKeptWithoutItsCaches) {
    auto ctx = recording_context();
    start(ctx);
    // Leaves a run that can be resumed, which is why the worktree survives this ending.
    engine_wrote_a_run();
    // The first line is the CACHEDIR.TAG signature, 43 characters long: "Signature: " is 11 and
    // the hex digits are 32. A folder with a file of that name that starts this way is a cache.
    const std::string tag = "Signature: 8a477f597d28d172789f06886806bc55\n# a build cache\n";
    write_file(task_worktree() / "target" / "CACHEDIR.TAG", tag);
    // Has no tag of its own; it must go because the whole tagged folder goes.
    write_file(task_worktree() / "target" / "out.bin", "built");
    // A valid tag again, but the next line commits a file in the same folder, and a folder with
    // tracked content must stay.
    write_file(task_worktree() / "vendor" / "CACHEDIR.TAG", tag);
    commit_file(task_worktree(), "vendor/kept.txt", "tracked\n");
    // Cuts the signature one character short, 42 of 43, so the folder does not count as a cache.
    write_file(task_worktree() / "short" / "CACHEDIR.TAG", std::string(tag.substr(0, 42)));

    std::optional<json> exit;
    const auto lines = tarnwick::testing::logged_lines([&] { exit = end_with(11); });
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 11);
    EXPECT_EQ((*exit)["step"], 2);
    const auto delivered = reports();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["state"], "notConverged");
    // The lease is released even though the worktree is kept.
    EXPECT_TRUE(tasks::list_lease_files(work_folder()).empty());

    EXPECT_TRUE(fs::exists(task_worktree()));
    EXPECT_FALSE(fs::exists(task_worktree() / "target"));
    EXPECT_TRUE(fs::exists(task_worktree() / "vendor" / "kept.txt")) << "git tracks something in it";
    EXPECT_TRUE(fs::exists(task_worktree() / "short" / "CACHEDIR.TAG"))
        << "42 bytes of the signature are no tag";
    EXPECT_TRUE(tarnwick::testing::has_line(
        lines, "[chain] the worktree at " + task_worktree().string() +
                   " holds a run that can be resumed; it stays, without its caches, until a resume that ends "
                   "approved or \"Orphan worktrees\u2026\" retires it"))
        << ::testing::PrintToString(lines);

    // The run's whole .drovik is on the shelf under the task branch and a stamp.
    std::vector<fs::path> shelves;
    // The record lies under runs, then the branch name, then one folder for each stamp. The
    // content of .drovik is directly inside that folder, so runs/r1 follows without a .drovik
    // level.
    for (const auto& entry : fs::directory_iterator(data_dir() / "runs" / kBranch))
        shelves.push_back(entry.path());
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(read_file(shelves[0] / "runs" / "r1" / "record.json"), R"({"iterations_consumed":2})");
}

TEST_F(ChainEndTest, AKilledRunIsAnInfrastructureFailureWithoutACode) {
    auto ctx = recording_context();
    start(ctx);
    // Kills the run instead of going through end_with(), so no exit code is prepared and none can
    // be announced.
    ASSERT_TRUE(registry_.kill("t1", runs::RunKind::drovik));
    ASSERT_TRUE(eventually([&] { return run_exit().has_value(); }));
    EXPECT_TRUE((*run_exit())["code"].is_null());
    EXPECT_EQ((*run_exit())["step"], 2);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0]["state"], "infrastructureFailure");
    // Code 12 has no outcome of its own and falls into the general one.
    EXPECT_EQ(run_outcome_of(12), projects::RunOutcome::other);
    // A terminal needs CR LF. The existing pair after a is not doubled, the bare LF after b gets
    // its CR, and the unfinished line c is ended.
    EXPECT_EQ(to_terminal_text("a\r\nb\nc"), "a\r\nb\r\nc\r\n");
}

TEST_F(ChainEndTest, AutoProposePushesAndProposesTheRootsOnlyWhenNothingOfThePieceIsLeft) {
    // The project of "d" proposes on its own; both roots have an origin at GitHub's address whose
    // pushes go to a bare repository here.
    const auto project_root = work() / "project";
    fs::create_directories(project_root);
    auto declared = projects::create_project_file(project_root, "P", "", std::nullopt);
    ASSERT_TRUE(declared) << declared.error().message();
    // The flag is set on the declaration in memory, so the file has to be written again before the
    // run can see it.
    declared->auto_propose = true;
    ASSERT_TRUE(projects::write_project_file(project_root, *declared));
    // Lists development d under the project. This is how the end of the run gets from its
    // development to the project's autoPropose setting.
    ASSERT_TRUE(
        projects::save_project_state({.id = "p", .root = project_root.string(), .development_ids = {"d"}}));
    const auto gov_origin = work() / "gov.git";
    git_ok(work(), {"init", "-q", "--bare", gov_origin.string()});
    // The fetch address makes the root a GitHub repository, while the separate push address on the
    // next line sends its commits to the local bare one. No push leaves the machine.
    git_ok(gov(), {"remote", "add", "origin", "https://github.com/o/gov.git"});
    git_ok(gov(), {"remote", "set-url", "--push", "origin", gov_origin.string()});
    // app already has an origin from the fixture, so its addresses are changed and not added.
    git_ok(app(), {"remote", "set-url", "origin", "https://github.com/o/app.git"});
    git_ok(app(), {"remote", "set-url", "--push", "origin", origin().string()});
    const auto gh_calls = root() / "gh" / "calls";
    fs::create_directories(gh_calls.parent_path());
    const ScopedEnv gh("GH_STAND_IN", gh_calls.parent_path().string());

    // Ties T-7 to the piece F. The second question to the tool can be put only once this name is
    // known.
    const std::string projection =
        R"({"flow":{"waves":[]},"tasks":[{"id":"T-7","branch":"feature-login-T-7","feature":"F"}]})";
    const std::string projection_call = "tasks --json -d " + app().string();
    const std::string pending_call = "tasks --pending --kind development --id F --json -d " + app().string();
    struct Case {
        const char* name;
        std::string projection;
        std::optional<int> projection_exit;
        std::string pending;
        std::vector<std::string> asked;
        std::string said;
        bool pushed;
    };
    // The case that pushes must stay last. The others check that no origin has a dev branch and
    // that gh was never called, and all cases share the same origins and the same call file.
    const Case cases[] = {
        {"a development task of the piece is pending",
         projection,
         std::nullopt,
         R"({"root":"r","empty":null,"tasks":[{"id":"T-8","summary":"Sign-up page","status":"todo",)"
         R"("ready":true,"blockedBy":[],"ownsResources":["web/signup/**"]}]})",
         {projection_call, pending_call},
         "autoPropose: F still has development tasks pending, so nothing is pushed",
         false},
        {"the engine names no piece",
         R"({"tasks":[{"id":"T-7"},{"id":"T-9","feature":"G"}]})",
         std::nullopt,
         "",
         {projection_call},
         "autoPropose: the engine names no piece for T-7, so nothing is pushed",
         false},
        {"the engine cannot answer",
         "",
         3,
         "",
         {projection_call},
         "autoPropose: the engine could not say what is left of the piece, so nothing is pushed: the quorrel "
         "engine failed: `quorrel tasks` sali\u00f3 con 3",
         false},
        {"nothing of the piece is left",
         projection,
         std::nullopt,
         R"({"root":"r","empty":"nothing pending","tasks":[]})",
         {projection_call, pending_call},
         "autoPropose: no development task of F is pending; pushing and proposing each root against its own "
         "trunk\r\n" +
             gov().string() + ": https://example.invalid/pr/1\r\n" + app().string() +
             ": https://example.invalid/pr/2",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Drops the run_exit of the previous case, which end_with() would otherwise take for
            // the new one.
            std::lock_guard guard(lock_);
            sent_.clear();
        }
        auto ctx = recording_context();
        start(ctx);
        // c is a reference into cases, so the difference of the pointers is its index. It gives
        // each run a file of its own, work-0.txt to work-3.txt, and with it a real commit.
        commit_file(task_worktree(), std::string("work-") + std::to_string(&c - cases) + ".txt", "x\n");
        // What the tool answers at the end, asked afresh.
        fs::remove(tool_.folder() / "tasks-calls");
        // The answers are set after start(), so they apply to the questions asked at the end. The
        // call list was emptied just before, so calls made during the launch are not counted.
        tool_.put("tasks-projection.out", c.projection);
        tool_.drop("tasks-projection.exit");
        if (c.projection_exit) tool_.exit_code("tasks-projection", *c.projection_exit);
        tool_.put("tasks-development.out", c.pending);

        const auto exit = end_with(0);
        ASSERT_TRUE(exit);
        // Code 0 and step 4 hold in all four cases: the merge is already done, and a proposal that
        // is held back does not change the result of the run.
        EXPECT_EQ((*exit)["code"], 0);
        EXPECT_EQ((*exit)["step"], 4);
        // Compares the full list, so this also proves that the pending question is not asked when
        // no piece was found.
        EXPECT_EQ(lines_of(tool_.folder() / "tasks-calls"), c.asked);
        EXPECT_NE(output().find(c.said + "\r\n"), std::string::npos) << output();
        // The commit a ref points to, or "none" when the ref does not exist, so that a missing
        // branch can be compared like any other value.
        const auto tip = [](const fs::path& repository, const std::string& ref) {
            return git::run_git_args(repository, {"rev-parse", "--verify", "--quiet", ref}, "")
                .value_or("none");
        };
        if (c.pushed) {
            // Each root's development branch is on its origin, and each is proposed: the governed one
            // against the trunk the project names for it (main, by default), the governance one without.
            EXPECT_EQ(tip(origin(), "refs/heads/dev"), tip(app(), "dev"));
            EXPECT_EQ(tip(gov_origin, "refs/heads/dev"), tip(gov(), "dev"));
            EXPECT_EQ(lines_of(gh_calls),
                      (std::vector<std::string>{
                          fs::canonical(governance_worktree()).string() + "\tpr create --head dev --fill",
                          fs::canonical(app()).string() + "\tpr create --base main --head dev --fill"}));
        } else {
            EXPECT_EQ(tip(origin(), "refs/heads/dev"), "none");
            EXPECT_EQ(tip(gov_origin, "refs/heads/dev"), "none");
            EXPECT_FALSE(fs::exists(gh_calls));
            // The line that announces the push must be absent as well, not only the push.
            EXPECT_EQ(output().find("autoPropose: no development task"), std::string::npos) << output();
        }
        ASSERT_TRUE(eventually([&] { return !launches_->contains({task_id_, "T-7"}); }));
        git_ok(app(), {"worktree", "prune"});
        // The merged branch is normally gone by this point; this clears one that was left, so that
        // the next launch can create it again.
        if (branch_exists(kBranch)) git_ok(app(), {"branch", "-q", "-D", kBranch});
        fs::remove(engine_answers() / "run.cwd");
    }
}

TEST_F(ChainEndTest, WithoutADevelopmentAPushThatFailsStopsAtStepThree) {
    // app's checkout tracks nothing on origin, so a plain push has nowhere to go.
    const ChainRunContext context{.repository = app(),
                                  .worktree = app(),
                                  .branch = "dev",
                                  .governance_root = app(),
                                  .development = std::nullopt};
    // With push.default set to upstream, git refuses a plain push from a branch that has no
    // upstream. The failure is thus certain and needs no network.
    git_ok(app(), {"config", "push.default", "upstream"});
    const auto delivery = deliver_chain_branch(context, 0);
    // Step 3 is the push that takes the place of the merge when there is no development. The
    // engine's own 0 is not passed on: the code is empty and the git error is kept in failure.
    EXPECT_EQ(delivery.step, 3);
    EXPECT_FALSE(delivery.code.has_value());
    ASSERT_TRUE(delivery.failure.has_value());
    EXPECT_EQ(delivery.failure->kind_name(), "gitError");
    // A run that did not end approved delivers nothing.
    const auto skipped = deliver_chain_branch(context, 12);
    // Delivery stops before any git step and hands the engine's code back unchanged, with no
    // failure, because nothing was tried.
    EXPECT_EQ(skipped.step, 2);
    EXPECT_EQ(skipped.code, 12);
    EXPECT_FALSE(skipped.failure.has_value());
}

TEST_F(ChainEndTest, ADoneIsNotWrittenWhileTheGovernanceWorktreeIsOnAnotherBranch) {
    // The development merges into its own worktree of app; its governance root is app's checkout,
    // recorded on main, which someone switched to another branch.
    const auto development_worktree = ws() / ".worktrees" / "app" / "devwt";
    git_ok(app(), {"checkout", "-q", "-b", "other"});
    git_ok(app(), {"worktree", "add", "-q", development_worktree.string(), "dev"});
    // app appears twice in this record: as the governed root, with its own worktree on dev, and as
    // the governance root, with app's checkout on main. That checkout is really on other, and this
    // difference is what the end of the run must notice.
    write_file(quorrel_home() / "developments" / "d.json",
               json{{"id", "d"},
                    {"name", "D"},
                    {"roots",
                     {{{"repo", app().string()},
                       {"worktree", development_worktree.string()},
                       {"role", "governed"},
                       {"branch", "dev"}},
                      {{"repo", app().string()},
                       {"worktree", app().string()},
                       {"role", "governance"},
                       {"branch", "main"}}}},
                    {"threads", {{{"id", "t1"}, {"role", "writer"}}}},
                    {"createdAt", "2026-01-01T00:00:00Z"}}
                   .dump());
    // Stores the record of thread t1, the writer named in the development above.
    ASSERT_TRUE(threads::write_thread_record(quorrel_home() / "threads", "t1", thread_));
    const auto task = ws() / ".worktrees" / "app" / "task-9";
    // Branches from dev, so the one commit that follows is all the merge has to bring in.
    git_ok(app(), {"worktree", "add", "-q", "-b", "task-9", task.string(), "dev"});
    commit_file(task, "nine.txt", "9\n");
    // Registers the run by hand: no engine is launched, and finish_chain_run needs an entry to
    // close.
    auto ordinal = registry_.register_run({.thread_id = "t1",
                                           .kind = runs::RunKind::drovik,
                                           .root = task,
                                           .started_at = "s",
                                           .identifier = "T-9",
                                           .task_id = std::nullopt});
    ASSERT_TRUE(ordinal);
    auto ctx = recording_context();
    // Built directly, without start(). There is no lease and no reservation, so both pointers are
    // null. The development target and the governance root are different folders of the same
    // repository.
    const ChainEnd end{.runs = registry_,
                       .hooks = ctx.hooks,
                       .governance = &cache_,
                       .context = {.repository = app(),
                                   .worktree = task,
                                   .branch = "task-9",
                                   .governance_root = app(),
                                   .development = DevelopmentTarget{development_worktree, "dev"}},
                       .ordinal = *ordinal,
                       .thread_id = "t1",
                       .task_id = "T-9",
                       .resume = false,
                       .engine = "",
                       .lease = nullptr,
                       .reservation = nullptr};
    // Runs in this thread, so run_exit must already be there when it returns, and the checks below
    // need no wait.
    finish_chain_run(end, 0);
    ASSERT_TRUE(run_exit());
    // Work that was merged still counts as delivered. The refused done shows only in the output
    // and does not change the code or the step.
    EXPECT_EQ((*run_exit())["code"], 0);
    EXPECT_EQ((*run_exit())["step"], 4);
    EXPECT_TRUE(fs::exists(development_worktree / "nine.txt"));
    EXPECT_NE(
        output().find("the done of T-9 was not written: the governance worktree has other and not main, the "
                      "branch of its Development, and a done written there would stay on other. Bring main "
                      "back to that worktree and mark the task done.\r\n"),
        std::string::npos)
        << output();
    // The branch is checked before the tool is called, so no status change is written and left
    // behind on other.
    EXPECT_TRUE(tool_.args("task-status").empty());
}

}  // namespace
}  // namespace tarnwick::chain::launching
