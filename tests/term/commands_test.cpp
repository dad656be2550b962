// The terminal commands through the real dispatcher and the real loopback shell: a page's event
// stream is read over HTTP, so channel messages and term_exited are seen as a window sees them.
#include "term/commands.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app_fixture.h"
#include "app/application.h"
#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "core/events.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "projects/registry.h"
#include "shell/http/loopback_shell.h"
#include "support/slow_page.h"
#include "support/temp_home.h"
#include "support/window_stream.h"
#include "term/control.h"

namespace tarnwick::term {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tarnwick::testing::KeptReply;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::SlowPage;
using tarnwick::testing::WindowStream;

// Polls cond every 10 ms for at most `limit` (20 s unless said).
template <class F>
bool eventually(F cond, std::chrono::milliseconds limit = 20s) {
    // The steady clock keeps a change of the system time from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // A last look after the deadline catches a condition that came true during the final sleep.
    return cond();
}

// Commands are dispatched straight to the app, while their events are read over HTTP from the
// shell. As the base class, TempHome is constructed before the served app and destroyed after it.
class TermCommands : public tarnwick::testing::TempHome {
protected:
    TermCommands() = default;
    // Lets a derived fixture run the same app with other shell options, such as a shorter stall
    // time-out.
    explicit TermCommands(shell::http::LoopbackShell::Options options)
        : served_(app::Runtime::Options{.workers = 2, .blocking = 2}, options) {}

    // A window with its page's event stream connected.
    std::unique_ptr<WindowStream> open_window(const std::string& label) {
        // Waits until the shell lists the label, because term_spawn refuses a window that is not
        // open. A test that spawned right after the connect could otherwise fail by timing.
        auto stream = std::make_unique<WindowStream>(shell_.port(), shell_.token(), label);
        EXPECT_TRUE(eventually([&] { return std::ranges::count(shell_.window_labels(), label) == 1; }));
        return stream;
    }

    // The arguments go through their wire text, as the shell hands them over (non-negative numbers
    // arrive unsigned).
    KeptReply::Answer answer(std::string cmd, const json& args, std::string label = "main") {
        return tarnwick::testing::dispatch_and_wait(app_, std::move(cmd), std::move(label),
                                                    json::parse(args.dump()));
    }
    // A failed call is recorded but does not stop the test, and the caller then gets the error's
    // JSON in place of the value.
    json value(std::string cmd, json args, std::string label = "main") {
        auto got = answer(cmd, std::move(args), std::move(label));
        EXPECT_TRUE(got.ok) << cmd << ": " << got.json_text;
        return json::parse(got.json_text);
    }
    // The application error of a failed call.
    json failure(std::string cmd, json args, std::string label = "main") {
        auto got = answer(cmd, std::move(args), std::move(label));
        EXPECT_FALSE(got.ok) << cmd << ": " << got.json_text;
        return json::parse(got.json_text);
    }

    // term_spawn of /bin/sh with a prompt to wait for, streaming to channel `channel`.
    json spawn(std::uint64_t channel, std::string label = "main", const json& options = json::object()) {
        // The given options replace defaults key by key at the top level. Passing cwd keeps the
        // prompt, but passing env replaces the whole map, and PS1 with it.
        json defaults = {{"cwd", home().string()},      {"shell", "/bin/sh"}, {"args", json::array()},
                         {"env", {{"PS1", "ready> "}}}, {"cols", 0},          {"rows", 0}};
        defaults.update(options);
        return value("term_spawn", {{"options", defaults}, {"onOutput", {{"__channel", channel}}}},
                     std::move(label));
    }

