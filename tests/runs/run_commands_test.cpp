// The run commands through the real dispatcher, on real repositories, with the engine's and the
// maker's tool's stand-ins in real pseudo terminals: command lines, refusals, the events in order,
// interrupt, kill to the last process, and what the other areas see of a live run.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/live_holders.h"
#include "app/project_work.h"
#include "runs/runs_fixture.h"
#include "runs/start.h"
#include "support/dispatcher.h"
#include "support/escapees.h"
#include "support/event_recorder.h"
#include "threads/catalog.h"

namespace tarnwick::runs::testing {
namespace {

using tarnwick::testing::KeptReply;

// Tests see a run from two sides: the reply to each command, and the events that sent_ records.
// run_start answers while the run is still going, so whatever the run does later has to be waited
// for with eventually or exit_of before it is checked.
class RunCommands : public tarnwick::testing::Dispatching<RunsFixtureBase> {
protected:
    RunCommands() {
        // Threads written after this point are unknown to the commands until the catalogue is
        // loaded again, as the refusals test does.
        threads::load_catalog_at_start(state_.threads);
        app_.areas.runs.hooks.emit = sent_.recorder();
    }
    ~RunCommands() override {
        // The runs' threads reach into the state: they end before it goes.
        state_.runs.shutdown();
        // The emit hook was made from sent_, which is destroyed right after this body and ahead of
        // the base's state. Waiting for the pump count to reach zero keeps a late event from
        // arriving during that teardown.
        eventually([&] { return state_.runs.running_pumps() == 0; });
        runtime_.shutdown();
    }

    // Blocks for up to 120 seconds until the command is answered. The reply is shared between this
    // frame and the invocation, so it stays valid whichever of them lets go first.
    KeptReply::Answer call(std::string cmd, json args) {
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_,
            app::CommandCall(shell::Invocation{std::move(cmd), "main", json::parse(args.dump()), reply})));
        return reply->wait(std::chrono::seconds(120));
    }
    json ok(std::string cmd, json args) {
        auto got = call(cmd, std::move(args));
        // EXPECT does not leave the function, so a refused command returns a null value here.
        // Callers that only test is_null() on a result rely on this line, not on their own check,
        // to catch a refusal.
        EXPECT_TRUE(got.ok) << cmd << ": " << got.json_text;
        return got.ok ? json::parse(got.json_text) : json();
    }
    std::string failure_kind(std::string cmd, json args) {
        auto got = call(cmd, std::move(args));
        EXPECT_FALSE(got.ok) << got.json_text;
        // Parsing is told not to throw: a reply that is not JSON becomes a discarded value,
        // is_object() is false, and the raw text is returned so that a failed comparison shows it.
        // An object without a kind gives an empty string.
        auto error = json::parse(got.json_text, nullptr, false);
        return error.is_object() ? error.value("kind", "") : got.json_text;
    }
    // Keys in extra replace the defaults, and a null replaces too: {"profile", nullptr} sends a
    // null profile rather than leaving "fast". The root sent here is a path that no test creates;
    // the first test shows that the run gets the thread's worktree instead.
    json start(json extra = json::object()) {
        json args = {{"threadId", "t1"}, {"kind", "drovik"}, {"root", "/anywhere"}, {"profile", "fast"}};
        args.update(extra);
        return ok("run_start", args);
    }

    // The events of one run, in the order sent.
    std::vector<json> events_of(std::uint64_t ordinal) {
        std::vector<json> out;
        for (const auto& event : sent_.events()) {
            auto payload = json::parse(event.payload);
            // A payload without an ordinal counts as 0, which no run has since numbering starts at
            // 1. The event's name is copied into the payload so that a check can read both from
            // one value.
            if (payload.value("ordinal", 0u) == ordinal) {
                payload["event"] = event.name;
                out.push_back(payload);
            }
        }
        return out;
    }
    std::string output_of(std::uint64_t ordinal) {
        std::string text;
        for (const auto& event : events_of(ordinal))
            if (event["event"] == "run_output") text += event["data"].get<std::string>();
        return text;
    }
    // Goes through all recorded events again on each poll and gives nullopt if run_exit has not
    // come when the polling ends, so callers assert the result before they read its code.
    std::optional<json> exit_of(std::uint64_t ordinal) {
        std::optional<json> found;
        eventually([&] {
            for (const auto& event : events_of(ordinal))
                if (event["event"] == "run_exit") found = event;
            return found.has_value();
        });
        return found;
    }
    json listed(const std::string& thread) { return ok("runs_list", {{"threadId", thread}}); }

