#include <signal.h>

#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "collector.h"
#include "platform/process.h"
#include "support/temp_home.h"
#include "term/control.h"
#include "term/errors.h"
#include "term/output_pump.h"
#include "term/start.h"
#include "term/utf8.h"

namespace tarnwick::term {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using testing::prompt;
using testing::sh_options;

// Polls cond every 10 ms for at most 20 s.
template <class F>
bool eventually_true(F cond) {
    for (int i = 0; i < 2000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return cond();
}

std::vector<platform::ProcessEntry> live_in_session(pid_t session) {
    std::vector<platform::ProcessEntry> live;
    for (const auto& e : platform::list_processes()) {
        if (e.session == session && e.state != 'Z' && e.state != 'X') live.push_back(e);
    }
    return live;
}

class Terminals : public tarnwick::testing::TempHome {
protected:
    // A started terminal and what it sends.
    struct Started {
        TerminalInfo info;
        std::shared_ptr<Collector> seen;
    };
    Started start(TerminalOptions options, bool window_open = true) {
        auto seen = std::make_shared<Collector>();
        auto info = start_terminal(registry, options, "main", Collector::hooks(seen, window_open));
        EXPECT_TRUE(info) << (info ? "" : error_message(info.error()));
        return {info ? *info : TerminalInfo{}, seen};
    }

    TerminalRegistry registry;
};

TEST_F(Terminals, ExitCodeFollowsTheLastOutputAndTheIdIsGone) {
    auto [info, seen] = start(sh_options());
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(info.title, "sh");
    ASSERT_TRUE(info.pid);
    ASSERT_TRUE(seen->wait_output(prompt));
    // The octal escapes keep the word out of the terminal's echo of the command line.
    ASSERT_TRUE(write_terminal(registry, info.id, "printf '\\142\\171\\145\\n'; exit 3\n"));
    auto exited = seen->wait_exit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->terminal, 1u);
    EXPECT_EQ(exited->code, 3);
    EXPECT_NE(seen->output().find("bye\r\n"), std::string::npos);
    auto events = seen->events();
    EXPECT_EQ(events.back(), "exit");
    EXPECT_EQ(std::count(events.begin(), events.end(), "exit"), 1);

    EXPECT_FALSE(terminal_exists(registry, 1));
    for (auto failure : {write_terminal(registry, 1, "x"), resize_terminal(registry, 1, 80, 24),
                         kill_terminal(registry, 1)}) {
        ASSERT_FALSE(failure);
        EXPECT_EQ(error_kind(failure.error()), "termNotFound");
        EXPECT_EQ(error_message(failure.error()), "no such terminal");
    }
    EXPECT_EQ(error_kind(terminal_is_busy(registry, 1).error()), "termNotFound");
}

TEST_F(Terminals, BurstArrivesInOrderInSeveralMessages) {
    // About 229 KB of numbered lines.
    auto [info, seen] = start(sh_options({"-c", "seq 1 40000"}));
    auto exited = seen->wait_exit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->code, 0);
    std::string expected;
    for (int i = 1; i <= 40000; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(seen->output(), expected);
    auto messages = seen->messages();
    EXPECT_GE(messages.size(), 3u);
    // A message holds at most one batch, and the end of a character held back from the one before.
    for (const auto& m : messages) EXPECT_LE(m.size(), batch_limit + 3);
}

TEST_F(Terminals, AFloodLeavesInLargeMessages) {
    // What the pump sends, kept as it comes: a window that takes a message at once, so the pump is
    // never slower than the terminal it reads.
    struct Sent {
        std::mutex mutex;
        std::vector<std::string> messages;
        bool exited = false;
    };
    auto sent = std::make_shared<Sent>();
    TerminalHooks hooks{[] { return true; },
                        [sent](TerminalExited) {
                            std::lock_guard lock(sent->mutex);
                            sent->exited = true;
                        },
                        OutputTarget{.send = [sent](std::string_view message_json) {
                            std::lock_guard lock(sent->mutex);
                            sent->messages.emplace_back(message_json);
                            return true;
                        }}};
    // About 4.5 MB of numbered lines, which the terminal gives a few kilobytes a read.
    ASSERT_TRUE(start_terminal(registry, sh_options({"-c", "seq 1 600000"}), "main", hooks));
    ASSERT_TRUE(eventually_true([&] {
        std::lock_guard lock(sent->mutex);
        return sent->exited;
    }));
    std::string expected;
    for (int i = 1; i <= 600000; ++i) expected += std::to_string(i) + "\r\n";
    std::string output;
    for (const auto& m : sent->messages) {
        auto text = nlohmann::json::parse(m).get<std::string>();
        EXPECT_LE(text.size(), batch_limit + 3);
        output += text;
    }
    EXPECT_EQ(output, expected);
    // A message a read would be over ten thousand; gathered, they are near a batch each. The bound
    // leaves room for a loaded machine, whose reads can come further apart than the gathering window
    // (two cores under a whole test run: 355 messages).
    EXPECT_LE(sent->messages.size(), expected.size() / (4 * 1024)) << sent->messages.size() << " messages";
}

TEST_F(Terminals, CharacterSplitBetweenReadsArrivesWhole) {
    auto [info, seen] = start(sh_options());
    ASSERT_TRUE(seen->wait_output(prompt));
    // Without echo, the "ST" and the first two bytes of the euro sign come out; the rest follows
    // only once a line has been typed, so the character is surely cut between two reads.
    ASSERT_TRUE(write_terminal(
        registry, info.id, "stty -echo; printf '\\123\\124\\342\\202'; read x; printf '\\254\\125\\n'\n"));
    ASSERT_TRUE(seen->wait_output("ST"));
    std::this_thread::sleep_for(20ms);  // let a partial batch go out if one ever would
    EXPECT_EQ(seen->output().find(replacement_character), std::string::npos);
    ASSERT_TRUE(write_terminal(registry, info.id, "\n"));
    ASSERT_TRUE(seen->wait_output("U\r\n"));
    std::string out = seen->output();
    EXPECT_NE(out.find("ST€U"), std::string::npos) << out;
    EXPECT_EQ(out.find(replacement_character), std::string::npos);
    for (const auto& m : seen->messages()) EXPECT_EQ(decode_utf8_lossy(m), m);
}

// What a page whose stream dropped output draws again: the last rows the terminal drew, and how many
// of its messages that holds (all sent so far), in one read.
TEST_F(Terminals, TheScreenReadAgainHoldsTheLastRowsAndCountsTheMessagesSent) {
    auto [info, seen] = start(sh_options({"-c", "seq 1 500; printf 'done> '; read x"}));
    ASSERT_TRUE(seen->wait_output("done> "));
    auto screen = terminal_screen(registry, info.id, 3);
    ASSERT_TRUE(screen) << error_message(screen.error());
    EXPECT_EQ(screen->output, "499\r\n500\r\ndone> ");
    EXPECT_EQ(screen->messages, seen->messages().size());
    // More rows than were drawn: everything.
    auto whole = terminal_screen(registry, info.id, 60000);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->output.starts_with("1\r\n2\r\n")) << whole->output.substr(0, 20);
    EXPECT_EQ(terminal_screen(registry, 999999, 3).error().kind_name(), "termNotFound");
}

