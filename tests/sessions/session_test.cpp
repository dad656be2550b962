// A thread's agent in a real pseudo terminal, with the stand-in agent script on PATH.
#include <csignal>
#include <set>

#include "platform/process.h"
#include "profiles/store.h"
#include "session_fixture.h"
#include "sessions/commands.h"
#include "sessions/stopped.h"
#include "support/escapees.h"
#include "support/kept_reply.h"

namespace tarnwick::sessions::testing {
namespace {

// An owned string of the fixture's id, which is a string_view, so that it can be joined into the
// expected payloads and paths below.
const std::string kId(kThreadId);

// Processes of the terminal session led by `leader` that are still there (zombies included).
std::vector<platform::ProcessEntry> session_members(pid_t leader) {
    std::vector<platform::ProcessEntry> out;
    // The session test finds members that moved to a process group of their own. A process that
    // called setsid has neither number and is not listed, so an empty answer says nothing about
    // those.
    for (const auto& p : platform::list_processes())
        if (p.session == leader || p.pgrp == leader) out.push_back(p);
    return out;
}

TEST_F(SessionTest, StartAnswersTheSessionIdStreamsOutputAndTakesInput) {
    profile("standin");
    thread("standin");
    auto started = session_start(ctx_, kId, std::nullopt, SizeArg{100, 30});
    ASSERT_TRUE(started) << started.error().message();
    // The profile's resume kind is "none" and it names no session id file, so there is no id to
    // answer.
    EXPECT_EQ(to_json(*started).dump(), R"({"sessionId":null})");
    ASSERT_TRUE(eventually([&] {
        // The empty brackets are the script's `$*`, so it was launched without arguments; the rest
        // shows that the thread's id reached its environment.
        return output().find("agent ready [] thread=" + kId) != std::string::npos;
    })) << output();
    auto payload = nlohmann::json::parse(events("session_output").front().payload);
    EXPECT_EQ(payload["threadId"], kId);
    EXPECT_GT(payload["sentAt"].get<std::int64_t>(), 0);

    // The carriage return is what Enter sends; the terminal hands it to the script as a newline,
    // which ends its `read`. The terminal's own echo shows only "hello", so "got:hello" proves the
    // script took the line.
    ASSERT_TRUE(session_write(ctx_, kId, "hello\r", std::nullopt, std::nullopt));
    EXPECT_TRUE(eventually([&] { return output().find("got:hello") != std::string::npos; })) << output();
    EXPECT_TRUE(session_resize(ctx_, kId, 120, 40));

    // A second start leaves the running session alone.
    auto again = session_start(ctx_, kId, std::nullopt, std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "sessionExists");
    EXPECT_TRUE(sessions_.exists(kId));
    // The thread shows progress once it has had real input.
    EXPECT_TRUE(eventually([&] {
        // Other state changes may be sent as well, so every event of that name is searched and not
        // just the last.
        for (auto& e : events("thread_state_changed"))
            if (e.payload.find("progress") != std::string::npos) return true;
        return false;
    }));
    // What threads_list answers follows the file, started stamp included.
    auto listed = registry_.get_thread(kId);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->state, threads::ThreadState::progress);
    EXPECT_TRUE(listed->started_at.has_value());
}

// Two launches follow from one start. The first gets `--resume abc-123`, prints "no such
// conversation" and exits with 1; the second gets no arguments and prints "agent ready []", which
// is what the wait looks for.
TEST_F(SessionTest, ResumedAgentThatFailsBeforeAnyInputIsRelaunchedOnceWithoutResuming) {
    // The merge replaces whole top-level members, so this "resume" takes the place of the default
    // one with kind "none".
    profile("resumer", {{"env", {{"AGENT_MODE", "resume"}}},
                        {"resume", {{"kind", "id"}, {"args", {"--resume", "{sessionId}"}}}},
                        {"sessionIdFile", ".agent/session-id"}});
    // The newline at the end must not become part of the id: the answer below is exactly
    // "abc-123".
    write_file(folder() / ".agent" / "session-id", "abc-123\n");
    thread("resumer");
    auto started = session_start(ctx_, kId, std::nullopt, std::nullopt);
    ASSERT_TRUE(started) << started.error().message();
    // The answer names the id that was tried, although the agent given it fails.
    EXPECT_EQ(to_json(*started).dump(), R"({"sessionId":"abc-123"})");
    ASSERT_TRUE(eventually([&] { return output().find("agent ready []") != std::string::npos; })) << output();
    // output() joins the text of both launches, so the first agent's message is still in it and
    // proves that resuming was tried.
    EXPECT_NE(output().find("no such conversation"), std::string::npos);
    // The failed first launch must be reported neither as an exit nor as a launch failure, since
    // the thread's session goes on with the second.
    EXPECT_TRUE(events("session_exit").empty());
    EXPECT_TRUE(events("session_launch_failed").empty());
    // The relaunched agent can print before its launch has registered it.
    EXPECT_TRUE(eventually([&] { return sessions_.exists(kId); }));
    // The relaunched agent's own end is reported as an exit.
    ASSERT_TRUE(session_kill(ctx_, kId));
    EXPECT_TRUE(eventually([&] { return events("session_exit").size() == 1; }));
    EXPECT_TRUE(events("session_launch_failed").empty());
}

TEST_F(SessionTest, ASessionIdThatIsNoPlainTokenIsRefusedAndNothingRunsIt) {
    profile("wary", {{"resume", {{"kind", "id"}, {"args", {"--resume", "{sessionId}"}}}},
                     {"sessionIdFile", ".agent/session-id"}});
    // A shell that expanded this text would create the file `x` in the thread's folder, where the
    // agent runs; the check for that file below relies on it.
    write_file(folder() / ".agent" / "session-id", "$(touch x)\n");
    thread("wary");
    auto started = session_start(ctx_, kId, std::nullopt, std::nullopt);
    ASSERT_TRUE(started) << started.error().message();
    // The refused text is treated as no id at all: the start still succeeds, and the agent is
    // launched without the resume arguments.
    EXPECT_EQ(to_json(*started).dump(), R"({"sessionId":null})");
    ASSERT_TRUE(eventually([&] { return output().find("agent ready []") != std::string::npos; })) << output();
    EXPECT_EQ(output().find("touch"), std::string::npos) << output();
    EXPECT_FALSE(fs::exists(folder() / "x"));
    ASSERT_TRUE(session_kill(ctx_, kId));
}

TEST_F(SessionTest, FreshAgentThatFailsBeforeAnyInputIsALaunchFailure) {
    profile("failing", {{"env", {{"AGENT_MODE", "fail"}}}});
    thread("failing");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return !events("session_launch_failed").empty(); }));
    // The code is the script's own `exit 1`. The whole payload is compared, so an added or renamed
    // member fails here.
    EXPECT_EQ(events("session_launch_failed").front().payload, R"({"threadId":")" + kId + R"(","code":1})");
    EXPECT_TRUE(events("session_exit").empty());
}

