// `tarnwick` on a private X display: the real window, the real web view, the real GTK dialogs. The
// page runs a test script (--e2e-script) whose result the program prints; X tools look at the window.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/run.h"
#include "shell/webkit/collect.h"
#include "shell/webkit/desktop.h"
#include "shell/webkit/graphics.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

const fs::path kArtifacts = fs::path(TARNWICK_BINARY_DIR) / "test-artifacts";

// The script's helpers: a raw call of the protocol, as the page's command layer makes it.
constexpr std::string_view kCall = R"js(
const call = async (cmd, args = {}) => {
  const response = await fetch('/__ipc/invoke', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({cmd, label: 'forged', args}),
  });
  return {status: response.status, body: await response.json()};
};
)js";

// `git status --short` of a folder of the test's own.
std::string git_short_status(const fs::path& folder) {
    auto git = platform::run_and_capture({.argv = {"git", "-C", folder.string(), "status", "--short"}});
    return git ? git->out + git->err : git.error().message();
}

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ready()) << "Xvfb and dbus-daemon are needed (scripts/deps installs them)";
        fs::create_directories(home());
        fs::create_directories(quorrel());
    }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path quorrel() const { return dir_.path() / "quorrel"; }

    // Starts tarnwick with the page script `body` (an async function body); --e2e-hooks always.
    // `extra` is set in its environment besides the display's, `removed` taken out of it.
    std::unique_ptr<Running> start(std::string_view body,
                                   std::vector<std::pair<std::string, std::string>> extra = {},
                                   std::vector<std::string> removed = {}) {
        const fs::path script = dir_.path() / ("script-" + std::to_string(++scripts_) + ".js");
        std::ofstream(script) << kCall << body;
        platform::ChildEnv env = display_.env(home(), quorrel());
        env.set.insert(env.set.end(), extra.begin(), extra.end());
        env.remove.insert(env.remove.end(), removed.begin(), removed.end());
        return std::make_unique<Running>(platform::SpawnOptions{
            .argv = {kProgram, "--e2e-hooks", "--e2e-script", script.string()}, .env = std::move(env)});
    }

    // The script's result, or a failure with what the program said.
    json result(Running& program, std::chrono::seconds timeout = 90s) {
        if (auto line = program.out().line_starting("tarnwick-e2e-result: ", timeout))
            return json::parse(*line);
        ADD_FAILURE() << "no result from the page\n" << said(program);
        return nullptr;
    }

    // What the program wrote, and the display's state where it could not open it.
    std::string said(Running& program) {
        std::string text = "stdout:\n" + program.out().text() + "\nstderr:\n" + program.err().text();
        if (text.find(app::kNoDisplayText) == std::string::npos) return text;
        // An X tool with the program's own environment tells its environment apart from the display.
        auto probe = platform::run_and_capture(
            {.argv = {"timeout", "60", "xwininfo", "-root"}, .env = display_.env(home(), quorrel())});
        text += "\n" + display_.describe() + "xwininfo -root with the program's environment: " +
                (probe ? probe->out + probe->err : probe.error().message()) + "\n";
        return text;
    }

    void ends_cleanly(Running& program) {
        auto status = program.terminate();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0) << program.err().text();
    }

    // `chosen`: a value the person starting the program gives the setting; `with`: set beside it.
    void expect_engine_setting(const shell::webkit::EngineSetting& setting, const std::string& chosen,
                               const std::vector<std::pair<std::string, std::string>>& with = {});

    // The id of the top-level window with this exact name and size, as xwininfo lists it.
    std::string window_id(std::string_view name, std::string_view size) {
        const std::string tree = display_.tool({"xwininfo", "-root", "-tree"});
        const std::regex line(R"(\s*(0x[0-9a-f]+) ")" + std::string(name) + R"(": \(.*\)\s+)" +
                              std::string(size) + R"(\+)");
        std::smatch match;
        for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator();
             ++it)
            return (*it)[1];
        return {};
    }

    VirtualDisplay display_;
    TempDir dir_;
    int scripts_ = 0;
};

// The display a test runs on is answered by the server the test started, which holds its sockets.
TEST_F(DesktopWindow, TheDisplayIsHeldByTheTestsOwnServer) {
    const std::string state = display_.describe();
    EXPECT_NE(state.find("Xvfb running"), std::string::npos) << state;
    EXPECT_NE(state.find(" exists"), std::string::npos) << state;
    EXPECT_NE(state.find("@/tmp/.X11-unix/X" + display_.display().substr(1) + " inode "), std::string::npos)
        << state;
    EXPECT_EQ(state.find("(another process)"), std::string::npos) << state;
    EXPECT_NE(display_.tool({"xwininfo", "-root"}).find("(the root window)"), std::string::npos);
}

TEST_F(DesktopWindow, OpensAFramelessWindowThatLoadsThePageAndAnswersItsCalls) {
    auto program = start(R"js(
const events = await fetch('/__ipc/events?label=forged');
const reader = events.body.getReader();
const decoder = new TextDecoder();
let stream = decoder.decode((await reader.read()).value);
const ready = stream.startsWith('event: ready\ndata: {}\n\n');
const echo = await call('e2e_echo', {x: 1, text: 'ñ'});
// Labelled by the web view that asked, not by the body: "forged" has no window entry.
const unsaved = await call('window_set_unsaved', {unsaved: false});
const emitted = await call('__emit', {event: 'e2e_ping', payload: {n: 1}, target: 'main'});
while (!/e2e_ping[^\n]*\n\n/.test(stream)) stream += decoder.decode((await reader.read()).value);
// More than the pipe holds at once: the rest waits in the shell and follows as the page reads.
const big = 'x'.repeat(3000000);
await call('__emit', {event: 'e2e_big', payload: big});
let bigStream = stream.slice(stream.indexOf('e2e_ping'));
while (!/e2e_big.*\n\n/s.test(bigStream)) bigStream += decoder.decode((await reader.read()).value);
const bigFrame = bigStream.slice(bigStream.indexOf('data: {"event":"e2e_big"'));
const bigArrived = JSON.parse(bigFrame.slice(6, bigFrame.indexOf('\n'))).payload === big;
reader.cancel();
// The workbench's first loads answer (some with "not found" for now): the splash hands over.
for (let i = 0; i < 100 && document.getElementById('splash'); i++) await new Promise((r) => setTimeout(r, 100));
// Two frames: what the screenshot shows has been painted.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return {
  href: location.href,
  root: document.querySelector('[data-tarnwick-root]')?.getAttribute('data-tarnwick-root') ?? null,
  // The style sheets were taken as CSS: a token of the base sheet is set on the root.
  primary: getComputedStyle(document.documentElement).getPropertyValue('--tk-primary').trim(),
  splashGone: !document.getElementById('splash'),
  bigArrived,
  ready, echo, unsaved, emitted,
  // Other events (the machine load) may share the stream; the ping is one frame.
  ping: stream.split('\n\n').find((frame) => frame.includes('e2e_ping')) + '\n\n',
  title: await call('window:title'),
  maximized: await call('window:is_maximized'),
  size: await call('window:inner_size'),
  setTitle: await call('window:set_title', {title: 'x'}),
  unknown: await call('no_such_command'),
  inner: [innerWidth, innerHeight],
};
)js");
    ASSERT_TRUE(program->started());
    const json page = result(*program);
    ASSERT_TRUE(page.is_object());
    EXPECT_EQ(page["href"], "tarnwick://localhost/index.html?label=main");
    EXPECT_EQ(page["root"], "workbench");
    EXPECT_EQ(page["primary"], "#3871e1");
    EXPECT_EQ(page["splashGone"], true);
    EXPECT_EQ(page["bigArrived"], true);
    EXPECT_EQ(page["ready"], true);
    EXPECT_EQ(page["echo"], json({{"status", 200}, {"body", {{"x", 1}, {"text", "ñ"}}}}));
    EXPECT_EQ(page["unsaved"], json({{"status", 200}, {"body", nullptr}}));
    EXPECT_EQ(page["emitted"], json({{"status", 200}, {"body", nullptr}}));
    EXPECT_EQ(page["ping"],
              "event: event\ndata: {\"event\":\"e2e_ping\",\"payload\":{\"n\":1},\"target\":\"main\"}\n\n");
    EXPECT_EQ(page["title"]["body"], "tarnwick");
    EXPECT_EQ(page["maximized"]["body"], false);
    EXPECT_EQ(page["size"]["body"], json({{"width", 1100}, {"height", 720}}));
    EXPECT_EQ(page["setTitle"],
              json({{"status", 400},
                    {"body", {{"error", "`window:set_title` is not allowed in the window 'main'"}}}}));
    EXPECT_EQ(page["unknown"],
              json({{"status", 400}, {"body", {{"error", "command no_such_command not found"}}}}));
    EXPECT_EQ(page["inner"], json({1100, 720}));

    // The window itself: 1100 × 720, and no decorations asked of the window manager.
    const std::string id = window_id("tarnwick", "1100x720");
    ASSERT_FALSE(id.empty()) << display_.tool({"xwininfo", "-root", "-tree"});
    EXPECT_NE(display_.tool({"xprop", "-id", id, "_MOTIF_WM_HINTS"}).find("= 0x2, 0x0, 0x0"),
              std::string::npos);

    // Taken and read in the test's own folder, then moved whole to where it is kept: another run of
    // the suite in the same build may be taking its own at the same time.
    const fs::path taken = dir_.path() / "desktop-window.png";
    display_.tool({"import", "-window", "root", taken.string()});
    ASSERT_TRUE(fs::exists(taken));
    fs::create_directories(kArtifacts);
    const fs::path shot = kArtifacts / "desktop-window.png";
    const fs::path part = kArtifacts / ("desktop-window.png." + std::to_string(::getpid()));
    fs::copy_file(taken, part, fs::copy_options::overwrite_existing);
    fs::rename(part, shot);
    // Drawn text has many shades; an empty window would have one colour beside the black screen.
    const std::string colours = display_.tool({"identify", "-format", "%k", taken.string()});
    EXPECT_GT(std::atoi(colours.c_str()), 4) << "the screenshot is kept at " << shot;

    ends_cleanly(*program);
}

// A burst of the page's calls, followed by the quiet, gets one memory release from the web process's
// part of the shell, which WebKit loaded beside the program.
TEST_F(DesktopWindow, ABurstOfThePagesCallsIsFollowedByAMemoryRelease) {
    auto program = start(R"js(
for (let i = 0; i < 60; i++) await call('e2e_echo', {i});
return {called: 60};
)js");
    ASSERT_TRUE(program->started());
    EXPECT_EQ(result(*program)["called"], 60);
    const auto line =
        program->out().line_starting("tarnwick-e2e-collected: ", shell::webkit::kCollectQuiet + 90s);
    ASSERT_TRUE(line) << "no collection\nstdout:\n"
                      << program->out().text() << "\nstderr:\n"
                      << program->err().text();
    const json collected = json::parse(*line);
    // The workbench's own calls as it loads belong to the same burst when they come close enough.
    EXPECT_GE(collected["calls"].get<int>(), 60);
    EXPECT_GT(collected["ms"].get<double>(), 0);
    EXPECT_EQ(program->err().text().find("web process's part"), std::string::npos) << program->err().text();
    ends_cleanly(*program);
}

// The folder in /proc of the window's web process (WebKit names it WebKitWebProcess; /proc keeps 15
// characters), found among the program's children; empty when there is none.
fs::path web_process_of(pid_t program) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(WebKitWebProces)") == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == program) return entry.path();
    }
    return {};
}

