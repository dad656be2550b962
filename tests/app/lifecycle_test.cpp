/*
 * Runs the application's start-up, exit and window-event steps against a fixture app and checks
 * what they leave behind. The first tests use small recording steps to pin order, error handling
 * and once-only steps. The deletion tests share one pattern: create a thread with a worktree,
 * start something that works in it, delete the thread, then poll until the thread list is empty
 * and no process has its working folder there. Deletion finishes in the background after the
 * command has answered, so those tests wait with deadlines instead of checking at once. The last
 * test expects the program's exit to end processes in the same way.
 */
#include <unistd.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/lifecycle.h"
#include "app_fixture.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "runconfig/process.h"
#include "rundiagnosis/binding.h"
#include "rundiagnosis/registry.h"
#include "support/temp_home.h"
#include "term/start.h"

namespace tarnwick::testing {
namespace {

// The steps are plain function pointers and can't capture anything, so they record their calls in
// this shared list.
std::vector<std::string> ran;

void first(app::App&) { ran.push_back("first"); }
// Records itself before throwing, so the list shows that the step was entered and the log shows
// how it ended.
void failing(app::App&) {
    ran.push_back("failing");
    throw std::runtime_error("could not start");
}
void once(app::App&) { ran.push_back("once"); }
void last(app::App&) { ran.push_back("last"); }

class Lifecycle : public AppFixture {
protected:
    // The list outlives each test, so it is emptied before a new one starts; otherwise the exact
    // comparisons would see earlier calls.
    Lifecycle() { ran.clear(); }
};

TEST_F(Lifecycle, AFailingStepIsLoggedAndTheNextRuns) {
    constexpr std::array steps = std::to_array<app::LifecycleStep>({
        {"[first]", &first},
        {"[failing]", &failing},
        {"[last]", &last},
    });
    ::testing::internal::CaptureStderr();
    app::run_steps(app_, steps);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "failing", "last"}));
    // One line for the failing step: its name, a space and the exception's text. The steps that
    // succeeded print nothing.
    EXPECT_EQ(logged, "[failing] could not start\n");
}

TEST_F(Lifecycle, AStepMarkedOnceRunsOnceAcrossBothExitEvents) {
    constexpr std::array steps = std::to_array<app::LifecycleStep>({
        {"[first]", &first},
        {"[once]", &once, true},
    });
    // One flag for each step, all false at first. The same array goes to both calls, and that is
    // how the second call knows `[once]` has already run. `[first]` is not marked, so it runs both
    // times and the list ends as first, once, first.
    std::array<std::atomic<bool>, steps.size()> ran_once{};
    app::run_steps(app_, steps, ran_once);
    app::run_steps(app_, steps, ran_once);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "once", "first"}));
}

TEST_F(Lifecycle, OtherRunEventsAreIgnoredAndTheSequenceToleratesRepeats) {
    // The start-up steps read and write the stores: keep them in a temporary home.
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv quorrel_env("QUORREL_HOME", (home.path() / "quorrel").string());
    app::on_start_up(app_);
    EXPECT_TRUE(state_.watched_languages.watching()) << "start-up watches the language folder";

    // `ready` is not an exit: the shut-down steps do not run.
    ::testing::internal::CaptureStderr();
    app::on_run_event(app_, shell::RunEvent::ready);
    EXPECT_TRUE(state_.watched_languages.watching());

    // Both exit events lead to the shut-down steps, and the first to arrive already stops the
    // watching.
    app::on_run_event(app_, shell::RunEvent::exit_requested);
    EXPECT_FALSE(state_.watched_languages.watching());
    // The second exit event runs the shut-down steps again, without a failure.
    app::on_run_event(app_, shell::RunEvent::exit);
    EXPECT_FALSE(state_.watched_languages.watching());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no shut-down step failed";

    // A start-up after the shut-down starts the steps again.
    app::on_start_up(app_);
    // Watching again proves that the earlier shut-down did not leave the start-up steps spent, so
    // one process can go through start and exit more than once.
    EXPECT_TRUE(state_.watched_languages.watching());
    app::on_run_event(app_, shell::RunEvent::exit);
    EXPECT_FALSE(state_.watched_languages.watching());
}