    tarnwick::testing::EventRecorder sent_;
};

TEST_F(RunCommands, AFreshRunHasItsCommandLineItsEventsInOrderAndStopsWhenAsked) {
    const json run = start();
    const std::uint64_t ordinal = run["ordinal"];
    EXPECT_EQ(ordinal, 1u);
    EXPECT_EQ(run["kind"], "drovik");
    EXPECT_EQ(run["root"], worktree_.string());
    EXPECT_EQ(run["runKey"].get<std::string>().size(), 32u);
    EXPECT_FALSE(run.contains("exitCode"));
    ASSERT_TRUE(eventually([&] { return output_of(ordinal).find("drovik started") != std::string::npos; }));

    const auto launches = json::parse(read_file(index_file()))["launches"];
    ASSERT_EQ(launches.size(), 1u);
    const std::string marker = launches[0]["marker"];
    EXPECT_TRUE(fs::is_directory(marker));
    EXPECT_EQ(launches[0]["runKey"], run["runKey"]);
    const fs::path config = data_dir() / "mcp" / "t1" / "run-1.json";
    const fs::path task = data_dir() / "drovik" / "t1.md";
    // The list is compared whole, so an added, dropped or reordered option fails here. The marker
    // is the folder taken from the launch index above, which ties the command line to the noted
    // launch.
    EXPECT_EQ(run_args(),
              (std::vector<std::string>{"duo", task.string(), "--json", "--profile", "fast", "--dir",
                                        worktree_.string(), "--with", (worktree_ / "quorrel.md").string(),
                                        "--context", marker, "--mcp-config", config.string()}));
    EXPECT_EQ(read_file(task), "thread t1\n\nwhat t1 does");
    EXPECT_EQ(read_file(drovik_answers() / "run.size"), "24 80\n");
    EXPECT_EQ(read_file(drovik_answers() / "run.cwd"), worktree_.string() + "\n");
    const auto servers = json::parse(read_file(config))["mcpServers"];
    EXPECT_EQ(servers["quorrel"]["args"], json({"mcp", "-d", governance_.string()}));
    EXPECT_FALSE(servers.contains("tarnwick"));  // no tarnwick-mcp beside the test program
    const auto env = read_file(drovik_answers() / "run.env");
    EXPECT_NE(env.find("TARNWICK_RUN=1\n"), std::string::npos);
    EXPECT_NE(env.find("TARNWICK_THREAD=t1\n"), std::string::npos);
    // The run's branch went up to the origin it did not know.
    EXPECT_FALSE(git_ok(origin(), {"branch", "--list", "feature"}).empty());
    // The run is in the file while it is still alive, which is what lets a later start find it
    // after a crash.
    EXPECT_EQ(json::parse(read_file(runs_file()))["runs"][0]["ordinal"], 1);

    EXPECT_TRUE(ok("run_interrupt", {{"threadId", "t1"}, {"kind", "drovik"}}).is_null());
    auto exit = exit_of(ordinal);
    ASSERT_TRUE(exit);
    // An interrupted engine ends by itself and its own exit code is kept; a killed run, further
    // down, has a null code.
    EXPECT_EQ((*exit)["code"], 3);
    EXPECT_NE(output_of(ordinal).find("stopping"), std::string::npos);
    // run_exit comes last, after every piece of output.
    EXPECT_EQ(events_of(ordinal).back()["event"], "run_exit");
    // Nothing is waited for from here on. These checks rest on run_exit being sent after the code
    // is stored in the table and the file, the launch is closed and the marker is removed; sending
    // the event earlier would make them fail now and then.
    EXPECT_EQ(listed("t1")[0]["exitCode"], 3);
    EXPECT_EQ(json::parse(read_file(runs_file()))["runs"][0]["exitCode"], 3);
    // The launch closed and its marker went.
    EXPECT_TRUE(json::parse(read_file(index_file()))["launches"][0].contains("closedAt"));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RunCommands, ARunsProgramDrawsInATerminalOfItsOwnWhateverTheWorkbenchWasStartedWith) {
    // As from a desktop launcher: no terminal type, no colour depth, no language.
    const tarnwick::testing::ScopedEnv term("TERM", "dumb");
    // nullopt takes the variable out of the environment for the length of the test, so the value
    // found below cannot be inherited.
    const tarnwick::testing::ScopedEnv colour("COLORTERM", std::nullopt);
    const tarnwick::testing::ScopedEnv lang("LANG", std::nullopt);
    const json run = start();
    const std::uint64_t ordinal = run["ordinal"];
    ASSERT_TRUE(eventually([&] { return output_of(ordinal).find("drovik started") != std::string::npos; }));
    const auto env = read_file(drovik_answers() / "run.env");
    // Each entry is looked for with a line break before it, so that TERM= cannot match inside a
    // longer name; the break put before env lets its first line match too. The version entry has
    // no line end because only its name is checked, not its value.
    for (const std::string entry :
         {"TERM=xterm-256color\n", "COLORTERM=truecolor\n", "TERM_PROGRAM=tarnwick\n",
          "TERM_PROGRAM_VERSION=", "LANG=en_US.UTF-8\n", "TARNWICK_RUN=1\n"})
        EXPECT_NE(("\n" + env).find("\n" + entry), std::string::npos) << entry << " in\n" << env;
    EXPECT_TRUE(ok("run_interrupt", {{"threadId", "t1"}, {"kind", "drovik"}}).is_null());
    EXPECT_TRUE(exit_of(ordinal));
}