// The environment of the window's web process; empty when there is none.
std::map<std::string, std::string> web_process_environment(pid_t program) {
    const fs::path process = web_process_of(program);
    if (process.empty()) return {};
    std::ifstream environ(process / "environ", std::ios::binary);
    std::map<std::string, std::string> out;
    for (std::string pair; std::getline(environ, pair, '\0');) {
        const auto eq = pair.find('=');
        if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return out;
}

// The names of the web process's threads.
std::vector<std::string> web_process_threads(pid_t program) {
    const fs::path process = web_process_of(program);
    std::vector<std::string> out;
    if (process.empty()) return out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(process / "task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) out.push_back(name);
    }
    return out;
}

// The web process's environment holds the shell's value of the setting, unless the person starting the
// program chose one themselves.
void DesktopWindow::expect_engine_setting(const shell::webkit::EngineSetting& setting,
                                          const std::string& chosen,
                                          const std::vector<std::pair<std::string, std::string>>& with) {
    const std::string name = setting.name;
    struct Case {
        std::vector<std::pair<std::string, std::string>> set;
        std::string expected;
    };
    std::vector<Case> cases = {
        {with, setting.value},
        {with, chosen},
    };
    cases[1].set.emplace_back(name, chosen);
    for (const auto& c : cases) {
        SCOPED_TRACE(name + "=" + c.expected);
        auto program = start("return {shown: true};", c.set,
                             c.expected == setting.value ? std::vector{name} : std::vector<std::string>{});
        ASSERT_TRUE(program->started());
        EXPECT_EQ(result(*program)["shown"], true);
        const auto environment = web_process_environment(program->pid());
        ASSERT_FALSE(environment.empty()) << "no web process under the program";
        const auto found = environment.find(name);
        ASSERT_NE(found, environment.end());
        EXPECT_EQ(found->second, c.expected);
        ends_cleanly(*program);
    }
}

// The web process's script engine collects its whole heap each time, unless the person starting the
// program chose the engine's collector themselves.
TEST_F(DesktopWindow, TheWebProcessCollectsItsWholeHeapUnlessTheUserChoseOtherwise) {
    expect_engine_setting(shell::webkit::kWholeHeapCollections, "true");
}

// The web process's script engine compiles a function with its baseline compiler after more runs than
// its default, unless the person starting the program chose the thresholds themselves.
TEST_F(DesktopWindow, TheWebProcessCompilesLaterUnlessTheUserChoseOtherwise) {
    expect_engine_setting(shell::webkit::kLaterBaselineCode, "500");
    expect_engine_setting(shell::webkit::kLaterBaselineCodeAgain, "100");
}

// The optimizing compilers take a function later than the engine's default too, unless the person
// starting the program chose those thresholds themselves.
TEST_F(DesktopWindow, TheWebProcessOptimizesLaterUnlessTheUserChoseOtherwise) {
    expect_engine_setting(shell::webkit::kLaterOptimizedCode, "1000");
    expect_engine_setting(shell::webkit::kLaterOptimizedCodeAfterLongWarmUp, "1000");
    expect_engine_setting(shell::webkit::kLaterOptimizedCodeAgain, "1000");
}

// The engine may drop the bytecode of functions gone idle, and soon, unless the person starting the
// program chose otherwise.
TEST_F(DesktopWindow, TheWebProcessDropsIdleBytecodeUnlessTheUserChoseOtherwise) {
    expect_engine_setting(shell::webkit::kDroppedIdleBytecode, "false");
    expect_engine_setting(shell::webkit::kSoonerIdleBytecode, "false");
}

// The web process's part trims the C heap of the web process now and then, on a thread of its own
// rather than the page's.
TEST_F(DesktopWindow, TheWebProcessTrimsItsHeapOffThePagesThread) {
    auto program = start("return {shown: true};");
    ASSERT_TRUE(program->started());
    EXPECT_EQ(result(*program)["shown"], true);
    const auto threads = web_process_threads(program->pid());
    ASSERT_FALSE(threads.empty()) << "no web process under the program";
    EXPECT_EQ(std::ranges::count(threads, "tarnwick-trim"), 1) << ::testing::PrintToString(threads);
    ends_cleanly(*program);
}

// A page that asks for the event stream's binary form gets a session's output as its UTF-8 bytes, with
// its UTF-16 units, in order with the events after it; more than the pipe holds follows as it reads.
TEST_F(DesktopWindow, TheEventStreamsBinaryFormCarriesOutputAsBytesInOrder) {
    auto program = start(R"js(
const events = await fetch('/__ipc/events?label=forged&form=binary');
const type = events.headers.get('Content-Type');
const reader = events.body.getReader();
// What has come, in a buffer that doubles, and how far it has been cut into frames: a page on a
// busy machine reads the 3 MB in many small pieces.
let bytes = new Uint8Array(1 << 16), length = 0, at = 0;
const out = [];
const more = async () => {
  const {value} = await reader.read();
  if (length + value.length > bytes.length) {
    const grown = new Uint8Array(Math.max(bytes.length * 2, length + value.length));
    grown.set(bytes.subarray(0, length));
    bytes = grown;
  }
  bytes.set(value, length);
  length += value.length;
};
// The frames read so far: kind, body; an output's fields, an event's JSON.
const frames = () => {
  while (length - at >= 5) {
    const view = new DataView(bytes.buffer, at);
    const size = view.getUint32(1, true);
    if (length - at - 5 < size) break;
    const body = bytes.subarray(at + 5, at + 5 + size);
    const kind = bytes[at];
    at += 5 + size;
    if (kind === 5) {
      const head = new DataView(body.buffer, body.byteOffset);
      const idSize = head.getUint16(12, true);
      out.push({kind, units: head.getUint32(0, true), sentAt: head.getFloat64(4, true),
        threadId: new TextDecoder().decode(body.subarray(14, 14 + idSize)),
        data: new TextDecoder().decode(body.subarray(14 + idSize))});
    } else {
      out.push({kind, text: new TextDecoder().decode(body)});
    }
  }
  return out;
};
await more();
const ready = frames()[0]?.kind === 1;
const big = 'y'.repeat(3000000);
for (const data of ['é😀\r\n', big])
  await call('e2e_emit', {event: 'session_output', payload: {threadId: 't-1', data, sentAt: 5}});
await call('e2e_emit', {event: 'session_exit', payload: {threadId: 't-1', code: 0}});
const ours = () => frames().filter((f) => f.kind === 5 || f.text?.includes('"session_exit"'));
while (ours().length < 3) await more();
reader.cancel();
const [small, large, exit] = ours();
return {type, ready, small, large: {kind: large.kind, units: large.units, whole: large.data === big},
  exit: JSON.parse(exit.text)};
)js");
    ASSERT_TRUE(program->started());
    const json page = result(*program, 180s);
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["type"], "application/octet-stream");
    EXPECT_EQ(page["ready"], true);
    EXPECT_EQ(page["small"],
              json({{"kind", 5}, {"units", 5}, {"sentAt", 5}, {"threadId", "t-1"}, {"data", "é😀\r\n"}}));
    EXPECT_EQ(page["large"], json({{"kind", 5}, {"units", 3000000}, {"whole", true}}));
    EXPECT_EQ(page["exit"],
              json({{"event", "session_exit"}, {"payload", {{"threadId", "t-1"}, {"code", 0}}}}));
    ends_cleanly(*program);
}

TEST_F(DesktopWindow, ABodyNestedPastTheLimitIsRefusedAndTheWindowKeepsAnswering) {
    auto program = start(R"js(
const post = async (text) => {
  const response = await fetch('/__ipc/invoke', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: text});
  return {status: response.status, body: await response.json()};
};
const arrays = '['.repeat(100000) + ']'.repeat(100000);
let objects = 'null';
for (let i = 0; i < 10000; i++) objects = '{"k":' + objects + '}';
return {
  arrays: await post('{"cmd":"__emit","label":"x","args":{"event":"zz","payload":' + arrays + '}}'),
  objects: await post('{"cmd":"e2e_echo","label":"x","args":{"zz":' + objects + '}}'),
  after: await call('e2e_echo', {x: 1}),
};
)js");
    ASSERT_TRUE(program->started());
    const json page = result(*program);
    for (const char* name : {"arrays", "objects"}) {
        EXPECT_EQ(page[name]["status"], 400) << name;
        EXPECT_EQ(page[name]["body"]["error"]["kind"], "jsonTooDeep") << name;
        EXPECT_EQ(page[name]["body"]["error"]["data"], json({{"what", "the request body"}, {"limit", 128}}));
    }
    EXPECT_EQ(page["after"], json({{"status", 200}, {"body", {{"x", 1}}}}));
    ends_cleanly(*program);
}

// Two hundred commands that wait on a peer that does not answer hold neither the window's scheme
// nor the back end's threads: another command of the pool that runs them is answered meanwhile.
TEST_F(DesktopWindow, ACommandIsAnsweredWhileTwoHundredOthersWaitOnASilentPeer) {
    auto program = start(R"js(
const held = [];
for (let i = 0; i < 200; i++) held.push(call('e2e_hold'));
for (;;) {
  const holding = await call('e2e_holding');
  if (holding.body.held === 200) break;
  await new Promise((r) => setTimeout(r, 20));
}
const other = await call('e2e_fail');
const stillHeld = (await call('e2e_holding')).body.held;
await call('e2e_release');
const answers = await Promise.all(held);
return {other, stillHeld, released: answers.filter((a) => a.status === 200 && a.body.held === false).length};
)js");
    ASSERT_TRUE(program->started());
    const json page = result(*program, 180s);
    EXPECT_EQ(page["other"]["status"], 400);
    EXPECT_EQ(page["other"]["body"]["error"]["kind"], "notImplemented");
    EXPECT_EQ(page["stillHeld"], 200);
    EXPECT_EQ(page["released"], 200);
    ends_cleanly(*program);
}