TEST_F(SessionTest, KillEndsTheWholeTreeAndWritesTheThreadDownAsStoppedOnce) {
    profile("tree", {{"env", {{"AGENT_MODE", "tree"}}}});
    thread("tree");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
    auto session = sessions_.find(kId);
    ASSERT_TRUE(session);
    // Taken before the kill, because afterwards the registry no longer finds the session and its
    // pid could not be asked for.
    const pid_t leader = (*session)->pid();
    // The agent, its subshell and the grandchild's sleep.
    ASSERT_TRUE(eventually([&] { return session_members(leader).size() >= 3; }))
        << session_members(leader).size();

    ASSERT_TRUE(session_kill(ctx_, kId));
    // The script and its grandchild both ignore SIGTERM and SIGHUP, and the sleep inherits that,
    // so only SIGKILL ends them. Zombies are listed too, so the list gets empty only when the dead
    // have been reaped.
    EXPECT_TRUE(eventually([&] { return session_members(leader).empty(); }, std::chrono::seconds(3)))
        << session_members(leader).size() << " process(es) left";
    const fs::path stopped = data_dir() / "stopped.json";
    // Compared byte for byte: two-space indentation, no newline at the end, and the id once.
    EXPECT_EQ(read_file(stopped), "{\n  \"stopped\": [\n    \"" + kId + "\"\n  ]\n}");

    // This kill finds no session, yet it too deals with the stopped list (a kill without a session
    // writes the thread down), so the id must not appear twice.
    auto second = session_kill(ctx_, kId);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind_name(), "sessionNotFound");
    EXPECT_EQ(sessions_stopped(), std::vector<std::string>{kId});
    EXPECT_TRUE(eventually([&] { return events("session_exit").size() == 1; }));

    // The next start takes it off the list.
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    // Checked straight after the start returns, without waiting: the start itself takes the thread
    // off the list.
    EXPECT_TRUE(sessions_stopped().empty());
}

