// Launching a governed task's chain run on real repositories with a bare origin, the maker's tool
// and engine stand-ins: the engine's argument vector, the launches in flight, the previous run's
// verdict, the mount of a repository the development lacks, and a launch failing at each step
// leaving no lease, worktree, branch, run or renewal thread behind.
#include "chain/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/development_thread.h"
#include "chain/start.h"
#include "chain_launch_fixture.h"
#include "chain_test_support.h"
#include "core/json_limits.h"
#include "core/shared_ops.h"
#include "machine/preferences.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "tasks/lease_file.h"
#include "tasks/lease_peer.h"
#include "threads/developments.h"

namespace tarnwick::chain::launching {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Requests and waits shared by the tests that go through the start, target and development thread
// commands. A test that gets a run to start must end it and wait, or its lease, renewal thread and
// claim are still there when the next step looks.
class ChainStart : public ChainLaunchTest {
protected:
    // Matches the fixture's register and model, so a plain start() is expected to succeed. The 200
    // ms renewal interval lets a test see a heartbeat move without a long wait.
    ChainStartRequest start(bool rerun = false) {
        return {.task_id = task_id_,
                .identifier = "T-7",
                .profile = "p1",
                .rerun_approved = rerun,
                .instruct = std::nullopt,
                .behind_accepted = false,
                .renewal_interval = std::chrono::milliseconds(200)};
    }
    // The folder is <ws>/.worktrees/<repository folder>/<branch>, and the branch is the task's
    // summary in lower case with hyphens, followed by its identifier.
    fs::path task_worktree() const { return ws() / ".worktrees" / "app" / "feature-login-T-7"; }
    // The full refs/heads/ prefix keeps a tag or a remote branch of the same name from answering
    // for the local branch.
    bool branch_exists(const std::string& branch) const {
        return git::git_exits_zero(app(), {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    }
    // Ends the live run and waits until its end gave everything back.
    void end_run() {
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(registry_.kill("t1", runs::RunKind::drovik));
        // The kill returns before the run's end has finished its work, so all three are polled
        // together: the lease file, the renewal thread and the claim. Without the wait, a second
        // start of T-7 could still meet the first launch's claim and be refused for that instead
        // of the reason under test.
        EXPECT_TRUE(eventually([&] {
            return tasks::list_lease_files(work_folder()).empty() && threads_named("worker-renewal") == 0 &&
                   !launches_->contains({task_id_, "T-7"});
        }));
    }
};

TEST_F(ChainStart, AFreshRunGetsItsBranchWorktreeLeaseAndArguments) {
    // The help text names --mcp-config, the option expected as the last but one argument below.
    write_file(engine_answers() / "help", "usage: drovik duo [--mcp-config F]\n");
    auto preferences = machine::load_preferences();
    preferences.delegate_instructions_file = (root() / "delegate.md").string();
    ASSERT_TRUE(machine::save_preferences(preferences));
    write_file(root() / "delegate.md", "follow <project>\n");
    auto ctx = context();

    auto run = task_chain_start(ctx, start());
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->root, task_worktree().string());
    EXPECT_EQ(run->identifier, "T-7");
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.args"); }));
    const auto args = lines_of(engine_answers() / "run.args");
    const auto task_file = data_dir() / "drovik" / "t1-T-7.md";
    // Guards the fixed indexes below: seven leading arguments at 0 to 6, then --with and its
    // document at 7 and 8. A shorter vector would be read out of range.
    ASSERT_GE(args.size(), 9u);
    EXPECT_THAT(std::vector(args.begin(), args.begin() + 7),
                ElementsAre("duo", task_file.string(), "--json", "--profile", "p1", "--dir",
                            task_worktree().string()));
    EXPECT_EQ(args[7], "--with") << "the delegate document comes right after the --dir pair";
    // The document is stored per thread and per run, so a run with ordinal 3 of thread t1 reads
    // t1/run-3.md and two runs do not share one.
    EXPECT_EQ(args[8],
              (data_dir() / "delegate" / "t1" / ("run-" + std::to_string(run->ordinal) + ".md")).string());
    EXPECT_EQ(args[args.size() - 2], "--mcp-config");
    EXPECT_EQ(read_file(task_file).substr(0, 3), "T-7");
    EXPECT_TRUE(branch_exists("feature-login-T-7"));
    // check-ignore exits with zero when a path is ignored and does not need the file to exist, so
    // no report has to be written first.
    EXPECT_TRUE(git::git_exits_zero(app(), {"check-ignore", "-q", "work-reports/k.json"}))
        << "the delivery reports are kept out of git";
    // The stand-in writes its folder after its arguments.
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.cwd"); }));
    EXPECT_EQ(lines_of(engine_answers() / "run.cwd"), std::vector<std::string>{task_worktree().string()});

    // The lease reads back through the lease file reader, and the renewal keeps its heartbeat.
    auto lease = tasks::read_lease_file(work_folder(), task_worktree());
    // Two checks, because the read can succeed and still find no lease: the outer value is the
    // read's result, the inner one the lease.
    ASSERT_TRUE(lease && *lease);
    EXPECT_EQ((*lease)->task_id, "T-7");
    EXPECT_EQ((*lease)->worktree, task_worktree().string());
    EXPECT_EQ((*lease)->repo, app().string());
    // Eight characters of hexadecimal digits or hyphens, then a UTC stamp without colons, for
    // example 1a2b3c4d-2026-01-01T000000Z.
    EXPECT_THAT((*lease)->delivery_key,
                ::testing::MatchesRegex("[0-9a-f-]{8}-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{6}Z"));
    EXPECT_EQ(threads_named("worker-renewal"), 1u);
    // The heartbeat is compared with taken_at and not with the heartbeat read above. If a renewal
    // had already happened before that first read, the check still passes at once instead of
    // needing yet another renewal.
    EXPECT_TRUE(eventually([&] {
        auto now = tasks::read_lease_file(work_folder(), task_worktree());
        return now && *now && (*now)->heartbeat != (*lease)->taken_at;
    }));

    // The same task and identifier cannot start again while the first launch holds its claim.
    auto second = task_chain_start(ctx, start());
    // The first run is still alive here, and its claim on the pair of task and identifier is what
    // refuses the second start. end_run comes after this check for that reason.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind_name(), "identifierAlreadyLaunching");
    end_run();
}

TEST_F(ChainStart, AThreadOfACoordinatedProjectIsHandedTheRuleAfterTheDelegate) {
    auto preferences = machine::load_preferences();
    preferences.delegate_instructions_file = (root() / "delegate.md").string();
    ASSERT_TRUE(machine::save_preferences(preferences));
    write_file(root() / "delegate.md", "follow <project>\n");
    const fs::path project_root = root() / "coordinated";
    fs::create_directories(project_root);
    // The residence in the topology file is what sets this test apart from the plain launch:
    // together with the project state that lists t1, it leads to the extra rule document.
    write_file(project_root / "topology.yaml", "residence: stellwort\n");
    projects::MachineState state;
    state.id = "coordinated";
    state.root = project_root.string();
    state.thread_ids = {"t1"};
    ASSERT_TRUE(projects::save_project_state(state));
    auto ctx = context();

    auto run = task_chain_start(ctx, start());
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.args"); }));
    const auto args = lines_of(engine_answers() / "run.args");
    const auto ordinal = "run-" + std::to_string(run->ordinal) + ".md";
    // Two more than in the plain launch: a second --with at index 9 and its document at index 10.
    ASSERT_GE(args.size(), 11u);
    EXPECT_EQ(args[8], (data_dir() / "delegate" / "t1" / ordinal).string());
    EXPECT_EQ(args[9], "--with");
    // The rule lies in a folder of its own but under the same thread and the same ordinal as the
    // delegate document, so both files belong to one run.
    EXPECT_EQ(args[10], (data_dir() / "stellwort-rule" / "t1" / ordinal).string());
    // Only the opening words are compared, so the rest of the rule's text can change without
    // touching this test.
    EXPECT_TRUE(
        read_file(data_dir() / "stellwort-rule" / "t1" / ordinal).starts_with("Este proyecto coordina"));
    end_run();
}

// run_start in mode chain, as the Run menu sends it for a thread: the run start hands it to the chain,
// which works in the named repository on a branch named after the thread, with no task.
TEST_F(ChainStart, ARunStartOfModeChainIsTheThreadsChain) {
    auto ctx = context();
    // start_run knows the chain only through this callback. It captures ctx by reference, so the
    // context has to outlive the environment.
    runs::StartEnvironment env{
        .runs = registry_,
        .threads = threads_,
        .hooks = {},
        .program_dir = {},
        .chain = [&](runs::ChainHandover handover) { return thread_chain_start(ctx, std::move(handover)); }};
    const auto chain_of = [&](std::optional<std::string> repo) {
        return runs::start_run(env, {.thread_id = "t1",
                                     .kind = runs::RunKind::drovik,
                                     .size = platform::PtySize{.rows = 30, .cols = 100},
                                     .mode = runs::RunMode::chain,
                                     .repo = std::move(repo),
                                     .profile = "p1",
                                     .rerun_approved = false});
    };
    // The chain needs a repository it can identify: leaving it out is refused, and so is "ws/app",
    // a relative path, while the absolute path of the same repository is accepted below.
    for (const auto& refused : {std::optional<std::string>(), std::optional<std::string>(""),
                                std::optional<std::string>("ws/app")}) {
        auto run = chain_of(refused);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().kind_name(), "chainWorktreeUnavailable") << refused.value_or("(none)");
    }
    // Checked before the accepted start, so it shows that the refusals registered no run.
    EXPECT_TRUE(registry_.list(std::nullopt)->empty());