TEST_F(Lifecycle, ADestroyedWindowLeavesTheRegistries) {
    // Each registry gets an entry first, so that its absence at the end is the work of the
    // destroyed events and not an empty start.
    ASSERT_TRUE(state_.windows.set_window_content("project-1", std::nullopt));
    ASSERT_TRUE(state_.settings_windows.with_windows([](windows::SettingsWindowMap& map) {
        map["settings-project-1"] = {.launch = {.owner = "project-1"}};
    }));
    ASSERT_TRUE(state_.settings_windows.set_settings_window_unsaved("settings-project-1", true));

    // A created event for another window comes first and must not disturb the entries under test.
    app::on_window_event(app_, {shell::WindowEvent::Kind::created, "project-2"});
    app::on_window_event(app_, {shell::WindowEvent::Kind::destroyed, "project-1"});
    app::on_window_event(app_, {shell::WindowEvent::Kind::destroyed, "settings-project-1"});

    EXPECT_FALSE(state_.windows.app_window_entry("project-1"));
    EXPECT_FALSE(state_.settings_windows.entry("settings-project-1"));
    EXPECT_TRUE(state_.windows.app_window_entry("main"));  // `main` is listed from the start
}

// The processes whose working folder is the folder or lies below it (a removed one included).
std::vector<pid_t> processes_working_in(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : platform::list_processes()) {
        std::error_code ec;
        // On Linux this link names the process's current folder. Reading it fails when the process
        // has ended meanwhile or belongs to someone else, and such entries are skipped.
        const std::string cwd = fs::read_symlink("/proc/" + std::to_string(entry.pid) + "/cwd", ec).string();
        // The slash keeps a sibling out: for `/w/a`, the folder `/w/a/src` matches but `/w/ab`
        // does not. The kernel shows a removed folder as `/w/a (deleted)`, which the test with the
        // space catches, so a process that outlives its worktree is still found.
        if (!ec && (cwd == folder.string() || cwd.starts_with(folder.string() + "/") ||
                    cwd.starts_with(folder.string() + " ")))
            found.push_back(entry.pid);
    }
    return found;
}