TEST_F(RunCommands, ARunThatDidNotConvergeIsBoundToItsRunFolderAtItsEnd) {
    write_file(drovik_answers() / "run.nonconverge", "");
    const std::uint64_t ordinal = start()["ordinal"];
    auto exit = exit_of(ordinal);
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 11);
    auto run = state_.runs.find(ordinal);
    // The registry entry is read straight after run_exit, so the folder must be bound by the time
    // that event goes out.
    ASSERT_TRUE(run && run->dossier);
    EXPECT_EQ(run->dossier->run_id, "run-x");
    EXPECT_EQ(run->dossier->relative_directory, ".drovik/runs/run-x");
    // The marker the record named is gone with the launch all the same.
    EXPECT_TRUE(json::parse(read_file(index_file()))["launches"][0].contains("closedAt"));
    auto view = ok("drovik_diagnosis_get", {{"ordinal", ordinal}});
    // A reason can come with an eligible run: the two fields are separate answers, and eligible
    // alone does not mean that nothing stands in the way.
    EXPECT_EQ(view["eligible"], true);
    EXPECT_EQ(view["reason"], "diagnosisReadOnlyUnavailable");
}

TEST_F(RunCommands, AResumedRunAndASpecificationTestHaveTheirOwnCommandLines) {
    // This folder is what the resume finds: its path becomes the argument after "resume" below.
    write_file(worktree_ / ".drovik" / "runs" / "r1" / "state.json", "{}");
    drovik_answer("run.exit", "0");
    const json resumed =
        start({{"mode", "resume"}, {"profile", nullptr}, {"size", {{"cols", 100}, {"rows", 30}}}});
    ASSERT_TRUE(exit_of(resumed["ordinal"]));
    EXPECT_EQ(read_file(drovik_answers() / "run.size"), "30 100\n");
    // A resume passes only the run folder, the JSON switch and the MCP configuration. Task file,
    // profile, worktree and context marker are left out, which is why the null profile above is
    // accepted.
    EXPECT_EQ(run_args(), (std::vector<std::string>{
                              "resume", (worktree_ / ".drovik" / "runs" / "r1").string(), "--json",
                              "--mcp-config", (data_dir() / "mcp" / "t1" / "run-1.json").string()}));

    // Keeps the test run alive, so that the second start meets a live run and the kill has
    // something to end.
    write_file(quorrel_answers() / "test.hang", "");
    const json test = ok("run_start", {{"threadId", "t1"}, {"kind", "test"}, {"root", ""}});
    // Both kinds are numbered from one counter, so the test run follows the engine run's 1
    // although its kind is new.
    EXPECT_EQ(test["ordinal"], 2);
    EXPECT_EQ(test["root"], governance_.string());
    ASSERT_TRUE(eventually(
        [&] { return lines_of(quorrel_answers() / "test.args") == std::vector<std::string>{"test"}; }));
    EXPECT_EQ(failure_kind("run_start", {{"threadId", "t1"}, {"kind", "test"}, {"root", ""}}),
              "runAlreadyLive");
    EXPECT_TRUE(ok("run_kill", {{"threadId", "t1"}, {"kind", "test"}}).is_null());
    auto exit = exit_of(2);
    ASSERT_TRUE(exit);
    // The code is there but null: a killed run has ended without an exit code, which differs from
    // a live run, whose entry has no exitCode at all.
    EXPECT_TRUE((*exit)["code"].is_null());
    // Tests are never noted; the refused start took no ordinal.
    const auto stored = json::parse(read_file(runs_file()))["runs"];
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["ordinal"], 1);
    // Without a thread the list holds the runs of every kind, also the test run that the file
    // above does not have.
    const auto all = ok("runs_list", json::object());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["kind"], "test");
}

