// Run-configuration processes with real /bin/sh scripts, on pipes and on a real pseudo terminal;
// process trees are checked in /proc.
#include "runconfig/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tarnwick::testing::TempDir;

// What a run sent: its messages and its exits, waited on with a generous bound.
class Received {
public:
    // The callbacks hold a copy of the shared pointer, so this object lives as long as either sink
    // does, even once a loop pass has dropped its own reference. That is why the caller passes the
    // pointer to the object it calls.
    RunSinks sinks(const std::shared_ptr<Received>& self) {
        return RunSinks{
            .output = term::OutputTarget{.send =
                                             [self](std::string_view message) {
                                                 std::lock_guard lock(self->mutex_);
                                                 // Messages are kept parsed, so the tests compare
                                                 // them by value; the order of the keys in the sent
                                                 // text is lost here.
                                                 self->messages_.push_back(json::parse(message));
                                                 self->changed_.notify_all();
                                                 return true;
                                             }},
            .exited =
                [self](const ProcessExit& exit) {
                    std::lock_guard lock(self->mutex_);
                    self->exits_.push_back(exit);
                    self->changed_.notify_all();
                },
        };
    }
    // The condition runs with mutex_ held. It must read the fields directly: text(), messages()
    // and exit() lock the same mutex, which is not recursive. The result is false when the
    // condition still fails after 30 seconds.
    template <class F>
    bool wait(F ready) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return ready(); });
    }
    // Nothing clears exits_, so a second call returns at once, and an object shared by two runs
    // would answer for the first exit.
    bool wait_exit() {
        return wait([&] { return !exits_.empty(); });
    }
    // The text of one kind of message, in order.
    std::string text(std::string_view kind) {
        std::lock_guard lock(mutex_);
        std::string out;
        // Joining drops the borders between messages, so a test that uses this does not depend on
        // how the output was cut up.
        for (const auto& m : messages_)
            if (m["kind"] == kind) out += m["text"].get<std::string>();
        return out;
    }
    // Looks in everything received so far, so text that arrived before the call counts and a
    // needle split over two messages is still found. The joining is repeated here because text()
    // would lock the mutex the wait already holds.
    bool wait_text(std::string_view kind, std::string_view needle) {
        return wait([&] {
            std::string out;
            for (const auto& m : messages_)
                if (m["kind"] == kind) out += m["text"].get<std::string>();
            return out.find(needle) != std::string::npos;
        });
    }
    // Returns a copy, which the caller can walk without the lock while more messages arrive.
    std::vector<json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Needs a wait_exit() that succeeded: with no exit yet, at(0) throws. It gives the first exit.
    ProcessExit exit() {
        std::lock_guard lock(mutex_);
        return exits_.at(0);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> messages_;
    std::vector<ProcessExit> exits_;
};

// Polls for what no sink announces, such as the state of processes in /proc. The condition is
// tried at least once, and the time is looked at only after it has failed, so a slow condition can
// run past the 30 seconds.
template <class F>
bool eventually(F cond) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Live (not zombie) members of a process group.
std::vector<pid_t> group_members(pid_t group) {
    // A killed process stays listed as a zombie until its parent collects it. Counting it would
    // make a group that has ended look alive.
    std::vector<pid_t> found;
    for (const auto& entry : platform::list_processes())
        if (entry.pgrp == group && entry.state != 'Z') found.push_back(entry.pid);
    return found;
}

// Live processes whose working folder is the folder.
std::vector<pid_t> working_in(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : platform::list_processes()) {
        // A process can end between the listing and this read, or its link can be unreadable. With
        // the error code the call then gives an empty path, which matches no folder, instead of
        // throwing. The link holds a resolved path, so the folder passed in must be canonical.
        std::error_code ec;
        if (entry.state != 'Z' &&
            fs::read_symlink("/proc/" + std::to_string(entry.pid) + "/cwd", ec) == folder)
            found.push_back(entry.pid);
    }
    return found;
}

// A pid with no readable entry counts as ended, and so does a zombie.
bool alive(pid_t pid) {
    auto entry = platform::read_process(pid);
    return entry && entry->state != 'Z';
}