// A language server that answers its first three requests and holds every later one, two hundred
// of them held (what the open document's view asks and the symbol searches the page sends it): the
// window lists files in Go to File, expands the tree and saves, the file shown changed once
// `git_status` answered, while the server still holds them all.
TEST_F(DesktopWindow, TheWindowListsAndSavesWhileALanguageServerHoldsTwoHundredRequests) {
    const fs::path repo = dir_.path() / "repo";
    const fs::path agent = dir_.path() / "agent";
    const fs::path script = dir_.path() / "standin.json";
    std::ofstream(agent) << "#!/bin/sh\nexec cat >/dev/null\n";
    fs::permissions(agent, fs::perms::owner_all);
    fs::create_directories(quorrel() / "agents");
    std::ofstream(quorrel() / "agents" / "quiet.json") << json({{"id", "quiet"},
                                                                {"name", "Quiet"},
                                                                {"command", agent.string()},
                                                                {"resume", {{"kind", "none"}}}})
                                                              .dump();
    display_.tool({"sh", "-c",
                   "git init -q -b main '" + repo.string() + "' && cd '" + repo.string() +
                       "' && mkdir lib && printf 'module example.com/silent\\n\\ngo 1.19\\n' > go.mod"
                       " && printf 'package main\\n\\nfunc main() {}\\n' > main.go"
                       " && printf 'package lib\\n' > lib/util.go && printf 'notes\\n' > notes.txt"
                       " && printf 'held/\\n' > .gitignore && git add -A && git -c user.name=T"
                       " -c user.email=t@example.invalid commit -q -m first"});
    auto maker = start(R"js(
await call('editor_settings_set', {scope: 'global', key: 'languageServers', value: {gopls: {command: 'python3',
  args: [)js" + json(std::string(source_dir()) + "/tests/editor/lsp/standin_lsp.py").dump() +
                       R"js(, '--script', )js" + json(script.string()).dump() + R"js(]}}});
const made = await call('thread_create', {name: 'silent', description: '', agentProfileId: 'quiet',
  repos: [{repo: )js" + json(repo.string()).dump() +
                       R"js(, role: 'governance'}], branch: null, projectId: null});
return {id: made.body.id, root: made.body.roots?.[0]?.worktree ?? null};
)js");
    const json made = result(*maker);
    ASSERT_TRUE(made.is_object() && made["id"].is_string() && made["root"].is_string()) << made;
    ends_cleanly(*maker);
    // The server's log lies in the thread's folder, where the page reads it; git ignores it.
    const fs::path root = made["root"].get<std::string>();
    const fs::path log = root / "held" / "standin.log";
    fs::create_directories(log.parent_path());
    std::ofstream(script)
        << json({{"log", log.string()},
                 {"hold_after", 3},
                 {"capabilities",
                  {{"textDocumentSync", 1},
                   {"hoverProvider", true},
                   {"workspaceSymbolProvider", true},
                   {"codeLensProvider", json::object()},
                   {"documentLinkProvider", json::object()},
                   {"inlayHintProvider", true},
                   {"semanticTokensProvider",
                    {{"legend", {{"tokenTypes", {"function"}}, {"tokenModifiers", json::array()}}},
                     {"full", true}}}}}})
               .dump();

    auto program = start(R"js(
const pause = () => new Promise((r) => setTimeout(r, 50));
// A step the window does not answer in time ends the script with what it got so far.
const until = async (f, ms = 90000) => {
  const end = Date.now() + ms;
  const late = new Promise((r) => setTimeout(() => r(null), ms));
  while (Date.now() < end) {
    const v = await Promise.race([f(), late]);
    if (v) return v;
    await pause();
  }
  return null;
};
const threadId = )js" + json(made["id"]).dump() +
                         R"js(, root = )js" + json(made["root"]).dump() + R"js(;
const out = {};
const key = (target, key, code, mods = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', {key, code, bubbles: true, cancelable: true, ...mods}));
const row = (name) => [...document.querySelectorAll('aside[aria-label="Threads"] [role="row"]')]
  .find((r) => r.textContent.includes(name));
const editorFor = (path) => [...document.querySelectorAll('[role="textbox"]')]
  .find((e) => (e.getAttribute('aria-label') ?? '').endsWith('/' + path));
const treeItem = (name) => [...document.querySelectorAll('[role="tree"][aria-label="Project"] [role="treeitem"]')]
  .find((i) => i.querySelector('.pt-label')?.textContent === name);
const goToFile = async (path) => {
  // Pressed again until the chooser shows: a key pressed before the thread's view listens is lost.
  let input = null;
  for (let tries = 0; !input && tries < 30; tries++) {
    key(document.body, 'N', 'KeyN', {ctrlKey: true, shiftKey: true});
    input = await until(() => document.querySelector('[role="dialog"] input.tk-input'), 3000);
  }
  if (!input) return 'no dialog';
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, path);
  input.dispatchEvent(new Event('input', {bubbles: true}));
  const option = await until(() => [...document.querySelectorAll('[role="dialog"] [role="option"]')]
    .find((o) => o.textContent.includes(path)));
  if (!option) return 'not listed: ' + (document.querySelector('[role="dialog"]')?.textContent ?? '');
  option.click();
  return (await until(() => editorFor(path))) ? 'opened' : 'no editor';
};
const read = async (path) => {
  let text = '';
  for (;;) {
    const r = await call('fs_read_range', {threadId, root, path, offset: text.length, len: 1048576});
    if (r.status !== 200) return '';
    const bytes = atob(r.body.data);
    text += bytes;
    if (text.length >= r.body.total || bytes.length === 0) return text;
  }
};
const held = async () => (await read('held/standin.log')).split('\n').filter((l) => l.includes('"event": "held"')).length;

await until(() => row('silent'));
row('silent').click();
out.first = await goToFile('main.go');
if (out.first !== 'opened') return out;
// What the view of the document asks runs into the silence; the page's symbol searches join it.
await until(async () => (await held()) > 0);
const fromTheView = await held();
const searches = [];
for (let n = 0; fromTheView + n < 200; n++) searches.push(call('lsp_workspace_symbols', {threadId, query: 'q' + n}));
out.held = await until(async () => { const h = await held(); return h >= 200 ? h : null; });
out.fromTheView = fromTheView;
if (!out.held) return out;

out.listed = await goToFile('notes.txt');
if (out.listed !== 'opened') return out;
const lib = treeItem('lib');
lib?.querySelector('.pt-twisty')?.click();
out.expanded = !!(await until(() => treeItem('util.go')));
if (!out.expanded) return out;
const notes = editorFor('notes.txt');
notes?.focus();
const lastLine = notes?.querySelector('.cm-line');
if (lastLine) document.getSelection().setBaseAndExtent(lastLine, lastLine.childNodes.length, lastLine, lastLine.childNodes.length);
document.execCommand('insertText', false, ' saved');
await until(() => notes?.textContent.includes('notes saved'));
if (notes) key(notes, 's', 'KeyS', {ctrlKey: true});
out.saved = await until(async () => (await read('notes.txt')) === 'notes saved\n', 60000);
if (!out.saved) return out;
out.modified = !!(await until(() => treeItem('notes.txt')?.closest('.pt-state-modified') ??
  treeItem('notes.txt')?.querySelector('.pt-state-modified')));
if (!out.modified) out.notesItem = treeItem('notes.txt')?.outerHTML ?? null;
out.heldAfter = await until(held);
return out;
)js");
    ASSERT_TRUE(program->started());
    const json page = result(*program, 300s);
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["first"], "opened") << page;
    ASSERT_TRUE(page["held"].is_number()) << page;
    EXPECT_GE(page["held"].get<int>(), 200);
    EXPECT_EQ(page["listed"], "opened") << page;
    EXPECT_EQ(page["expanded"], true);
    EXPECT_EQ(page["saved"], true);
    // Unmarked: whether git itself saw the change tells a status never read again from one that
    // did not show it.
    EXPECT_EQ(page["modified"], true) << page << "\ngit status: " << git_short_status(root);
    ASSERT_TRUE(page["heldAfter"].is_number()) << page;
    EXPECT_GE(page["heldAfter"].get<int>(), 200);
    // The server the window started still runs, was told to stop nothing and answered nothing more.
    std::ifstream lines(log);
    int started = 0;
    int pid = 0;
    bool stopped = false;
    for (std::string line; std::getline(lines, line);) {
        const json entry = json::parse(line);
        if (entry.value("event", "") == "started") ++started, pid = entry["pid"].get<int>();
        const std::string method = entry.contains("message") ? entry["message"].value("method", "") : "";
        stopped = stopped || method == "shutdown" || method == "exit";
    }
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(::kill(pid, 0), 0) << "the language server still runs";
    ends_cleanly(*program);
}

// A large document's answer goes out of the window's scheme as WebKit reads it; the page still gets
// the whole text, with every escape and character of several bytes at every offset.
TEST_F(DesktopWindow, ALargeFileOfOneLineReachesThePageWholeEveryEscapeKept) {
    const fs::path root = home() / "work";
    fs::create_directories(root);
    fs::create_directories(quorrel() / "threads");
    std::ofstream(quorrel() / "threads" / "t1.json")
        << json({{"id", "t1"},
                 {"name", "large"},
                 {"roots", {{{"repo", root.string()}, {"worktree", root.string()}, {"role", "governed"}}}},
                 {"agentProfileId", "claude"},
                 {"createdAt", "2026-01-01T00:00:00Z"}})
               .dump();
    // Cut after 1, 2, ... characters of the piece in turn, so each escape falls on every offset of
    // the answer, WebKit's read edges included; the page builds the same text the same way.
    const std::string piece = "say \"hi\" to C:\\dir\ttab\x01 caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8</";
    std::vector<std::size_t> ends;
    for (std::size_t at = 1; at <= piece.size(); ++at)
        if (at == piece.size() || (static_cast<unsigned char>(piece[at]) & 0xC0) != 0x80) ends.push_back(at);
    std::string text;
    std::size_t pieces = 0;
    for (; text.size() <= 6'000'000; ++pieces) text += piece.substr(0, ends[pieces % ends.size()]) + "-";
    std::ofstream(root / "one-line.txt", std::ios::binary) << text;
    std::string script = R"js(
const piece = [...'say "hi" to C:\\dir\ttab\x01 café 😀 \u2028</'];
let expected = '';
for (let i = 0; i < PIECES; i++) expected += piece.slice(0, 1 + (i % piece.length)).join('') + '-';
const at = {threadId: 't1', root: ROOT};
const probe = await call('fs_probe', {...at, path: 'one-line.txt'});
// As the page's command layer reads an answer: its text, then JSON.parse.
const response = await fetch('/__ipc/invoke', {
  method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({cmd: 'doc_open', label: 'main', args: {...at, path: 'one-line.txt'}}),
});
const view = JSON.parse(await response.text());
let differs = -1;
if (view.text !== expected) {
  differs = 0;
  while (differs < expected.length && view.text?.[differs] === expected[differs]) differs++;
}
const closed = await call('doc_close', {doc: view.id});
return {status: response.status, probe: probe.status, large: view.large, length: view.text?.length,
        expected: expected.length, differs, closed: closed.status,
        after: await call('e2e_echo', {x: 1})};
)js";
    script.replace(script.find("PIECES"), 6, std::to_string(pieces));
    script.replace(script.find("ROOT"), 4, json(root.string()).dump());
    auto program = start(script);
    ASSERT_TRUE(program->started());
    const json page = result(*program);
    EXPECT_EQ(page["status"], 200);
    EXPECT_EQ(page["probe"], 200);
    EXPECT_EQ(page["large"], true);
    EXPECT_EQ(page["length"], page["expected"]);
    EXPECT_EQ(page["differs"], -1) << "the text differs from its character " << page["differs"];
    EXPECT_EQ(page["closed"], 200);
    EXPECT_EQ(page["after"], json({{"status", 200}, {"body", {{"x", 1}}}}));
    ends_cleanly(*program);
}

TEST_F(DesktopWindow, LocalStorageIsKeptAcrossARestart) {
    auto first = start(R"js(
localStorage.setItem('tarnwick.e2e', 'kept across runs');
localStorage.setItem('tarnwick.theme', 'dark');
return [localStorage.getItem('tarnwick.e2e'), document.documentElement.dataset.theme ?? null];
)js");
    EXPECT_EQ(result(*first), json({"kept across runs", nullptr}));
    ends_cleanly(*first);
    EXPECT_TRUE(fs::is_directory(home() / ".local/share/com.quorrel.tarnwick"));

    // The boot page paints the theme the last run stored before anything else.
    auto second = start(
        "return [localStorage.getItem('tarnwick.e2e'), document.documentElement.dataset.theme ?? null];");
    EXPECT_EQ(result(*second), json({"kept across runs", "dark"}));
    ends_cleanly(*second);
}

// Where only the processor draws GL (here Mesa told so), the page gets no WebGL context, so its
// terminals draw with the DOM renderer instead of a software one whose buffers live in the page.
TEST_F(DesktopWindow, WhereGlIsSoftwareThePageHasNoWebgl) {
    auto program = start(R"js(
const canvas = document.createElement('canvas');
return [canvas.getContext('webgl2') === null, canvas.getContext('webgl') === null,
        document.createElement('canvas').getContext('2d') !== null];
)js",
                         {{"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_TRUE(program->started());
    EXPECT_EQ(result(*program), json({true, true, true}));
    ends_cleanly(*program);
}

// The libraries a process has mapped and its threads' names, as /proc lists them.
std::string mapped_libraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// Where GL is software the window's own process loads none of it: GTK does not open GLX at its start,
// WebKit has no DMA-BUF renderer and is told the web process has no render device, unless the person
// starting the program chose otherwise; so neither Mesa's driver nor the LLVM it brings is mapped and
// no drawing thread of the driver runs. The page is painted as before (the first test's screenshot is
// taken so).
TEST_F(DesktopWindow, WhereGlIsSoftwareTheWindowsProcessLoadsNoGl) {
    const std::vector<std::pair<std::string, std::string>> software = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
    expect_engine_setting(shell::webkit::kNoToolkitGl, "legacy", software);
    expect_engine_setting(shell::webkit::kNoDmabufRenderer, "0", software);
    expect_engine_setting(shell::webkit::kNoRenderDevice, "/dev/dri/renderD128", software);

    std::vector<std::string> removed;
    for (const auto& setting : shell::webkit::kSoftwareGraphicsSettings) removed.emplace_back(setting.name);
    auto program = start("return {shown: document.body !== null};", software, removed);
    ASSERT_TRUE(program->started());
    EXPECT_EQ(result(*program)["shown"], true);
    const std::string libraries = mapped_libraries(program->pid());
    ASSERT_NE(libraries.find("libgtk-3"), std::string::npos) << "no maps read for the program";
    for (const char* library : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM"})
        EXPECT_EQ(libraries.find(library), std::string::npos) << library;
    for (const std::string& name : thread_names(program->pid()))
        EXPECT_FALSE(name.starts_with("llvmpipe")) << name;
    ends_cleanly(*program);
}

// A thread's terminal drawn with the DOM renderer (GL here is software) keeps what its agent wrote
// while another thread is shown: each one shown is fitted to its host (its face may arrive after it
// opened), back on it its rows and its scrollback up to the first line are there, and every byte that
// arrived was drawn.
TEST_F(DesktopWindow, AThreadsTerminalKeepsItsScrollbackWhileAnotherIsShown) {
    const fs::path repo = dir_.path() / "repo";
    const fs::path agent = dir_.path() / "agent";
    std::ofstream(agent) << "#!/bin/sh\ni=1\nwhile [ $i -le 3000 ]; do echo \"line $i\"; i=$((i+1)); done\n"
                            "exec cat >/dev/null\n";
    fs::permissions(agent, fs::perms::owner_all);
    fs::create_directories(quorrel() / "agents");
    std::ofstream(quorrel() / "agents" / "lines.json") << json({{"id", "lines"},
                                                                {"name", "Lines"},
                                                                {"command", agent.string()},
                                                                {"resume", {{"kind", "none"}}}})
                                                              .dump();
    display_.tool(
        {"sh", "-c",
         "git init -q -b main '" + repo.string() + "' && cd '" + repo.string() +
             "' && echo x > a.txt && git add a.txt && git -c user.name=T -c user.email=t@example.invalid "
             "commit -q -m first"});
    const std::vector<std::pair<std::string, std::string>> software = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
    auto maker = start(R"js(
const ids = [];
for (const name of ['first', 'second']) {
  const made = await call('thread_create', {name, description: '', agentProfileId: 'lines',
    repos: [{repo: )js" + json(repo.string()).dump() +
                           R"js(, role: 'governance'}], branch: null, projectId: null});
  ids.push(made.body.id);
}
return ids;
)js",
                       software);
    const json ids = result(*maker);
    ASSERT_TRUE(ids.is_array() && ids.size() == 2 && ids[0].is_string() && ids[1].is_string()) << ids;
    ends_cleanly(*maker);

    auto program = start(R"js(
const pause = () => new Promise((r) => setTimeout(r, 50));
const until = async (f, ms = 60000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) { const v = f(); if (v) return v; await pause(); }
  return null;
};
const ids = )js" + ids.dump() +
                             R"js(;
const row = (name) => [...document.querySelectorAll('aside[aria-label="Threads"] [role="row"]')]
  .find((r) => r.textContent.includes(name));
const terminal = (id) => document.querySelector(`.session-terminal[data-thread-id="${id}"]`);
// The text of the rows one sees: those inside the terminal's host.
const rows = (id) => {
  const host = terminal(id)?.querySelector('.session-terminal-host')?.getBoundingClientRect();
  return [...(terminal(id)?.querySelectorAll('.xterm-rows > div') ?? [])]
    .filter((d) => host && d.getBoundingClientRect().bottom <= host.bottom + 0.5)
    .map((d) => d.textContent.trim()).filter((t) => t !== '');
};
// Fitted to its host: every row inside it, and less than a row left below the last.
const fitted = (id) => {
  const host = terminal(id)?.querySelector('.session-terminal-host')?.getBoundingClientRect();
  const all = [...(terminal(id)?.querySelectorAll('.xterm-rows > div') ?? [])];
  if (!host || all.length === 0) return false;
  const last = all[all.length - 1].getBoundingClientRect();
  return last.bottom <= host.bottom + 0.5 && host.bottom - last.bottom < last.height;
};
// Shown, with the composer below it in place: it comes once the session is up and takes its room
// from the terminal's host, so rows read before it would be of a taller view.
const shown = (id) => terminal(id) !== null && !terminal(id).hidden && !!document.querySelector('.composer')?.offsetParent;
const figures = (id) => window.__tarnwickRender?.().terminals?.[id];
const settled = (id) => { const f = figures(id); return f && f.totalBytes > 0 && f.drawnBytes === f.totalBytes; };
const out = {};
// The rows of a terminal scrolled by the wheel until `last` is among them.
const scrolledTo = (id, deltaY, last) => until(() => {
  const screen = terminal(id).querySelector('.xterm-screen');
  screen.dispatchEvent(new WheelEvent('wheel', {deltaY, deltaMode: 0, bubbles: true, cancelable: true}));
  return rows(id).includes(last) ? rows(id) : null;
}, 15000);
await until(() => row('first') && row('second'));
row('first').click();
out.fitted = [];
out.fitted.push(!!await until(() => shown(ids[0]) && settled(ids[0]) && figures(ids[0]).totalBytes >= 3000 * 10 && fitted(ids[0])));
out.before = await scrolledTo(ids[0], 5000, 'line 3000');
out.renderer = figures(ids[0])?.renderer;
row('second').click();
out.fitted.push(!!await until(() => shown(ids[1]) && settled(ids[1]) && figures(ids[1]).totalBytes >= 3000 * 10 && fitted(ids[1])));
out.other = await scrolledTo(ids[1], 5000, 'line 3000');
out.otherShown = !shown(ids[0]);
row('first').click();
out.fitted.push(!!await until(() => shown(ids[0]) && fitted(ids[0]), 15000));
out.after = await scrolledTo(ids[0], 5000, 'line 3000');
out.figures = figures(ids[0]);
// Up the scrollback to its first line.
out.top = (await scrolledTo(ids[0], -5000, 'line 1'))?.slice(0, 3) ?? null;
return out;
)js",
                         software);
    ASSERT_TRUE(program->started());
    const json page = result(*program, 180s);
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["renderer"], "dom");
    EXPECT_EQ(page["fitted"], json({true, true, true})) << page;
    EXPECT_EQ(page["otherShown"], true);
    // The other thread's output, taken while it was hidden, is drawn once it is shown.
    ASSERT_TRUE(page["other"].is_array() && !page["other"].empty()) << page;
    EXPECT_EQ(page["other"].back(), "line 3000");
    ASSERT_TRUE(page["before"].is_array() && !page["before"].empty()) << page;
    EXPECT_EQ(page["before"].back(), "line 3000");
    // The same tail of the same scrollback: the view's height may differ by the rows the composer
    // below it had not yet taken when the first was read.
    ASSERT_TRUE(page["after"].is_array() && !page["after"].empty()) << page;
    const auto& before = page["before"];
    const auto& after = page["after"];
    const std::size_t common = std::min(before.size(), after.size());
    EXPECT_EQ(json(std::vector<json>(after.end() - static_cast<std::ptrdiff_t>(common), after.end())),
              json(std::vector<json>(before.end() - static_cast<std::ptrdiff_t>(common), before.end())))
        << page;
    EXPECT_GE(common, 10u) << page;
    EXPECT_EQ(page["figures"]["drawnBytes"], page["figures"]["totalBytes"]);
    EXPECT_EQ(page["top"], json({"line 1", "line 2", "line 3"})) << page;
    ends_cleanly(*program);
}

TEST_F(DesktopWindow, FolderDialogIsShownWhileTheWindowKeepsAnswering) {
    const fs::path start_folder = dir_.path() / "start here";
    fs::create_directories(start_folder);
    // The console lines show, when no dialog comes, how far the page got.
    auto program = start(R"js(
console.log('asking for a folder');
const picked = call('pick_folder', {title: 'E2E choose', defaultPath: )js" +
                         json(start_folder.string()).dump() + R"js(});
const meanwhile = await call('e2e_echo', {during: 'dialog'});
console.log('answered while the dialog is open');
const first = await picked;
const cancelled = await call('pick_folder', {title: 'E2E cancel'});
return {meanwhile, first, cancelled};
)js");
    // Return takes the folder the dialog opened in; Escape cancels.
    for (auto [title, key] : {std::pair{"E2E choose", "Return"}, std::pair{"E2E cancel", "Escape"}}) {
        // Pressed until the dialog has gone: a key sent before the dialog can take it is lost.
        bool seen = false;
        const bool gone = eventually([&] {
            const std::string found = display_.tool({"xdotool", "search", "--onlyvisible", "--name", title});
            const std::string id = found.substr(0, found.find('\n'));
            if (id.empty()) return seen;
            seen = true;
            display_.tool({"xdotool", "windowfocus", "--sync", id, "key", key});
            return false;
        });
        // A window of that name that is not viewable is told apart from none at all.
        std::string states;
        if (!seen) {
            const std::string named = display_.tool({"xdotool", "search", "--name", title});
            for (std::size_t at = 0, end; (end = named.find('\n', at)) != std::string::npos; at = end + 1)
                states += display_.tool({"xwininfo", "-id", named.substr(at, end - at)});
        }
        ASSERT_TRUE(seen) << "no dialog titled " << title << "\nwindows of that name:\n"
                          << states << "\nwindows:\n"
                          << display_.tool({"xwininfo", "-root", "-tree"}) << "\n"
                          << said(*program);
        ASSERT_TRUE(gone) << "the dialog titled " << title << " stayed";
    }
    const json page = result(*program);
    EXPECT_EQ(page["meanwhile"], json({{"status", 200}, {"body", {{"during", "dialog"}}}}));
    EXPECT_EQ(page["first"], json({{"status", 200}, {"body", {{"path", start_folder.string()}}}}));
    EXPECT_EQ(page["cancelled"], json({{"status", 200}, {"body", {{"path", nullptr}}}}));
    ends_cleanly(*program);
}

TEST_F(DesktopWindow, ZoomShortcutsDoNotZoomThePage) {
    auto program = start(R"js(
await new Promise((resolve) => addEventListener('keyup', (e) => { if (e.ctrlKey) resolve(); }));
await new Promise((resolve) => setTimeout(resolve, 300));
return {inner: [innerWidth, innerHeight], ratio: devicePixelRatio};
)js");
    std::string id;
    eventually([&] { return !(id = window_id("tarnwick", "1100x720")).empty(); });
    ASSERT_FALSE(id.empty()) << display_.tool({"xwininfo", "-root", "-tree"}) << "\nstderr:\n"
                             << program->err().text();
    // Pressed until the page has heard a key: its script may start after the window shows.
    std::optional<std::string> line;
    for (int i = 0; i < 60 && !line; ++i) {
        display_.tool(
            {"xdotool", "windowfocus", "--sync", id, "key", "ctrl+plus", "ctrl+plus", "ctrl+equal"});
        line = program->out().line_starting("tarnwick-e2e-result: ", 1s);
    }
    ASSERT_TRUE(line) << program->err().text();
    EXPECT_EQ(json::parse(*line), json({{"inner", {1100, 720}}, {"ratio", 1}}));
    ends_cleanly(*program);
}

TEST_F(DesktopWindow, TheEdgeResizesTheWindowAndADragRegionMovesIt) {
    auto program = start(R"js(
for (let i = 0; i < 100 && document.getElementById('splash'); i++) await new Promise((r) => setTimeout(r, 100));
document.body.insertAdjacentHTML('beforeend',
  '<div data-tarnwick-drag-region style="position:fixed;top:0;left:0;width:300px;height:40px;z-index:1"></div>');
document.addEventListener('mousedown', () => console.log('pressed'), true);
document.addEventListener('mousemove', () => console.log('moved'), true);
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return 'ready';
)js");
    ASSERT_EQ(result(*program), "ready");
    const std::string id = window_id("tarnwick", "1100x720");
    ASSERT_FALSE(id.empty());
    // "WIDTHxHEIGHT+X+Y" of the window, from xwininfo.
    auto geometry = [&] {
        const std::string info = display_.tool({"xwininfo", "-id", id});
        auto field = [&](const char* name) {
            std::smatch m;
            std::regex_search(info, m, std::regex(std::string(name) + R"(:\s+(-?\d+))"));
            return m.size() > 1 ? m[1].str() : "?";
        };
        return field("Width") + "x" + field("Height") + "+" + field("Absolute upper-left X") + "+" +
               field("Absolute upper-left Y");
    };
    // Pressed at one point, moved to another and let go; `settled` knows the window's end state.
    auto drag = [&](int from_x, int from_y, int to_x, int to_y,
                    const std::function<bool(const std::string&)>& settled) {
        const std::string before = geometry();
        if (from_x < 1000) {
            // GTK holds the pointer until it has handled the last drag's release, and a press the X
            // server routes to its grab never reaches the page: moved over the page until the page
            // sees the pointer.
            auto moves = [&] {
                const std::string text = program->err().text();
                std::size_t n = 0;
                for (auto at = text.find("CONSOLE LOG moved"); at != std::string::npos;
                     at = text.find("CONSOLE LOG moved", at + 1))
                    ++n;
                return n;
            };
            const std::size_t seen = moves();
            int wiggles = 0;
            EXPECT_TRUE(eventually([&] {
                display_.tool(
                    {"xdotool", "mousemove", std::to_string(from_x + ++wiggles % 2), std::to_string(from_y)});
                return moves() > seen;
            }));
        }
        display_.tool(
            {"xdotool", "mousemove", std::to_string(from_x), std::to_string(from_y), "mousedown", "1"});
        // A press on the drag region reaches the page, which tells the shell; the window's edge keeps
        // the press from the page.
        if (from_x < 1000) {
            EXPECT_TRUE(program->err().line_starting("CONSOLE LOG pressed", 30s));
        }
        // The window follows the pointer once the press is taken: nudged a pixel or two toward the
        // end until it does, so no step is made before.
        const int dx = to_x > from_x ? 1 : -1, dy = to_y > from_y ? 1 : -1;
        int nudges = 0;
        EXPECT_TRUE(eventually([&] {
            const int by = 1 + ++nudges % 2;
            display_.tool(
                {"xdotool", "mousemove", std::to_string(from_x + dx * by), std::to_string(from_y + dy * by)});
            return geometry() != before;
        })) << before;
        for (int step = 1; step <= 5; ++step) {
            display_.tool({"xdotool", "mousemove", std::to_string(from_x + (to_x - from_x) * step / 5),
                           std::to_string(from_y + (to_y - from_y) * step / 5)});
            std::this_thread::sleep_for(50ms);
        }
        display_.tool({"xdotool", "mouseup", "1"});
        EXPECT_TRUE(eventually([&] { return settled(geometry()); })) << geometry();
    };
    // With no window manager on the display, GTK carries out the resize and the move itself.
    drag(1098, 718, 998, 618, [](const std::string& now) { return now == "1000x620+0+0"; });
    EXPECT_EQ(geometry(), "1000x620+0+0");
    // The move follows the pointer from wherever it was when the shell heard of the press, at most
    // the two pixels of a nudge from it: a diagonal of at most the pointer's own.
    const std::regex moved_to(R"(1000x620\+(\d+)\+(\d+))");
    drag(100, 20, 300, 220, [&](const std::string& now) {
        std::smatch at;
        return std::regex_match(now, at, moved_to) && at[1] == at[2] && std::stoi(at[1]) >= 198;
    });
    std::smatch moved;
    const std::string after = geometry();
    ASSERT_TRUE(std::regex_match(after, moved, moved_to)) << after;
    EXPECT_EQ(moved[1], moved[2]) << after;
    EXPECT_GT(std::stoi(moved[1]), 0) << after;
    EXPECT_LE(std::stoi(moved[1]), 200) << after;
    ends_cleanly(*program);
}

TEST_F(DesktopWindow, APageThatListensDecidesOnCloseAndTheLastWindowEndsTheProgram) {
    auto program = start(R"js(
const events = await fetch('/__ipc/events');
const reader = events.body.getReader();
const decoder = new TextDecoder();
let stream = '';
const listened = await call('event:listen', {event: 'tarnwick://close-requested'});
const closing = await call('window:close');
while (!/close-requested[^\n]*\n\n/.test(stream)) stream += decoder.decode((await reader.read()).value);
const stillOpen = await call('window:title');
// The page agrees: the window goes, and with the last window the program.
setTimeout(() => call('window:destroy'), 200);
return {listened, closing, stillOpen: stillOpen.body,
        // Other events (the machine load) may share the stream; the close request is one frame.
        request: stream.split('\n\n').find((frame) => frame.includes('close-requested')) + '\n\n'};
)js");
    const json page = result(*program);
    EXPECT_EQ(page["listened"], json({{"status", 200}, {"body", nullptr}}));
    EXPECT_EQ(page["closing"], json({{"status", 200}, {"body", nullptr}}));
    EXPECT_EQ(page["stillOpen"], "tarnwick");
    EXPECT_EQ(page["request"],
              "event: event\ndata: "
              "{\"event\":\"tarnwick://close-requested\",\"payload\":null,\"target\":\"main\"}\n\n");
    auto status = program->wait_ended(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// On the desktop the windows the user asks for are windows of their own: the gear's Settings… opens
// the settings window and File › New Window a workbench window, each clicked in main's title bar.
TEST_F(DesktopWindow, SettingsAndNewWindowFromTheMenusOpenWindowsOfTheirOwn) {
    const fs::path root = dir_.path() / "desk";
    fs::create_directories(root / ".tarnwick");
    std::ofstream(root / ".tarnwick" / "project.json") << R"({"id":"desk-menus","name":"Desk Menus"})";
    auto program = start(R"js(
const until = async (found, what) => {
  for (let i = 0; i < 600; i++) {
    const value = await found();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('never came: ' + what);
};
const own = (cmd, args = {}) => fetch('/__ipc/invoke', {
  method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({cmd, args}),
}).then((r) => r.json());
await until(() => document.querySelector('[data-tarnwick-root="workbench"][data-areas]'), 'the workbench');
const opened = await own('window_open_project', {root: )js" +
                         json(root.string()).dump() + R"js(, newWindow: false});
const trigger = (name) =>
  [...document.querySelectorAll('.tk-menubar [id^=menu-trigger-]')].find((b) => b.textContent.trim() === name);
const choose = async (menu, item) => {
  (await until(() => trigger(menu), menu)).click();
  const entry = await until(
    () => [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.includes(item)), item);
  entry.click();
};
const windows = async () => (await own('window:get_all_windows')) ?? [];
const controls = [...document.querySelectorAll('.frame-window-controls button')].map((b) => b.getAttribute('aria-label'));
// The gear's Settings… (the project's window shows the gear).
(await until(() => document.querySelector('.frame-gear'), 'the gear')).click();
(await until(
  () => [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.includes('Settings…')),
  'Settings…')).click();
await until(async () => (await windows()).includes('settings-main'), 'the settings window');
await choose('File', 'New Window');
await until(async () => (await windows()).includes('project-1'), 'the new window');
return {outcome: opened.outcome, windows: (await windows()).sort(), controls,
        context: await own('window_context'), abilities: await own('__shell_abilities'),
        together: await own('__calls', {calls: [{cmd: 'window_context'}, {cmd: 'window:get_all_windows'},
                                                {cmd: '__shell_abilities'}, {cmd: '__emit'}]})
          .then((t) => (t[1]?.ok?.sort?.(), t))};
)js");
    ASSERT_TRUE(program->started());
    const json page = result(*program);
    ASSERT_TRUE(page.is_object());
    EXPECT_EQ(page["outcome"], "current");
    EXPECT_EQ(page["windows"], json({"main", "project-1", "settings-main"}));
    EXPECT_EQ(page["context"]["windows"], 2);
    EXPECT_EQ(page["abilities"], json({{"pagesOpenWindows", false}, {"minimize", true}, {"maximize", true}}));
    // Several calls in one request, each answered as it would be alone; the shell's own commands only
    // on their own path.
    ASSERT_TRUE(page["together"].is_array());
    ASSERT_EQ(page["together"].size(), 4U);
    EXPECT_EQ(page["together"][0], json({{"ok", page["context"]}}));
    EXPECT_EQ(page["together"][1], json({{"ok", page["windows"]}}));
    EXPECT_EQ(page["together"][2],
              json({{"error", "`__shell_abilities` cannot be called inside `__calls`"}}));
    EXPECT_EQ(page["together"][3], json({{"error", "`__emit` cannot be called inside `__calls`"}}));
    // The desktop window carries them out, so its title bar draws them.
    EXPECT_EQ(page["controls"], json({"Minimize", "Maximize", "Close the Window"}));
    // Both are on the display: the settings window in its own size, the new one a copy of main.
    std::string settings, copies;
    eventually([&] {
        settings = window_id("Settings", "980x720");
        const std::string tree = display_.tool({"xwininfo", "-root", "-tree"});
        const std::regex titled(R"("tarnwick": \()");
        if (std::distance(std::sregex_iterator(tree.begin(), tree.end(), titled), std::sregex_iterator()) >=
            2)
            copies = "two";
        return !settings.empty() && !copies.empty();
    });
    EXPECT_FALSE(settings.empty()) << display_.tool({"xwininfo", "-root", "-tree"});
    EXPECT_EQ(copies, "two") << display_.tool({"xwininfo", "-root", "-tree"});
    ends_cleanly(*program);
}

// A jump on `count` in main.go to its declaration in decl.go, whose answer the stand-in language
// server holds.
struct HeldJump {
    fs::path log;
    fs::path tree;
    std::string main_go = "package main\n\nfunc main() {\n\tcount()\n}\n";
    std::string decl_go = "package main\n\nfunc count() {}\n";
};

// Keys pressed on the desktop window by X go where the caret is shown. The page's script reports
// each state it reaches on a console line ("tarnwick-e2e-step: {"step": …}", which the web process
// writes to the program's standard error); the test presses the next keys once the state they
// belong to is reported.
class DesktopKeys : public DesktopWindow {
protected:
    fs::path repo() const { return dir_.path() / "shop" / "app"; }

    // A project of one repository holding `files`, its thread (a quiet agent) made by a first run of
    // the program, `servers` set as the language servers; answers the thread's worktree.
    fs::path make_thread(const std::map<std::string, std::string>& files,
                         const json& servers = json::object()) {
        const fs::path project = dir_.path() / "shop";
        fs::create_directories(repo());
        fs::create_directories(project / ".tarnwick");
        std::ofstream(project / ".tarnwick" / "project.json")
            << json({{"id", "desk-keys"}, {"name", "Shop"}, {"externals", {{{"path", "app"}}}}}).dump();
        for (const auto& [name, text] : files) std::ofstream(repo() / name) << text;
        display_.tool({"sh", "-c",
                       "cd '" + repo().string() +
                           "' && git init -q -b main && git add -A && git -c user.name=T -c "
                           "user.email=t@example.invalid commit -q -m first"});
        const fs::path agent = dir_.path() / "agent";
        std::ofstream(agent) << "#!/bin/sh\nexec cat >/dev/null\n";
        fs::permissions(agent, fs::perms::owner_all);
        fs::create_directories(quorrel() / "agents");
        std::ofstream(quorrel() / "agents" / "quiet.json") << json({{"id", "quiet"},
                                                                    {"name", "Quiet"},
                                                                    {"command", agent.string()},
                                                                    {"resume", {{"kind", "none"}}}})
                                                                  .dump();
        auto maker = start(R"js(
const opened = await call('project_open', {root: )js" +
                           json(project.string()).dump() + R"js(});
const set = await call('editor_settings_set', {scope: 'global', key: 'languageServers', value: )js" +
                           servers.dump() + R"js(});
const made = await call('thread_create', {name: 'Edit Work', description: '', agentProfileId: 'quiet',
  repos: [{repo: )js" + json(repo().string()).dump() +
                           R"js(, role: 'governed'}], projectId: 'desk-keys', branch: null});
return {opened: opened.status, set: set.status, made: made.body};
)js");
        const json made = result(*maker);
        ends_cleanly(*maker);
        EXPECT_EQ(made["opened"], 200) << made;
        EXPECT_EQ(made["set"], 200) << made;
        if (!made["made"].contains("roots")) {
            ADD_FAILURE() << made;
            return {};
        }
        return made["made"]["roots"][0]["worktree"].get<std::string>();
    }

    // Starts the program on `body`, run after the page's helpers below and a click on the thread.
    void start_keys(std::string_view body) {
        program_ = start(std::string(kKeysPage) + std::string(body));
        ASSERT_TRUE(program_->started());
        eventually([&] { return !(window_ = window_id("tarnwick", "1100x720")).empty(); });
        ASSERT_FALSE(window_.empty()) << display_.tool({"xwininfo", "-root", "-tree"}) << said(*program_);
    }

    // The state the page reports as `name`, waited for.
    json step(std::string_view name, std::chrono::seconds timeout = 120s) {
        const std::string marker = "tarnwick-e2e-step: {\"step\":\"" + std::string(name) + "\"";
        if (auto rest = program_->err().line_containing(marker, timeout))
            return json::parse(rest->starts_with(',') ? "{" + rest->substr(1) : "{}");
        ADD_FAILURE() << "the page never reported " << name << "\n" << said(*program_);
        return nullptr;
    }
    bool reported(std::string_view name) {
        return program_->err().text().find("tarnwick-e2e-step: {\"step\":\"" + std::string(name) + "\"") !=
               std::string::npos;
    }

    // Keys (xdotool's names) and text, pressed on the window.
    void press(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"xdotool", "windowfocus", "--sync", window_, "key"});
        display_.tool(std::move(keys));
    }
    void type(const std::string& text) {
        display_.tool({"xdotool", "windowfocus", "--sync", window_, "type", "--delay", "30", text});
    }

    // Presses `keys` until the page reports `name`: a key pressed before the page listens is lost.
    void press_until(const std::vector<std::string>& keys, std::string_view name) {
        const bool seen = eventually([&] {
            if (reported(name)) return true;
            press(keys);
            return program_->err()
                .line_containing("tarnwick-e2e-step: {\"step\":\"" + std::string(name) + "\"", 2s)
                .has_value();
        });
        ASSERT_TRUE(seen) << "the page never reported " << name << "\n" << said(*program_);
    }

    // Go to File by keys: the chooser, the name typed, Enter once it lists the file.
    void go_to_file(const std::string& name) {
        press_until({"ctrl+shift+n"}, "go-to-file " + name);
        type(name);
        step("listed " + name);
        press({"Return"});
    }

    // What a file holds on disk; the tests save by Ctrl+S once the page has reported (the editor saves
    // by itself only when it loses the focus).
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A jump still pending while the user moves on is dropped. The stand-in language server (as
    // gopls) holds each question of `held` until the test makes its release file; the page's script
    // counts the jumps asked and those whose answer it has in hand, reports "on the name" once the page
    // lists the server ready for main.go (a Ctrl+B before then is answered by the syntax at once, from
    // the index), and "asked" once a jump is asked.
    fs::path release(std::string_view method) const {
        return dir_.path() / ("release-" + std::string(method.substr(method.find('/') + 1)));
    }

    HeldJump held_jump(const std::vector<std::string>& held, const json& capabilities, const json& answers) {
        HeldJump jump;
        const fs::path script = dir_.path() / "standin.json";
        jump.log = dir_.path() / "standin.log";
        jump.tree = make_thread(
            {{"main.go", jump.main_go}, {"decl.go", jump.decl_go}, {"go.mod", "module shop\n\ngo 1.19\n"}},
            {{"gopls",
              {{"command", "python3"},
               {"args",
                {std::string(TARNWICK_SOURCE_DIR) + "/tests/editor/lsp/standin_lsp.py", "--script",
                 script.string()}}}}});
        if (jump.tree.empty()) return jump;
        const json place = {
            {"uri", "file://" + (jump.tree / "decl.go").string()},
            {"range",
             {{"start", {{"line", 2}, {"character", 5}}}, {"end", {{"line", 2}, {"character", 10}}}}}};
        json all_answers = {{"textDocument/definition", {place}}, {"textDocument/declaration", {place}}};
        all_answers.update(answers);
        json all_capabilities = {
            {"textDocumentSync", 1}, {"definitionProvider", true}, {"declarationProvider", true}};
        all_capabilities.update(capabilities);
        json holds = json::object();
        for (const auto& method : held) holds[method] = release(method).string();
        std::ofstream(script) << json({{"log", jump.log.string()},
                                       {"capabilities", all_capabilities},
                                       {"answers", all_answers},
                                       {"hold_until", holds}})
                                     .dump();
        return jump;
    }

    bool logged(const HeldJump& jump, std::string_view what) const {
        return read(jump.log).find(what) != std::string::npos;
    }

    // Ctrl+B on `count` until the server holds the question: one asked before the server was ready
    // may go unasked.
    void ask_jump(const HeldJump& jump) {
        go_to_file("main.go");
        step("on the name");
        const std::string held = R"("event": "held", "method": "textDocument/definition")";
        ASSERT_TRUE(eventually(
            [&] {
                if (logged(jump, held)) return true;
                press({"ctrl+b"});
                return eventually([&] { return logged(jump, held); }, 3s);
            },
            120s))
            << read(jump.log) << said(*program_);
        step("asked");
    }

    // The page's side, ahead of the test's own script: the jumps counted, main.go opened, the caret
    // on the name, the server ready for it.
    static constexpr std::string_view kJumpPage = R"js(
// A long answer comes apart from its request (202 {"parked": id}, then GET /__ipc/answer?id=id once
// it is in): the answer the page has in hand is counted, not the first reply.
const own = globalThis.fetch;
let asked = 0, answered = 0;
const parked = new Set();
const watched = [];
globalThis.fetch = async (url, init) => {
  const kept = /\/__ipc\/answer\?id=(\d+)/.exec(String(url));
  if (kept && parked.has(Number(kept[1]))) {
    const response = await own(url, init);
    if (response.status !== 204 && parked.delete(Number(kept[1]))) answered++;
    return response;
  }
  let cmd = null;
  try { cmd = JSON.parse(init?.body ?? 'null')?.cmd; } catch {}
  for (const w of watched) w(cmd, String(init?.body ?? ''));
  if (cmd !== 'lsp_goto') return own(url, init);
  asked++;
  let response;
  try { response = await own(url, init); } catch (e) { answered++; throw e; }
  let id = null;
  if (response.status === 202) {
    try { id = (await response.clone().json())?.parked; } catch {}
  }
  if (typeof id === 'number') parked.add(id);
  else answered++;
  return response;
};
await chooser('main.go');
await until(() => focused() === 'main.go');
const view = viewOf('main.go');
const at = view.state.doc.toString().indexOf('count()');
view.dispatch({selection: {anchor: at}});
view.focus();
await until(() => focused() === 'main.go' && caret('main.go').line === 4);
await until(() => /^gopls — (Ready|busy) \(/m.test(document.querySelector('.lsp-status')?.getAttribute('title') ?? ''));
step('on the name', state('main.go'));
await until(() => asked > 0);
// The letters typed from here on, as they reach the page (the editor may still hold them).
let typed = 0;
addEventListener('keydown', (e) => { if ((e.key === 'a' || e.key === 'b') && !e.ctrlKey && !e.altKey) typed++; }, true);
step('asked');
)js";

    void start_jump(std::string_view body) { start_keys(std::string(kJumpPage) + std::string(body)); }

    // Both files as the user left them: the letters in main.go where its caret was, decl.go never
    // opened, main.go saved by Ctrl+S with them, decl.go not written.
    void expect_untouched(const HeldJump& jump, const json& page) {
        const std::string expected = "package main\n\nfunc main() {\n\tabcount()\n}\n";
        ASSERT_TRUE(page.is_object()) << page;
        EXPECT_EQ(page["asked"], page["answered"]) << page;
        EXPECT_EQ(page["text"], expected) << page;
        EXPECT_EQ(page["focused"], "main.go") << page;
        EXPECT_EQ(page["editors"], json({"main.go"})) << page;
        press({"ctrl+s"});
        EXPECT_TRUE(eventually([&] { return read(jump.tree / "main.go") == expected; }, 60s))
            << read(jump.tree / "main.go");
        EXPECT_EQ(read(jump.tree / "decl.go"), jump.decl_go);
    }

    std::unique_ptr<Running> program_;
    std::string window_;

    // The page's side: steps, editors read through their views, Go to File's chooser watched.
    static constexpr std::string_view kKeysPage = R"js(
const pause = () => new Promise((r) => setTimeout(r, 20));
const until = async (f, ms = 120000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) { const v = f(); if (v) return v; await pause(); }
  throw new Error('never: ' + f);
};
const step = (name, state = {}) => console.log('tarnwick-e2e-step: ' + JSON.stringify({step: name, ...state}));
const contents = () => [...document.querySelectorAll('.cm-content')];
const viewOf = (name) => contents().find((c) => (c.getAttribute('aria-label') ?? '').endsWith('/' + name))?.cmTile?.root?.view;
const textOf = (name) => viewOf(name)?.state.doc.toString() ?? null;
const focused = () => document.activeElement?.closest?.('.cm-editor')?.querySelector('.cm-content')
  ?.getAttribute('aria-label')?.split('/').pop() ?? null;
const caret = (name) => { const v = viewOf(name); if (!v) return null; const h = v.state.selection.main.head;
  const line = v.state.doc.lineAt(h); return {line: line.number, column: h - line.from + 1}; };
const dialog = (title) => [...document.querySelectorAll('[role="dialog"]')].find((d) =>
  (d.getAttribute('aria-label') ?? document.getElementById(d.getAttribute('aria-labelledby') ?? '')?.textContent ?? '')
    .includes(title));
const editors = () => contents().map((c) => (c.getAttribute('aria-label') ?? '').split('/').pop());
const state = (name) => ({text: textOf(name), focused: focused(), caret: caret(name), editors: editors()});
// Go to File's chooser open, then listing `name` first, each reported.
const chooser = async (name) => {
  await until(() => {
    // The thread's terminal takes the focus as it starts; the chooser's key is the workbench's.
    const at = document.activeElement;
    if (at instanceof HTMLElement && at.closest('.session-terminal, .terminal-pane')) at.blur();
    return dialog('Go to File');
  });
  step('go-to-file ' + name);
  // Listed for this query: the field holds the whole name typed and the first row is its file.
  await until(() => dialog('Go to File')?.querySelector('input')?.value === name &&
    (dialog('Go to File')?.querySelector('[role="option"]')?.textContent ?? '').includes(name));
  step('listed ' + name);
  await until(() => !dialog('Go to File'));
};
const row = () => [...document.querySelectorAll('aside[aria-label="Threads"] [role="row"]')]
  .find((r) => r.textContent.includes('Edit Work'));
(await until(row)).click();

)js";
};

// The window at its first size with a thread shown: each window button where a click at its centre
// lands on it, no title or status bar that scrolls, the project's name and the branch on one line
// each, the status bar's "Trust Folder" whole where a click lands on it, and every text cut short
// ending in an ellipsis with its whole text as its tooltip. The screenshot is kept for the reader.
TEST_F(DesktopKeys, AtItsFirstSizeEveryButtonIsHitAndEveryTextWholeOrCutWithItsTooltip) {
    ASSERT_FALSE(make_thread({{"README.md", "shop\n"}}).empty());
    start_keys(R"js(
const bars = () => [...document.querySelectorAll('.tk-titlebar, .tk-statusbar')];
await until(() => document.querySelector('.tk-statusbar .frame-status-thread') &&
  document.querySelector('.frame-widget--project') && document.querySelector('.projects-trust button') &&
  document.querySelector('.frame-titlebar .frame-widget.tk-id')?.textContent.includes('edit-work'));
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const hit = (el) => {
  const r = el.getBoundingClientRect();
  const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return r.width > 0 && r.right <= innerWidth && r.bottom <= innerHeight && !!at && el.contains(at);
};
// Lines a text is drawn on: the distinct tops of its boxes.
const lines = (el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
};
const scrolling = bars().filter((b) => b.scrollWidth > b.clientWidth + 1)
  .map((b) => `${b.className}: ${b.scrollWidth} > ${b.clientWidth}`);
const buttons = Object.fromEntries([...document.querySelectorAll('.frame-window-controls button')]
  .map((b) => [b.getAttribute('aria-label'), hit(b)]));
const trust = [...document.querySelectorAll('.projects-trust button')].find((b) => b.textContent === 'Trust Folder');
// The box that clips it, its own or one around it up to the bar, or null: that box draws the ellipsis.
const clipper = (el) => {
  if (el.scrollWidth > el.clientWidth + 1) return el;
  const r = el.getBoundingClientRect();
  for (let up = el.parentElement; up && !up.matches('body'); up = up.parentElement) {
    // A box drawn as its contents only clips nothing.
    if (getComputedStyle(up).overflowX === 'visible' || getComputedStyle(up).display === 'contents') continue;
    const box = up.getBoundingClientRect();
    // Wholly outside the box that clips it (a widget that wrapped out of the bar): not drawn, not cut.
    if (r.top >= box.bottom - 1 || r.bottom <= box.top + 1) return null;
    if (r.right > box.right + 1 || r.left < box.left - 1) return up;
  }
  return null;
};
const cut = [];
for (const bar of bars())
  for (const el of bar.querySelectorAll('*')) {
    // Each element that draws text of its own.
    if (![...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) continue;
    const whole = el.textContent.trim();
    const by = whole && el.getBoundingClientRect().width > 0 ? clipper(el) : null;
    if (!by) continue;
    const tip = el.closest('[title], [data-tooltip]');
    const tipText = tip?.getAttribute('title') ?? tip?.getAttribute('data-tooltip') ?? '';
    if (getComputedStyle(by).textOverflow !== 'ellipsis') cut.push(`"${whole}" cut with no ellipsis`);
    if (!tipText.includes(whole)) cut.push(`"${whole}" cut with no tooltip of its whole text`);
  }
const named = (selector) => [...document.querySelectorAll(selector)].map((el) => ({text: el.textContent, lines: lines(el)}));
return {inner: [innerWidth, innerHeight], scrolling, buttons, trust: !!trust && hit(trust), cut,
        project: named('.frame-widget--project .frame-widget-name'),
        branch: named('.frame-titlebar .frame-widget.tk-id')};
)js");
    const json page = result(*program_, 180s);
    const fs::path taken = dir_.path() / "desktop-first-size.png";
    display_.tool({"import", "-window", "root", taken.string()});
    if (fs::exists(taken)) {
        fs::create_directories(kArtifacts);
        const fs::path part = kArtifacts / ("desktop-first-size.png." + std::to_string(::getpid()));
        fs::copy_file(taken, part, fs::copy_options::overwrite_existing);
        fs::rename(part, kArtifacts / "desktop-first-size.png");
    }
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["inner"], json({1100, 720}));
    EXPECT_EQ(page["scrolling"], json::array()) << page;
    EXPECT_EQ(page["buttons"], json({{"Minimize", true}, {"Maximize", true}, {"Close the Window", true}}))
        << page;
    EXPECT_EQ(page["trust"], true) << page;
    EXPECT_EQ(page["cut"], json::array()) << page;
    EXPECT_EQ(page["project"], json({{{"text", "Shop"}, {"lines", 1}}})) << page;
    ASSERT_EQ(page["branch"].size(), 1U) << page;
    EXPECT_EQ(page["branch"][0]["lines"], 1) << page;
    ends_cleanly(*program_);
}

// A window's picture as X has it: the pixels of `window`, by the X tool that takes it (import).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

Picture take_picture(const VirtualDisplay& display, const std::string& window, const fs::path& kept) {
    const fs::path ppm = fs::path(kept).replace_extension(".ppm");
    display.tool({"import", "-window", window, "-depth", "8", ppm.string()});
    display.tool({"convert", ppm.string(), kept.string()});
    if (fs::exists(kept)) {
        fs::create_directories(kArtifacts);
        fs::copy_file(kept, kArtifacts / kept.filename(), fs::copy_options::overwrite_existing);
    }
    Picture picture;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int most = 0;
    if (!(in >> magic >> picture.width >> picture.height >> most) || magic != "P6" || most != 255) return {};
    in.get();
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    if (!in) return {};
    return picture;
}

// The size in screen pixels of the box of colour `rgb` ("rgb(r, g, b)", as the page's style says)
// in the picture's bottom `rows` rows: its widest run of that colour, and the rows that run at least
// half as wide (the button's rounded corners and its text aside).
std::pair<int, int> box_of_colour(const Picture& picture, const std::string& rgb, int rows) {
    int want[3] = {0, 0, 0};
    if (std::sscanf(rgb.c_str(), "rgb(%d, %d, %d)", &want[0], &want[1], &want[2]) != 3) return {0, 0};
    std::vector<int> widest(static_cast<std::size_t>(picture.height), 0);
    for (int y = std::max(0, picture.height - rows); y < picture.height; ++y) {
        int run = 0;
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* at = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            const bool same = std::abs(at[0] - want[0]) <= 12 && std::abs(at[1] - want[1]) <= 12 &&
                              std::abs(at[2] - want[2]) <= 12;
            run = same ? run + 1 : 0;
            widest[static_cast<std::size_t>(y)] = std::max(widest[static_cast<std::size_t>(y)], run);
        }
    }
    if (widest.empty()) return {0, 0};
    const int width = *std::ranges::max_element(widest);
    const int height =
        static_cast<int>(std::ranges::count_if(widest, [&](int w) { return w > 0 && w * 2 >= width; }));
    return {width, height};
}

// The page's side of the zoom and trust tests: each answer of the trust question whole inside the bar
// and the window where a click at its centre lands on it, with what the bar shows beside it, and
// the primary answer's colour (by which the test finds it in the window's picture).
constexpr std::string_view kTrustPage = R"js(
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const answers = () => {
  const bar = document.querySelector('.tk-statusbar').getBoundingClientRect();
  return ['Trust Folder', "Don't Trust"].map((name) => {
    const button = [...document.querySelectorAll('.tk-statusbar .projects-trust button')].find((b) => b.textContent === name);
    if (!button) return {name, drawn: false};
    const r = button.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const cut = [button, ...button.querySelectorAll('*')].some((el) => el.scrollWidth > el.clientWidth + 1);
    return {name, drawn: true,
            whole: !cut && r.width > 0 && r.left >= bar.left && r.right <= bar.right && r.right <= innerWidth,
            hit: !!at && button.contains(at)};
  });
};
const trustColour = () => getComputedStyle([...document.querySelectorAll('.projects-trust button')]
  .find((b) => b.textContent === 'Trust Folder')).backgroundColor;
const shown = () => ({inner: [innerWidth, innerHeight], answers: answers(), colour: trustColour(),
  editor: !!document.querySelector('.cm-editor'),
  message: document.querySelector('.frame-status-message-text')?.textContent ?? '',
  scrolls: document.querySelector('.tk-statusbar').scrollWidth > document.querySelector('.tk-statusbar').clientWidth + 1});
// The test's go-ahead after it took its picture: the Pause key.
let goes = 0;
addEventListener('keydown', (e) => { if (e.key === 'Pause') goes++; }, true);
const goAhead = async (name, state) => { const before = goes; step(name, state); await until(() => goes > before); };
await until(() => document.querySelector('.projects-trust button'));
)js";

const json kWholeAnswers =
    json::array({{{"name", "Trust Folder"}, {"drawn", true}, {"whole", true}, {"hit", true}},
                 {{"name", "Don't Trust"}, {"drawn", true}, {"whole", true}, {"hit", true}}});

// In the window at its first size, with a file open (the editor's widgets on the bar) and a status
// message, and again at 150 %: "Trust Folder" and "Don't Trust" whole where a click lands on them.
// Each picture is kept for the reader.
TEST_F(DesktopKeys, TheTrustAnswersStayWholeBesideAFileAndAMessageAtItsFirstSizeAndAt150Percent) {
    ASSERT_FALSE(make_thread({{"README.md", "shop\n"}}).empty());
    start_keys(std::string(kTrustPage) + R"js(
await chooser('README.md');
await until(() => focused() === 'README.md');
step('opened');
await until(() => (document.querySelector('.frame-status-message-text')?.textContent ?? '').startsWith('Copied reference'));
await frames();
const plain = shown();
await goAhead('plain', plain);
await call('editor_settings_set', {scope: 'global', key: 'appearance.zoom', value: 150});
await until(() => innerWidth < 800);
await frames();
return {plain, zoomed: shown()};
)js");
    go_to_file("README.md");
    step("opened");
    press({"ctrl+alt+shift+c"});
    const json plain = step("plain");
    take_picture(display_, window_, dir_.path() / "desktop-trust-1100x720.png");
    press({"Pause"});
    const json page = result(*program_, 180s);
    take_picture(display_, window_, dir_.path() / "desktop-trust-150.png");
    ASSERT_TRUE(page.is_object()) << page << said(*program_);
    EXPECT_EQ(page["plain"]["inner"], json({1100, 720})) << page;
    EXPECT_EQ(page["zoomed"]["inner"], json({733, 480})) << page;
    for (const auto* phase : {"plain", "zoomed"}) {
        const json& at = page[phase];
        EXPECT_EQ(at["editor"], true) << phase << at;
        EXPECT_TRUE(at["message"].get<std::string>().starts_with("Copied reference")) << phase << at;
        EXPECT_EQ(at["scrolls"], false) << phase << at;
        EXPECT_EQ(at["answers"], kWholeAnswers) << phase << at;
    }
    ends_cleanly(*program_);
}

// `appearance.zoom` 150 makes a known control, the trust question's "Trust Folder", 1.5 times its
// size in the window's pixels (measured in pictures of the window): at once, after a reload and
// after a restart.
TEST_F(DesktopKeys, TheZoomSettingZoomsTheWindowAtOnceAfterAReloadAndAfterARestart) {
    ASSERT_FALSE(make_thread({{"README.md", "shop\n"}}).empty());
    start_keys(std::string(kTrustPage) + R"js(
const zoomedNow = () => innerWidth < 800;
if (sessionStorage.getItem('zoom-phase') === 'reload') {
  await until(zoomedNow);
  await frames();
  await goAhead('reloaded', shown());
  return 'reloaded';
}
await frames();
await goAhead('plain', shown());
await call('editor_settings_set', {scope: 'global', key: 'appearance.zoom', value: 150});
await until(zoomedNow);
await frames();
await goAhead('zoomed', shown());
sessionStorage.setItem('zoom-phase', 'reload');
location.reload();
return 'reloading';
)js");
    // Bottom rows the status bar lies in, at 150 % too.
    constexpr int kBarRows = 80;
    auto measured = [&](std::string_view name) {
        const json state = step(name);
        // The page has drawn its frame, but on a loaded machine the window may show it a while later
        // (after a reload, the page before its first paint): pictures are taken until the button is
        // in one and the same in the next.
        const fs::path kept = dir_.path() / ("desktop-zoom-" + std::string(name) + ".png");
        const auto end = std::chrono::steady_clock::now() + 60s;
        std::pair<int, int> size{0, 0};
        for (std::pair<int, int> last{-1, -1};; last = size) {
            const Picture picture = take_picture(display_, window_, kept);
            size = box_of_colour(picture, state.value("colour", ""), kBarRows);
            if ((size.first > 0 && size == last) || std::chrono::steady_clock::now() > end) {
                EXPECT_GT(picture.width, 0) << name;
                break;
            }
        }
        press({"Pause"});
        return std::pair{state, size};
    };
    const auto [plain, plain_size] = measured("plain");
    ASSERT_GT(plain_size.first, 20) << plain;
    ASSERT_GT(plain_size.second, 10) << plain;
    // Text is laid out again at each zoom, its glyphs' advances rounded to whole pixels there: a
    // label's width is 1.5 times its width at 100 % within a few per cent, not to the pixel.
    auto expect_150 = [&](std::pair<int, int> size, std::string_view when) {
        EXPECT_NEAR(size.first, plain_size.first * 1.5, plain_size.first * 1.5 * 0.04)
            << when << ": at 100 % " << plain_size.first;
        EXPECT_NEAR(size.second, plain_size.second * 1.5, 2.0) << when << ": at 100 % " << plain_size.second;
    };
    const auto [zoomed, zoomed_size] = measured("zoomed");
    EXPECT_EQ(zoomed["inner"], json({733, 480})) << zoomed;
    expect_150(zoomed_size, "at once");
    const auto [reloaded, reloaded_size] = measured("reloaded");
    EXPECT_EQ(reloaded["inner"], json({733, 480})) << reloaded;
    expect_150(reloaded_size, "after a reload");
    ends_cleanly(*program_);

    start_keys(std::string(kTrustPage) + R"js(
await until(() => innerWidth < 800);
await frames();
await goAhead('restarted', shown());
return 'restarted';
)js");
    const auto [restarted, restarted_size] = measured("restarted");
    EXPECT_EQ(restarted["inner"], json({733, 480})) << restarted;
    expect_150(restarted_size, "after a restart");
    EXPECT_EQ(result(*program_, 60s), "restarted");
    ends_cleanly(*program_);
}

// `appearance.zoom` written in the global settings.toml by hand: no file is watched, and the window
// takes the value once the settings are read again (as the Settings window reads them on opening).
TEST_F(DesktopKeys, AZoomWrittenInTheSettingsFileByHandIsTakenWhenTheSettingsAreReadAgain) {
    ASSERT_FALSE(make_thread({{"README.md", "shop\n"}}).empty());
    start_keys(std::string(kTrustPage) + R"js(
await frames();
await goAhead('plain', shown());
const read = await call('editor_settings_get', {});
await until(() => innerWidth < 800);
return {read: read.status, inner: [innerWidth, innerHeight]};
)js");
    const json plain = step("plain");
    EXPECT_EQ(plain["inner"], json({1100, 720})) << plain;
    const fs::path layer = quorrel() / "ui-state" / "editor" / "settings.toml";
    fs::create_directories(layer.parent_path());
    const std::string before = read(layer);
    ASSERT_EQ(before.find("zoom"), std::string::npos) << before;
    std::ofstream(layer) << before << "\n[appearance]\nzoom = 150\n";
    press({"Pause"});
    const json zoomed = result(*program_, 60s);
    EXPECT_EQ(zoomed["read"], 200) << zoomed;
    EXPECT_EQ(zoomed["inner"], json({733, 480})) << zoomed;
    ends_cleanly(*program_);
}

// The page's look at the title bar, the browser tests' own (a module there): its function alone.
std::string title_bar_shown() {
    const fs::path file = fs::path(TARNWICK_SOURCE_DIR) / "web" / "e2e" / "title-bar-shown.mjs";
    if (!fs::is_regular_file(file)) return {};
    std::ifstream in(file);
    std::string source{std::istreambuf_iterator<char>(in), {}};
    if (const auto at = source.find("export function"); at != std::string::npos) source.erase(at, 7);
    return source;
}

// The title bar at the window's first size and at 150 %: Minimize, Maximize and Close whole inside the
// bar and the window where a click at their centre lands on them; every other widget drawn whole where
// a click lands on it or not at all (what gave way lies above the window), none over another, each
// text cut short ending in an ellipsis with its whole text as its tooltip. Each picture is kept.
TEST_F(DesktopKeys, AtTheZoomOf150PercentTheTitleBarKeepsItsWindowButtonsWholeAndHit) {
    ASSERT_FALSE(make_thread({{"README.md", "shop\n"}}).empty());
    const std::string shown = title_bar_shown();
    ASSERT_NE(shown.find("function titleBarShown"), std::string::npos);
    start_keys(shown + R"js(
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const titleBar = () => ({inner: [innerWidth, innerHeight], ...titleBarShown()});
// The test's go-ahead after it took its picture: the Pause key.
let goes = 0;
addEventListener('keydown', (e) => { if (e.key === 'Pause') goes++; }, true);
await until(() => document.querySelector('.frame-widget--project') &&
  document.querySelector('.frame-titlebar .frame-widget.tk-id')?.textContent.includes('edit-work'));
await frames();
const plain = titleBar();
step('plain', plain);
await until(() => goes > 0);
await call('editor_settings_set', {scope: 'global', key: 'appearance.zoom', value: 150});
await until(() => innerWidth < 800);
await frames();
return {plain, zoomed: titleBar()};
)js");
    const json plain = step("plain");
    take_picture(display_, window_, dir_.path() / "desktop-titlebar-1100x720.png");
    press({"Pause"});
    const json page = result(*program_, 180s);
    take_picture(display_, window_, dir_.path() / "desktop-titlebar-150.png");
    ASSERT_TRUE(page.is_object()) << page << said(*program_);
    EXPECT_EQ(page["plain"]["inner"], json({1100, 720})) << page;
    EXPECT_EQ(page["zoomed"]["inner"], json({733, 480})) << page;
    const json whole = json::array({{{"name", "Minimize"}, {"whole", true}, {"hit", true}},
                                    {{"name", "Maximize"}, {"whole", true}, {"hit", true}},
                                    {{"name", "Close the Window"}, {"whole", true}, {"hit", true}}});
    for (const auto* phase : {"plain", "zoomed"}) {
        const json& at = page[phase];
        EXPECT_EQ(at["controls"], whole) << phase << at;
        EXPECT_EQ(at["faults"], json::array()) << phase << at;
        EXPECT_EQ(at["scrolls"], false) << phase << at;
    }
    // At its first size every menu shows; at 150 % the toolbars give way before the menus do.
    EXPECT_EQ(page["plain"]["menus"], 10) << page;
    EXPECT_EQ(page["zoomed"]["menus"], 10) << page;
    ends_cleanly(*program_);
}

// The ink of an icon drawn in `box` (window pixels) of the picture: how far each pixel is from the
// background towards the icon's colour, summed, so a pixel half covered counts a half.
double icon_ink(const Picture& picture, const json& box, const json& colours) {
    auto rgb = [](const json& c) {
        return std::array<double, 3>{c[0].get<double>(), c[1].get<double>(), c[2].get<double>()};
    };
    const auto ink = rgb(colours["ink"]);
    const auto paper = rgb(colours["paper"]);
    double span = 0;
    for (int i = 0; i < 3; ++i) span += (ink[i] - paper[i]) * (ink[i] - paper[i]);
    double sum = 0;
    const int left = box[0].get<int>(), top = box[1].get<int>();
    for (int y = std::max(0, top); y < std::min(picture.height, top + box[3].get<int>()); ++y)
        for (int x = std::max(0, left); x < std::min(picture.width, left + box[2].get<int>()); ++x) {
            const unsigned char* at = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            double toward = 0;
            for (int i = 0; i < 3; ++i) toward += (at[i] - paper[i]) * (ink[i] - paper[i]);
            sum += std::clamp(toward / span, 0.0, 1.0);
        }
    return sum;
}

// At 300 % the desktop window draws each icon of the toolbar, the rail and the stripes as Chromium
// draws the same icon (its markup, the page's style sheets, the root zoomed as a browser tab zooms
// it) at 300 %: each one's ink, measured in pictures of both, within a quarter of the browser's.
TEST_F(DesktopKeys, AtTheZoomOf300PercentEachIconIsDrawnAsTheBrowserDrawsIt) {
    ASSERT_FALSE(make_thread({{"README.md", "shop\n"}}).empty());
    start_keys(R"js(
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
let goes = 0;
addEventListener('keydown', (e) => { if (e.key === 'Pause') goes++; }, true);
await until(() => document.querySelector('.tk-statusbar .frame-status-thread'));
await call('editor_settings_set', {scope: 'global', key: 'appearance.zoom', value: 300});
await until(() => innerWidth < 400);
await frames();
const rgb = (text) => (text.match(/[\d.]+/g) ?? []).slice(0, 4).map(Number);
const paperOf = (el) => {
  for (let up = el; up; up = up.parentElement) {
    const c = rgb(getComputedStyle(up).backgroundColor);
    if (c.length === 3 || c[3] === 1) return c.slice(0, 3);
  }
  return [255, 255, 255];
};
const opacityOf = (el) => { let o = 1; for (let up = el; up; up = up.parentElement) o *= Number(getComputedStyle(up).opacity); return o; };
const icons = [...document.querySelectorAll('svg.tk-icon')].flatMap((svg) => {
  const r = svg.getBoundingClientRect();
  if (r.width < 8 || r.height < 8 || r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return [];
  // Drawn whole: nothing over it, no box around it that cuts it.
  const hit = (fx, fy) => { const at = document.elementFromPoint(r.left + r.width * fx, r.top + r.height * fy);
    return !!at && (at.contains(svg) || svg.contains(at)); };
  if (![[0.5, 0.5], [0.1, 0.1], [0.9, 0.1], [0.1, 0.9], [0.9, 0.9]].every(([fx, fy]) => hit(fx, fy))) return [];
  for (let up = svg.parentElement; up; up = up.parentElement) {
    if (getComputedStyle(up).overflow === 'visible') continue;
    const b = up.getBoundingClientRect();
    if (r.left < b.left || r.top < b.top || r.right > b.right || r.bottom > b.bottom) return [];
  }
  const ink = rgb(getComputedStyle(svg).color).slice(0, 3);
  const paper = paperOf(svg);
  // Ink that the eye cannot tell from its ground is not measured.
  if (ink.reduce((n, c, i) => n + Math.abs(c - paper[i]), 0) < 150 || opacityOf(svg) < 1) return [];
  return [{name: svg.dataset.icon, box: [r.left, r.top, r.width, r.height], ink, paper, html: svg.outerHTML}];
});
const css = [...document.styleSheets].flatMap((sheet) => { try { return [...sheet.cssRules].map((rule) => rule.cssText); } catch { return []; } }).join('\n');
step('icons', {icons, css, inner: [innerWidth, innerHeight]});
await until(() => goes > 0);
return 'shown';
)js");
    const json shown = step("icons");
    ASSERT_TRUE(shown.is_object());
    EXPECT_EQ(shown["inner"], json({366, 240})) << shown["inner"];
    const Picture desktop = take_picture(display_, window_, dir_.path() / "desktop-icons-300.png");
    press({"Pause"});
    EXPECT_EQ(result(*program_, 60s), "shown");
    ends_cleanly(*program_);
    ASSERT_EQ(desktop.width, 1100);
    const json& icons = shown["icons"];
    // The toolbar's, the rail's and both stripes' at least.
    ASSERT_GE(icons.size(), 8U) << icons.dump();

    // The same icons in a page of their own, each in a cell of its size, colour and ground, drawn
    // by Chromium as a tab zoomed to 300 % draws them.
    constexpr int kZoom = 3;
    constexpr double kCell = 24;
    std::ostringstream page;
    page << "<!doctype html><html style=\"zoom: " << kZoom << "\"><head><style>"
         << shown["css"].get<std::string>()
         << "</style><style>body { margin: 0; background: #fff; } .icon-cell { position: absolute; display: "
            "flex; "
            "align-items: center; justify-content: center; } .icon-cell > svg { margin: 0 !important; }"
            "</style></head><body>";
    std::vector<json> cells;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const json& icon = icons[i];
        const double w = icon["box"][2].get<double>(), h = icon["box"][3].get<double>();
        const double x = (i % 10) * kCell * 1.5, y = (i / 10) * kCell * 1.5;
        auto css_rgb = [](const json& c) {
            return "rgb(" + std::to_string(c[0].get<int>()) + "," + std::to_string(c[1].get<int>()) + "," +
                   std::to_string(c[2].get<int>()) + ")";
        };
        page << "<div class=\"icon-cell\" style=\"left:" << x << "px;top:" << y << "px;width:" << kCell
             << "px;height:" << kCell << "px;color:" << css_rgb(icon["ink"])
             << ";background:" << css_rgb(icon["paper"]) << "\"><div style=\"width:" << w << "px;height:" << h
             << "px;display:flex\">" << icon["html"].get<std::string>() << "</div></div>";
        cells.push_back({static_cast<int>(x * kZoom), static_cast<int>(y * kZoom),
                         static_cast<int>(kCell * kZoom), static_cast<int>(kCell * kZoom)});
    }
    page
        << "<style>.icon-cell svg { width: 100% !important; height: 100% !important; }</style></body></html>";
    const fs::path html = dir_.path() / "icons-300.html";
    std::ofstream(html) << page.str();
    const fs::path png = dir_.path() / "browser-icons-300.png";
    const int width = static_cast<int>(10 * kCell * 1.5 * kZoom);
    const int height = static_cast<int>(((icons.size() + 9) / 10) * kCell * 1.5 * kZoom);
    auto drawn = platform::run_and_capture(
        {.argv = {"timeout", "120", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                  "--hide-scrollbars", "--user-data-dir=" + (dir_.path() / "chromium").string(),
                  "--screenshot=" + png.string(),
                  "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                  "file://" + html.string()}});
    ASSERT_TRUE(drawn && fs::exists(png)) << (drawn ? drawn->err : drawn.error().message());
    const fs::path ppm = dir_.path() / "browser-icons-300.ppm";
    display_.tool({"convert", png.string(), "-depth", "8", ppm.string()});
    Picture browser;
    {
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int most = 0;
        ASSERT_TRUE(in >> magic >> browser.width >> browser.height >> most && magic == "P6" && most == 255);
        in.get();
        browser.rgb.resize(static_cast<std::size_t>(browser.width) * browser.height * 3);
        in.read(reinterpret_cast<char*>(browser.rgb.data()),
                static_cast<std::streamsize>(browser.rgb.size()));
        ASSERT_TRUE(in);
    }
    fs::create_directories(kArtifacts);
    fs::copy_file(png, kArtifacts / png.filename(), fs::copy_options::overwrite_existing);

    std::vector<std::string> unlike;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const json& icon = icons[i];
        const json colours = {{"ink", icon["ink"]}, {"paper", icon["paper"]}};
        const json box = {static_cast<int>(std::floor(icon["box"][0].get<double>() * kZoom)),
                          static_cast<int>(std::floor(icon["box"][1].get<double>() * kZoom)),
                          static_cast<int>(std::ceil(icon["box"][2].get<double>() * kZoom)) + 1,
                          static_cast<int>(std::ceil(icon["box"][3].get<double>() * kZoom)) + 1};
        const double in_window = icon_ink(desktop, box, colours);
        const double in_browser = icon_ink(browser, cells[i], colours);
        if (in_browser <= 0 || std::abs(in_window - in_browser) > 0.25 * in_browser)
            unlike.push_back(icon["name"].get<std::string>() + ": " +
                             std::to_string(static_cast<int>(in_window)) + " in the window, " +
                             std::to_string(static_cast<int>(in_browser)) + " in the browser");
    }
    EXPECT_TRUE(unlike.empty()) << ::testing::PrintToString(unlike) << " of " << icons.size();
}

// Go to Line by keys: Ctrl+G, the line's number, Enter; what is typed at once lands at that line.
TEST_F(DesktopKeys, GoToLineTakesTheKeysTypedAfterItsEnterAtThatLine) {
    std::string lines;
    for (int i = 1; i <= 8; ++i) lines += "line " + std::to_string(i) + "\n";
    const fs::path tree = make_thread({{"lines.txt", lines}});
    ASSERT_FALSE(tree.empty());
    start_keys(R"js(
await chooser('lines.txt');
await until(() => focused() === 'lines.txt');
step('opened', state('lines.txt'));
await until(() => dialog('Go to Line'));
step('go-to-line');
await until(() => (textOf('lines.txt') ?? '').includes('XY'));
return state('lines.txt');
)js");
    go_to_file("lines.txt");
    step("opened");
    press_until({"ctrl+g"}, "go-to-line");
    type("5");
    press({"Return"});
    type("XY");
    const json page = result(*program_, 180s);
    std::string expected = lines;
    expected.insert(expected.find("line 5"), "XY");
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["text"], expected) << page;
    EXPECT_EQ(page["focused"], "lines.txt") << page;
    EXPECT_EQ(page["caret"], json({{"line", 5}, {"column", 3}})) << page;
    press({"ctrl+s"});
    EXPECT_TRUE(eventually([&] { return read(tree / "lines.txt") == expected; }, 60s))
        << read(tree / "lines.txt");
    ends_cleanly(*program_);
}

// Commit… by Ctrl+K from an editor while the Commit window is hidden: the window opens with the focus
// in its message, so the letters typed next fill the message and the file keeps its text.
TEST_F(DesktopKeys, CtrlKWithTheCommitWindowHiddenTakesTheLettersTypedNextIntoTheMessage) {
    const std::string clock = "#include <time.h>\n\nint window_clock(void) { return 0; }\n";
    const fs::path tree = make_thread({{"window-clock.c", clock}});
    ASSERT_FALSE(tree.empty());
    start_keys(R"js(
await chooser('window-clock.c');
await until(() => focused() === 'window-clock.c');
const box = () => document.querySelector('textarea[aria-label="Commit message"]');
step('opened', {commitShown: !!box()?.offsetParent});
await until(() => box()?.offsetParent);
step('commit shown');
await until(() => box().value === 'Zmsg' || (textOf('window-clock.c') ?? '').includes('Zmsg'));
return {message: box().value, text: textOf('window-clock.c'), at: document.activeElement?.getAttribute('aria-label') ?? null};
)js");
    go_to_file("window-clock.c");
    const json opened = step("opened");
    EXPECT_EQ(opened["commitShown"], false) << opened;
    press_until({"ctrl+k"}, "commit shown");
    type("Zmsg");
    const json page = result(*program_, 180s);
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["message"], "Zmsg") << page;
    EXPECT_EQ(page["text"], clock) << page;
    EXPECT_EQ(page["at"], "Commit message") << page;
    EXPECT_EQ(read(tree / "window-clock.c"), clock);
    ends_cleanly(*program_);
}

// Go to File by keys from an editor: keys typed while the chosen file is still read (its open held by
// the page until they were pressed) are typed into its editor once it shows, where its caret is, and
// none into the editor the user left.
TEST_F(DesktopKeys, KeysTypedWhileGoToFilesChoiceOpensLandInThatFile) {
    const fs::path tree =
        make_thread({{"start.txt", "start\n"}, {"target.txt", "first line\nsecond line\n"}});
    ASSERT_FALSE(tree.empty());
    start_keys(R"js(
const own = globalThis.fetch;
let typed = 0;
addEventListener('keydown', (e) => { if (e.key === 'j' || e.key === 'k') typed++; }, true);
globalThis.fetch = async (url, init) => {
  let cmd = null;
  try { cmd = JSON.parse(init?.body ?? 'null')?.cmd; } catch {}
  if (cmd === 'doc_open' && String(init.body).includes('target.txt')) {
    step('open-held');
    await until(() => typed >= 2);
  }
  return own(url, init);
};
await chooser('start.txt');
await until(() => focused() === 'start.txt');
step('first open');
await chooser('target.txt');
await until(() => (textOf('target.txt') ?? '').startsWith('jk')).catch(() => null);
await pause();
return state('target.txt');
)js");
    go_to_file("start.txt");
    step("first open");
    go_to_file("target.txt");
    step("open-held");
    type("jk");
    const json page = result(*program_, 180s);
    ASSERT_TRUE(page.is_object()) << page;
    EXPECT_EQ(page["text"], "jkfirst line\nsecond line\n") << page;
    EXPECT_EQ(page["focused"], "target.txt") << page;
    EXPECT_EQ(page["caret"], json({{"line", 1}, {"column", 3}})) << page;
    press({"ctrl+s"});
    EXPECT_TRUE(eventually([&] { return read(tree / "target.txt") == "jkfirst line\nsecond line\n"; }, 60s))
        << read(tree / "target.txt");
    EXPECT_EQ(read(tree / "start.txt"), "start\n");
    ends_cleanly(*program_);
}

// Escape, then "ab", while the declaration's answer is held: the jump is dropped as it comes.
TEST_F(DesktopKeys, AJumpAnsweredAfterEscapeAndTypingOpensNothingAndWritesNothing) {
    const HeldJump jump =
        held_jump({"textDocument/definition", "textDocument/declaration"}, json::object(), json::object());
    ASSERT_FALSE(jump.tree.empty());
    start_jump(R"js(
// The keys have reached the page.
await until(() => typed >= 2);
step('typed', {asked, answered});
await until(() => answered === asked);
await until(() => (textOf('main.go') ?? '').includes('ab'), 15000).catch(() => null);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return {...state('main.go'), asked, answered};
)js");
    ask_jump(jump);
    press({"Escape"});
    type("ab");
    const json typed = step("typed");
    EXPECT_EQ(typed["answered"], 0) << typed;
    std::ofstream(release("textDocument/definition")) << "go\n";
    std::ofstream(release("textDocument/declaration")) << "go\n";
    const json page = result(*program_, 180s);
    EXPECT_TRUE(logged(jump, "\"event\": \"released\"")) << read(jump.log);
    expect_untouched(jump, page);
    ends_cleanly(*program_);
}

// "ab" typed while Optimize Imports (asked after the jump) holds the editor's keys: the text does not
// show them yet when the declaration comes, but the user has moved on; the jump is dropped and the
// letters go in where they were typed once the imports are answered.
TEST_F(DesktopKeys, AJumpAnsweredWhileTheKeysTypedAfterItAreHeldOpensNothing) {
    const HeldJump jump =
        held_jump({"textDocument/definition", "textDocument/declaration", "textDocument/codeAction"},
                  {{"codeActionProvider", {{"codeActionKinds", {"source.organizeImports"}}}}},
                  {{"textDocument/codeAction", json::array()}});
    ASSERT_FALSE(jump.tree.empty());
    start_jump(R"js(
let optimizing = false;
watched.push((cmd, body) => { if (cmd === 'lsp_code_action_query' && body.includes('source.organizeImports')) optimizing = true; });
await until(() => optimizing);
step('optimizing');
await until(() => typed >= 2);
step('typed', {asked, answered, text: textOf('main.go')});
await until(() => answered === asked);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
step('jump answered', state('main.go'));
await until(() => (textOf('main.go') ?? '').includes('ab'), 15000).catch(() => null);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return {...state('main.go'), asked, answered};
)js");
    ask_jump(jump);
    press_until({"ctrl+alt+o"}, "optimizing");
    type("ab");
    const json typed = step("typed");
    EXPECT_EQ(typed["answered"], 0) << typed;
    // Held for Optimize Imports, not yet typed.
    EXPECT_EQ(typed["text"], jump.main_go) << typed;
    std::ofstream(release("textDocument/definition")) << "go\n";
    std::ofstream(release("textDocument/declaration")) << "go\n";
    const json answered = step("jump answered");
    EXPECT_EQ(answered["editors"], json({"main.go"})) << answered;
    std::ofstream(release("textDocument/codeAction")) << "go\n";
    expect_untouched(jump, result(*program_, 180s));
    ends_cleanly(*program_);
}

TEST(DesktopFallback, WithoutADisplayTheLoopbackShellServes) {
    TempDir dir;
    for (std::optional<std::string> display :
         {std::optional<std::string>(), std::optional<std::string>(":987654")}) {
        platform::ChildEnv env{
            .inherit = true,
            .set = {{"HOME", dir.path().string()}, {"QUORREL_HOME", (dir.path() / "q").string()}},
            .remove = {"WAYLAND_DISPLAY", "DISPLAY"}};
        if (display) env.set.emplace_back("DISPLAY", *display);
        Running program({.argv = {kProgram}, .env = env});
        ASSERT_TRUE(program.started());
        auto url = program.out().line_starting("tarnwick: serving at ", 30s);
        ASSERT_TRUE(url) << program.err().text();
        EXPECT_TRUE(std::regex_match(*url, std::regex(R"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64})")))
            << *url;
        EXPECT_TRUE(program.err().line_starting(app::kNoDisplayText, 30s)) << program.err().text();
        auto status = program.terminate();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
    }
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

TEST(DesktopCommandLine, TheTestScriptGoesWithTheTestHooks) {
    auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "tarnwick");
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        return app::parse_command_line(static_cast<int>(argv.size()), argv.data());
    };
    auto hooked = parse({"--e2e-hooks", "--e2e-script", "/tmp/s.js"});
    ASSERT_TRUE(hooked);
    EXPECT_EQ(hooked->e2e_script, "/tmp/s.js");
    EXPECT_FALSE(hooked->serve);
    EXPECT_EQ(parse({"--e2e-script", "/tmp/s.js"}).error().message(), "--e2e-script goes with --e2e-hooks");
    EXPECT_EQ(parse({"--e2e-hooks", "--e2e-script"}).error().message(), "--e2e-script needs a file");
}

}  // namespace
}  // namespace tarnwick::testing