TEST_F(Terminals, BusyOnlyWhileACommandRuns) {
    auto [info, seen] = start(sh_options());
    ASSERT_TRUE(seen->wait_output(prompt));
    EXPECT_FALSE(terminal_is_busy(registry, info.id).value());
    ASSERT_TRUE(write_terminal(registry, info.id, "sleep 5\n"));
    EXPECT_TRUE(eventually_true([&] { return terminal_is_busy(registry, info.id).value(); }));
    // Ctrl-C ends the sleep at once.
    ASSERT_TRUE(write_terminal(registry, info.id, "\x03"));
    EXPECT_TRUE(eventually_true([&] { return !terminal_is_busy(registry, info.id).value(); }));
    ASSERT_TRUE(seen->wait_count(prompt, 2));
    EXPECT_FALSE(terminal_is_busy(registry, info.id).value());
}

TEST_F(Terminals, KillEndsEveryProcessAndTheIdIsNeverReused) {
    auto [info, seen] = start(sh_options());
    ASSERT_TRUE(seen->wait_output(prompt));
    auto session = static_cast<pid_t>(*info.pid);
    ASSERT_TRUE(write_terminal(registry, info.id, "sleep 100 & sleep 101\n"));
    ASSERT_TRUE(eventually_true([&] { return live_in_session(session).size() == 3; }));
    std::set<pid_t> groups;
    for (const auto& e : live_in_session(session)) groups.insert(e.pgrp);
    EXPECT_TRUE(groups.contains(session));

    ASSERT_TRUE(kill_terminal(registry, info.id));
    EXPECT_FALSE(terminal_exists(registry, info.id));
    EXPECT_EQ(error_kind(kill_terminal(registry, info.id).error()), "termNotFound");
    auto exited = seen->wait_exit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->code, 128 + SIGKILL);
    EXPECT_TRUE(eventually_true([&] {
        for (const auto& e : platform::list_processes()) {
            if (e.state != 'Z' && (e.session == session || groups.contains(e.pgrp))) return false;
        }
        return true;
    }));

    auto [next, next_seen] = start(sh_options({"-c", "exit 0"}));
    EXPECT_EQ(next.id, 2u);
    EXPECT_EQ(error_kind(write_terminal(registry, 1, "x").error()), "termNotFound");
}