// Gives a test its own temporary folder, one root in it and its own manager, so run ids and the
// list of runs start afresh for each test.
class RunProcesses : public ::testing::Test {
protected:
    // Folder, variables and options keep their defaults, which means pipes and no stop command
    // unless a test sets them. The root is the one that roots() mounts, so the run is accepted as
    // it stands.
    RunConfig config(std::string command, std::vector<std::string> args = {}) const {
        RunConfig c;
        c.id = "user:run";
        c.name = "Run";
        c.kind = "shell";
        c.command = std::move(command);
        c.args = std::move(args);
        c.root = root().string();
        return c;
    }
    fs::path root() const { return dir_.path() / "root"; }
    // The one mounted root serves as both repository and worktree; a configuration that names
    // another root is refused.
    std::vector<threads::Root> roots() const {
        return {threads::Root{.repo = root().string(), .worktree = root().string()}};
    }

    Result<ProcessInfo> start(const RunConfig& c, const std::shared_ptr<Received>& received,
                              std::string thread = "t1") {
        return start_run_process(manager_, thread, roots(), c, received->sinks(received));
    }
    // Started, or a failure of the test.
    ProcessInfo started(const RunConfig& c, const std::shared_ptr<Received>& received,
                        std::string thread = "t1") {
        auto info = start(c, received, std::move(thread));
        EXPECT_TRUE(info) << (info ? "" : info.error().message());
        // A failed start is recorded without ending the test, which goes on with an empty record.
        return info.value_or(ProcessInfo{});
    }

    // The order of these members matters: made_ calls root(), which reads dir_, so dir_ must be
    // built first. In the reverse order of destruction the manager goes before the folder its runs
    // work in.
    TempDir dir_;
    // Kept for its initialiser, which creates the root folder before the test body runs.
    bool made_ = fs::create_directories(root());
    ProcessManager manager_;
};

TEST_F(RunProcesses, AScriptEchoesItsLineFirstAndEndsWithItsExitCode) {
    for (const bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "pty" : "pipes");
        auto received = std::make_shared<Received>();
        // It waits for a line, so it is still running when its record is taken.
        RunConfig c = config("read x; printf out; printf err >&2; exit 3");
        c.options.emulate_terminal = pty;
        const ProcessInfo info = started(c, received);
        EXPECT_TRUE(info.running);
        EXPECT_EQ(info.pty, pty);
        EXPECT_FALSE(info.exit_code);
        // The list keeps the ended run of the first pass, so the new one is looked for at the
        // back.
        EXPECT_TRUE(manager_.thread_processes("t1").back().running);
        ASSERT_TRUE(write_process_stdin(manager_, info.id, "\n"));
        ASSERT_TRUE(received->wait_exit());
        const auto messages = received->messages();
        // The command line and the closing line are the least a run sends; front() and back()
        // below need a list that is not empty.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.front(),
                  (json{{"kind", "system"}, {"text", "read x; printf out; printf err >&2; exit 3\n"}}));
        EXPECT_EQ(messages.back(),
                  (json{{"kind", "system"}, {"text", "\nProcess finished with exit code 3\n"}}));
        // The usual json type sorts its keys, so the comparisons above cannot see their order. The
        // ordered type keeps the order of the text, which shows that the kind is written first.
        EXPECT_EQ(
            nlohmann::ordered_json::parse(output_event_json(OutputKind::stderr_text, "x")).begin().key(),
            "kind");
        // On a terminal both streams go to the same device, so the error text arrives as stdout.
        // The typed newline is echoed as a carriage return and a line feed, which gives "\r\n" and
        // then "out" and "err".
        if (pty) {
            EXPECT_EQ(received->text("stdout"), "\r\nouterr") << "the terminal echoes the line";
            EXPECT_EQ(received->text("stderr"), "");
        } else {
            EXPECT_EQ(received->text("stdout"), "out");
            EXPECT_EQ(received->text("stderr"), "err");
        }
        const ProcessExit exit = received->exit();
        EXPECT_EQ(exit.run_id, info.id);
        EXPECT_EQ(exit.thread_id, "t1");
        EXPECT_EQ(exit.code, 3);
        EXPECT_FALSE(exit.stopped);
        const auto listed = manager_.thread_processes("t1");
        ASSERT_FALSE(listed.empty());
        EXPECT_FALSE(listed.back().running);
        EXPECT_EQ(listed.back().exit_code, 3);
        // Comparing the dumped text also checks the order of the fields and that there are no
        // others.
        EXPECT_EQ(to_json(listed.back()).dump(), nlohmann::ordered_json({{"id", info.id},
                                                                         {"threadId", "t1"},
                                                                         {"configId", "user:run"},
                                                                         {"name", "Run"},
                                                                         {"pid", *info.pid},
                                                                         {"running", false},
                                                                         {"pty", pty},
                                                                         {"exitCode", 3}})
                                                     .dump());
    }
    // Both passes used the same manager and the same thread, so the front is still the pipe run of
    // the first pass.
    EXPECT_EQ(manager_.thread_processes("t1").front().id, 1u) << "run ids start at 1";
    EXPECT_TRUE(manager_.thread_processes("T1").empty()) << "thread ids compare exactly";
}