    // Must stay above the three references, which bind to its members when they are initialised in
    // declaration order.
    tarnwick::testing::ServedApp served_;
    shell::http::LoopbackShell& shell_ = served_.shell;
    app::AppState& state_ = served_.state;
    app::App& app_ = served_.app;
};

TEST_F(TermCommands, ArgumentsAreRejectedWithTheShellsText) {
    // A valid set of options, from which each options case departs in one point. It has no shell
    // key, and no case reports that as missing.
    const json options = {
        {"cwd", ""}, {"args", json::array()}, {"env", json::object()}, {"cols", 0}, {"rows", 0}};
    const json channel = {{"__channel", 1}};
    // Both helpers change a copy, so one case cannot affect the next.
    auto without = [&](std::string key) {
        json o = options;
        o.erase(key);
        return o;
    };
    auto with = [&](std::string key, json v) {
        json o = options;
        o[key] = std::move(v);
        return o;
    };
    struct Case {
        std::string cmd;
        json args;
        std::string text;
    };
    // The range cases sit at or beyond the edge of the type: 65536 is one past u16, 4294967296 one
    // past u32 and 256 one past u8. A missing argument is told as a missing required key, while a
    // missing entry inside options is a missing field.
    const std::vector<Case> cases{
        {"term_spawn",
         {{"onOutput", channel}},
         "invalid args `options` for command `term_spawn`: command term_spawn missing required key options"},
        {"term_spawn",
         {{"options", without("env")}, {"onOutput", channel}},
         "invalid args `options` for command `term_spawn`: missing field `env`"},
        {"term_spawn",
         {{"options", without("args")}, {"onOutput", channel}},
         "invalid args `options` for command `term_spawn`: missing field `args`"},
        {"term_spawn",
         {{"options", with("env", nullptr)}, {"onOutput", channel}},
         "invalid args `options` for command `term_spawn`: invalid type: null, expected a map"},
        {"term_spawn",
         {{"options", with("cols", 70000)}, {"onOutput", channel}},
         "invalid args `options` for command `term_spawn`: invalid value: integer `70000`, expected u16"},
        {"term_spawn",
         {{"options", "sh"}, {"onOutput", channel}},
         "invalid args `options` for command `term_spawn`: invalid type: string \"sh\", expected struct "
         "TerminalOptions"},
        {"term_spawn",
         {{"options", options}},
         "invalid args `onOutput` for command `term_spawn`: command term_spawn missing required key "
         "onOutput"},
        {"term_spawn",
         {{"options", options}, {"onOutput", 5}},
         "invalid args `onOutput` for command `term_spawn`: invalid type: integer `5`, expected a channel"},
        {"term_write",
         {{"id", -1}, {"data", "x"}},
         "invalid args `id` for command `term_write`: invalid value: integer `-1`, expected u32"},
        {"term_write",
         {{"id", 4294967296}, {"data", "x"}},
         "invalid args `id` for command `term_write`: invalid value: integer `4294967296`, expected u32"},
        {"term_write",
         {{"id", 1.5}, {"data", "x"}},
         "invalid args `id` for command `term_write`: invalid type: floating point `1.5`, expected u32"},
        {"term_write",
         {{"id", 1}},
         "invalid args `data` for command `term_write`: command term_write missing required key data"},
        {"term_resize",
         {{"id", 1}, {"cols", 80}},
         "invalid args `rows` for command `term_resize`: command term_resize missing required key rows"},
        {"term_resize",
         {{"id", 1}, {"cols", 65536}, {"rows", 24}},
         "invalid args `cols` for command `term_resize`: invalid value: integer `65536`, expected u16"},
        {"term_kill", json::object(),
         "invalid args `id` for command `term_kill`: command term_kill missing required key id"},
        {"term_is_busy",
         {{"id", "1"}},
         "invalid args `id` for command `term_is_busy`: invalid type: string \"1\", expected u32"},
        {"term_run_dir", json::object(),
         "invalid args `threadId` for command `term_run_dir`: command term_run_dir missing required key "
         "threadId"},
        {"term_start_dir",
         {{"threadId", 7}},
         "invalid args `threadId` for command `term_start_dir`: invalid type: integer `7`, expected a "
         "string"},
        {"term_store_image",
         {{"id", 1}, {"data", {1, 256}}, {"mime", "image/png"}},
         "invalid args `data` for command `term_store_image`: invalid value: integer `256`, expected u8"},
        {"term_store_image",
         {{"id", 1}, {"data", {1, 2}}},
         "invalid args `mime` for command `term_store_image`: command term_store_image missing required key "
         "mime"},
    };
    // No window is open here, so these texts also show that arguments are checked before the
    // window is. Such a failure is a bare JSON string, not an object with kind and message like
    // the application errors.
    for (const auto& c : cases) {
        auto got = answer(c.cmd, c.args);
        EXPECT_FALSE(got.ok) << c.cmd << " " << c.args.dump();
        EXPECT_EQ(json::parse(got.json_text), json(c.text)) << c.cmd << " " << c.args.dump();
    }
    // The first terminal gets id 1, so looking for that id is enough.
    EXPECT_FALSE(terminal_exists(state_.terminals, 1));  // nothing was started
}

TEST_F(TermCommands, SpawnTypeSeeOutputAndExitToTheOpeningWindowOnly) {
    // Both windows are open before the spawn, so the second one is there to receive anything sent
    // to the wrong window.
    auto main = open_window("main");
    auto other = open_window("project-7");

    // Options with shell null and no shellIntegration are accepted; 0 x 0 is 80 x 24.
    ScopedEnv default_shell("SHELL", "/bin/sh");
    // Calls answer() directly, because spawn() would fill in a shell and because the raw reply
    // text is needed below.
    auto spawned = answer("term_spawn", {{"options",
                                          {{"cwd", ""},
                                           {"shell", nullptr},
                                           {"args", json::array()},
                                           {"env", {{"PS1", "ready> "}}},
                                           {"cols", 0},
                                           {"rows", 0}}},
                                         {"onOutput", {{"__channel", 11}}}});
    ASSERT_TRUE(spawned.ok) << spawned.json_text;
    // Compared as text to fix the key order as well. The title is the file name of the shell taken
    // from SHELL.
    EXPECT_TRUE(spawned.json_text.starts_with(R"({"id":1,"title":"sh","pid":)")) << spawned.json_text;
    EXPECT_TRUE(json::parse(spawned.json_text)["pid"].is_number_unsigned());
    EXPECT_NE(main->wait_channel_text(11, "ready> ").find("ready> "), std::string::npos);

    // The terminal echoes the typed line, so waiting for a plain "hi" could match the command
    // itself. The quotes in h''i keep "hi" out of the echo, and only the output of echo holds
    // "hi\r\n".
    EXPECT_TRUE(value("term_write", {{"id", 1}, {"data", "stty size; echo h''i\n"}}).is_null());
    const std::string seen = main->wait_channel_text(11, "hi\r\n");
    // stty prints rows before columns, so 80 columns by 24 rows reads "24 80".
    EXPECT_NE(seen.find("24 80"), std::string::npos) << seen;
    EXPECT_NE(seen.find("hi\r\n"), std::string::npos) << seen;

    EXPECT_TRUE(value("term_write", {{"id", 1}, {"data", "exit 3\n"}}).is_null());
    auto exits = main->wait_events("term_exited");
    ASSERT_EQ(exits.size(), 1u);
    // The exit code given to the shell reaches the page unchanged, together with the terminal's
    // id.
    EXPECT_EQ(exits[0].dump(), R"({"terminal":1,"code":3})");
    EXPECT_TRUE(main->wait_channel_end(11));

    // The id is gone for every command that takes one.
    for (const auto& cmd : {"term_write", "term_resize", "term_kill", "term_is_busy"}) {
        // One argument object serves all four commands: each finds the keys it needs and ignores
        // the others, so the failure comes from the id and not from a missing argument.
        auto error = failure(cmd, {{"id", 1}, {"data", "x"}, {"cols", 1}, {"rows", 1}});
        EXPECT_EQ(error["kind"], "termNotFound") << cmd;
        EXPECT_EQ(error["message"], "no such terminal") << cmd;
    }
    // The other window heard nothing of it.
    EXPECT_TRUE(other->wait_events("term_exited", 0).empty());
    // Asked with the same channel number that main uses. A channel belongs to its window, so the
    // number alone must not bring the output here.
    EXPECT_EQ(other->wait_channel_text(11, ""), "");
}

TEST_F(TermCommands, AKilledTerminalIsNotFoundAndStillEnds) {
    auto main = open_window("main");
    const json info = spawn(3);
    const std::uint32_t id = info["id"];
    // Waiting for the prompt makes sure the shell has finished starting and sits idle, which the
    // busy check on the next line relies on.
    main->wait_channel_text(3, "ready> ");
    EXPECT_EQ(value("term_is_busy", {{"id", id}}), false);
    // A size of 0 x 0 is accepted here as it is at the spawn.
    EXPECT_TRUE(value("term_resize", {{"id", id}, {"cols", 0}, {"rows", 0}}).is_null());

    // The id has to be gone when this call returns: the commands below follow without waiting,
    // whether or not the exit has reached the page yet.
    EXPECT_TRUE(value("term_kill", {{"id", id}}).is_null());
    for (const auto& cmd : {"term_write", "term_resize", "term_kill", "term_is_busy"}) {
        auto error = failure(cmd, {{"id", id}, {"data", "echo late\n"}, {"cols", 1}, {"rows", 1}});
        EXPECT_EQ(error["kind"], "termNotFound") << cmd;
        EXPECT_EQ(error["message"], "no such terminal") << cmd;
    }
    // Storing an image reports the missing terminal under a kind of its own, not as termNotFound.
    auto pasted = failure("term_store_image", {{"id", id}, {"data", {1, 2, 3}}, {"mime", "image/PNG"}});
    EXPECT_EQ(pasted["kind"], "termSessionNotFound");

    auto exits = main->wait_events("term_exited");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["terminal"], id);
    // 128 plus 9, the signal's number, as shells report a program ended by a signal.
    EXPECT_EQ(exits[0]["code"], 137);  // ended by SIGKILL
    // The next terminal takes the next id.
    EXPECT_EQ(spawn(4)["id"], id + 1);
}