    auto run = chain_of(app().string());
    ASSERT_TRUE(run) << run.error().message();
    // With no task to name it, the branch comes from the thread: "Login thread" with the id t1
    // gives login-thread-t1.
    const auto worktree = ws() / ".worktrees" / "app" / "login-thread-t1";
    EXPECT_EQ(run->root, worktree.string());
    EXPECT_FALSE(run->identifier);
    EXPECT_FALSE(run->task_id);
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.args"); }));
    // Without an identifier the file is named after the thread alone, t1.md, where a task's run
    // uses t1-T-7.md.
    const auto task_file = data_dir() / "drovik" / "t1.md";
    const auto args = lines_of(engine_answers() / "run.args");
    ASSERT_GE(args.size(), 7u);
    EXPECT_THAT(
        std::vector(args.begin(), args.begin() + 7),
        ElementsAre("duo", task_file.string(), "--json", "--profile", "p1", "--dir", worktree.string()));
    EXPECT_EQ(read_file(task_file), "D") << "the requirement is the development's name";
    // Rows come first: the 30 rows and 100 columns asked for reach the engine's terminal and are
    // written as "30 100".
    EXPECT_EQ(lines_of(engine_answers() / "run.size"), std::vector<std::string>{"30 100"});
    EXPECT_TRUE(branch_exists("login-thread-t1"));
    EXPECT_EQ(tasks::list_lease_files(work_folder()).size(), 1u);
    ASSERT_TRUE(registry_.kill("t1", runs::RunKind::drovik));
    // The lease and the renewal thread are awaited as in end_run. The run was started without a
    // task, so there is no claim on T-7 to wait for.
    EXPECT_TRUE(eventually([&] {
        return tasks::list_lease_files(work_folder()).empty() && threads_named("worker-renewal") == 0;
    }));
}

TEST_F(ChainStart, APriorApprovedVerdictRefusesUnlessAskedFor) {
    auto ctx = context();
    ASSERT_TRUE(task_chain_start(ctx, start()));
    // The engine leaves a run folder, so the run's end keeps the worktree; the engine calls it approved.
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.args"); }));
    write_file(task_worktree() / ".drovik" / "runs" / "r1" / "state.json", "{}");
    end_run();
    // Written after the first run has ended, so it describes a previous run to the next start.
    write_file(engine_answers() / "show.out", R"({"outcome":"APPROVED","iterations":2})");
    // Removes the first run's arguments. Otherwise the wait after the approved rerun would be
    // satisfied by the old file before the second engine had written its own.
    fs::remove(engine_answers() / "run.args");

    auto refused = task_chain_start(ctx, start());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "drovikPreviousRunApproved");
    // The refusal comes after the request was accepted for launching, so it must also give back
    // whatever it had taken by then: lease, renewal thread and claim. A claim left behind would
    // refuse the rerun below.
    EXPECT_TRUE(tasks::list_lease_files(work_folder()).empty());
    EXPECT_EQ(threads_named("worker-renewal"), 0u);
    EXPECT_FALSE(launches_->contains({task_id_, "T-7"}));
    EXPECT_TRUE(fs::exists(task_worktree())) << "a refused start leaves the kept worktree as it was";