TEST_F(RunProcesses, EachSwitchOfStreamIsAMessageOfItsOwnAndInputReachesTheProgram) {
    auto received = std::make_shared<Received>();
    const ProcessInfo info =
        started(config("printf a; read x; printf \"$x\" >&2; read y; printf \"$y\""), received);
    // The two streams are separate pipes, and their output could arrive in either order. Each wait
    // makes sure the earlier text is in before the input that lets the program write on the other
    // stream.
    ASSERT_TRUE(received->wait_text("stdout", "a"));
    ASSERT_TRUE(write_process_stdin(manager_, info.id, "b\n"));
    ASSERT_TRUE(received->wait_text("stderr", "b"));
    // An empty write succeeds but neither ends the input nor counts as a line: the program's
    // second read still gets "c".
    ASSERT_TRUE(write_process_stdin(manager_, info.id, ""));
    ASSERT_TRUE(write_process_stdin(manager_, info.id, "c\n"));
    ASSERT_TRUE(received->wait_exit());
    std::vector<json> output;
    for (const auto& m : received->messages())
        if (m["kind"] != "system") output.push_back(m);
    EXPECT_EQ(output, (std::vector<json>{{{"kind", "stdout"}, {"text", "a"}},
                                         {{"kind", "stderr"}, {"text", "b"}},
                                         {{"kind", "stdout"}, {"text", "c"}}}));
    EXPECT_FALSE(write_process_stdin(manager_, info.id, "late")) << "an ended run takes no input";
}

TEST_F(RunProcesses, ACharacterCutBetweenWritesArrivesWholeAndACutEndIsOneReplacement) {
    auto received = std::make_shared<Received>();
    // The bytes 342 202 254 in octal are the euro sign. The first write ends after two of them, so
    // these must be held back until 254 comes 0.2 seconds later. The last two bytes never get
    // their third, and at the end of the output they become one U+FFFD, not two.
    started(config("printf 'x\\342\\202'; sleep 0.2; printf '\\254y\\342\\202'"), received);
    ASSERT_TRUE(received->wait_exit());
    EXPECT_EQ(received->text("stdout"), "x\u20ACy\uFFFD");
}