// What the agent started in a session of its own or deaf to the hang-up goes with the session,
// whether the agent ends by itself or the session is killed.
TEST_F(SessionTest, WhatTheAgentStartedEndsWithTheSessionWhereverItWent) {
    // In the first round the agent ends by itself after starting its escapees; in the second it
    // goes on and is killed.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "the agent ends");
        tarnwick::testing::KeptJobs kept;
        ASSERT_TRUE(kept.ok());
        // Each round has a folder of its own, so nothing the first round left can pass for the
        // second's.
        tarnwick::testing::Escapees escapees(root() / (killed ? "killed" : "ends"));
        profile("escape", {{"env",
                            {{"AGENT_MODE", killed ? "escape-stay" : "escape"},
                             {"AGENT_ESCAPES", escapees.script_file().string()}}}});
        thread("escape");
        // The recorder keeps the events of both rounds, so this round's exit is counted from here.
        const auto exits_before = events("session_exit").size();
        ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
        // The escapees must be running before the kill; otherwise there would be nothing to end
        // and the check would pass without showing anything.
        ASSERT_TRUE(escapees.started());
        if (killed) {
            ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }))
                << output();
            ASSERT_TRUE(session_kill(ctx_, kId));
        }
        ASSERT_TRUE(eventually([&] { return events("session_exit").size() == exits_before + 1; },
                               std::chrono::seconds(30)));
        // Asked only after the exit event, so by the time the exit is announced the escapees must
        // be gone. session_members would not do here, as it misses processes in a session of their
        // own.
        EXPECT_TRUE(escapees.none_left()) << escapees.describe_left();
        // Clears a session that might still be registered, so that the next round's start is not
        // refused with sessionExists. Finding none is no failure.
        if (!killed) ignore_failure(stop_thread_session(ctx_, kId), "the session may have ended by itself");
    }
}

TEST_F(SessionTest, ShutdownReturnsPromptlyWhenAnAgentIgnoresSigterm) {
    profile("stubborn", {{"env", {{"AGENT_MODE", "tree"}}}});
    thread("stubborn");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
    // The pid must be read now: the shutdown empties the registry, and find would then have
    // nothing to give.
    const pid_t leader = (*sessions_.find(kId))->pid();
    const auto before = std::chrono::steady_clock::now();
    // The fixture's destructor calls this again, so a shutdown must also work on a registry that
    // is already empty.
    sessions_.shutdown_sessions();
    // Only the call itself is timed. The processes may take a little longer to vanish, which is
    // why they are polled for separately below.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2100));
    EXPECT_EQ(sessions_.session_count(), 0u);
    EXPECT_TRUE(eventually([&] { return session_members(leader).empty(); }, std::chrono::seconds(3)));
}

// The exit ends an agent as its terminal's close would: one that acts on the hang-up gets to let go
// of what it holds and ends before any kill, at once; one that ignores it is killed after the grace.
// Either way the exit's wait stays within its bound.
TEST_F(SessionTest, TheExitHangsUpEachAgentAndKillsOneThatIgnoresIt) {
    // Each mode serves as the profile's id and as AGENT_MODE. "hangup" acts on SIGHUP and writes
    // `released`; "tree" ignores SIGHUP and can only be killed.
    const struct {
        const char* mode;
        bool releases;
    } cases[] = {{"hangup", true}, {"tree", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The first round leaves this file, and the second expects it missing. Removing a file
        // that isn't there is no error, so the first round passes here too.
        fs::remove(folder() / "released");
        profile(c.mode, {{"env", {{"AGENT_MODE", c.mode}}}});
        thread(c.mode);
        const auto exits_before = events("session_exit").size();
        ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
        ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
        // Only the text is dropped, not the count of events already read. The second round's wait
        // for "agent ready" would otherwise be met at once by the first round's line, before its
        // own agent had set its traps.
        output_.clear();
        const pid_t leader = (*sessions_.find(kId))->pid();
        const auto before = std::chrono::steady_clock::now();
        sessions_.shutdown_sessions();
        const auto took = std::chrono::steady_clock::now() - before;
        std::cerr << "[shutdown] " << c.mode << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        EXPECT_LT(took, std::chrono::milliseconds(2100));
        EXPECT_EQ(sessions_.session_count(), 0u);
        EXPECT_TRUE(eventually([&] { return session_members(leader).empty(); }, std::chrono::seconds(3)));
        // The exit event may come after the shutdown has returned, so it is waited for before its
        // payload is read.
        EXPECT_TRUE(eventually([&] { return events("session_exit").size() == exits_before + 1; }));
        // Events are added in order, so the last one is this round's.
        const auto exit = nlohmann::json::parse(events("session_exit").back().payload);
        EXPECT_EQ(fs::exists(folder() / "released"), c.releases);
        // Its own end, code 0, against the kill's 128 + SIGKILL.
        EXPECT_EQ(exit["code"], c.releases ? 0 : 128 + SIGKILL) << exit.dump();
    }
}

TEST_F(SessionTest, TeardownEndsTheSessionAndWaitsForIt) {
    profile("tree", {{"env", {{"AGENT_MODE", "tree"}}}});
    thread("tree");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
    const pid_t leader = (*sessions_.find(kId))->pid();
    auto stopped = stop_thread_session(ctx_, kId);
    ASSERT_TRUE(stopped);
    // The outer result says that a session was found; the value inside it must be true as well.
    EXPECT_TRUE(*stopped);
    // Not polled: when the teardown returns, the thread must already be free for another start.
    EXPECT_FALSE(sessions_.exists(kId));
    EXPECT_TRUE(eventually([&] { return session_members(leader).empty(); }, std::chrono::seconds(3)));
    // Unlike a kill, a teardown does not write the thread down as stopped.
    EXPECT_TRUE(sessions_stopped().empty());
    auto again = stop_thread_session(ctx_, kId);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "sessionNotFound");
}