template <class Condition>
bool within_seconds(int seconds, Condition condition) {
    // The steady clock keeps the deadline right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so it runs at least once, and a condition that
    // already holds returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A home of its own with one repository, and the deletion worker started as at start-up.
struct DeletionHome {
    // The body runs after all members are set up, so the repository and the worker are created
    // with both environment variables already pointing into the temporary home.
    explicit DeletionHome(app::App& app) {
        init_repo(repo);
        // Runs the `[deletion]` step alone, which gives the tests a working deletion without the
        // effects of the other start-up steps.
        for (const auto& step : app::startup_steps())
            if (step.name == "[deletion]") step.run(app);
    }
    // Must stay the first member: the environment values and the repository path below are
    // computed from it, in order of declaration.
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv quorrel_env{"QUORREL_HOME", (home.path() / "quorrel").string()};
    fs::path repo = home.path() / "src" / "app";
};

TEST_F(Lifecycle, DeletingAThreadEndsTheTerminalsWorkingInItsWorktrees) {
    const DeletionHome place(app_);
    const fs::path& repo = place.repo;

    const auto created = answer_value(answer("thread_create", "main",
                                             {{"name", "Fix login"},
                                              {"description", ""},
                                              {"agentProfileId", "claude"},
                                              {"repos", {{{"repo", repo.string()}, {"role", "governed"}}}}}));
    // The command answers with the worktree it made for the first repository, and the rest of the
    // test watches that folder.
    const fs::path worktree = created["roots"][0]["worktree"].get<std::string>();
    ASSERT_TRUE(fs::is_directory(worktree));

    // A shell in the worktree's subfolder, running a command of its own there.
    fs::create_directories(worktree / "src");
    // The `true` after the sleep gives the shell something left to do, so it stays alive as the
    // parent instead of being replaced by `sleep`. That makes two processes, the shell and its
    // child, and ending only the shell would leave one behind.
    term::TerminalOptions options{
        .cwd = (worktree / "src").string(), .shell = "/bin/sh", .args = {"-c", "sleep 1000; true"}};
    auto started = term::start_terminal(state_.terminals, options, "main",
                                        {[] { return true; }, [](term::TerminalExited) {},
                                         term::OutputTarget{.send = [](std::string_view) { return true; }}});
    ASSERT_TRUE(started);
    // Waits for both processes, since a deletion that came before the child had started would
    // prove less.
    ASSERT_TRUE(within_seconds(20, [&] { return processes_working_in(worktree).size() >= 2; }));

    // The command answers null once the deletion is accepted; the thread list empties later.
    EXPECT_EQ(
        answer_value(answer("thread_delete", "main",
                            {{"id", created["id"]}, {"confirmDirty", true}, {"confirmUnmerged", true}})),
        nlohmann::json());
    ASSERT_TRUE(within_seconds(20, [&] { return state_.threads.list_threads().value().empty(); }));
    EXPECT_FALSE(fs::exists(worktree));
    // Processes may take a moment to vanish after they are told to end, hence a short wait here
    // and not a single look.
    EXPECT_TRUE(within_seconds(5, [&] { return processes_working_in(worktree).empty(); }))
        << ::testing::PrintToString(processes_working_in(worktree));
}

TEST_F(Lifecycle, DeletingAThreadEndsItsLiveAgentSession) {
    const DeletionHome place(app_);
    const TempDir& home = place.home;
    const fs::path& repo = place.repo;
    // Puts an agent program into the temporary home under the profile `standin`, which the thread
    // created below names, so no real agent is needed.
    write_agent_standin(home.path() / "bin" / "agent-standin", home.path() / "quorrel", "standin");
    const SessionsEndedAtExit ended(state_);

    const auto created = answer_value(answer("thread_create", "main",
                                             {{"name", "Fix login"},
                                              {"description", ""},
                                              {"agentProfileId", "standin"},
                                              {"repos", {{{"repo", repo.string()}, {"role", "governed"}}}}}));
    const std::string id = created["id"];
    const fs::path worktree = created["roots"][0]["worktree"].get<std::string>();
    const auto started = answer("session_start", "main", {{"threadId", id}});
    ASSERT_TRUE(started.ok) << started.json_text;
    ASSERT_TRUE(state_.sessions.exists(id));
    // The session can exist before its process has entered the worktree. Without this wait the
    // final check for no processes could pass without having tested anything.
    ASSERT_TRUE(within_seconds(20, [&] { return !processes_working_in(worktree).empty(); }));

    EXPECT_EQ(answer_value(answer("thread_delete", "main",
                                  {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}})),
              nlohmann::json());
    ASSERT_TRUE(within_seconds(20, [&] { return state_.threads.list_threads().value().empty(); }));
    // The session must be gone from the registry as well as its process from the system; either
    // could be left behind alone.
    EXPECT_FALSE(state_.sessions.exists(id));
    EXPECT_FALSE(fs::exists(worktree));
    EXPECT_TRUE(within_seconds(5, [&] { return processes_working_in(worktree).empty(); }))
        << ::testing::PrintToString(processes_working_in(worktree));
}

// A run configuration of the thread that leaves a process tree in the worktree.
runconfig::ProcessInfo start_tree(app::AppState& state, const std::string& thread_id,
                                  const fs::path& worktree) {
    // The command puts one sleep in the background and another in the foreground, so ending a
    // single process is not enough to clear the tree. The callers count three processes for each
    // tree: the shell and two sleeps.
    runconfig::RunConfig config;
    config.id = "user:tree";
    config.name = "Tree";
    config.command = "sleep 1000 & sleep 1000";
    config.root = worktree.string();
    auto started = runconfig::start_run_process(
        state.processes, thread_id, {{.repo = worktree.string(), .worktree = worktree.string()}}, config,
        {.output = {.send = [](std::string_view) { return true; }}});
    // A fatal assertion can't be used in a function that returns a value, so a failed start is
    // recorded here and an empty result goes back to the caller.
    EXPECT_TRUE(started) << (started ? "" : started.error().message());
    return started.value_or(runconfig::ProcessInfo{});
}