TEST_F(RunProcesses, TheGroupEndsWithItsLeaderAndAnEscapedHolderOfTheOutputDoesNotHoldTheRun) {
    auto received = std::make_shared<Received>();
    const fs::path pids = dir_.path() / "pids";
    // The first sleep stays in the run's group, while setsid moves the second into a session of
    // its own with the output still inherited. The leader exits only when the file has two lines,
    // so both processes exist by then.
    const ProcessInfo info =
        started(config("sleep 300 & echo $! > " + pids.string() + "; setsid sh -c 'echo $$ >> " +
                       pids.string() + "; exec sleep 300' & while [ \"$(wc -l < " + pids.string() +
                       ")\" -lt 2 ]; do sleep 0.01; done; exit 0"),
                received);
    ASSERT_TRUE(received->wait_exit());
    std::ifstream in(pids);
    // The order is fixed: the shell writes the member's pid in the foreground before it starts the
    // escaped one, which appends its own.
    pid_t member = 0, escaped = 0;
    in >> member >> escaped;
    // The escaped one is ours to end, whatever the test finds.
    struct End {
        pid_t pid;
        ~End() {
            // A failed read leaves 0 here, and kill with 0 would signal the test's own process
            // group. The destructor also runs when an assertion below returns early.
            if (pid > 1) ::kill(pid, SIGKILL);
        }
    } end{escaped};
    ASSERT_GT(member, 1);
    ASSERT_GT(escaped, 1);
    // The escaped one still holds the output, yet the run has finished.
    EXPECT_TRUE(alive(escaped));
    EXPECT_EQ(received->exit().code, 0);
    // The run's shell leads its own group, so its pid is also the group's id. The group is polled
    // for, as its last member may go a moment after the exit is announced.
    EXPECT_TRUE(eventually([&] { return group_members(static_cast<pid_t>(*info.pid)).empty(); }));
    EXPECT_FALSE(alive(member));
}

TEST_F(RunProcesses, TheTwentyFirstFinishedRunOfAThreadPrunesItsOldest) {
    // A finished run of another thread, which must outlast the pruning in t1: the limit counts per
    // thread.
    auto other = std::make_shared<Received>();
    started(config("exit 0"), other, "t2");
    ASSERT_TRUE(other->wait_exit());
    // Started before the others, this is the oldest entry of t1, yet a running one is neither
    // pruned nor counted among the 20.
    auto running = std::make_shared<Received>();
    const ProcessInfo live = started(config("sleep 300"), running);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 21; ++i) {
        auto received = std::make_shared<Received>();
        ids.push_back(started(config("exit 0"), received).id);
        // Waiting for each end makes the order in which the runs finish the same as the order of
        // their ids, so the one to be pruned is known.
        ASSERT_TRUE(received->wait_exit());
    }
    const auto listed = manager_.thread_processes("t1");
    ASSERT_EQ(listed.size(), 21u);  // 20 finished and the running one
    EXPECT_EQ(listed.front().id, live.id);
    // With 21 finished runs ids[0] is gone; ids[1] is the oldest one left and follows the running
    // one at the front.
    EXPECT_EQ(listed[1].id, ids[1]);
    EXPECT_EQ(manager_.thread_processes("t2").size(), 1u);
    EXPECT_EQ(manager_.running_count("t1"), 1u);
    ASSERT_TRUE(stop_process(manager_, live.id));
}

TEST_F(RunProcesses, AStopCommandsFailureIsShownTrimmedAndTheTreeThatIgnoresTermIsGone) {
    // The tree below ignores TERM and will not leave by itself, so a short grace keeps the two
    // passes quick.
    manager_.stop_grace = 300ms;
    for (const bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "pty" : "pipes");
        auto received = std::make_shared<Received>();
        // An ignored signal stays ignored in child processes, also across exec, so the sleeps
        // ignore TERM just as their shells do.
        RunConfig c = config("trap '' TERM; sh -c \"trap '' TERM; sleep 300\" & sleep 300");
        // The blanks around the command are not part of the line shown for it, and of its error
        // text "nope\n\n" only "nope\n" is shown.
        c.options.stop_command = "  echo nope >&2; echo >&2; exit 1 ";
        c.options.emulate_terminal = pty;
        const ProcessInfo info = started(c, received);
        const auto group = static_cast<pid_t>(*info.pid);
        // The outer shell sets its trap before it starts a child, so once three members are there
        // TERM is already ignored.
        ASSERT_TRUE(eventually([&] { return group_members(group).size() >= 3; }));
        ASSERT_TRUE(stop_process(manager_, info.id));
        ASSERT_TRUE(received->wait_exit());
        // Looked at once, without polling: by the time the exit is announced the whole group must
        // be gone.
        EXPECT_TRUE(group_members(group).empty());
        // This holds in the terminal pass too. The run's own errors would come as stdout there,
        // but the stop command's do not go through its terminal.
        EXPECT_EQ(received->text("stderr"), "nope\n");
        const auto messages = received->messages();
        // Index 0 is the run's own command line; the stop command's line is the next message.
        EXPECT_EQ(messages[1], (json{{"kind", "system"}, {"text", "echo nope >&2; echo >&2; exit 1\n"}}));
        EXPECT_EQ(messages.back()["text"], "\nProcess finished (Killed)\n");
        const ProcessExit exit = received->exit();
        EXPECT_TRUE(exit.stopped);
        EXPECT_FALSE(exit.code) << "a run ended by a signal has no code";
        ASSERT_TRUE(stop_process(manager_, info.id)) << "stopping an ended run changes nothing";
    }
}