TEST_F(SessionTest, TheLaunchOrdersArgumentsAndLetsTheThreadVariablesWin) {
    // The profile tries to set TARNWICK_THREAD to "mine", which must lose, while X, a name of its
    // own, must come through unchanged.
    profile("ordered", {{"args", {"--a"}},
                        {"env", {{"TARNWICK_THREAD", "mine"}, {"X", "1"}}},
                        {"instructions", {{"kind", "arg"}, {"args", {"--read", "{instructions}"}}}}});
    write_file(folder() / "quorrel.md", "instructions");
    auto loaded = profiles::read_agent_profile("ordered");
    ASSERT_TRUE(loaded) << loaded.error().message();
    // The file written above is what makes a handover; its path later replaces `{instructions}`.
    const auto handover = read_session_handover(kId, *loaded, folder());
    ASSERT_TRUE(handover);
    // "--continue" stands for the arguments a resume adds. They belong after the profile's own
    // arguments and before those for the instructions. Nothing is launched here; only the plan is
    // looked at.
    const LaunchPlan plan = compose_launch(ctx_, kId, *loaded, {"--continue"}, handover);
    EXPECT_EQ(plan.args,
              (std::vector<std::string>{"--a", "--continue", "--read", (folder() / "quorrel.md").string()}));
    // A name may occur more than once in the plan's list. Filling the map in order keeps the last
    // value of each, so the test judges by the rule that later entries win.
    std::map<std::string, std::string> last;
    for (const auto& [name, value] : plan.env) last[name] = value;
    EXPECT_EQ(last["TARNWICK_THREAD"], kId);
    EXPECT_EQ(last["X"], "1");
    EXPECT_EQ(last["TARNWICK_PROJECT"], "");
    EXPECT_EQ(last["TARNWICK_TASKS"], (data_dir() / "tasks" / (kId + ".jsonl")).string());
}