    // The same request with the rerun approved is the one difference between refusal and launch;
    // the verdict in show.out is unchanged.
    auto again = task_chain_start(ctx, start(true));
    ASSERT_TRUE(again) << again.error().message();
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.args"); }));
    EXPECT_EQ(lines_of(engine_answers() / "run.args").front(), "duo")
        << "a concluded run is followed by a new one";
    end_run();
}

TEST_F(ChainStart, ARepositoryTheDevelopmentLacksIsMountedOnce) {
    development(false);
    // With the app root gone from the record and the branch deleted, the mount has to create both
    // the worktree and "dev". The checkout is on main, so git agrees to delete the branch.
    git_ok(app(), {"branch", "-D", "dev"});
    auto ctx = context();
    auto run = task_chain_start(ctx, start());
    ASSERT_TRUE(run) << run.error().message();
    // Read back from disk, because the mount has to be recorded in the development and not just
    // used by this run.
    auto stored = threads::read_development(quorrel_home() / "developments", "d");
    ASSERT_TRUE(stored && stored->roots);
    ASSERT_EQ(stored->roots->size(), 2u);
    EXPECT_EQ((*stored->roots)[1].repo, app().string());
    // The mount's folder is named after the development's branch, separate from the task's own
    // worktree feature-login-T-7 beside it.
    EXPECT_EQ((*stored->roots)[1].worktree, (ws() / ".worktrees" / "app" / "dev").string());
    EXPECT_EQ((*stored->roots)[1].branch, "dev");
    EXPECT_TRUE(fs::is_directory(ws() / ".worktrees" / "app" / "dev"));
    end_run();
}