TEST_F(Lifecycle, DeletingAThreadEndsItsRunConfigurationProcesses) {
    const DeletionHome place(app_);
    const auto created =
        answer_value(answer("thread_create", "main",
                            {{"name", "Fix login"},
                             {"description", ""},
                             {"agentProfileId", "claude"},
                             {"repos", {{{"repo", place.repo.string()}, {"role", "governed"}}}}}));
    const std::string id = created["id"];
    const fs::path worktree = created["roots"][0]["worktree"].get<std::string>();
    start_tree(state_, id, worktree);
    // All three processes must be in the worktree before the deletion, so that the background
    // sleep is covered too.
    ASSERT_TRUE(within_seconds(20, [&] { return processes_working_in(worktree).size() >= 3; }));

    EXPECT_EQ(answer_value(answer("thread_delete", "main",
                                  {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}})),
              nlohmann::json());
    ASSERT_TRUE(within_seconds(20, [&] { return state_.threads.list_threads().value().empty(); }));
    EXPECT_TRUE(state_.processes.thread_processes(id).empty());
    EXPECT_TRUE(within_seconds(5, [&] { return processes_working_in(worktree).empty(); }))
        << ::testing::PrintToString(processes_working_in(worktree));
}

// Answers every lookup with the same profile, whatever id is asked for, so the diagnosis does not
// depend on profiles stored on disk.
class OneAnalyst final : public rundiagnosis::ProfileSource {
public:
    OneAnalyst() {
        analyst.id = "analyst";
        analyst.name = "Analyst";
        analyst.command = "agent";
        analyst.one_shot = profiles::OneShot{{"-p", "{prompt}"}};
    }
    Result<profiles::AgentProfile> load(std::string_view) override { return analyst; }
    Result<std::vector<profiles::AgentProfile>> list() override {
        return std::vector<profiles::AgentProfile>{analyst};
    }
    profiles::AgentProfile analyst;
};

// Accepts every profile, so the check can't stop the diagnosis before it reaches the runner.
class AcceptingRecipe final : public rundiagnosis::ReadOnlyRecipe {
public:
    Result<void> check(const profiles::AgentProfile&) override { return {}; }
};

