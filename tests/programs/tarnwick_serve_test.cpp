// The tarnwick program itself, started as a child process.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "diagnostics/log_file.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "projects/state_store.h"
#include "support/temp_home.h"

// POSIX leaves this declaration to the program. Child passes it to posix_spawn, so a variable that
// a ScopedEnv sets before the Child is made reaches the started program.
extern char** environ;

namespace tarnwick::testing {
namespace {

// A socket bound to a free loopback port and not listening: -1 when that fails.
int bound_loopback_socket() {
    // The descriptor belongs to the caller, who closes it. While it stays open the port is taken,
    // and connecting to it is refused because nothing listens.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and the kernel picks a free one at the bind; socket_port tells
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the address the bind settled on and gives the port in host byte order.
int socket_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// An absolute choice of the build's own program: posix_spawn takes the path as given and does not
// search PATH.
const std::string kProgram = std::string(TARNWICK_BINARY_DIR) + "/programs/tarnwick";

// One run of the program: its process and the read end of the pipe that carries its output. A test
// that stops early at an assertion leaves nothing running, because the destructor kills and reaps
// a child nobody has waited for.
class Child {
public:
    // With `with_errors`, standard error comes through the same pipe.
    explicit Child(std::vector<std::string> args, bool with_errors = false) {
        // out[0] is the read end, which the test keeps; out[1] is the write end, which becomes the
        // child's standard output.
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child in the order they are added, before the program starts.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (with_errors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // By convention the first argument is the program itself. The insert must come before the
        // pointers are taken, since it moves the strings they would point into.
        args.insert(args.begin(), kProgram);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        // posix_spawn finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        // Returns an error number instead of setting errno, and 0 means the child was started.
        EXPECT_EQ(posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end was closed just above. Were it still open, a read would never see
        // the end of the output and rest_of_output would block for good.
        out_ = out[0];
    }
    ~Child() {
        // A negative status means nobody has waited yet. After a wait the process id may already
        // belong to another process, so it must not be signalled again.
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            // Reaps the killed child, so that it does not stay behind as a zombie.
            wait();
        }
        ::close(out_);
    }

    // Standard output up to the first line break (or its end); what one read brought past it is kept
    // for the rest.
    std::string first_line() {
        // Takes the kept text and leaves pending_ empty, so no byte is handed out twice.
        std::string line = std::exchange(pending_, {});
        while (line.find('\n') == std::string::npos) {
            pollfd fd{out_, POLLIN, 0};
            // A deadline only: two programs starting at once on a loaded machine may take long.
            if (::poll(&fd, 1, 120'000) <= 0) break;
            char buffer[256];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            // The output ended or the read failed: what came so far is returned without a line
            // break, and parse_line then answers port 0.
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        if (const auto end = line.find('\n'); end != std::string::npos) {
            // If one read brings "a\nb", the caller gets "a\n" and "b" waits in pending_ for the
            // next call.
            pending_ = line.substr(end + 1);
            line.resize(end + 1);
        }
        return line;
    }
    // Blocks until the write end is closed everywhere, so it is for a program that has ended or is
    // about to end. Bytes left in the pipe outlive the process and can still be read after wait().
    std::string rest_of_output() {
        std::string text = std::exchange(pending_, {});
        char buffer[256];
        ssize_t got;
        while ((got = ::read(out_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
    pid_t pid() const { return pid_; }
    // Never with a pid the spawn did not give: kill(-1) would reach every process of the user.
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // Blocks until the child ends and reaps it, so it is called once for each child. A child ended
    // by a signal gives 128 plus its number, as a shell does: SIGKILL, 9, gives 137.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Storing the result also tells the destructor that there is nothing left to kill.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

private:
    // Stays -1 when the spawn fails; signal() and the destructor act only on a positive id.
    pid_t pid_ = -1;
    int out_ = -1;
    // What first_line read past its line break; both reading methods start from it.
    std::string pending_;
    // Negative until wait() has run, as each result of wait() is 0 or more.
    int status_ = -1;
};

// Port 0 stands for a line that was not the address line, which is why the tests check the port
// before they use the rest.
struct Served {
    int port = 0;
    std::string token;
};

Served parse_line(const std::string& line) {
    // regex_match needs the whole line to fit, line break included, so text before or after the
    // address fails. The token is exactly 64 lower-case hex digits. The pattern is static so that
    // it is compiled once.
    static const std::regex pattern(
        R"(tarnwick: serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) return {};
    return {std::stoi(match[1]), match[2]};
}

// Opens a new connection for each call and sends the token in a header. The result is empty when
// no answer came at all, so callers check it before they look at the status.
httplib::Result invoke(const Served& served, const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", served.port);
    return client.Post("/__ipc/invoke", {{"X-Tarnwick-Token", served.token}}, body.dump(),
                       "application/json");
}

class TarnwickServe : public TempHome {
protected:
    // Asks up to 1000 times with 20 ms between, which is about 20 s besides the time the condition
    // takes. The condition runs once more at the end, so it must bear being repeated.
    template <class Condition>
    static bool eventually(Condition condition) {
        for (int i = 0; i < 1000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return condition();
    }
};

TEST_F(TarnwickServe, PrintsOneLineServesAndEndsOnSigterm) {
    Child child({"--serve", "--e2e-hooks"});
    // Waits for the address line, which also means the port is ready to be used; no sleep is
    // needed.
    const std::string line = child.first_line();
    const Served served = parse_line(line);
    ASSERT_GT(served.port, 0) << line;

    auto echoed = invoke(served, {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"x", 1}}}});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    // Compared as text: the answer is the arguments alone, with neither the command nor the label
    // around them.
    EXPECT_EQ(echoed->body, R"({"x":1})");

    child.signal(SIGTERM);
    // Waiting first means the reading below meets the end of the output instead of blocking on a
    // live program.
    EXPECT_EQ(child.wait(), 0);
    // After the address line, only the start-up's own counts (a fresh home seeds its profiles and
    // language packs).
    std::istringstream rest(child.rest_of_output());
    for (std::string more; std::getline(rest, more);)
        EXPECT_TRUE(more.starts_with("[profiles] seeded ") || more.starts_with("[languages] seeded ") ||
                    more.starts_with("[state] "))
            << "the address line is the only line but the start-up counts: " << more;
}

TEST_F(TarnwickServe, EachRunHasItsOwnTokenAndTestCommandsNeedTheFlag) {
    Child first({"--serve"});
    // Optional, so that it can be filled inside the scope of the changed variable and still live
    // on after it.
    std::optional<Child> other;
    {
        // One program per data folder: the second has a folder of its own.
        ScopedEnv elsewhere("QUORREL_HOME", (root() / "other").string());
        // The environment is handed over at the spawn, so putting QUORREL_HOME back afterwards
        // does not reach the running program.
        other.emplace(std::vector<std::string>{"--serve"});
    }
    Child& second = *other;
    const std::string first_said = first.first_line();
    const std::string second_said = second.first_line();
    const Served a = parse_line(first_said);
    const Served b = parse_line(second_said);
    ASSERT_GT(a.port, 0) << first_said;
    ASSERT_GT(b.port, 0) << second_said;
    EXPECT_NE(a.token, b.token);

    // Started without --e2e-hooks, the program does not know the command, and the answer is that
    // of any unknown name.
    auto echoed = invoke(a, {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", nlohmann::json::object()}});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 400);
    EXPECT_EQ(echoed->body, R"({"error":"command e2e_echo not found"})");

    // app_exit from the only window ends the program with 0.
    auto exited = invoke(b, {{"cmd", "app_exit"}, {"label", "main"}, {"args", nlohmann::json::object()}});
    ASSERT_TRUE(exited);
    // The call is still answered, with JSON null for no value, before the program ends.
    EXPECT_EQ(exited->body, "null");
    EXPECT_EQ(second.wait(), 0);
    // SIGINT ends the program in the same orderly way as SIGTERM, with 0.
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(), 0);
}

// Every file under the folder with its size and change time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> tree_of(const fs::path& folder) {
    // Keyed by path, so two walks of the same tree compare equal. Folders are not entered, and the
    // change time shows a file rewritten with the same size.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    // Errors land here instead of being thrown: a folder that does not exist gives an empty map,
    // and a failure on the way ends the walk.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) out[it->path().string()] = {it->file_size(ec), it->last_write_time(ec)};
    return out;
}

TEST_F(TarnwickServe, ASecondProgramOnTheSameDataFolderSaysWhereTheFirstIsAndTouchesNothing) {
    Child first({"--serve", "--e2e-hooks"});
    const Served served = parse_line(first.first_line());
    ASSERT_GT(served.port, 0);
    const fs::path address = data_dir() / "tarnwick.address";
    const std::string expected = "http://127.0.0.1:" + std::to_string(served.port) + "/ (process " +
                                 std::to_string(first.pid()) + ")\n";
    EXPECT_EQ(read_file(address), expected);
    // The mask keeps the permission bits alone; what remains must be 0600, for the owner to read
    // and write.
    EXPECT_EQ(fs::status(address).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Settled: it answers, and what it writes at start is written: the published plugin list and its
    // instance's lock, the last of it.
    ASSERT_TRUE(invoke(served, {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", nlohmann::json::object()}}));
    ASSERT_TRUE(eventually([&] {
        // is_empty answers false when the folder cannot be read, which would pass for "not empty".
        // The error code is therefore checked last, after that call has set it.
        std::error_code ec;
        return fs::exists(data_dir() / "plugins" / "status.json") &&
               !fs::is_empty(data_dir() / "work" / "instances", ec) && !ec;
    }));
    // Taken only once the first program has settled, or its own late start-up writes would look
    // like the second one's.
    const auto before = tree_of(root());

    // Both output streams go into one pipe here, so the refusal is compared whole whichever stream
    // carries it.
    Child second({"--serve"}, true);
    const std::string said = second.first_line() + second.rest_of_output();
    EXPECT_EQ(second.wait(), 1);
    // The address file's text ends in a line break; it is cut off because the sentence goes on
    // after it.
    EXPECT_EQ(said, "tarnwick: the workbench is already running on the data folder " + data_dir().string() +
                        ": " + expected.substr(0, expected.size() - 1) +
                        ". Use that one, or end it before starting another.\n");
    EXPECT_EQ(said.find(served.token), std::string::npos) << "the token stays the first program's";
    EXPECT_EQ(tree_of(root()), before) << "the second program wrote nothing";

    // The first program keeps serving after the refused start.
    auto echoed = invoke(served, {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"still", true}}}});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->body, R"({"still":true})");
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    // An orderly end takes the address file away, and the third start below shows that the data
    // folder is no longer held.
    EXPECT_FALSE(fs::exists(address));
    // The folder is free again.
    Child third({"--serve"});
    EXPECT_GT(parse_line(third.first_line()).port, 0);
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(), 0);
}

TEST_F(TarnwickServe, EditorSettingsGetAnswersTheWorkbenchSectionsUnderDefaults) {
    Child child({"--serve"});
    const Served served = parse_line(child.first_line());
    ASSERT_GT(served.port, 0);
    // A null thread id asks for the settings outside of any thread.
    auto got = invoke(served,
                      {{"cmd", "editor_settings_get"}, {"label", "main"}, {"args", {{"threadId", nullptr}}}});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->status, 200) << got->body;
    const auto defaults = nlohmann::json::parse(got->body)["defaults"];
    for (const char* section : {"general", "appearance", "files", "notifications", "projectStructure", "vcs",
                                "inspections", "spelling", "terminal", "github"})
        EXPECT_TRUE(defaults.contains(section)) << section;
    EXPECT_EQ(defaults["vcs"]["git"]["protectedBranches"], "master; main");
    // Compared as text, since 1 and 1.0 are equal as JSON numbers and only the text shows that the
    // decimal point is kept.
    EXPECT_EQ(defaults["terminal"]["lineHeight"].dump(), "1.0");
    EXPECT_EQ(defaults["files"]["autoSave"], true);
    EXPECT_EQ(defaults["files"]["ignoredNames"].back(), "desktop.ini");
    // The language and tool sections come with them.
    EXPECT_TRUE(defaults["cmake"]["profiles"].is_null());
    EXPECT_EQ(defaults["proxy"]["port"], 80);
    EXPECT_EQ(defaults["languages"]["prettier"]["languages"].size(), 14u);
    EXPECT_EQ(defaults["languageServers"], nlohmann::json::object());
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(TarnwickServe, TakesTheGivenPort) {
    // A port that was free a moment ago.
    const int probe = bound_loopback_socket();
    ASSERT_GE(probe, 0);
    // The port is read while the socket still holds it. The socket is closed right after, because
    // the program could not bind a port that is still taken.
    const int port = socket_port(probe);
    ::close(probe);

    Child child({"--serve", "--port", std::to_string(port)});
    EXPECT_EQ(parse_line(child.first_line()).port, port);
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(TarnwickServe, VersionAndRefusedArguments) {
    Child version({"--version"});
    EXPECT_EQ(version.first_line(), "tarnwick 0.2.1\n");
    EXPECT_EQ(version.wait(), 0);
    // The second list shows that --help wins over an unknown option beside it: the usage is
    // printed and the exit code is 0.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"--serve", "--help", "--bogus"}}) {
        Child help(args);
        const std::string text = help.first_line() + help.rest_of_output();
        EXPECT_EQ(help.wait(), 0);
        EXPECT_TRUE(text.starts_with("Usage: tarnwick ")) << text;
        // The line break, the indent and the space after the name make sure that each option has a
        // line of its own; a mention inside a sentence does not count.
        for (const char* option : {"--serve", "--port N", "--version", "--help"})
            EXPECT_NE(text.find(std::string("\n  ") + option + " "), std::string::npos) << option;
        // The browser tests' options are taken (the serve tests above start with them) but no user's.
        EXPECT_EQ(text.find("--e2e"), std::string::npos) << text;
    }
    // Refused with exit code 2 are a port without --serve, a port option without its number,
    // 70000, which is above the highest port 65535, and an unknown option.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--port", "80"},
                                                                  {"--serve", "--port"},
                                                                  {"--serve", "--port", "70000"},
                                                                  {"--serve", "--bogus"}}) {
        Child refused(args);
        EXPECT_EQ(refused.wait(), 2) << args.back();
    }
}

// The day files in a logs folder; waits up to 10 s for the first one, which the log's own thread
// writes beside start-up.
std::vector<fs::path> wait_for_day_files(const fs::path& logs) {
    std::vector<fs::path> files;
    for (int tries = 0; tries < 200 && files.empty(); ++tries) {
        std::error_code ec;
        // With an error code, a folder that does not exist yet gives an empty range, and the next
        // try looks again.
        for (const auto& entry : fs::directory_iterator(logs, ec)) {
            // A file counts only when its name is that of a day file and a first line is complete,
            // so a caller never parses half a record.
            if (diagnostics::parse_log_file_name(entry.path().filename().string()) &&
                read_file(entry.path()).find('\n') != std::string::npos)
                files.push_back(entry.path());
        }
        if (files.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return files;
}

TEST_F(TarnwickServe, StartingOpensTheDaysLogWithItsOpenRecord) {
    Child child({"--serve"});
    ASSERT_GT(parse_line(child.first_line()).port, 0);
    const auto files = wait_for_day_files(data_dir() / "logs");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = read_file(files[0]);
    // Parses the first line alone; other records may already follow it.
    const auto open = nlohmann::json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(open["kind"], "open");
    EXPECT_EQ(open["fmt"], 1);
    EXPECT_EQ(open["app"], TARNWICK_VERSION);
    EXPECT_EQ(open["homeOverride"], true);
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(TarnwickServe, NoLogFolderWhenTheLogIsSwitchedOff) {
    ScopedEnv off("TARNWICK_LOG", "OFF");
    Child child({"--serve"});
    ASSERT_GT(parse_line(child.first_line()).port, 0);
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
    // Looked at after the program has ended, so no thread of it can still make the folder.
    EXPECT_FALSE(fs::exists(data_dir() / "logs"));
}

TEST_F(TarnwickServe, TheCredentialHelperStartsNothingOfTheWorkbench) {
    // A loopback port that refuses connections: bound, never listening.
    const int closed = bound_loopback_socket();
    // The socket stays open to the end of the test, so no other process can take the port and
    // start to answer on it.
    ASSERT_GE(closed, 0);

    ScopedEnv port("TARNWICK_ASKPASS_PORT", std::to_string(socket_port(closed)));
    ScopedEnv token("TARNWICK_ASKPASS_TOKEN", "secret");
    {
        // Two of the three: the workbench starts as usual, log and all.
        Child child({"--serve"});
        ASSERT_GT(parse_line(child.first_line()).port, 0);
        EXPECT_EQ(wait_for_day_files(data_dir() / "logs").size(), 1u);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    // Clears what the first run wrote, so that whatever exists after the helper's run could only
    // come from the helper.
    fs::remove_all(quorrel_home());
    // The third variable completes the set; it stays for both runs below.
    ScopedEnv id("TARNWICK_GIT_COMMAND_ID", "7");
    {
        // All three and git's question: the helper, which cannot reach its server.
        Child child({"Password for 'https://me@h.example':"});
        // Git passes its question as the only argument, and so does this run. With the port
        // refusing, the helper ends with 1.
        EXPECT_EQ(child.wait(), 1) << "the helper cannot reach its server";
        // Git takes the standard output of such a helper as the answer, so a failure must print
        // nothing there.
        EXPECT_EQ(child.rest_of_output(), "");
    }
    EXPECT_FALSE(fs::exists(quorrel_home())) << "no log, no state";
    {
        // All three, started with the program's own options: the workbench, not the helper.
        Child child({"--serve", "--port", "0"});
        // Port 0 lets the system choose, and the address line names the port it chose, so it is
        // above 0.
        ASSERT_GT(parse_line(child.first_line()).port, 0);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    ::close(closed);
}

// The names in a file's table of dynamic symbols (`nm -D`): those it defines, or those it needs.
std::set<std::string> dynamic_names(const std::string& file, bool defined) {
    // With -D only the dynamic symbols are listed, and the posix format puts the name first on
    // each line.
    auto listed = platform::run_and_capture(
        {.argv = {"nm", "-D", "--format=posix", defined ? "--defined-only" : "--undefined-only", file}});
    EXPECT_TRUE(listed && listed->status.code == 0)
        << file << (listed ? listed->err : listed.error().message());
    std::set<std::string> names;
    // The failure is already recorded above; an empty set keeps the caller from reading a result
    // that is not there.
    if (!listed) return names;
    std::istringstream lines(listed->out);
    for (std::string line; std::getline(lines, line);) {
        // Cuts at the first space or "@", so that a symbol version does not get in the way: "f@@V1
        // T 10" gives "f".
        const std::string name = line.substr(0, line.find_first_of(" @"));
        if (!name.empty()) names.insert(name);
    }
    return names;
}

// The program exports what its desktop module binds to and not the rest of its own names: each name
// of ours the module needs is in the program's table (one copy of core and shell for both), and
// every name of ours in that table is one the module has.
TEST_F(TarnwickServe, TheProgramExportsTheNamesItsDesktopModuleHas) {
    const std::string module = std::string(TARNWICK_BINARY_DIR) + "/programs/tarnwick-desktop.so";
    const auto exported = dynamic_names(kProgram, true);
    const auto needed = dynamic_names(module, false);
    auto has = dynamic_names(module, true);
    // What the module defines and what it needs together make the names it has; an exported name
    // may be in either group.
    has.insert(needed.begin(), needed.end());
    // In a mangled name "_ZN" opens a nested name and "8tarnwick" is its first part with its
    // length, so this picks names inside the namespace tarnwick.
    const auto ours = [](const std::string& name) { return name.starts_with("_ZN8tarnwick"); };
    std::size_t bound = 0;
    for (const auto& name : needed) {
        if (!ours(name)) continue;
        ++bound;
        EXPECT_TRUE(exported.contains(name)) << name << " is needed by the module";
    }
    // Without this count, an empty list would pass both loops without comparing anything.
    EXPECT_GT(bound, 0u) << "the module needs none of the program's names";
    for (const auto& name : exported) {
        if (!ours(name)) continue;
        EXPECT_TRUE(has.contains(name)) << name << " is exported though the module has it not";
    }
}

// The desktop's libraries (and the module that brings them): loaded only when a window opens.
constexpr std::string_view kDesktopLibraries[] = {"libgtk-3", "libgdk-3", "libwebkit2gtk",
                                                  "libjavascriptcoregtk", "tarnwick-desktop"};

TEST_F(TarnwickServe, ServeVersionAndTheCredentialHelperLoadNoDesktopLibrary) {
    {
        Child child({"--serve"});
        ASSERT_GT(parse_line(child.first_line()).port, 0);
        // The kernel lists here each file mapped into the process. It can be read only while the
        // program runs, so this comes before the signal.
        const std::string maps = read_file(fs::path("/proc") / std::to_string(child.pid()) / "maps");
        // The C++ library must be there: this proves that the list was really read, as an empty
        // text would pass every search below.
        ASSERT_NE(maps.find("libstdc++"), std::string::npos) << maps;
        for (auto name : kDesktopLibraries) EXPECT_EQ(maps.find(name), std::string::npos) << name;
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }

    // The short lives end before their maps can be read: the dynamic loader's own trace names every
    // object it opens, dlopen included.
    const int closed = bound_loopback_socket();
    ASSERT_GE(closed, 0);
    const fs::path trace = root() / "ld-trace";
    // Makes the glibc loader report the files it handles. It is set after the serving program has
    // ended, so only the two short runs write a trace.
    ScopedEnv debug("LD_DEBUG", "files");
    // The loader adds a dot and the process id to this name, so each run gets its own file, such
    // as "ld-trace.1234".
    ScopedEnv output("LD_DEBUG_OUTPUT", trace.string());
    struct Case {
        std::vector<std::string> args;
        bool helper;
        int status;
    };
    for (const auto& [args, helper, status] :
         {Case{{"--version"}, false, 0}, Case{{"Password for 'https://me@h.example':"}, true, 1}}) {
        // Filled for the helper's run only and put back at the end of each pass, so --version
        // never sees these variables.
        std::optional<ScopedEnv> port, token, id;
        if (helper) {
            port.emplace("TARNWICK_ASKPASS_PORT", std::to_string(socket_port(closed)));
            token.emplace("TARNWICK_ASKPASS_TOKEN", "secret");
            id.emplace("TARNWICK_GIT_COMMAND_ID", "7");
        }
        Child child(args);
        EXPECT_EQ(child.wait(), status) << args[0];
        // The child has been reaped by now, but its id is still stored and names the trace.
        const fs::path file = trace.string() + "." + std::to_string(child.pid());
        const std::string opened = read_file(file);
        ASSERT_NE(opened.find("file=libstdc++"), std::string::npos) << args[0] << ": " << opened;
        for (auto name : kDesktopLibraries)
            EXPECT_EQ(opened.find(name), std::string::npos) << args[0] << ": " << name;
        fs::remove(file);
    }
    ::close(closed);
}

TEST_F(TarnwickServe, DiagnosticsCommandsRecordReadListAndExportThroughThePagesDialog) {
    using nlohmann::json;
    Child child({"--serve"});
    const Served served = parse_line(child.first_line());
    ASSERT_GT(served.port, 0);
    // Gives the status and the parsed body together. With no answer the pair is 0 and null, which
    // equals none of the expected pairs.
    auto call = [&served](std::string cmd, json args) {
        auto result = invoke(served, {{"cmd", std::move(cmd)}, {"label", "main"}, {"args", std::move(args)}});
        EXPECT_TRUE(result);
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };

    // The second record gives its kind by place alone, without a member name. The third has a
    // capital in its kind and leaves no entry in the log.
    const json records = json::array({
        {{"kind", "paint"},
         {"threadId", "t1"},
         {"data", {{"b", 1}, {"a", "x"}, {"n", nullptr}, {"o", json::object()}}}},
        {"uncaught"},
        {{"kind", "Paint"}},
    });
    // The call answers 200 with null although one of the three records is not taken.
    EXPECT_EQ(call("diagnostics_record", {{"records", records}}), std::pair(200, json(nullptr)));

    // The log's own thread writes the entries: read today's page until they are there.
    auto index_of_kind = [](const std::vector<std::string>& lines, std::string_view kind) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (json::parse(lines[i])["kind"] == kind) return static_cast<int>(i);
        return -1;
    };
    std::vector<std::string> lines;
    // The first try comes at once, then up to 199 more with 50 ms between: about 10 s for the log
    // to catch up.
    for (int tries = 0; tries < 200 && index_of_kind(lines, "uncaught") < 0; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto [status, page] = call("diagnostics_read", json::object());
        ASSERT_EQ(status, 200) << page.dump();
        EXPECT_EQ(page["missing"], false);
        lines = page["lines"].get<std::vector<std::string>>();
    }
    ASSERT_GE(index_of_kind(lines, "uncaught"), 0);
    EXPECT_EQ(index_of_kind(lines, "open"), 0);
    EXPECT_EQ(index_of_kind(lines, "Paint"), -1);
    const int at = index_of_kind(lines, "paint");
    ASSERT_GE(at, 0);
    // The ordered form keeps the members as they stand in the line; the plain JSON type would sort
    // them and hide the order.
    const auto paint = nlohmann::ordered_json::parse(lines[at]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : paint.items()) keys.push_back(key);
    // The thread id is stored as "thread", and the members of "data" follow on the same level. The
    // null "n" and the empty object "o" are left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "kind", "thread", "a", "b"}));
    EXPECT_EQ(paint["thread"], "t1");

    auto [days_status, days] = call("diagnostics_days", json::object());
    EXPECT_EQ(days_status, 200);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_TRUE(std::regex_match(days[0].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_EQ(call("diagnostics_read", {{"day", days[0]}, {"before", at + 1}, {"limit", 1}}).second["lines"],
              json::array({lines[at]}));
    // Something that is no date is answered like a day without a log: status 200, no lines and
    // "missing" set.
    EXPECT_EQ(
        call("diagnostics_read", {{"day", "yesterday"}}),
        std::pair(200, json({{"lines", json::array()}, {"total", 0}, {"offset", 0}, {"missing", true}})));

    // A record without a kind refuses the whole request, unlike the kind with a capital above,
    // which is passed over in silence.
    EXPECT_EQ(
        call("diagnostics_record", {{"records", json::array({{{"threadId", "t1"}}})}}),
        std::pair(400,
                  json({{"error",
                         "invalid args `records` for command `diagnostics_record`: missing field `kind`"}})));

    // A browser window has no native dialogs: the page's own save dialog answers the export.
    std::pair<int, json> exported;
    // The export is not answered until its dialog is, so it runs on a thread of its own while this
    // one finds the dialog and answers it.
    std::thread exporting([&] {
        exported =
            call("diagnostics_export", {{"title", "Export"}, {"fileName", "log.txt"}, {"lines", {"a", "b"}}});
    });
    json open = json::array();
    for (int tries = 0; tries < 500 && open.empty(); ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open = call("__dialogs_open", json::object()).second;
    }
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["kind"], "saveFile");
    EXPECT_EQ(open[0]["fileName"], "log.txt");
    const fs::path target = root() / "log.txt";
    EXPECT_EQ(call("__dialog_answer", {{"id", open[0]["id"]}, {"path", target.string()}}),
              std::pair(200, json(nullptr)));
    // Must come before "exported" is read: the join makes the other thread's result visible here
    // and means the export has finished.
    exporting.join();
    EXPECT_EQ(exported.first, 200) << exported.second.dump();
    // The lines are joined by line feeds, with none after the last.
    EXPECT_EQ(read_file(target), "a\nb");

    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

// Thread creations cut short by a kill, and what the next start makes of them.
class InterruptedCreation : public TarnwickServe {
protected:
    void SetUp() override {
        init_repo(repo);
        const auto git = platform::find_program_on_path("git");
        ASSERT_TRUE(git);
        // git as the program runs it, except that `worktree add` stalls once it has done its work,
        // telling its process id, so that the program can be killed right there.
        write_file(stand_in / "git", "#!/bin/sh\n\"" + git->string() + "\" \"$@\"\ncode=$?\n" +
                                         "case \" $* \" in *\" worktree add \"*)\n" + "  echo $$ > \"" +
                                         stall.string() + ".part\"\n" + "  mv \"" + stall.string() +
                                         ".part\" \"" + stall.string() + "\"\n" +
                                         "  exec sleep 600 ;;\nesac\nexit $code\n");
        // A PATH search passes over a file that cannot be executed, so without this the program
        // would use the real git and never stall.
        fs::permissions(stand_in / "git", fs::perms::owner_all);
    }

    // Used for the killed request and for the repeated one, so both ask for the same name. "Fix
    // login" becomes the branch and the folder "fix-login".
    nlohmann::json create_request() const {
        return {{"cmd", "thread_create"},
                {"label", "main"},
                {"args",
                 {{"name", "Fix login"},
                  {"description", ""},
                  {"agentProfileId", "claude"},
                  {"repos", {{{"repo", repo.string()}, {"role", "governed"}}}}}}};
    }

    // Starts the program with the stalling git, asks for a thread and kills the program with
    // SIGKILL while git is stalled after making the worktree.
    void create_and_kill() {
        const char* old_path = std::getenv("PATH");
        ScopedEnv path("PATH", stand_in.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
        Child child({"--serve"});
        const Served served = parse_line(child.first_line());
        ASSERT_GT(served.port, 0);
        // The request cannot finish while git stalls, so it gets its own thread. Its result is
        // ignored, since the kill cuts the connection.
        std::jthread asking([&] {
            httplib::Client client("127.0.0.1", served.port);
            client.set_read_timeout(std::chrono::seconds(60));
            client.Post("/__ipc/invoke", {{"X-Tarnwick-Token", served.token}}, create_request().dump(),
                        "application/json");
        });
        // Kept and asserted only after the kill. Returning here while the program lives would
        // leave the thread's join waiting for the request to run out.
        const bool stalled_in_git = eventually([&] { return fs::exists(stall); });
        child.signal(SIGKILL);
        child.wait();
        ASSERT_TRUE(stalled_in_git) << "git never stalled";
        const pid_t stalled = std::stoi(read_file(stall));
        // A kill with 0 or a negative number reaches whole groups of processes, so the number from
        // the file is checked before it is used.
        ASSERT_GT(stalled, 1);
        ::kill(stalled, SIGKILL);
        // Takes the mark away, so that it stands only for a stall that is going on.
        fs::remove(stall);
        // Both must be there for the tests that follow: the cut has to fall after git made the
        // worktree and its branch.
        ASSERT_TRUE(fs::is_directory(worktree));
        ASSERT_TRUE(has_branch("fix-login"));
    }

    // Git prints nothing and still succeeds when no branch has the name, so the output decides and
    // not the exit code.
    bool has_branch(const std::string& name) const {
        return !git_ok(repo, {"branch", "--list", name}).empty();
    }
    // The files ending in ".creating" that stand for unfinished creations. A folder that cannot be
    // read gives an empty list.
    std::vector<std::string> intents() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(quorrel_home() / "threads", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().extension() == ".creating") names.push_back(it->path().filename().string());
        return names;
    }
    // Every line of the day files in the logs folder.
    std::string logged() const {
        // Stays empty while there is no logs folder, so it can be asked again and again from the
        // moment the program starts.
        std::string text;
        std::error_code ec;
        for (fs::directory_iterator it(data_dir() / "logs", ec), end; !ec && it != end; it.increment(ec))
            text += read_file(it->path());
        return text;
    }

    const fs::path repo = home() / "src" / "app";
    // Where the program puts it: beside the repository, under ".worktrees", then the repository's
    // name, then the branch.
    const fs::path worktree = home() / "src" / ".worktrees" / "app" / "fix-login";
    const fs::path stand_in = home() / "stand-in";
    // The script writes its process id to a ".part" file and renames it, so once this file exists
    // the id in it is whole. Its exec keeps the same id for the sleep, so killing that id ends the
    // stall.
    const fs::path stall = home() / "stalled";
};

TEST_F(InterruptedCreation, TheNextStartRollsBackWhatHoldsNoWorkAndTheNameCanBeUsedAgain) {
    create_and_kill();
    EXPECT_EQ(intents().size(), 1u);
    // Temporary files of store writers that died, and one of a writer that still runs (this test).
    const auto dead = [] {
        // A child that ends at once and is reaped leaves a process id that no running process has.
        const pid_t child = ::fork();
        // _exit skips the cleanup and the output buffers copied from the test process, which must
        // run only there.
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return std::to_string(child);
    }();
    // The process id in the name is what tells a leftover from a write under way. The two stores
    // mark their temporary files differently, "tmp-" here and "tarnwick-tmp-" below.
    const fs::path gone_record = quorrel_home() / "threads" / (".x.json.tmp-" + dead + "-0");
    const fs::path gone_state = data_dir() / "projects" / (".p.json.tarnwick-tmp-" + dead + "-7");
    // Carries the id of this test, which is running, so the start has to leave it.
    const fs::path live = quorrel_home() / "threads" / (".y.json.tmp-" + std::to_string(::getpid()) + "-1");
    for (const auto& file : {gone_record, gone_state, live}) write_file(file, "{");

    Child child({"--serve"});
    const Served served = parse_line(child.first_line());
    ASSERT_GT(served.port, 0);
    // The rollback goes on beside the serving, so the address line does not mean that it is done.
    EXPECT_TRUE(eventually([&] { return !fs::exists(worktree) && intents().empty(); }));
    EXPECT_FALSE(has_branch("fix-login"));
    EXPECT_FALSE(fs::exists(gone_record));
    EXPECT_FALSE(fs::exists(gone_state));
    EXPECT_TRUE(fs::exists(live));

    httplib::Client client("127.0.0.1", served.port);
    client.set_read_timeout(std::chrono::seconds(60));
    auto again = client.Post("/__ipc/invoke", {{"X-Tarnwick-Token", served.token}}, create_request().dump(),
                             "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    // The same path as before, so the folder and the branch were truly given up and no other name
    // had to be found.
    EXPECT_EQ(nlohmann::json::parse(again->body)["roots"][0]["worktree"], worktree.string());
    EXPECT_TRUE(intents().empty());
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(InterruptedCreation, WhatHoldsWorkIsKeptAndLogged) {
    create_and_kill();
    // One file that git does not know is enough for the worktree to count as holding work.
    write_file(worktree / "notes.txt", "begun by hand\n");

    Child child({"--serve"});
    ASSERT_GT(parse_line(child.first_line()).port, 0);
    EXPECT_TRUE(eventually([&] {
        // Read once for both searches, so they look at the same state of the log.
        const std::string text = logged();
        return text.find("kept as it may hold work") != std::string::npos &&
               text.find(worktree.string()) != std::string::npos;
    })) << logged();
    // The mark of the unfinished creation goes in this case too, though the worktree and the
    // branch stay.
    EXPECT_TRUE(intents().empty());
    EXPECT_EQ(read_file(worktree / "notes.txt"), "begun by hand\n");
    EXPECT_TRUE(has_branch("fix-login"));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

// What a save killed before its rename left in a project's tree, its temporary file and its rename
// folder, is gone soon after the next start; a save under way (this process's) is left alone.
TEST_F(TarnwickServe, AStartSweepsTheProjectsOfWhatKilledSavesLeft) {
    const fs::path project = home() / "work" / "p";
    // Makes the project known to the program, with the root of the tree to sweep.
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "p", .root = project.string()}));
    const auto dead = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return std::to_string(child);
    }();
    // Lies in a subfolder, so the sweep has to go below the project's root.
    const fs::path left = project / "src" / (".main.rs.tarnwick-tmp-" + dead + "-3");
    // The whole folder has to go, with the ignore file and the half-written file in it.
    const fs::path rename_folder = project / (".tarnwick-tmp-" + dead + "-4");
    const fs::path live = project / (".b.rs.tarnwick-tmp-" + std::to_string(::getpid()) + "-1");
    write_file(left, "part");
    write_file(rename_folder / ".gitignore", "*\n");
    write_file(rename_folder / (".a.rs.tarnwick-tmp-" + dead + "-4"), "part");
    write_file(live, "part");

    Child child({"--serve"});
    ASSERT_GT(parse_line(child.first_line()).port, 0);
    bool swept = false;
    // Waits about 20 s at most, until both leftovers are gone.
    for (int i = 0; i < 1000 && !swept; ++i) {
        swept = !fs::exists(left) && !fs::exists(rename_folder);
        if (!swept) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(swept);
    EXPECT_TRUE(fs::exists(live));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

// A body sent as it is, for bodies a JSON value of the test could not even be copied into. It goes
// out straight from `body`: a copy made after connecting could keep a new connection silent for
// longer than the server waits for a request to start.
httplib::Result post_text(const Served& served, const std::string& body) {
    httplib::Client client("127.0.0.1", served.port);
    // Two minutes each way, as the largest body sent through here is over 96 MiB.
    client.set_write_timeout(120, 0);
    client.set_read_timeout(120, 0);
    return client.Post(
        "/__ipc/invoke", {{"X-Tarnwick-Token", served.token}}, body.size(),
        [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // httplib asks for one piece at a time. The length is cut to what is left of the body,
            // so the last piece does not read past its end.
            return sink.write(body.data() + offset, std::min(length, body.size() - offset));
        },
        "application/json");
}

// Two levels give "[[1]]"; other content can take the place of the 1.
std::string nested_arrays(std::size_t levels, std::string_view inside = "1") {
    return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

// Two levels give {"k":{"k":null}}. Built as text, because the test itself should not have to
// handle a JSON value this deep.
std::string nested_objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
    return text + "null" + std::string(levels, '}');
}

// 100,000 numbers under 120 arrays: small as a body, far over the stored-file limit once indented.
std::string wide_and_deep() {
    std::string numbers;
    for (int i = 0; i < 100'000; ++i) numbers += (i == 0 ? "" : ",") + std::to_string(i);
    // The request adds three objects around the arrays, which makes 123 levels, still under the
    // limit of 128. The body is about 589,000 bytes, but even one space of indent a level adds 120
    // bytes for each of the 100,000 numbers, some 12 MB.
    return nested_arrays(120, numbers);
}

TEST_F(TarnwickServe, HostileBodiesAreRefusedWithTheLimitAndNothingStoredChanges) {
    using nlohmann::json;
    Child child({"--serve"});
    const Served served = parse_line(child.first_line());
    ASSERT_GT(served.port, 0);
    // Joins the arguments in as text and does not parse them, so the hostile value reaches the
    // program byte for byte.
    auto call = [&served](std::string_view cmd, std::string_view args) {
        auto result = post_text(served, R"({"cmd":")" + std::string(cmd) + R"(","label":"main","args":)" +
                                            std::string(args) + "}");
        EXPECT_TRUE(result) << cmd << ": " << httplib::to_string(result.error());
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };

    // Something valid in every store first.
    const fs::path state = data_dir() / "state.json";
    const fs::path preferences = data_dir() / "preferences.json";
    const fs::path settings = data_dir() / "editor" / "settings.toml";
    ASSERT_EQ(call("ui_state_save", R"({"state":{"zzKept":[1,2]}})").first, 200);
    ASSERT_EQ(
        call("preferences_save", R"({"preferences":{"stellwortUrl":"https://s.invalid","zzKept":1}})").first,
        200);
    ASSERT_EQ(call("editor_settings_set", R"({"scope":"global","key":"editor.fontSize","value":13})").first,
              200);
    // The exact bytes of the three stores, compared again at the end of the test.
    const std::vector<std::pair<fs::path, std::string>> stored = {
        {state, read_file(state)}, {preferences, read_file(preferences)}, {settings, read_file(settings)}};
    // Shows that the saves really reached the files; otherwise the last comparison could hold
    // between empty texts.
    ASSERT_NE(stored[0].second.find("zzKept"), std::string::npos);
    ASSERT_NE(stored[1].second.find("zzKept"), std::string::npos);
    ASSERT_NE(stored[2].second.find("fontSize"), std::string::npos);

    // Each command with its arguments; @ marks where the hostile value goes, a place the command
    // would take an unknown member or any value.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"ui_state_save", R"({"state":{"zzUnknown":@}})"},
        {"preferences_save", R"({"preferences":{"zzUnknown":@}})"},
        {"editor_settings_set", R"({"scope":"global","key":"zz.unknown","value":@})"},
        {"diagnostics_record", R"({"records":[{"kind":"paint","data":{"zz":@}}]})"},
        {"__emit", R"({"event":"zz_unknown","payload":@})"},
    };
    // A value together with the error it must bring: the kind and the limit that the answer names.
    struct Hostile {
        std::string name;
        std::string value;
        std::string kind;
        std::uint64_t limit;
    };
    // 96 MiB is 100,663,296 bytes. A string of that many letters goes over it through its quotes
    // and the command around it.
    const std::uint64_t body_limit = 96u << 20;
    const std::vector<Hostile> hostile = {
        {"nested 100,000 deep", nested_arrays(100'000), "jsonTooDeep", 128},
        {"an unknown member 10,000 deep", nested_objects(10'000), "jsonTooDeep", 128},
    };
    auto refused = [&](const std::string& cmd, const std::string& args, const Hostile& h,
                       int expected = 400) {
        SCOPED_TRACE(cmd + " with " + h.name);
        std::string text = args;
        // Each template has a single mark, so replacing the first one is enough.
        text.replace(text.find('@'), 1, h.value);
        auto [status, answer] = call(cmd, text);
        EXPECT_EQ(status, expected);
        EXPECT_EQ(answer["error"]["kind"], h.kind) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["error"]["data"], json({{"what", "the request body"}, {"limit", h.limit}}));
        // After each refusal an ordinary call must still work, so a refusal that brought the
        // program down shows at its own case.
        EXPECT_EQ(call("preferences_load", "{}").first, 200) << "still serving";
    };
    // Five commands with two values each: the depth limit holds for the request as a whole,
    // whichever command it names.
    for (const auto& [cmd, args] : commands)
        for (const auto& h : hostile) refused(cmd, args, h);
    // The body's size is judged from its head, before it is read (413): once is enough (each is 96 MiB).
    refused(commands[0].first, commands[0].second,
            {"a body over the size limit", "\"" + std::string(body_limit, 'a') + "\"", "jsonTooLarge",
             body_limit},
            413);

    // Within the body's limits, over a store's: refused when the new file is measured.
    struct Oversized {
        std::string cmd, args, kind;
        fs::path file;
    };
    const std::string wide = wide_and_deep();
    std::string many_parts = "zz";
    // Makes "zz.p.p" and so on, a key of 201 parts.
    for (int i = 0; i < 200; ++i) many_parts += ".p";
    for (const auto& [cmd, args, kind, file] : std::vector<Oversized>{
             {"ui_state_save", R"({"state":{"zzUnknown":)" + wide + "}}", "jsonTooLarge", state},
             {"preferences_save", R"({"preferences":{"zzUnknown":)" + wide + "}}", "jsonTooLarge",
              preferences},
         }) {
        SCOPED_TRACE(cmd);
        auto [status, answer] = call(cmd, args);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer["error"]["kind"], kind) << answer.dump().substr(0, 300);
        // The answer names the file whose new content was too large, so the limit met here is the
        // store's and not the request's.
        EXPECT_EQ(answer["error"]["data"]["what"], "the new content of " + file.string());
    }
    // A key of many parts names nothing the settings have: refused before the layer is read.
    {
        auto [status, answer] =
            call("editor_settings_set", R"({"scope":"global","key":")" + many_parts + R"(","value":1})");
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer["error"]["kind"], "editorSettingsInvalid") << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["error"]["message"], many_parts + ": not a key of the settings");
    }

    // Byte for byte what was stored before the first hostile request.
    for (const auto& [file, text] : stored) EXPECT_EQ(read_file(file), text) << file;
    // A refused write may not leave its temporary file behind either.
    for (const auto& entry : fs::recursive_directory_iterator(data_dir()))
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

// The settings view carries the editor section's defaults from the settings tables, and shows its
// stored values read over them by the same rules.
TEST_F(TarnwickServe, EditorSettingsGetCarriesTheEditorDefaults) {
    using nlohmann::ordered_json;
    Child child({"--serve"});
    const Served served = parse_line(child.first_line());
    ASSERT_GT(served.port, 0);
    // Expects 200 each time, which is why the refused value further down goes through invoke
    // directly. The ordered form keeps the members in the order the program sent them.
    auto call = [&served](std::string cmd, nlohmann::json args) {
        auto result = invoke(served, {{"cmd", std::move(cmd)}, {"label", "main"}, {"args", std::move(args)}});
        EXPECT_TRUE(result);
        if (result) {
            EXPECT_EQ(result->status, 200) << result->body;
        }
        return result ? ordered_json::parse(result->body) : ordered_json();
    };
    auto set_global = [&call](std::string key, nlohmann::json value) {
        call("editor_settings_set",
             {{"threadId", nullptr}, {"scope", "global"}, {"key", key}, {"value", value}});
    };
    // Kept as text, so the comparisons below cover the order of the members and the way numbers
    // are written.
    const std::string golden =
        ordered_json::parse(read_file(fs::path(TARNWICK_SOURCE_DIR) /
                                      "tests/editor/settings/fixtures/settings_defaults.json"))
            .at("editor")
            .dump();

    ordered_json view = call("editor_settings_get", {{"threadId", nullptr}});
    EXPECT_EQ(view["defaults"]["editor"].dump(), golden);
    // With nothing stored yet, the effective settings are the defaults.
    EXPECT_EQ(view["settings"]["editor"].dump(), golden);

    set_global("editor.fontSize", 14);
    // Only one member of the object is stored; the others must go on showing their defaults.
    set_global("editor.inlay", {{"types", false}});
    view = call("editor_settings_get", {{"threadId", nullptr}});
    EXPECT_EQ(view["defaults"]["editor"].dump(), golden);
    ordered_json expected = ordered_json::parse(golden);
    // The view reads the stored 14 as a decimal number, while the layer below still shows it as it
    // was written.
    expected["fontSize"] = 14.0;
    expected["inlay"]["types"] = false;
    EXPECT_EQ(view["settings"]["editor"].dump(), expected.dump());
    EXPECT_EQ(view["globalLayer"]["editor"].dump(), R"({"fontSize":14,"inlay":{"types":false}})");

    // A value the rules refuse is not written: the view and the layer stay as they were.
    auto refused = invoke(
        served,
        {{"cmd", "editor_settings_set"},
         {"label", "main"},
         {"args",
          {{"threadId", nullptr}, {"scope", "global"}, {"key", "editor.fontWeight"}, {"value", 65536}}}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(nlohmann::json::parse(refused->body)["error"]["kind"], "editorSettingsInvalid")
        << refused->body;
    view = call("editor_settings_get", {{"threadId", nullptr}});
    EXPECT_EQ(view["settings"]["editor"].dump(), expected.dump());
    EXPECT_FALSE(view["globalLayer"]["editor"].contains("fontWeight"));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

// The settings.json layers the pages wrote before are carried into the TOML layers once: every value
// reads back the same, the TOML file's own comment stays, and a second start changes no byte.
TEST_F(TarnwickServe, TheInterimJsonLayersAreCarriedIntoTheTomlOnes) {
    using nlohmann::json;
    const fs::path repo = home() / "repo";
    const fs::path global_json = data_dir() / "editor" / "settings.json";
    const fs::path global_toml = data_dir() / "editor" / "settings.toml";
    const fs::path project_json = repo / ".tarnwick" / "settings.json";
    const fs::path project_toml = repo / ".tarnwick" / "settings.toml";
    // A thread record written by hand, with the repository as its own worktree. Asking for "t1" is
    // what brings the project's layer into the answer.
    write_file(quorrel_home() / "threads" / "t1.json",
               json{{"id", "t1"},
                    {"name", "settings"},
                    {"description", ""},
                    {"roots", {{{"repo", repo.string()}, {"worktree", repo.string()}, {"role", "governed"}}}},
                    {"agentProfileId", "claude"},
                    {"state", "not_started"},
                    {"createdAt", "2026-01-01T00:00:00Z"}}
                   .dump());
    // The global TOML layer already has a value and a comment of its own before the JSON is
    // carried in, and both must last.
    write_file(global_toml, "# mine, by hand\n[vcs.git]\nprotectedBranches = \"main\"\n");
    write_file(global_json,
               R"({"vcs":{"git":{"executable":"/opt/git/bin/git","warnCrlf":false},"historyLimit":50},)"
               R"("files":{"autoSave":false}})");
    // Sets two values that the global layers set too, so the result shows which layer wins.
    write_file(project_json, R"({"vcs":{"git":{"protectedBranches":"release"}},"files":{"autoSave":true}})");
    auto settings_of_t1 = [](const Served& served) {
        auto got = invoke(
            served, {{"cmd", "editor_settings_get"}, {"label", "main"}, {"args", {{"threadId", "t1"}}}});
        EXPECT_TRUE(got);
        if (got) {
            EXPECT_EQ(got->status, 200) << got->body;
        }
        return got ? json::parse(got->body) : json();
    };
    json first;
    {
        Child child({"--serve"});
        const Served served = parse_line(child.first_line());
        ASSERT_GT(served.port, 0);
        first = settings_of_t1(served);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    const json& git = first["settings"]["vcs"]["git"];
    EXPECT_EQ(git["executable"], "/opt/git/bin/git");
    EXPECT_EQ(git["warnCrlf"], false);
    // The project's "release" covers the global "main", which covers the default "master; main".
    // In the same way the project's true for autoSave wins over the global false.
    EXPECT_EQ(git["protectedBranches"], "release");
    EXPECT_EQ(first["settings"]["vcs"]["historyLimit"], 50);
    EXPECT_EQ(first["settings"]["files"]["autoSave"], true);
    EXPECT_EQ(first["global"]["values"]["vcs"]["git"]["protectedBranches"], "main");
    EXPECT_EQ(first["global"]["values"]["files"]["autoSave"], false);
    EXPECT_EQ(first["project"]["values"]["vcs"]["git"]["protectedBranches"], "release");
    // The comment still stands right above its table, so the values were added to the file's text
    // and did not replace it.
    EXPECT_NE(read_file(global_toml).find("# mine, by hand\n[vcs.git]\n"), std::string::npos)
        << read_file(global_toml);
    // The old files are renamed and not deleted, so what they held can still be found.
    for (const auto& old : {global_json, project_json}) {
        EXPECT_FALSE(fs::exists(old)) << old;
        EXPECT_TRUE(fs::exists(fs::path(old.string() + ".migrated"))) << old;
    }
    // Taken between the two starts: these are the bytes the second one must leave alone.
    const std::string global_text = read_file(global_toml), project_text = read_file(project_toml);
    {
        // The first program has ended by now, which it must, since one data folder takes one
        // program at a time.
        Child child({"--serve"});
        const Served served = parse_line(child.first_line());
        ASSERT_GT(served.port, 0);
        EXPECT_EQ(settings_of_t1(served)["settings"], first["settings"]);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    EXPECT_EQ(read_file(global_toml), global_text);
    EXPECT_EQ(read_file(project_toml), project_text);
}

}  // namespace
}  // namespace tarnwick::testing