TEST_F(RunProcesses, AStopCommandThatEndsTheRunIsEnough) {
    auto received = std::make_shared<Received>();
    const fs::path flag = dir_.path() / "stop-now";
    // The code 7 can only come from the script reaching its own end after the flag appears. A run
    // ended by a signal would have no code.
    RunConfig c = config("while [ ! -e " + flag.string() + " ]; do sleep 0.05; done; echo bye; exit 7");
    c.options.stop_command = "echo quiet >&2; touch " + flag.string();
    const ProcessInfo info = started(c, received);
    ASSERT_TRUE(stop_process(manager_, info.id));
    ASSERT_TRUE(received->wait_exit());
    EXPECT_EQ(received->exit().code, 7) << "the stop command ended it; nothing was killed";
    EXPECT_TRUE(received->exit().stopped);
    EXPECT_EQ(received->text("stderr"), "") << "a stop command that succeeds shows nothing";
}

TEST_F(RunProcesses, ASecondStopWhileOneIsUnderWayLeavesTheRunAlone) {
    manager_.stop_grace = 300ms;
    auto received = std::make_shared<Received>();
    const fs::path flag = dir_.path() / "go-on";
    RunConfig c = config("sleep 300");
    // The stop command does not finish until the flag exists, which holds the first stop open for
    // as long as the test needs.
    c.options.stop_command = "while [ ! -e " + flag.string() + " ]; do sleep 0.02; done";
    const ProcessInfo info = started(c, received);
    // The first stop waits for its command, so it needs a thread of its own while the test makes
    // the second call.
    std::thread first([&] { EXPECT_TRUE(stop_process(manager_, info.id)); });
    // The stop command's line shows that the first stop is under way; without this wait the second
    // call could come first.
    ASSERT_TRUE(received->wait_text("system", *c.options.stop_command));
    EXPECT_TRUE(stop_process(manager_, info.id));
    // The second stop answers success but ends nothing: the run still counts as running until the
    // flag lets the first one go on.
    EXPECT_EQ(manager_.running_count("t1"), 1u);
    std::ofstream(flag) << "";
    first.join();
    ASSERT_TRUE(received->wait_exit());
    EXPECT_TRUE(received->exit().stopped);
}

TEST_F(RunProcesses, AnUnknownRunIsNotFound) {
    // Run 42 was never started. A write to a run that has ended gets the same kind of error, hence
    // the wording of the message.
    for (auto result : {stop_process(manager_, 42), write_process_stdin(manager_, 42, "x"),
                        close_process_stdin(manager_, 42), resize_process_console(manager_, 42, 0, 0)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind_name(), "runNotFound");
        EXPECT_EQ(result.error().message(), "there is no Run 42, or it already finished");
    }
}

TEST_F(RunProcesses, ClosingInputEndsAPipeAndSendsEndOfTransmissionToATerminal) {
    for (const bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "pty" : "pipes");
        auto received = std::make_shared<Received>();
        RunConfig c = config("cat");
        c.options.emulate_terminal = pty;
        const ProcessInfo info = started(c, received);
        // A whole line goes first, because end of transmission only reads as the end of input at
        // the start of a line. In the middle of one it would just hand over the text typed so far.
        ASSERT_TRUE(write_process_stdin(manager_, info.id, "hello\n"));
        ASSERT_TRUE(received->wait_text("stdout", "hello"));
        ASSERT_TRUE(close_process_stdin(manager_, info.id));
        ASSERT_TRUE(received->wait_exit());
        EXPECT_EQ(received->exit().code, 0);
        EXPECT_FALSE(close_process_stdin(manager_, info.id));
    }
}