// The development record that would name the mount cannot be written (a description that leaves no
// room for one more root under the stored files' limit): the worktree and its branch go again.
TEST_F(ChainStart, AMountWhoseDevelopmentWriteFailsIsRolledBack) {
    development(false);
    git_ok(app(), {"branch", "-D", "dev"});
    const auto file = quorrel_home() / "developments" / "d.json";
    auto record = json::parse(read_file(file));
    record["description"] = "";
    // The size of the indented record without the filler. It counts the description's key and
    // quotes, so the filler can be worked out exactly.
    const auto rest = record.dump(2).size();
    // The filler brings the indented record to rest + (max_bytes - rest - 64), which is 64 bytes
    // under the limit. The record can thus be read, but another root, with four keys and two full
    // paths, needs more than 64 bytes. Each 'x' takes one byte and needs no escaping.
    record["description"] = std::string(app::kStoredFileLimits.max_bytes - rest - 64, 'x');
    write_file(file, record.dump());
    // Taken after the oversized description is in place, so the comparison below covers the exact
    // bytes the failed write should leave alone.
    const auto before = read_file(file);
    auto ctx = context();
    auto run = task_chain_start(ctx, start());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind_name(), "jsonTooLarge") << run.error().message().substr(0, 300);
    const auto mount = ws() / ".worktrees" / "app" / "dev";
    EXPECT_FALSE(fs::exists(mount));
    EXPECT_FALSE(git::git_exits_zero(app(), {"rev-parse", "--verify", "--quiet", "refs/heads/dev"}));
    EXPECT_EQ(read_file(file), before) << "the record is as it was";
    // Git keeps its own list of worktrees, and deleting the folder alone would leave the entry
    // there. That is why the list is checked besides the folder and the branch.
    const auto listed = git_ok(app(), {"worktree", "list", "--porcelain"});
    EXPECT_EQ(listed.find(mount.string()), std::string::npos) << listed;
}

TEST_F(ChainStart, ReadinessAndTheTaskRegisterAreCheckedFirst) {
    auto ctx = context();
    // The blocking tasks are given so that the message can name them; they appear in the tool's
    // order, joined by a comma and a space.
    tool_.put("tasks.out", R"({"tasks":[{"id":"T-7","ready":false,"blockedBy":["T-1","T-2"]}]})");
    auto waiting = task_chain_start(ctx, start());
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error().kind_name(), "chainTaskNotReady");
    EXPECT_EQ(waiting.error().message(),
              "the engine publishes T-7 as not ready: it waits for T-1, T-2. The chain did not start.");
    EXPECT_FALSE(launches_->contains({task_id_, "T-7"})) << "the claim is released";

    auto request = start();
    // The register holds one task, so this id matches none.
    request.task_id = task_id_ + 5;
    EXPECT_FALSE(task_chain_start(ctx, request));
    // Starts from a fresh request, so the identifier is the one thing wrong. It becomes part of
    // names such as t1-T-7.md, where "../" would lead out of the folder.
    request = start();
    request.identifier = "../T-7";
    EXPECT_FALSE(task_chain_start(ctx, request)) << "an identifier names files";
}