// Whatever TERM the workbench was started with (none from a desktop launcher, a plain one from a
// shell), the agent gets a terminal type of its own; the profile's variables still win.
TEST_F(SessionTest, TheAgentGetsTheTerminalVariablesUnderTheProfilesOwn) {
    // LANG is printed only as "set" when it is not empty, so the test doesn't depend on its value.
    // The loop at the end keeps the agent running; one that ended before any input would count as
    // a failed launch.
    write_file(bin_ / "agent-env",
               "#!/bin/sh\necho \"seen TERM=$TERM COLORTERM=$COLORTERM PROGRAM=$TERM_PROGRAM "
               "LANG=${LANG:+set}\"\nwhile IFS= read -r line; do :; done\n");
    ::chmod((bin_ / "agent-env").c_str(), 0755);
    // `started_with` is the TERM of the test process, nullopt for none; `seen` is the part of the
    // agent's line that must follow "seen ".
    struct Case {
        std::optional<std::string> started_with;
        nlohmann::json profile_env;
        std::string seen;
    };
    // The last case sets TERM and also an empty COLORTERM: the empty value must win as well and
    // not be taken for a missing one. Its expected text stops at PROGRAM, whose value it leaves
    // open.
    const std::vector<Case> cases{
        {std::nullopt, nlohmann::json::object(), "TERM=xterm-256color COLORTERM=truecolor PROGRAM=tarnwick"},
        {"xterm", nlohmann::json::object(), "TERM=xterm-256color COLORTERM=truecolor PROGRAM=tarnwick"},
        {"xterm",
         {{"TERM", "screen-256color"}, {"COLORTERM", ""}},
         "TERM=screen-256color COLORTERM= PROGRAM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.started_with.value_or("no TERM"));
        // Lives for one round, so the next case starts from the real environment again.
        tarnwick::testing::ScopedEnv term("TERM", c.started_with);
        profile("env", {{"command", "agent-env"}, {"env", c.profile_env}});
        thread("env");
        // output() goes on growing over the cases. Searching from this offset keeps an earlier
        // case's line from matching; the first two cases expect the very same text.
        const std::size_t from = output().size();
        ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
        // "LANG=set" is the end of the line, so once it is there the variables before it have
        // arrived whole. It also requires that the agent has a LANG at all.
        ASSERT_TRUE(eventually([&] { return output().find("LANG=set", from) != std::string::npos; }))
            << output();
        EXPECT_NE(output().find("seen " + c.seen, from), std::string::npos) << output().substr(from);
        ASSERT_TRUE(session_kill(ctx_, kId));
        // The next round starts a session for the same thread, which would be refused while this
        // one is registered.
        ASSERT_TRUE(eventually([&] { return !sessions_.exists(kId); }));
    }
}

// A view that attaches later is given what the session drew and the modes it set.
TEST_F(SessionTest, TheSessionKeepsItsOutputAndModesForAViewThatAttachesLater) {
    // The script turns bracketed paste on before its first line and never again, so a replay that
    // kept only the latest text would lose the mode.
    write_file(bin_ / "agent-lines",
               "#!/bin/sh\nprintf '\\033[?2004h'\ni=1\nwhile [ $i -le 3000 ]; do echo \"numbered $i\"; "
               "i=$((i+1)); done\necho done\nwhile IFS= read -r line; do :; done\n");
    ::chmod((bin_ / "agent-lines").c_str(), 0755);
    profile("lines", {{"command", "agent-lines"}});
    thread("lines");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("done") != std::string::npos; })) << output().size();
    auto session = sessions_.find(kId);
    ASSERT_TRUE(session);
    const std::string replay = (*session)->kept()->replay();
    EXPECT_NE(replay.find("numbered 1\r\n"), std::string::npos) << replay.substr(0, 200);
    // One string across the last lines shows that nothing is lost or put between them.
    EXPECT_NE(replay.find("numbered 3000\r\ndone\r\n"), std::string::npos);
    // The mode was set first but is replayed last, after the text.
    EXPECT_TRUE(replay.ends_with("\x1b[?2004h"));
    ASSERT_TRUE(session_kill(ctx_, kId));
}

TEST_F(SessionTest, TheMcpServerIsAddedOnlyWhileTheSwitchGivesOne) {
    profile("wired", {{"args", {"--a"}},
                      {"mcp", {{"args", {"--mcp", "{mcpConfig}"}}, {"env", {{"B", "{mcpServer}"}}}}}});
    auto loaded = profiles::read_agent_profile("wired");
    ASSERT_TRUE(loaded) << loaded.error().message();
    // The fixture's context has no mcp_server function, so the profile's "mcp" arguments must be
    // left out altogether, not passed with an unfilled `{mcpConfig}`.
    EXPECT_EQ(compose_launch(ctx_, kId, *loaded, {}, std::nullopt).args, std::vector<std::string>{"--a"});
    ctx_.mcp_server = [] { return std::optional<fs::path>("/opt/tw/tarnwick-mcp"); };
    const LaunchPlan plan = compose_launch(ctx_, kId, *loaded, {}, std::nullopt);
    // The plan is already composed and keeps its values, so the switch can be taken back before
    // the checks.
    ctx_.mcp_server = nullptr;
    // `{mcpConfig}` becomes the path of a file named after the profile, wired.json, while
    // `{mcpServer}` in the environment becomes the server's own path.
    EXPECT_EQ(plan.args,
              (std::vector<std::string>{"--a", "--mcp", (data_dir() / "mcp" / "wired.json").string()}));
    std::map<std::string, std::string> last;
    for (const auto& [name, value] : plan.env) last[name] = value;
    EXPECT_EQ(last["B"], "/opt/tw/tarnwick-mcp");
}

TEST_F(SessionTest, WriteAndKillWithoutASession) {
    // No profile of this name is written: the write and the kill below must answer without reading
    // one.
    thread("missing-is-fine");
    auto written = session_write(ctx_, kId, "x", SubmittedPrompt{"x"}, std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind_name(), "sessionNotFound");
    // The write carried a submitted prompt, but one that reached no agent must not enter the
    // history.
    EXPECT_TRUE(history_.load(kId).value().empty());
    // A kill without a session still writes the thread down as stopped.
    auto killed = session_kill(ctx_, kId);
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().kind_name(), "sessionNotFound");
    EXPECT_EQ(sessions_stopped(), std::vector<std::string>{kId});
}