TEST_F(RunCommands, AnApprovedPreviousRunIsRerunOnlyWhenAskedFor) {
    write_file(worktree_ / ".drovik" / "runs" / "r1" / "state.json", "{}");
    drovik_answer("show.out", R"({"outcome": "APPROVED", "iterations": 3})");
    drovik_answer("run.exit", "0");
    // The state file written above is an empty object, so the approval comes from the answer to
    // the engine's show command, whose arguments are checked next.
    EXPECT_EQ(failure_kind("run_start",
                           {{"threadId", "t1"}, {"kind", "drovik"}, {"root", ""}, {"profile", "fast"}}),
              "drovikPreviousRunApproved");
    EXPECT_EQ(lines_of(drovik_answers() / "show.args"),
              (std::vector<std::string>{"show", (worktree_ / ".drovik" / "runs" / "r1").string(), "--json"}));
    EXPECT_TRUE(listed("t1").empty());
    // The same start goes through once the caller says so, although the show answer still reports
    // an approved run.
    const json run = start({{"rerunApproved", true}});
    ASSERT_TRUE(exit_of(run["ordinal"]));
    EXPECT_EQ((*exit_of(run["ordinal"]))["code"], 0);
}

TEST_F(RunCommands, RefusalsLeaveNothingBehind) {
    write_thread("t2", {RootSpec{repo_, repo_, "governed"}});  // the repository itself, on main
    write_thread("t3", {RootSpec{governance_, governance_, "governance"}});
    // t2 and t3 were written after the constructor's load, so without this second load both would
    // be refused as threadNotFound.
    threads::load_catalog_at_start(state_.threads);
    const auto base = json{{"kind", "drovik"}, {"root", ""}, {"profile", "fast"}};
    // Lays the given keys over a valid engine start, so each case below differs from a good
    // request only in what it names.
    auto with = [&](json args) {
        json out = base;
        out.update(args);
        return out;
    };
    EXPECT_EQ(failure_kind("run_start", with({{"threadId", "t2"}})), "drovikBranchIntegration");
    EXPECT_EQ(failure_kind("run_start", with({{"threadId", "t3"}})), "governedRootMissing");
    // A profile made of spaces counts as none.
    EXPECT_EQ(failure_kind("run_start", with({{"threadId", "t1"}, {"profile", "  "}})), "profileNotChosen");
    EXPECT_EQ(failure_kind("run_start", with({{"threadId", "nobody"}})), "threadNotFound");
    // t2 has only a governed root, while a specification test runs in the governance root, so
    // there is no folder for it.
    EXPECT_EQ(failure_kind("run_start", with({{"threadId", "t2"}, {"kind", "test"}})), "rootMissing");
    // An unknown kind is refused while the arguments are read. That error is looked for in the
    // reply's text, so call is used here in place of failure_kind.
    auto got = call("run_start", with({{"threadId", "t1"}, {"kind", "other"}}));
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.json_text.find("invalid args `kind` for command `run_start`"), std::string::npos);
    EXPECT_TRUE(json::parse(read_file(runs_file()))["runs"].empty());
    // The index is created with the first launch, so its absence shows that every refusal came
    // before that step.
    EXPECT_FALSE(fs::exists(index_file()));
    EXPECT_TRUE(ok("runs_list", json::object()).empty());
    // Interrupting or killing where nothing runs is no error.
    EXPECT_TRUE(ok("run_interrupt", {{"threadId", "t1"}, {"kind", "drovik"}}).is_null());
    EXPECT_TRUE(ok("run_kill", {{"threadId", "t1"}, {"kind", "drovik"}}).is_null());
}