TEST_F(ChainStart, TheTargetTellsWhereAndHowTheRunWouldGo) {
    model({{{"id", "T-7"},
            {"repository", "app"},
            {"summary", "Feature login"},
            {"model", "opus"},
            {"effort", ""}}});
    auto ctx = context();
    // Ordered JSON keeps its keys as they were inserted, so the comparison below fixes their order
    // as well as their presence. It also shows that optional keys such as mounts, governanceBehind
    // and previousRun are left out when they do not apply.
    const auto keys = [](const nlohmann::ordered_json& value) {
        std::vector<std::string> names;
        for (const auto& item : value.items()) names.push_back(item.key());
        return names;
    };
    auto target = task_chain_target(ctx, task_id_, "T-7");
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_THAT(keys(*target), ElementsAre("repo", "worktree", "threadId", "resumption", "instructions",
                                           "instructionsDegraded", "mergeInto", "declares"));
    // The display name from the model, "App", and not the id "app" by which the task refers to it.
    EXPECT_EQ((*target)["repo"], "App");
    EXPECT_EQ((*target)["worktree"], task_worktree().string());
    EXPECT_EQ((*target)["threadId"], "t1");
    EXPECT_EQ((*target)["resumption"], "fresh");
    EXPECT_EQ((*target)["instructionsDegraded"], "noDocuments");
    EXPECT_EQ((*target)["mergeInto"], "dev");
    EXPECT_EQ((*target)["declares"], nlohmann::ordered_json::parse(R"({"model":"opus","effort":""})"));
    EXPECT_FALSE(fs::exists(task_worktree())) << "the preview starts nothing";

    // A run that did not conclude is resumed with the profile it recorded; a concluded one is followed.
    ASSERT_TRUE(task_chain_start(ctx, start()));
    ASSERT_TRUE(eventually([&] { return fs::exists(engine_answers() / "run.args"); }));
    write_file(task_worktree() / ".drovik" / "runs" / "r1" / "state.json", "{}");
    end_run();
    // No outcome means the run did not conclude, so the target offers to resume it and names the
    // profile found under launch.
    write_file(engine_answers() / "show.out", R"({"launch":{"profile":{"id":"p1"}}})");
    target = task_chain_target(ctx, task_id_, "T-7");
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ((*target)["resumption"], "resume");
    EXPECT_EQ((*target)["recordedProfile"], "p1");
    // The same run folder, now with an outcome: the target changes from "resume" to "newRun" and
    // carries the outcome and iterations as previousRun.
    write_file(engine_answers() / "show.out", R"({"outcome":"NO_CONVERGENCE","iterations":3})");
    target = task_chain_target(ctx, task_id_, "T-7");
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ((*target)["resumption"], "newRun");
    EXPECT_EQ((*target)["previousRun"],
              nlohmann::ordered_json::parse(R"({"outcome":"NO_CONVERGENCE","iterations":3})"));
}

TEST_F(ChainStart, TheTargetComparesTheGovernanceWorktreeWithItsUpstreamAndTrunk) {
    const auto project = work() / "project";
    init_repo(project);
    auto declared = projects::create_project_file(project, "P", "", std::nullopt);
    ASSERT_TRUE(declared && projects::write_project_file(project, *declared));
    ASSERT_TRUE(
        projects::save_project_state({.id = "p", .root = project.string(), .development_ids = {"d"}}));
    // The trunk moves on under two of the task's documents, whose names hold pattern characters.
    for (const std::string name : {"docs/a*.md", "docs/[x].md", "docs/ab.md"}) {
        write_file(gov() / name, name + "\n");
        // The literal prefix makes git take the name as it stands instead of as a pattern.
        git_ok(gov(), {"add", "--", ":(literal)" + name});
        git_ok(gov(), {"commit", "-q", "-m", name});
    }
    // The upstream is the local branch main, so no remote is needed. The worktree's branch was
    // made before the three commits and is therefore three behind.
    git_ok(governance_worktree(), {"branch", "--set-upstream-to=main"});
    // docs/a*.md is listed twice and docs/none.md does not exist, so the answer has to drop the
    // repeat and cope with a document without commits.
    tool_.put("task-context.out", R"({"written":true,"digest":"sha256:0",)"
                                  R"("documents":["docs/a*.md","docs/[x].md","docs/a*.md","docs/none.md"],)"
                                  R"("ignored":[{"entry":"E-1","path":"docs/none.md","text":"not found"}]})");
    auto ctx = context();
    auto target = task_chain_target(ctx, task_id_, "T-7");
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ((*target)["governanceBehind"],
              nlohmann::ordered_json::parse(R"({"upstream":"main","commits":3})"));
    // The tool's entry has no wholeBytes, and the target fills it in as null so that the key is
    // present anyway.
    EXPECT_EQ((*target)["ignored"],
              nlohmann::ordered_json::parse(
                  R"([{"entry":"E-1","path":"docs/none.md","text":"not found","wholeBytes":null}])"));
    // Here only commits that touch the task's documents count: two of the three. Reading
    // docs/a*.md as a pattern would also take in docs/ab.md and give three. The documents come out
    // once each and sorted by byte, with '[' before 'a'.
    EXPECT_EQ((*target)["trunkBehind"],
              nlohmann::ordered_json::parse(
                  R"({"trunk":"main","commits":2,"documents":["docs/[x].md","docs/a*.md"]})"));
}

