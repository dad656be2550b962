// A project window the program opens on the desktop: a copy of main titled with the project's name,
// its top-left corner at the centre of main's monitor (no window manager runs on the private
// display, so the maximize request changes nothing there).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "shell/webkit/desktop.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// What the scripts call the program's commands with, as the page does.
constexpr std::string_view kWindowCall = R"js(
const call = async (cmd, args = {}) => {
  const response = await fetch('/__ipc/invoke', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({cmd, args}),
  });
  return {status: response.status, body: await response.json()};
};
)js";

// The id of the visible window whose title matches, once the main loop has built it; empty if none
// comes.
std::string shown_window(VirtualDisplay& display, const std::string& title) {
    std::string id;
    eventually([&] {
        const std::string found = display.tool({"xdotool", "search", "--onlyvisible", "--name", title});
        id = found.substr(0, found.find('\n'));
        return !id.empty();
    });
    return id;
}

TEST(ProjectWindow, OpensTitledAtTheMonitorCentre) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb and dbus-daemon are needed (scripts/deps installs them)";
    TempDir dir;
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "quorrel");
    const fs::path root = dir.path() / "alpha";
    fs::create_directories(root / ".tarnwick");
    std::ofstream(root / ".tarnwick" / "project.json") << R"({"id":"desk-alpha","name":"Alpha Desk"})";

    const fs::path script = dir.path() / "open.js";
    std::ofstream(script) << kWindowCall << R"js(
const opened = await call('window_open_project', {root: )js"
                          << json(root.string()).dump() << R"js(, newWindow: true});
const context = await call('window_context');
return {outcome: opened.body.outcome, windows: context.body.windows};
)js";
    Running program({.argv = {kProgram, "--e2e-hooks", "--e2e-script", script.string()},
                     .env = display.env(dir.path() / "home", dir.path() / "quorrel")});
    ASSERT_TRUE(program.started());
    auto line = program.out().line_starting("tarnwick-e2e-result: ", 90s);
    ASSERT_TRUE(line) << program.err().text();
    EXPECT_EQ(json::parse(*line), (json{{"outcome", "opened"}, {"windows", 2}}));

    const std::string id = shown_window(display, "^Alpha Desk$");
    ASSERT_FALSE(id.empty()) << display.tool({"xwininfo", "-root", "-tree"});
    std::string info;
    std::smatch x, y;
    eventually([&] {
        info = display.tool({"xwininfo", "-id", id});
        std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))"));
        std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))"));
        return x.size() > 1 && x[1] == "640" && y[1] == "400";
    });
    // The private display is 1280 × 800.
    ASSERT_GT(x.size(), 1u) << info;
    EXPECT_EQ(x[1].str() + "," + y[1].str(), "640,400") << info;

    auto status = program.terminate();
    ASSERT_TRUE(status);
}

// Open in New Window of a worktree that is no project (a repository's main checkout): a window of
// its own on the desktop, titled with the folder's name, whose context names the folder.
TEST(ProjectWindow, AWorktreeThatIsNoProjectOpensInAWindowOfItsOwn) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb and dbus-daemon are needed (scripts/deps installs them)";
    TempDir dir;
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "quorrel");
    const fs::path root = dir.path() / "checkout-desk";
    init_repo(root);

    const fs::path script = dir.path() / "open.js";
    std::ofstream(script) << kWindowCall << R"js(
const root = )js" << json(root.string()).dump()
                          << R"js(;
const opened = await call('window_open_project', {root, newWindow: true, worktree: true});
const again = await call('window_open_project', {root, newWindow: true, worktree: true});
const context = await call('window_context');
return {outcome: opened.body.outcome, folder: opened.body.folder, again: again.body.outcome,
        windows: context.body.windows};
)js";
    Running program({.argv = {kProgram, "--e2e-hooks", "--e2e-script", script.string()},
                     .env = display.env(dir.path() / "home", dir.path() / "quorrel")});
    ASSERT_TRUE(program.started());
    auto line = program.out().line_starting("tarnwick-e2e-result: ", 90s);
    ASSERT_TRUE(line) << program.err().text();
    // Asked twice, the one window comes forward.
    EXPECT_EQ(json::parse(*line),
              (json{{"outcome", "opened"}, {"folder", root.string()}, {"again", "focused"}, {"windows", 2}}));

    const std::string id = shown_window(display, "^checkout-desk$");
    EXPECT_FALSE(id.empty()) << display.tool({"xwininfo", "-root", "-tree"});

    auto status = program.terminate();
    ASSERT_TRUE(status);
}

}  // namespace
}  // namespace tarnwick::testing