TEST_F(TermCommands, SpawnFromAWindowThatIsNotOpenStartsNothing) {
    // The options themselves are valid and no page has connected as "main", so the missing window
    // is the one reason to fail.
    auto error = failure("term_spawn", {{"options",
                                         {{"cwd", ""},
                                          {"shell", "/bin/sh"},
                                          {"args", json::array()},
                                          {"env", json::object()},
                                          {"cols", 0},
                                          {"rows", 0}}},
                                        {"onOutput", {{"__channel", 1}}}});
    EXPECT_EQ(error["kind"], "termFailed");
    EXPECT_EQ(error["message"], "the window that opened the terminal is gone");
    // The check has to come before a shell is started, or a terminal would be left with no window
    // to show it.
    EXPECT_FALSE(terminal_exists(state_.terminals, 1));
}

TEST_F(TermCommands, PastedMediaIsCheckedThenKept) {
    auto main = open_window("main");
    const std::uint32_t id = spawn(1)["id"];
    // json::array is spelled out because braces around a single value may be read as the value
    // itself. The registered type for JPEG is image/jpeg, so image/jpg is refused.
    auto unsupported =
        failure("term_store_image", {{"id", id}, {"data", json::array({1})}, {"mime", "image/jpg"}});
    EXPECT_EQ(unsupported["kind"], "termMediaUnsupported");
    // The answer is the path of the stored file, with its extension matching the media type.
    const json stored =
        value("term_store_image", {{"id", id}, {"data", {137, 80, 78, 71}}, {"mime", "image/png"}});
    ASSERT_TRUE(stored.is_string());
    EXPECT_TRUE(stored.get<std::string>().ends_with(".png"));
    // The four numbers come back as the same bytes: 137 is 0x89, and 80, 78 and 71 are the letters
    // P, N and G.
    EXPECT_EQ(tarnwick::testing::read_file(stored.get<std::string>()), "\x89PNG");
}