TEST_F(ChainStart, EachIdentifiersRepositoryIsAnsweredInItsOrder) {
    // The model lists one repository, "app", so "gone" cannot be resolved.
    model({{{"id", "T-7"}, {"repository", "app"}}, {{"id", "T-8"}, {"repository", "gone"}}});
    auto ctx = context();
    // Asked in the reverse of the model's order, which shows that the answer follows the request.
    auto answer = task_chain_repositories(ctx, task_id_, {"T-8", "T-7"});
    ASSERT_TRUE(answer) << answer.error().message();
    ASSERT_EQ(answer->size(), 2u);
    EXPECT_EQ((*answer)[0]["identifier"], "T-8");
    // One unresolved repository becomes a refusal inside its own entry; the call as a whole
    // succeeds and T-7 is still answered.
    EXPECT_EQ((*answer)[0]["refusal"]["kind"], "chainTaskRepositoryUnresolved");
    EXPECT_EQ((*answer)[1], nlohmann::ordered_json({{"identifier", "T-7"}}));
    EXPECT_EQ(task_chain_repositories(ctx, task_id_, {})->dump(), "[]");
    // The task is checked even when there are no identifiers to look up.
    EXPECT_EQ(task_chain_repositories(ctx, task_id_ + 9, {}).error().kind_name(), "taskNotRealized");
}

TEST_F(ChainStart, TheTargetOfAnUnmountedRepositoryNamesTheMount) {
    // Here the branch "dev" stays, unlike in the mount tests; the target just names the folder and
    // branch a start would use, and creates neither.
    development(false);
    auto ctx = context();
    auto target = task_chain_target(ctx, task_id_, "T-7");
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ((*target)["mounts"],
              nlohmann::ordered_json({{"repository", "app"},
                                      {"folder", (ws() / ".worktrees" / "app" / "dev").string()},
                                      {"branch", "dev"}}));
    EXPECT_EQ((*target)["mergeInto"], "dev");
    EXPECT_FALSE(fs::exists(ws() / ".worktrees" / "app" / "dev"));
    // Readiness refuses the target with the same kind of error as the start.
    tool_.put("tasks.out", R"({"tasks":[{"id":"T-7","ready":false}]})");
    EXPECT_EQ(task_chain_target(ctx, task_id_, "T-7").error().kind_name(), "chainTaskNotReady");
}

TEST_F(ChainStart, TheDevelopmentThreadOfATaskIsMadeOnceForItsRole) {
    auto taken = task_development_thread(threads_, launches_, task_id_, "T-7");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind_name(), "developmentRoleTaken") << "t1 holds the role that writes the code";

    // The plan now splits the work: steward writes the governance side, coder the governed side.
    // Once t1 is stored as steward, the role that writes the code is free for a new thread.
    tool_.put("launch-plan.out", R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[)"
                                 R"({"role":"steward","writes":["governance"]},)"
                                 R"({"role":"coder","display":"Coder","writes":["governed"]}]}]})");
    tool_.put("instructions-from-args", "");
    auto stored = threads::read_development(quorrel_home() / "developments", "d");
    (*stored->threads)[0].role = "steward";
    ASSERT_TRUE(threads::write_development(quorrel_home() / "developments", *stored));

    // A claim held by another launch of the task has to refuse the command. It is released by hand
    // before the next call, which would otherwise be refused for the same reason.
    auto held = claim_task_launch(launches_, task_id_, "T-7");
    ASSERT_TRUE(held);
    EXPECT_EQ(task_development_thread(threads_, launches_, task_id_, "T-7").error().kind_name(),
              "taskAlreadyLaunching");
    held->release();

    auto made = task_development_thread(threads_, launches_, task_id_, "T-7");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->name, "D");
    EXPECT_EQ(made->development_id, "d");
    EXPECT_EQ(made->description.substr(0, 3), "T-7");
    EXPECT_TRUE(fs::exists(quorrel_home() / "threads" / (made->id + ".json")));
    // Read again, because the copy in hand dates from before the command added its thread.
    stored = threads::read_development(quorrel_home() / "developments", "d");
    ASSERT_EQ(stored->threads->size(), 2u);
    EXPECT_EQ((*stored->threads)[1].id, made->id);
    EXPECT_EQ((*stored->threads)[1].role, "coder");
    // The instructions file is named after the role, so "coder" gives coder.md in the tool's
    // written folder.
    EXPECT_EQ((*stored->threads)[1].instructions, (tool_.folder() / "written" / "coder.md").string());
    EXPECT_FALSE(launches_->contains({task_id_, std::nullopt})) << "the claim ends with the command";
    // The thread just made now holds the coder role, so a repeated call is refused instead of
    // adding a second one.
    EXPECT_EQ(task_development_thread(threads_, launches_, task_id_, "T-7").error().kind_name(),
              "developmentRoleTaken");
}