TEST_F(RunProcesses, EndOfTransmissionLeavesATerminalProgramRunningForLaterInput) {
    auto received = std::make_shared<Received>();
    RunConfig c = config("read a; echo \"first:[$a]\"; read b; echo \"second:[$b]\"");
    c.options.emulate_terminal = true;
    const ProcessInfo info = started(c, received);
    // The first read gets nothing, so "a" is empty and "first:[]" is printed. The terminal itself
    // stays open, and the second read takes "x" from it.
    ASSERT_TRUE(close_process_stdin(manager_, info.id));
    ASSERT_TRUE(received->wait_text("stdout", "first:[]"));
    ASSERT_TRUE(write_process_stdin(manager_, info.id, "x\n"));
    ASSERT_TRUE(received->wait_text("stdout", "second:[x]"));
    ASSERT_TRUE(received->wait_exit());
    const auto late = write_process_stdin(manager_, info.id, "y\n");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind_name(), "runNotFound");

    auto piped = std::make_shared<Received>();
    // The closed pipe ends cat, but the sleep keeps the run going. The refusal below therefore
    // comes from the closed input and not from a run that has ended.
    const ProcessInfo plain = started(config("cat; sleep 30"), piped);
    EXPECT_TRUE(close_process_stdin(manager_, plain.id));
    EXPECT_TRUE(close_process_stdin(manager_, plain.id)) << "closing a closed input answers nothing";
    const auto refused = write_process_stdin(manager_, plain.id, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "runNotFound");
    EXPECT_TRUE(stop_process(manager_, plain.id));
    ASSERT_TRUE(piped->wait_exit());
}

TEST_F(RunProcesses, AResizeIsSeenByTheProgramOnItsTerminal) {
    auto received = std::make_shared<Received>();
    // The reads hold the program between two looks at the size, so each resize is done before the
    // input that lets it look again.
    RunConfig c = config("stty size; read x; stty size; read y; echo now; stty size");
    c.options.emulate_terminal = true;
    const ProcessInfo info = started(c, received);
    ASSERT_TRUE(received->wait_text("stdout", "30 120"));
    // The call takes columns and then rows, while stty prints rows first: 100 and 40 are seen as
    // "40 100".
    ASSERT_TRUE(resize_process_console(manager_, info.id, 100, 40));
    ASSERT_TRUE(write_process_stdin(manager_, info.id, "\n"));
    ASSERT_TRUE(received->wait_text("stdout", "40 100"));
    // 0 by 0 stands for the default 120 columns and 30 rows.
    ASSERT_TRUE(resize_process_console(manager_, info.id, 0, 0));
    ASSERT_TRUE(write_process_stdin(manager_, info.id, "\n"));
    ASSERT_TRUE(received->wait_text("stdout", "now"));
    ASSERT_TRUE(received->wait_exit());
    const std::string after = received->text("stdout");
    // "30 120" was already printed at the start, so the search begins at the word "now", after
    // which only the last size follows.
    EXPECT_NE(after.find("30 120", after.find("now")), std::string::npos) << after;
    ASSERT_TRUE(received->wait_exit());
    // Unlike a write or a close, a resize of an ended run succeeds.
    EXPECT_TRUE(resize_process_console(manager_, info.id, 0, 0)) << "a terminal that is gone is left alone";

    auto piped = std::make_shared<Received>();
    const ProcessInfo plain = started(config("exit 0"), piped);
    EXPECT_TRUE(resize_process_console(manager_, plain.id, 80, 24)) << "a run without a terminal";
}