// Runs until it is cancelled, and notes whether the worktree was still there when the cancel came.
class HeldAnalysis final : public rundiagnosis::DiagnosisRunner {
public:
    rundiagnosis::AgentOutcome run(const rundiagnosis::AgentRequest& request) override {
        // Set before the loop, so the test can tell that the analysis is really under way and only
        // then delete the thread.
        running = true;
        while (!request.cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The folder is looked at before `cancelled` is set. A test that sees `cancelled` as true
        // can therefore rely on this result being final.
        worktree_at_cancel = fs::is_directory(worktree);
        cancelled = true;
        return rundiagnosis::agent::Cancelled{};
    }
    // Not atomic, so it must be set before the diagnosis starts; the runner reads it while the
    // test goes on.
    fs::path worktree;
    // Atomic because the runner writes them while the test polls or reads them.
    std::atomic<bool> running{false}, cancelled{false}, worktree_at_cancel{false};
};

TEST_F(Lifecycle, DeletingAThreadStopsItsRunningDiagnosisBeforeItsWorktreeGoes) {
    TempDir store;
    auto runner = std::make_shared<HeldAnalysis>();
    rundiagnosis::RegistryOptions options;
    options.store_folder = store.path() / "diagnoses";
    options.profiles = std::make_shared<OneAnalyst>();
    options.recipe = std::make_shared<AcceptingRecipe>();
    options.runner = runner;
    options.stop_poll = std::chrono::milliseconds(5);
    state_.diagnoses = rundiagnosis::Registry::open(std::move(options));  // before the deletion worker
    const DeletionHome place(app_);
    const auto created =
        answer_value(answer("thread_create", "main",
                            {{"name", "Fix login"},
                             {"description", ""},
                             {"agentProfileId", "claude"},
                             {"repos", {{{"repo", place.repo.string()}, {"role", "governed"}}}}}));
    const std::string id = created["id"];
    const fs::path worktree = created["roots"][0]["worktree"].get<std::string>();
    runner->worktree = worktree;
    // A finished run of the thread in its worktree that did not converge: one a diagnosis takes.
    const fs::path run_folder = worktree / ".drovik/runs/run-7";
    // The run id and the outcome agree in both files, and the context root `/m/1` is the one
    // passed when the dossier is bound below.
    write_file(
        run_folder / "record.json",
        R"({"schema_version":10,"run_id":"run-7","outcome":"NO_CONVERGENCE","context_roots":["/m/1"]})");
    write_file(run_folder / "state.json", R"({"run_id":"run-7","outcome":"NO_CONVERGENCE"})");
    const auto ordinal =
        state_.runs
            .register_run(
                {.thread_id = id, .kind = runs::RunKind::drovik, .root = worktree, .started_at = "s"})
            .value();
    // The run is marked as exited and given its dossier before the diagnosis starts, with the same
    // no-convergence code in both places.
    state_.runs.mark_exited(ordinal, rundiagnosis::kNoConvergenceCode);
    state_.runs.set_dossier(
        ordinal, *rundiagnosis::bind_run_dossier(worktree, "/m/1", rundiagnosis::kNoConvergence, true,
                                                 rundiagnosis::kNoConvergenceCode));
    auto started = rundiagnosis::start_diagnosis(state_.diagnoses, state_.runs, ordinal, "analyst", "r1");
    ASSERT_TRUE(started) << started.error().message();
    // Deleting only after the runner has begun makes the deletion meet a live analysis, not one
    // still waiting to start.
    ASSERT_TRUE(within_seconds(60, [&] { return runner->running.load(); }));

    EXPECT_EQ(answer_value(answer("thread_delete", "main",
                                  {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}})),
              nlohmann::json());
    ASSERT_TRUE(within_seconds(60, [&] { return state_.threads.list_threads().value().empty(); }));
    // Fatal, because the flag checked next has its meaning only once the cancel has arrived; its
    // initial false would look like a worktree removed too early.
    ASSERT_TRUE(runner->cancelled.load());
    EXPECT_TRUE(runner->worktree_at_cancel.load()) << "the worktree went before the diagnosis stopped";
    EXPECT_FALSE(fs::exists(worktree));
    // The store must also record the diagnosis as cancelled, and not leave it in a running phase.
    for (const auto& d : state_.diagnoses->snapshot().value().diagnoses)
        EXPECT_EQ(d.phase, rundiagnosis::DiagnosisPhase::cancelled) << d.id;
    // The registry belongs to the fixture's state and outlives this test's local `store`, so it is
    // shut down here while its folder still exists.
    rundiagnosis::shutdown_diagnoses(*state_.diagnoses);
}

TEST_F(Lifecycle, TheProgramsExitEndsEveryRunConfigurationProcess) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv quorrel_env("QUORREL_HOME", (home.path() / "quorrel").string());
    // The working folders read from `/proc` have their symbolic links resolved. If the temporary
    // folder were reached through a link, its unresolved path would match none of them.
    const fs::path folder = fs::canonical(home.path());
    start_tree(state_, "t1", folder);
    start_tree(state_, "t2", folder);
    // Two threads with three processes each make six.
    ASSERT_TRUE(within_seconds(20, [&] { return processes_working_in(folder).size() >= 6; }));
    ::testing::internal::CaptureStderr();
    app::on_run_event(app_, shell::RunEvent::exit);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state_.processes.thread_processes("t1").empty());
    // Both trees work in the same folder, so this covers the processes of `t2` as well as those of
    // `t1`.
    EXPECT_TRUE(within_seconds(5, [&] { return processes_working_in(folder).empty(); }))
        << ::testing::PrintToString(processes_working_in(folder));
}

}  // namespace
}  // namespace tarnwick::testing