// Each step's failure, by launch_chain_run over a task without a development (so its branch is
// published), with the renewal shortened.
class ChainLaunchFailure : public ChainLaunchTest {
protected:
    // Builds a complete request that bypasses the commands and their claims, so a test can spoil
    // one field. A test may pass its own registry; otherwise the fixture's is used.
    ChainLaunchRequest request(runs::RunRegistry* runs = nullptr) {
        // Works on a copy, so the fixture's own thread keeps its development.
        threads::ThreadRecord alone = thread_;
        alone.development_id.reset();
        runs::EngineRunSetup setup;
        setup.executable = (fs::path(TARNWICK_SOURCE_DIR) / "tests/chain/stand_ins/drovik").string();
        setup.profile = "p1";
        setup.task_file = data_dir() / "drovik" / "t1-T-7.md";
        return ChainLaunchRequest{.runs = runs != nullptr ? *runs : registry_,
                                  .hooks = {},
                                  .program_dir = std::nullopt,
                                  .claim = std::nullopt,
                                  .thread = alone,
                                  .developments = {},
                                  .roots = {},
                                  .governance_root = governance_worktree(),
                                  .governed_repository = app(),
                                  .setup = setup,
                                  .task = ChainTask{"T-7", "Login page", "", {}},
                                  .task_id = task_id_,
                                  .rerun_approved = false,
                                  .instruct = std::nullopt,
                                  .behind_waived = false,
                                  .open_work_source = project_work_source(governance_worktree()),
                                  .renewal_interval = std::chrono::milliseconds(100)};
    }
};

TEST_F(ChainLaunchFailure, EveryStepLeavesNothingBehind) {
    // The name labels failures, spoil breaks one thing in the request or in the repository, and
    // kind is the error expected from that step.
    struct Case {
        std::string name;
        std::function<void(ChainLaunchRequest&)> spoil;
        std::string kind;
    };
    // A regular file used where a folder is needed: nothing can be created below it, so writing
    // the requirement there fails.
    const auto blocker = root() / "a-file";
    write_file(blocker, "x");
    const auto broken = root() / "bin" / "drovik-not-executable";
    // Written as a plain script without being made executable, so the failure comes when the
    // engine is spawned.
    write_file(broken, "#!/bin/sh\n");
    const std::vector<Case> cases{
        {"branch unpublishable",
         [&](ChainLaunchRequest&) {
             // Points the origin at a repository that does not exist, so the branch cannot be
             // pushed. This changes the repository's configuration, not the request.
             git_ok(app(), {"remote", "set-url", "origin", (work() / "gone.git").string()});
         },
         "drovikBranchUnpublished"},
        {"requirement unwritable", [&](ChainLaunchRequest& r) { r.setup.task_file = blocker / "t1.md"; },
         "requirementUnwritable"},
        {"spawn failing", [&](ChainLaunchRequest& r) { r.setup.executable = broken.string(); }, "ptyError"},
    };
    for (const auto& c : cases) {
        // Restores the origin before each case. Without it the first case's broken URL would carry
        // over, and the later cases would stop at publishing the branch instead of at their own
        // step.
        git_ok(app(), {"remote", "set-url", "origin", origin().string()});
        auto r = request();
        c.spoil(r);
        // Filled inside the lambda whose log lines are captured, so it starts out empty and is
        // read after the capture ends.
        std::optional<Result<runs::RunRecord>> launched;
        const auto lines =
            tarnwick::testing::logged_lines([&] { launched = launch_chain_run(std::move(r)); });
        ASSERT_FALSE(*launched) << c.name;
        EXPECT_EQ(launched->error().kind_name(), c.kind) << c.name << ": " << launched->error().message();
        // The cases share one worktree and one branch name, made from "Login page" and T-7, so
        // anything a case left behind would also get in the way of the next.
        const auto worktree = ws() / ".worktrees" / "app" / "login-page-T-7";
        EXPECT_FALSE(fs::exists(worktree)) << c.name;
        EXPECT_FALSE(
            git::git_exits_zero(app(), {"rev-parse", "--verify", "--quiet", "refs/heads/login-page-T-7"}))
            << c.name;
        EXPECT_TRUE(registry_.list(std::nullopt)->empty()) << c.name << ": the run is removed";
        EXPECT_TRUE(tasks::list_lease_files(work_folder()).empty()) << c.name << ": the lease is gone";
        // Dropping a renewal joins its thread: none running now is none that logs later.
        EXPECT_EQ(threads_named("worker-renewal"), 0u) << c.name;
        for (const auto& line : lines)
            EXPECT_FALSE(line.starts_with("[worker] the lease could not be renewed")) << line;
        // The release is logged in each case, which shows that the lease had been taken before the
        // step failed and was given back on purpose.
        EXPECT_THAT(lines, Contains("[worker] lease released: Requested")) << c.name;
    }
}