TEST_F(RunCommands, AKilledRunLeavesNoProcessAndHoldsItsWorktreeWhileItLives) {
    drovik_answer("grandchild", "");
    const json run = start();
    const std::uint64_t ordinal = run["ordinal"];
    ASSERT_TRUE(eventually(
        [&] { return grandchild() > 1 && output_of(ordinal).find("drovik started") != std::string::npos; }));
    const pid_t sleeper = grandchild();
    const auto entry = platform::read_process(sleeper);
    ASSERT_TRUE(entry);
    // Taken while the process lives, since its entry cannot be read once it is gone. The session
    // number is what finds the rest of the run's processes after the kill.
    const pid_t session = entry->session;
    ASSERT_GT(session, 1);

    const auto holders =
        app::gather_live_holders(state_.threads, state_.terminals, state_.sessions, state_.runs);
    ASSERT_EQ(holders.runs.size(), 1u);
    EXPECT_EQ(holders.runs[0].thread_id, "t1");
    EXPECT_EQ(holders.runs[0].kind, "drovik");
    EXPECT_EQ(holders.runs[0].root, worktree_);
    // The reset is refused because the run listed above works in that worktree.
    EXPECT_EQ(failure_kind("worktree_reset", {{"threadId", "t1"}}), "worktreeResetLive");
    // Its project's close sees it.
    write_file(data_dir() / "projects" / "p.json",
               json({{"id", "p"}, {"root", work().string()}, {"threadIds", {"t1"}}, {"open", true}}).dump());
    auto live = app::project_live_work(state_.threads, state_.terminals, state_.sessions, state_.runs, "p");
    ASSERT_TRUE(live) << live.error().message();
    EXPECT_EQ(live->runs, std::vector<std::string>{"an engine run of \u201cthread  t1\u201d (t1)"});
    // A kill of the other kind touches nothing.
    EXPECT_TRUE(ok("run_kill", {{"threadId", "t1"}, {"kind", "test"}}).is_null());
    // The run asked for by kind "test" does not exist, and the engine run of the same thread must
    // not be taken in its place.
    EXPECT_TRUE(process_alive(sleeper));

    EXPECT_TRUE(ok("run_kill", {{"threadId", "t1"}, {"kind", "drovik"}}).is_null());
    auto exit = exit_of(ordinal);
    ASSERT_TRUE(exit);
    EXPECT_TRUE((*exit)["code"].is_null());
    EXPECT_TRUE(listed("t1")[0]["exitCode"].is_null());
    // Polled, as processes may take a moment to go after run_exit. A zombie, state Z, has already
    // ended and only waits to be reaped, so it does not count as left over.
    EXPECT_TRUE(eventually([&] {
        for (const auto& process : platform::list_processes())
            if (process.session == session && process.state != 'Z') return false;
        return true;
    }));
    EXPECT_FALSE(process_alive(sleeper));
    EXPECT_TRUE(app::gather_live_holders(state_.threads, state_.terminals, state_.sessions, state_.runs)
                    .runs.empty());
}