TEST_F(SessionTest, UnknownThreadAndMissingProfile) {
    // thread() has not run yet, so the registry doesn't know the id. The thread made next names a
    // profile that has no file, which moves the failure one step on.
    auto unknown = session_start(ctx_, kId, std::nullopt, std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "threadNotFound");
    thread("nowhere");
    auto missing = session_start(ctx_, kId, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "profileNotFound");
    EXPECT_FALSE(sessions_.exists(kId));

    // A profile whose program is not installed says which program, as a profile problem.
    profile("claude", {{"command", "claude-not-installed"}});
    thread("claude");
    auto absent = session_start(ctx_, kId, std::nullopt, std::nullopt);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind_name(), "profileInvalid");
    EXPECT_EQ(
        absent.error().message(),
        "agent profile 'claude' is not valid: its program `claude-not-installed` is not installed here: no "
        "executable of that name is on the PATH. Install it, or give the profile the program's full path");
    EXPECT_FALSE(sessions_.exists(kId));
    // A missing program is answered by the start itself. The launch failure event is for an agent
    // that did start and then ended, so none may be sent here.
    EXPECT_TRUE(events("session_launch_failed").empty());
}

TEST_F(SessionTest, TraceNamesTheLengthOfWhatWasTypedNeverTheText) {
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    // Set only after the start, so the captured text is about the write.
    tarnwick::testing::ScopedEnv trace("TARNWICK_TRACE", "1");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(session_write(ctx_, kId, "hunter2\r", std::nullopt, std::nullopt));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The 8 bytes are the seven characters of the word and the carriage return.
    EXPECT_NE(err.find("session_write thread=" + kId + " bytes=8"), std::string::npos) << err;
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
}

TEST_F(SessionTest, PromptsAreDeclaredByTheAgentsReportOrReconstructedFromTheKeys) {
    profile("reporting", {{"env", {{"AGENT_MODE", "report"}}}, {"promptFile", ".agent/prompts.jsonl"}});
    // The script appends to its prompt file with `>>`, which creates the file but not its folder.
    fs::create_directories(folder() / ".agent");
    thread("reporting");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
    // The script reads the line without its Enter and reports it with " (as taken)" added. That
    // suffix tells the agent's report from a text rebuilt from the keys.
    ASSERT_TRUE(
        session_write(ctx_, kId, "fix the build\r", SubmittedPrompt{"fix the build\r"}, std::nullopt));
    // The report comes by way of the file, some time after the write has returned, so it has to be
    // waited for.
    ASSERT_TRUE(eventually([&] { return !events("session_prompt_submitted").empty(); }));
    auto sessions = history_.load(kId).value();
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].entries.size(), 1u);
    EXPECT_EQ(sessions[0].entries[0].text, "fix the build (as taken)");
    EXPECT_EQ(sessions[0].entries[0].source, EntrySource::declared);
    EXPECT_EQ(sessions[0].entries[0].seq, 0u);

    // A declared request is recorded as declared by the page, without a source.
    ASSERT_TRUE(session_write(ctx_, kId, "\x1b[200~plan it\x1b[201~\r", std::nullopt,
                              RequestDeclaration{"\x1b[200~plan it\x1b[201~\r", Via::specify}));
    // Loaded without waiting: a request the page declares is in the history when session_write
    // returns.
    sessions = history_.load(kId).value();
    ASSERT_EQ(sessions[0].entries.size(), 2u);
    // The paste marks ESC[200~ and ESC[201~ and the final Enter are taken off, leaving the bare
    // text.
    EXPECT_EQ(sessions[0].entries[1].text, "plan it");
    EXPECT_EQ(sessions[0].entries[1].via, Via::specify);
    EXPECT_FALSE(sessions[0].entries[1].source);
}

TEST_F(SessionTest, WithoutAPromptReportThePromptIsReconstructedAtOnce) {
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    // The newline inside the paste is part of the text; only the carriage return after the closing
    // mark submits it. So this is one prompt of two lines and not two prompts.
    ASSERT_TRUE(session_write(ctx_, kId, "\x1b[200~two\nlines\x1b[201~\r",
                              SubmittedPrompt{"\x1b[200~two\nlines\x1b[201~\r"}, std::nullopt));
    // This profile names no prompt file, so there is no report to wait for and the entry must
    // exist as soon as the write returns.
    auto sessions = history_.load(kId).value();
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].entries.size(), 1u);
    EXPECT_EQ(sessions[0].entries[0].text, "two\nlines");
    EXPECT_EQ(sessions[0].entries[0].source, EntrySource::reconstructed);
    auto event = nlohmann::json::parse(events("session_prompt_submitted").at(0).payload);
    EXPECT_EQ(event["source"], "reconstructed");
    EXPECT_EQ(event["via"], "user");
}