TEST_F(ChainLaunchFailure, ARefusedRunRegistrationGivesTheLeaseBack) {
    // A registry whose lock a throwing keep-awake hook poisoned refuses every registration.
    bool throwing = false;
    // The hook reads the flag by reference, so the test decides which call throws. The registry is
    // local, which keeps the fixture's own registry usable for the teardown.
    runs::RunRegistry refusing(runs::RegistryOptions{
        .runs_file = std::nullopt, .bindings_folder = std::nullopt, .keep_awake = [&](bool) {
            if (throwing) throw std::runtime_error("poisons");
        }});
    // Registered while the hook is still quiet, because there has to be a run whose removal can
    // trigger the throw.
    const auto first = refusing.register_run({.thread_id = "other", .root = root(), .started_at = "s"});
    ASSERT_TRUE(first);
    throwing = true;
    try {
        refusing.remove(*first);
    } catch (const std::runtime_error&) {
    }
    // Quiet again, so the refusal below comes from the state the earlier throw left and not from a
    // new one.
    throwing = false;
    std::optional<Result<runs::RunRecord>> launched;
    const auto lines =
        tarnwick::testing::logged_lines([&] { launched = launch_chain_run(request(&refusing)); });
    ASSERT_FALSE(*launched);
    EXPECT_EQ(launched->error().kind_name(), "poisoned") << launched->error().message();
    // The registration is refused after the lease was taken, so the launch has to undo that step
    // although no run exists.
    EXPECT_TRUE(tasks::list_lease_files(work_folder()).empty()) << "the lease is gone";
    EXPECT_THAT(lines, Contains("[worker] lease released: Requested"));
    EXPECT_EQ(threads_named("worker-renewal"), 0u);
}

TEST_F(ChainLaunchFailure, AHeldLeaseRefusesBeforeAnythingIsRegistered) {
    const auto worktree = ws() / ".worktrees" / "app" / "login-page-T-7";
    // Plays another running instance that owns the lease, until the test kills it.
    tarnwick::testing::LeasePeer elsewhere(work_folder());
    // The same task and the same worktree as the launch below, with a fresh heartbeat; what
    // differs is the lease id and the owner. The refusal therefore rests on the owner being alive,
    // and matching the task is not enough to take over.
    tasks::LeaseFile held{.lease_id = "other",
                          .task_id = "T-7",
                          .run_id = "r",
                          .owner_instance = elsewhere.name(),
                          .taken_at = app::current_utc_stamp(),
                          .heartbeat = app::current_utc_stamp(),
                          .delivery_key = "k",
                          .base = "",
                          .worktree = worktree.string(),
                          .repo = app().string(),
                          .expires_at = {},
                          .spec_hash = {},
                          .spec_ref = {}};
    ASSERT_TRUE(tasks::write_lease_file(work_folder(), worktree, held));
    auto launched = launch_chain_run(request());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().kind_name(), "chainLeaseLive");
    EXPECT_TRUE(registry_.list(std::nullopt)->empty());
    // Read again to show that the refused launch neither replaced nor removed the file.
    auto still = tasks::read_lease_file(work_folder(), worktree);
    ASSERT_TRUE(still && *still);
    EXPECT_EQ((*still)->lease_id, "other") << "another lease's file is never touched";

    // Once its instance is gone (killed), the lease is the same task's to take over.
    elsewhere.kill();
    auto r = request();
    // A folder stands where the requirement file should go, so the launch stops after taking over
    // the lease. No engine is started, and the test has no run to end.
    r.setup.task_file = root() / "a-file-that-is-a-folder";
    fs::create_directories(r.setup.task_file);
    const auto lines = tarnwick::testing::logged_lines([&] {
        ignore_failure(launch_chain_run(std::move(r)), "the test reads the log lines, not the answer");
    });
    // The previous instance and run come from the lease file written above, so the message shows
    // that the old lease was read before it was replaced.
    EXPECT_THAT(lines,
                Contains("[worker] lease inherited from a dead instance: task 'T-7', previous instance '" +
                         elsewhere.name() + "', previous run 'r'"));
}

}  // namespace
}  // namespace tarnwick::chain::launching