TEST_F(TermCommands, AThreadsTerminalStartsInItsWorktree) {
    // A real thread on a real repository, made by the thread commands.
    const fs::path repo = home() / "src" / "app";
    // The repository has to exist before thread_create, which makes a worktree from it.
    tarnwick::testing::init_repo(repo);
    const json created =
        value("thread_create", {{"name", "Fix login"},
                                {"description", ""},
                                {"agentProfileId", "p"},
                                {"repos", json::array({json::array({repo.string(), "governed"})})}});
    const std::string worktree = created["roots"][0]["worktree"];
    // The worktree lies beside the repository, under .worktrees and the repository's name, and
    // "Fix login" becomes the folder fix-login. An assertion that stops the test, because each
    // later step uses this path.
    ASSERT_EQ(worktree, (home() / "src" / ".worktrees" / "app" / "fix-login").string());

    // Its worktree, whatever the window shows; a window that shows a project does not change that.
    EXPECT_EQ(value("term_start_dir", {{"threadId", created["id"]}}), worktree);
    // No page is opened for this window: the start folder depends on the window's content and the
    // registered project root, not on a connected stream.
    ASSERT_TRUE(state_.windows.set_window_content("project-1", "p1"));
    // Gives the window a folder of its own, so the next call has two candidates and shows that the
    // thread's worktree wins. Without a thread id the same window answers home()/work.
    ASSERT_TRUE(projects::register_project_root(state_.projects, "p1", home() / "work"));
    EXPECT_EQ(value("term_start_dir", {{"threadId", created["id"]}}, "project-1"), worktree);
    EXPECT_EQ(value("term_start_dir", json::object(), "project-1"), (home() / "work").string());

    // A terminal opened there starts in it.
    auto main = open_window("main");
    // Only cwd is replaced, so the shell still shows the prompt that the next line waits for.
    const std::uint32_t id = spawn(5, "main", {{"cwd", worktree}})["id"];
    main->wait_channel_text(5, "ready> ");
    ASSERT_TRUE(value("term_write", {{"id", id}, {"data", "pwd\n"}}).is_null());
    // Neither the prompt nor the typed "pwd" contains the path, so a match can only come from the
    // command's output.
    const std::string seen = main->wait_channel_text(5, worktree + "\r\n");
    EXPECT_NE(seen.find(worktree + "\r\n"), std::string::npos) << seen;
    EXPECT_TRUE(value("term_kill", {{"id", id}}).is_null());
}