TEST_F(SessionTest, StatusFileIsWatchedAndAnsweredUntilTheSessionEnds) {
    // "/model" and "/t" are JSON pointers into the status file: the file's `t` is answered under
    // the name `workMs`.
    profile("status",
            {{"sessionStatus", {{"file", ".agent/status.json"}, {"model", "/model"}, {"workMs", "/t"}}}});
    thread("status");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    EXPECT_FALSE(statuses_.current(kId));
    write_file(folder() / ".agent" / "status.json", R"({"model":"m1","t":42})");
    ASSERT_TRUE(eventually([&] { return statuses_.current(kId).has_value(); })) << "no status";
    // The file's whole number 42 comes back as 42.0, because the work time is held as a
    // floating-point number.
    EXPECT_EQ(to_json(*statuses_.current(kId)).dump(), R"({"model":"m1","workMs":42.0})");
    ASSERT_TRUE(session_kill(ctx_, kId));
    // Not polled: the status must be gone when the kill returns, so that a page asking now gets
    // none.
    EXPECT_FALSE(statuses_.current(kId));
    auto changes = events("agent_session_status_changed");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().payload, R"({"threadId":")" + kId + R"(","status":null})");
}

TEST_F(SessionTest, MarkFilesAreAnnouncedWhileTheSessionRunsAndOffWhenItIsKilled) {
    profile("marks", {{"waitingFile", ".agent/waiting"}, {"workingFile", ".agent/working"}});
    thread("marks");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    // An empty file is enough: its presence is the mark, not its content.
    write_file(folder() / ".agent" / "working", "");
    ASSERT_TRUE(eventually([&] { return !events("agent_working_changed").empty(); }));
    write_file(folder() / ".agent" / "waiting", "");
    ASSERT_TRUE(eventually([&] { return !events("agent_waiting_changed").empty(); }));
    // Neither mark file is deleted, so the "off" events checked below come from the session's end
    // and not from the files.
    ASSERT_TRUE(session_kill(ctx_, kId));
    const auto waiting = events("agent_waiting_changed");
    // Exactly one on and one off: the watch must not repeat the state while the file stays where
    // it is.
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].payload, R"({"threadId":")" + kId + R"(","waiting":true})");
    EXPECT_EQ(waiting[1].payload, R"({"threadId":")" + kId + R"(","waiting":false})");
    // Only the last event is checked here, so the number of working events is left open.
    EXPECT_EQ(events("agent_working_changed").back().payload,
              R"({"threadId":")" + kId + R"(","working":false})");
    EXPECT_FALSE(marks_.watched(kId));
}

TEST_F(SessionTest, AShellScriptAgentWhoseChildHasEndedIsStillPresent) {
    profile("tree");
    thread("tree");
    // Its one child (sleep) ends; the script itself goes on answering without any.
    write_file(bin_ / "agent-tree",
               "#!/bin/sh\nsleep 0.3\necho ready\nwhile read -r line; do echo \"got:$line\"; done\n");
    ::chmod((bin_ / "agent-tree").c_str(), 0755);
    // Changes the stored profile's command to the new script. It has to happen before the start,
    // which is when the profile is used.
    auto p = nlohmann::json::parse(tarnwick::testing::read_file(quorrel_home() / "agents" / "tree.json"));
    p["command"] = "agent-tree";
    write_file(quorrel_home() / "agents" / "tree.json", p.dump());
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("ready") != std::string::npos; })) << output();
    ASSERT_TRUE(session_write(ctx_, kId, "one\r", std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("got:one") != std::string::npos; })) << output();
    ASSERT_TRUE(session_write(ctx_, kId, "two\r", std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("got:two") != std::string::npos; })) << output();
    // Two answers after the child's end show the script still at work. An agent judged present by
    // its children alone would have been announced as gone by now.
    EXPECT_TRUE(events("session_agent_changed").empty());
    EXPECT_TRUE(absent_agent_sessions().empty());
    ASSERT_TRUE(session_kill(ctx_, kId));
}