TEST_F(Terminals, WindowGoneAtStart) {
    auto [first, first_seen] = start(sh_options());
    EXPECT_EQ(first.id, 1u);
    auto gone = std::make_shared<Collector>();
    auto failed = start_terminal(registry, sh_options(), "closed", Collector::hooks(gone, false));
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_kind(failed.error()), "termFailed");
    EXPECT_EQ(error_message(failed.error()), "the window that opened the terminal is gone");
    EXPECT_FALSE(terminal_exists(registry, 2));
    // Its threads still run to their end.
    auto exited = gone->wait_exit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->terminal, 2u);
    auto [third, third_seen] = start(sh_options());
    EXPECT_EQ(third.id, 3u);
}

TEST_F(Terminals, ShellThatCannotStart) {
    auto options = sh_options();
    options.shell = "  tarnwick-no-such-shell ";
    auto failed = start_terminal(registry, options, "main", Collector::hooks(std::make_shared<Collector>()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_kind(failed.error()), "termSpawnFailed");
    EXPECT_EQ(error_message(failed.error()),
              "failed to start shell `tarnwick-no-such-shell`: No such file or directory");
    // No id was used.
    auto [info, seen] = start(sh_options({"-c", "exit 0"}));
    EXPECT_EQ(info.id, 1u);
}

TEST_F(Terminals, EnvironmentFolderAndSize) {
    tarnwick::testing::ScopedEnv lang("LANG", std::nullopt);
    tarnwick::testing::TempDir dir;
    auto options = sh_options({"-c",
                               "printf '%s|%s|%s|%s|%s|%s\\n' \"$TERM\" \"$COLORTERM\" \"$TERM_PROGRAM\" "
                               "\"$TERM_PROGRAM_VERSION\" \"$LANG\" \"$(pwd)\"; stty size"},
                              dir.path().string());
    options.env["TERM"] = "dumb";
    auto [info, seen] = start(options);
    ASSERT_TRUE(seen->wait_exit());
    EXPECT_EQ(seen->output(), "dumb|truecolor|tarnwick|0.2.1|en_US.UTF-8|" +
                                  fs::canonical(dir.path()).string() + "\r\n24 80\r\n");

    // A folder that is not there starts the shell at home.
    auto elsewhere = sh_options({"-c", "pwd"}, (dir.path() / "missing").string());
    auto [other, other_seen] = start(elsewhere);
    ASSERT_TRUE(other_seen->wait_exit());
    EXPECT_EQ(other_seen->output(), fs::canonical(home()).string() + "\r\n");
}

TEST_F(Terminals, Resize) {
    auto [info, seen] = start(sh_options());
    ASSERT_TRUE(seen->wait_output(prompt));
    ASSERT_TRUE(resize_terminal(registry, info.id, 100, 30));
    ASSERT_TRUE(write_terminal(registry, info.id, "stty size\n"));
    ASSERT_TRUE(seen->wait_output("30 100"));
    ASSERT_TRUE(resize_terminal(registry, info.id, 0, 0));
    ASSERT_TRUE(write_terminal(registry, info.id, "stty size\n"));
    ASSERT_TRUE(seen->wait_output("24 80"));
}

TEST_F(Terminals, StoppingTerminalsUnderFolders) {
    tarnwick::testing::TempDir dir;
    for (const char* f : {"work/app", "workshop"}) fs::create_directories(dir.path() / f);
    auto app = start(sh_options({}, (dir.path() / "work/app").string()));
    auto work = start(sh_options({}, (dir.path() / "work").string()));
    auto shop = start(sh_options({}, (dir.path() / "workshop").string()));
    EXPECT_EQ(stop_terminals_under(registry, {dir.path() / "work/"}), 2u);
    EXPECT_FALSE(terminal_exists(registry, app.info.id));
    EXPECT_FALSE(terminal_exists(registry, work.info.id));
    EXPECT_TRUE(terminal_exists(registry, shop.info.id));
    EXPECT_TRUE(app.seen->wait_exit());
    EXPECT_EQ(stop_terminals_under(registry, {dir.path() / "nothing"}), 0u);

    EXPECT_TRUE(close_terminal_and_wait(registry, shop.info.id));
    EXPECT_TRUE(close_terminal_and_wait(registry, 999));
}

TEST(TerminalRegistryLife, DiscardingTheRegistryKillsItsTerminals) {
    auto seen = std::make_shared<Collector>();
    pid_t shell = 0;
    {
        TerminalRegistry registry;
        auto info = start_terminal(registry, sh_options(), "main", Collector::hooks(seen));
        ASSERT_TRUE(info);
        shell = static_cast<pid_t>(*info->pid);
        ASSERT_TRUE(seen->wait_output(prompt));
    }
    auto exited = seen->wait_exit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->code, 128 + SIGKILL);
    EXPECT_TRUE(eventually_true([&] { return live_in_session(shell).empty(); }));
}

}  // namespace
}  // namespace tarnwick::term