// What the engine started in a session of its own or deaf to the hang-up goes with the run, whether
// the engine ends by itself or the run is killed.
TEST_F(RunCommands, WhatTheEngineStartedEndsWithTheRunWhereverItWent) {
    // Both passes use one fixture, so files from the first are still there in the second; each
    // pass gets its own folder of escapees and its own script.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "the engine ends");
        tarnwick::testing::KeptJobs kept;
        ASSERT_TRUE(kept.ok());
        tarnwick::testing::Escapees escapees(root() / (killed ? "killed" : "ends"));
        drovik_answer("escapees", escapees.script());
        if (killed) {
            // The first pass left run.exit behind. With it the engine would end by itself and the
            // pass would no longer test the kill.
            fs::remove(drovik_answers() / "run.exit");
        } else {
            drovik_answer("run.exit", "0");
        }
        const std::uint64_t ordinal = start()["ordinal"];
        // The kill must come after the processes exist, or none_left would pass with nothing to
        // end.
        ASSERT_TRUE(escapees.started());
        if (killed) {
            EXPECT_TRUE(ok("run_kill", {{"threadId", "t1"}, {"kind", "drovik"}}).is_null());
        }
        ASSERT_TRUE(exit_of(ordinal));
        EXPECT_TRUE(escapees.none_left()) << escapees.describe_left();
    }
}

// The keep-awake wish follows the live engine runs.
class RunKeepAwake : public RunsFixtureBase {};

TEST_F(RunKeepAwake, HeldWhileAnEngineRunLives) {
    std::mutex lock;
    // Declared, like the lock, before the registry: the callback refers to both and may be called
    // from a run's thread, so they have to outlive the registry.
    std::vector<bool> wishes;
    RunRegistry registry(
        {.runs_file = runs_file(), .bindings_folder = std::nullopt, .keep_awake = [&](bool on) {
             std::lock_guard guard(lock);
             wishes.push_back(on);
         }});
    // Gives nullopt while no wish has been made, which equals neither true nor false, so a
    // callback that is never called fails both checks below.
    auto last = [&] {
        std::lock_guard guard(lock);
        return wishes.empty() ? std::optional<bool>() : std::optional<bool>(wishes.back());
    };
    auto ordinal = registry.register_run({.thread_id = "t1",
                                          .kind = RunKind::drovik,
                                          .root = worktree_,
                                          .started_at = "s",
                                          .identifier = std::nullopt,
                                          .task_id = std::nullopt});
    ASSERT_TRUE(ordinal);
    // The shell waits for a line that nobody sends, so the run lasts until it is killed.
    RunCommand command{.program = "/bin/sh", .args = {"-c", "read line"}, .env = {}, .remove = {}};
    auto pty =
        spawn_run_process(registry, {}, *ordinal, "t1", RunKind::drovik, command, worktree_, std::nullopt);
    ASSERT_TRUE(pty) << pty.error().message();
    ASSERT_TRUE(registry.attach(*ordinal, *pty));
    // Read without polling: the wish has to be made before attach returns.
    EXPECT_EQ(last(), true);
    ASSERT_TRUE(registry.kill("t1", RunKind::drovik));
    EXPECT_TRUE(eventually([&] { return registry.find(*ordinal)->exit.has_value(); }));
    EXPECT_EQ(last(), false);
    // The pump thread may still be finishing after the exit is stored; leaving now would destroy
    // the registry and the locals its callback uses.
    EXPECT_TRUE(eventually([&] { return registry.running_pumps() == 0; }));
}

}  // namespace
}  // namespace tarnwick::runs::testing