TEST_F(SessionTest, ChangingTheAgentTypesTheOldAgentsTranscriptIntoTheNewOne) {
    profile("old", {{"transcript", {{"format", "claude-code-jsonl"}, {"dir", "~/.claude/projects"}}}});
    profile("new", {{"transcript", {{"format", "codex-rollout-jsonl"}, {"dir", "~/.codex/sessions"}}}});
    thread("old");
    // The transcript's folder is named after the thread's path, with a dash for each character
    // that is no letter or digit: /tmp/a_b/work becomes -tmp-a-b-work. The cast matters, as
    // isalnum is undefined for a negative char.
    std::string store = folder().string();
    for (auto& c : store)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    // The first line gives the folder the conversation belongs to, the second the user's message
    // that is expected in the new agent.
    write_file(home() / ".claude" / "projects" / store / "s.jsonl",
               R"({"cwd":")" + folder().string() + "\"}\n" +
                   R"({"type":"user","message":{"content":"make the build green"}})" + "\n");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(session_restart(ctx_, kId, std::nullopt, std::string("new")));
    EXPECT_TRUE(eventually([&] {
        return output().find("got:user: make the build green") != std::string::npos;
    })) << output();
    EXPECT_NE(output().find("exported from profile \"old\""), std::string::npos);
    // The delivery ends with Enter, 250 ms after the paste; it runs on the fixture's context.
    EXPECT_TRUE(eventually([&] { return output().find("got:\x1b[201~") != std::string::npos; })) << output();
}

// What session_agents answers a page opened while the agents run.
nlohmann::json session_agents_answer(Context& ctx) {
    // Shared between this function and the invocation, so that the answer can still be read here
    // after the command has taken its call.
    auto reply = std::make_shared<tarnwick::testing::KeptReply>();
    session_agents_command(
        app::CommandCall(app::Invocation{"session_agents", "main", nlohmann::json::object(), reply}), ctx);
    const auto answer = reply->wait();
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return nlohmann::json::parse(answer.json_text);
}

TEST_F(SessionTest, TheProfileChosenAtARestartStaysTheThreadsAndAShellIsHandedNothing) {
    // Only the old profile has a "transcript"; "shell" has none, which is what makes it a program
    // that gets no handover.
    profile("old", {{"transcript", {{"format", "claude-code-jsonl"}, {"dir", "~/.claude/projects"}}}});
    profile("shell");
    thread("old");
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
    // Gives the thread a past request, so there is something that could wrongly be typed into the
    // shell.
    ASSERT_TRUE(
        history_.append(kId, "2026-01-01T00:00:00Z", Via::user, "make the build green", std::nullopt));
    // Builds the complete expected answer, so an extra running session or an agent listed as
    // absent fails the comparison too.
    const auto running = [&](const std::string& profile) {
        return nlohmann::json{{"absent", nlohmann::json::array()},
                              {"running", {{{"threadId", kId}, {"profileId", profile}}}}};
    };
    EXPECT_EQ(session_agents_answer(ctx_), running("old"));

    ASSERT_TRUE(session_restart(ctx_, kId, std::nullopt, std::string("shell")));
    EXPECT_EQ(session_agents_answer(ctx_), running("shell"));
    // The choice has to be in both places: the registry is what the running workbench reads, and
    // the record on disk is what outlasts it.
    EXPECT_EQ(registry_.get_thread(kId)->agent_profile_id, "shell");
    auto stored = threads::read_thread_record(quorrel_home() / "threads", kId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->agent_profile_id, "shell");
    // The new program answers typed lines; the old requests never reach it.
    ASSERT_TRUE(eventually([&] { return output().rfind("agent ready") != output().find("agent ready"); }));
    ASSERT_TRUE(session_write(ctx_, kId, "ping\r", std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("got:ping") != std::string::npos; })) << output();
    // Checked after "got:ping": a terminal delivers its input in order, so anything typed ahead of
    // the ping would already have been echoed.
    EXPECT_EQ(output().find("make the build green"), std::string::npos) << output();
    EXPECT_EQ(output().find("handoff"), std::string::npos) << output();

    // The next start runs the chosen program again.
    ASSERT_TRUE(session_kill(ctx_, kId));
    EXPECT_EQ(session_agents_answer(ctx_)["running"], nlohmann::json::array());
    ASSERT_TRUE(session_start(ctx_, kId, std::nullopt, std::nullopt));
    // The start names no profile, so "shell" can only come from the thread, where the restart
    // stored it.
    EXPECT_EQ(session_agents_answer(ctx_)["running"][0]["profileId"], "shell");
}

}  // namespace
}  // namespace tarnwick::sessions::testing