TEST_F(TermCommands, StartFolderComesFromTheWindowsOpenProject) {
    // A thread id that no thread has falls through to the window.
    auto no_project = failure("term_start_dir", {{"threadId", "t-1"}});
    // A known window without a project and an unknown window fail differently: the first with
    // termFailed, the second with the error of the window registry, passed on as it is.
    EXPECT_EQ(no_project["kind"], "termFailed");
    EXPECT_EQ(no_project["message"], "the window has no Project to start a terminal in");
    // An unknown window answers the window registry's own failure.
    EXPECT_EQ(failure("term_start_dir", json::object(), "project-9"),
              json::parse(state_.windows.app_window_entry("project-9").error().to_json().dump()));

    const fs::path root = home() / "work" / "app";
    // Content alone is not enough. The window now names p1, but p1 gets a folder only when its
    // root is registered below.
    ASSERT_TRUE(state_.windows.set_window_content("project-1", "p1"));
    // Listed but not open in this run: no folder.
    EXPECT_EQ(failure("term_start_dir", json::object(), "project-1")["kind"], "termFailed");
    ASSERT_TRUE(projects::register_project_root(state_.projects, "p1", root));
    EXPECT_EQ(value("term_start_dir", json::object(), "project-1"), root.string());
    // The unknown thread id falls through here too, and this time the window has a folder to give.
    EXPECT_EQ(value("term_start_dir", {{"threadId", "t-1"}}, "project-1"), root.string());

    // For a thread that does not exist the run folder is null and not an error, unlike the start
    // folder of a window without a project.
    EXPECT_TRUE(value("term_run_dir", {{"threadId", "t-1"}}).is_null());
}

TEST_F(TermCommands, ShellsOfferedStartWithTheDefault) {
    // Set before the calls, because both the default shell and the head of the list follow SHELL.
    ScopedEnv shell_env("SHELL", "/bin/sh");
    EXPECT_EQ(value("term_default_shell", json::object()), "/bin/sh");
    const json shells = value("term_available_shells", json::object());
    ASSERT_TRUE(shells.is_array());
    // Has to stop the test on an empty list, since reading element 0 of an empty constant array is
    // undefined.
    ASSERT_FALSE(shells.empty());
    EXPECT_EQ(shells[0], "/bin/sh");
}