TEST_F(RunProcesses, RefusalsStartNothingAndUseNoRunId) {
    const fs::path other = dir_.path() / "other";
    fs::create_directories(other);
    std::ofstream(root() / "file.txt") << "x";
    struct Case {
        std::string what;
        RunConfig config;
        std::string kind;
        std::string message;
    };
    // Each configuration differs from a valid one in a single field, so the refusal can only come
    // from that field.
    RunConfig up = config("true"), missing = config("true"), file = config("true"), foreign = config("true"),
              blank = config("  "), outside = config("true");
    // From the root this leads to the temporary folder itself, which exists but lies outside the
    // mounted root.
    up.cwd = "..";
    missing.cwd = "not/here";
    file.cwd = "file.txt";
    foreign.root = other.string();
    outside.cwd = other.string();
    // The messages about working folders name the resolved path, which can differ from root()
    // where the temporary folder is reached through a link. The refused root is named as it was
    // given.
    const std::string canonical = fs::canonical(root()).string();
    const std::vector<Case> cases{
        {"cwd ..", up, "runCwdOutside",
         "the folder " + fs::canonical(dir_.path()).string() +
             " is outside the roots of the Thread. Nothing was started."},
        {"absolute cwd outside", outside, "runCwdOutside",
         "the folder " + fs::canonical(other).string() +
             " is outside the roots of the Thread. Nothing was started."},
        {"missing folder", missing, "runSpawnFailed",
         "true could not be started: the working directory does not exist: " + canonical +
             "/not/here (No such file or directory)"},
        {"a file", file, "runSpawnFailed",
         "true could not be started: the working directory is not a folder: " + canonical + "/file.txt"},
        {"foreign root", foreign, "rootMissing",
         other.string() + " is not a mounted root of this thread. Pick another one."},
        {"blank command", blank, "runSpawnFailed", " could not be started: run configuration has no command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto received = std::make_shared<Received>();
        auto result = start(c.config, received);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind_name(), c.kind);
        EXPECT_EQ(result.error().message(), c.message);
        // A refusal comes before the command line is sent, so the sink has received nothing at
        // all.
        EXPECT_TRUE(received->messages().empty());
    }
    RunConfig slashed = config("exit 0");
    slashed.root = root().string() + "/";
    auto received = std::make_shared<Received>();
    // Id 1 after six refusals shows that none of them used one up.
    EXPECT_EQ(started(slashed, received).id, 1u) << "a trailing slash names the same root";
    ASSERT_TRUE(received->wait_exit());
}

TEST_F(RunProcesses, ATerminalRunHasThePlainTerminalsVariablesUnderItsOwn) {
    // As from a desktop launcher: no terminal type, no colour depth, no language.
    const tarnwick::testing::ScopedEnv term("TERM", "dumb");
    const tarnwick::testing::ScopedEnv colour("COLORTERM", std::nullopt);
    const tarnwick::testing::ScopedEnv lang("LANG", std::nullopt);
    // The version comes last and with no newline after it, so output that ends in "|" would mean
    // the version is empty.
    RunConfig c = config(
        "printf '%s|%s|%s|%s|%s' \"$TERM\" \"$COLORTERM\" \"$TERM_PROGRAM\" \"$LANG\" "
        "\"$TERM_PROGRAM_VERSION\"");
    c.options.emulate_terminal = true;
    auto received = std::make_shared<Received>();
    started(c, received);
    ASSERT_TRUE(received->wait_exit());
    EXPECT_TRUE(received->text("stdout").starts_with("xterm-256color|truecolor|tarnwick|en_US.UTF-8|"))
        << received->text("stdout");
    EXPECT_FALSE(received->text("stdout").ends_with("|"));

    // The configuration's own variables win.
    c.env = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
    auto own = std::make_shared<Received>();
    started(c, own);
    ASSERT_TRUE(own->wait_exit());
    EXPECT_TRUE(own->text("stdout").starts_with("xterm|truecolor|tarnwick|C.UTF-8|")) << own->text("stdout");
}