TEST_F(TermCommands, AClosedWindowsTerminalsEndAndExitStopsTheRest) {
    auto main = open_window("main");
    auto other = open_window("project-7");
    // One terminal in each window, so that closing one window can be seen to leave the other's
    // terminal alone.
    const std::uint32_t in_main = spawn(1, "main")["id"];
    const std::uint32_t in_other = spawn(2, "project-7")["id"];

    // The terminals of a closed window end some time after this call returns, hence the polling on
    // the next line.
    ASSERT_TRUE(shell_.close_window("project-7"));
    EXPECT_TRUE(eventually([&] { return !terminal_exists(state_.terminals, in_other); }));
    EXPECT_TRUE(terminal_exists(state_.terminals, in_main));
    // Zero shows that the close itself had already ended them.
    EXPECT_EQ(kill_window_terminals(state_.terminals, "project-7"), 0u);

    // Unlike the close, this is checked at once: the terminals must be gone when the handler
    // returns.
    app::on_run_event(app_, shell::RunEvent::exit_requested);
    EXPECT_FALSE(terminal_exists(state_.terminals, in_main));
    auto exits = main->wait_events("term_exited");
    // Exactly one exit, main's own. The one from project-7 must not show up here.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["terminal"], in_main);
    // The second exit event finds nothing left to stop.
    app::on_run_event(app_, shell::RunEvent::exit);
}

// The resident memory of this process (the server, here) in bytes.
std::size_t resident_bytes() {
    // The line gives kilobytes after its six-character label: "VmRSS:   5120 kB" becomes 5120 *
    // 1024 = 5242880. stoull skips the leading blanks and stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Bytes written so far by every process of a session (the terminal's shell and what it runs).
std::uint64_t written_in_session(pid_t session) {
    // Counts the whole session because the shell may run the command as a child with another pid.
    // wchar counts the bytes handed to write calls. A process that ends between the listing and
    // the read has no file left and adds nothing.
    std::uint64_t total = 0;
    for (const auto& e : platform::list_processes()) {
        if (e.session != session) continue;
        std::ifstream io("/proc/" + std::to_string(e.pid) + "/io");
        for (std::string line; std::getline(io, line);) {
            if (line.starts_with("wchar:")) total += std::stoull(line.substr(6));
        }
    }
    return total;
}

// Whether a process of the session sleeps inside write(2): blocked on a full terminal.
bool asleep_in_write(pid_t session) {
    // The file starts with the number of the system call a blocked process is in. The blank after
    // the number keeps a short one from matching a longer one: "1 " does not match "16 ".
    const std::string write_call = std::to_string(SYS_write) + " ";
    for (const auto& e : platform::list_processes()) {
        if (e.session != session) continue;
        std::ifstream in("/proc/" + std::to_string(e.pid) + "/syscall");
        std::string line;
        if (std::getline(in, line) && line.starts_with(write_call)) return true;
    }
    return false;
}

// What `seq 1 N` shows in a terminal.
std::string seq_output(int n) {
    // A terminal turns each newline into a carriage return and a newline, so seq_output(3) is
    // "1\r\n2\r\n3\r\n", nine bytes.
    std::string text;
    for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\r\n";
    return text;
}

TEST_F(TermCommands, APageThatStopsReadingHoldsTheProgramBackAndLosesNothing) {
    constexpr int lines = 2000000;  // about 17 MB in the terminal
    // 16,888,896 bytes: 12,888,896 digits and two line-end bytes for each of the 2,000,000 lines.
    // Built before memory is first measured, so that it does not count as growth.
    const std::string expected = seq_output(lines);
    SlowPage page(shell_.port(), shell_.token(), 9);
    ASSERT_TRUE(eventually([&] { return std::ranges::count(shell_.window_labels(), "main") == 1; }));
    ASSERT_TRUE(page.wait([](const std::string&, bool) { return true; }));
    // Paused before the spawn, so none of the program's output is read until resume().
    page.pause();
    const std::size_t memory_before = resident_bytes();
    const json info = spawn(9, "main", {{"args", {"-c", "seq 1 " + std::to_string(lines)}}});
    // The terminal's shell leads its own session, so its pid is also the session id the helpers
    // look for.
    const auto session = static_cast<pid_t>(info["pid"].get<std::uint32_t>());

    // The program gets only as far as the buffers along the way take, then blocks on its writes.
    // A loaded machine fills them slowly.
    ASSERT_TRUE(eventually([&] { return asleep_in_write(session); }, 60s)) << written_in_session(session);
    const std::uint64_t written = written_in_session(session);
    // seq itself writes 14,888,896 bytes, since the terminal adds the carriage returns. Running on
    // freely it would pass the limit of 8,444,448, so staying below it shows that the program was
    // held back.
    EXPECT_LT(written, expected.size() / 2);
    EXPECT_TRUE(terminal_exists(state_.terminals, info["id"]));
    const std::size_t memory_stalled = resident_bytes();
    // Holding the complete output in memory would alone take more than the 16,777,216 bytes
    // allowed here.
    EXPECT_LT(memory_stalled, memory_before + 16 * 1024 * 1024) << memory_before << " -> " << memory_stalled;

    // Read again, the page gets every byte in order, then the exit.
    page.resume();
    // The exit comes after all output, so once it is seen the text is complete. The long limit
    // leaves time to carry the whole output.
    ASSERT_TRUE(page.wait([](const std::string&, bool exited) { return exited; }, 240s));
    const std::string text = page.text();
    // Sizes are compared first, as a cheap check for lost or doubled bytes. The contents are then
    // compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of about 17 MB on a
    // difference.
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "the output differs from byte "
                                  << std::ranges::mismatch(text, expected).in1 - text.begin();
}

// The same app and shell, but with a stall time-out of one second, so that the drop happens within
// the test's waiting time.
class StalledPages : public TermCommands {
protected:
    StalledPages() : TermCommands({.stall_timeout = 1s}) {}
};

TEST_F(StalledPages, APageThatNeverReadsIsDroppedAndTheProgramRunsOn) {
    // A page that asks for its stream and then reads nothing at all.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // Set before connecting, because the receive buffer shapes the window that TCP offers. A small
    // one makes the server's sends stall soon.
    int size = 16 * 1024;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(shell_.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Written by hand on a plain socket, because an HTTP client would go on reading the stream.
    // The empty line at the end closes the headers and lets the server answer.
    const std::string request =
        "GET /__ipc/events?label=main HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell_.port()) +
        "\r\nX-Tarnwick-Token: " + shell_.token() + "\r\n\r\n";
    ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // The window counts as open only once the server has taken the request, and the spawn below
    // needs it open.
    ASSERT_TRUE(eventually([&] { return std::ranges::count(shell_.window_labels(), "main") == 1; }));

    const std::size_t memory_before = resident_bytes();
    ::testing::internal::CaptureStderr();
    // Started after the capture of stderr has begun, so that the message about the drop cannot
    // slip past it.
    const json info = spawn(4, "main", {{"args", {"-c", "seq 1 2000000"}}});
    // Dropped after the time-out, the page no longer holds the program back: it runs to its end.
    EXPECT_TRUE(eventually([&] { return !terminal_exists(state_.terminals, info["id"]); }));
    // The drop is told as the one past the queue's cap is.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The "1 s" in the text is the fixture's stall_timeout.
    EXPECT_NE(logged.find("the event stream of window 'main' was dropped: its page took nothing for 1 s"),
              std::string::npos)
        << logged;
    // Dropping the page must also release what was queued for it, and the output written
    // afterwards must not pile up.
    EXPECT_LT(resident_bytes(), memory_before + 16 * 1024 * 1024);
    // What the socket still held was the last of it: the server has ended the connection.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[65536];
    ssize_t n;
    // Reads away what was already in the socket's buffers, because the end of the connection is
    // reported only after that data.
    while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) {
    }
    // Zero is an orderly close and ECONNRESET an abrupt one, and both mean that the server let go.
    // If the connection were still open, the ten-second limit would end recv with another error
    // and fail the test.
    EXPECT_TRUE(n == 0 || errno == ECONNRESET) << std::strerror(errno);
    ::close(sock);
}

}  // namespace
}  // namespace tarnwick::term