TEST_F(RunProcesses, EnvironmentFilesAndEnvMakeTheEnvironmentAndAnUnreadableFileRefuses) {
    // Alone, this file gives B the value "one-two" through the reference to A. The later file in
    // the list sets B again, so the program sees "later".
    std::ofstream(root() / ".env") << "A=one\nB=${A}-two\n";
    fs::create_directories(root() / "sub");
    std::ofstream(root() / "sub" / "later.env") << "B=later\n";
    RunConfig c = config("printf '%s|%s|%s|%s' \"$A\" \"$B\" \"$C\" \"$HOME\"");
    c.cwd = "sub";
    // These paths start from the root and not from the working folder: the run works in sub, yet
    // ".env" is the one in the root.
    c.options.env_files = {".env", "sub/later.env"};
    c.options.include_system_env = false;
    // The system's variables are left out, so the PATH must come from here. For the same reason
    // HOME is empty, and the expected text ends in "|".
    c.env = {{"C", "three"}, {"PATH", "/usr/bin:/bin"}};
    auto received = std::make_shared<Received>();
    started(c, received);
    ASSERT_TRUE(received->wait_exit());
    EXPECT_EQ(received->text("stdout"), "one|later|three|");

    // One unreadable file refuses the whole run, although the first file could be read.
    c.options.env_files = {".env", "missing.env"};
    auto refused = start(c, received);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "runSpawnFailed");
    EXPECT_EQ(refused.error().message(), c.command + " could not be started: cannot read .env file: " +
                                             (fs::canonical(root()) / "missing.env").string() +
                                             ": No such file or directory");
}

TEST_F(RunProcesses, AThreadThatCannotStartLeavesNoProcessAndNoEntry) {
    for (const std::string failing : {"tarnwick-run-wait-", "tarnwick-run-pump-", "tarnwick-run-err-"}) {
        SCOPED_TRACE(failing);
        // The thread whose name has the failing prefix throws the error std::thread gives when the
        // system has no more threads. The others really start, so the failure can meet a run that
        // is already partly set up.
        manager_.start_thread = [failing](const std::string& name, std::function<void()> body) {
            if (name.starts_with(failing))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            std::thread(std::move(body)).detach();
        };
        const fs::path marker = dir_.path() / ("started-" + failing);
        auto received = std::make_shared<Received>();
        // The exec replaces the shell, leaving one process that would stay for 300 seconds in the
        // root if the failed start did not end it.
        auto result = start(config("echo $$ > " + marker.string() + "; exec sleep 300"), received);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind_name(), "runSpawnFailed");
        // The wait thread is reported as the waiter; the pump and err threads are both reported as
        // output.
        const std::string which = failing == "tarnwick-run-wait-" ? "waiter" : "output";
        EXPECT_NE(result.error().message().find("failed to start " + which + " thread"), std::string::npos)
            << result.error().message();
        EXPECT_TRUE(manager_.thread_processes("t1").empty());
        EXPECT_EQ(received->messages().size(), 1u) << "the command line, and nothing after the failure";
        // A failed start returns no pid, so the process is looked for by its working folder.
        EXPECT_TRUE(eventually([&] { return working_in(fs::canonical(root())).empty(); }));
    }
}

TEST_F(RunProcesses, KillingAThreadsRunsEndsThemAndTheShutdownEndsTheRest) {
    auto first = std::make_shared<Received>(), second = std::make_shared<Received>();
    // Two processes in one group: ending only the leader would leave the background sleep behind.
    const ProcessInfo a = started(config("sleep 300 & sleep 300"), first, "t1");
    const ProcessInfo b = started(config("sleep 300"), second, "t2");
    manager_.kill_thread_processes("t1");
    // The entries are gone as soon as the call returns, yet the exit is still announced to the
    // sink, marked as stopped.
    EXPECT_TRUE(manager_.thread_processes("t1").empty());
    ASSERT_TRUE(first->wait_exit());
    EXPECT_TRUE(first->exit().stopped);
    EXPECT_TRUE(eventually([&] { return group_members(static_cast<pid_t>(*a.pid)).empty(); }));
    EXPECT_EQ(manager_.running_count("t2"), 1u);
    manager_.shutdown();
    // The shutdown also announces the end of the run that was still going, and its group must be
    // gone soon after.
    ASSERT_TRUE(second->wait_exit());
    EXPECT_TRUE(eventually([&] { return group_members(static_cast<pid_t>(*b.pid)).empty(); }));
}

}  // namespace
}  // namespace tarnwick::runconfig
