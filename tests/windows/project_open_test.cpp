// project_open and project_close through the dispatcher: where an opened project goes, and closing
// a project whose threads still have plain terminals or agent sessions running in their worktrees.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "fixture.h"
#include "git/git_fixture.h"
#include "term/control.h"
#include "term/start.h"
#include "threads/catalog.h"
#include "windows/queries.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class ProjectOpen : public WindowsTest {
protected:
    KeptReply::Answer call(std::string cmd, json args, std::string label = "main") {
        return dispatch_and_wait(app_, std::move(cmd), std::move(label), std::move(args));
    }
    fs::path root_of(const std::string& name) { return home() / "work" / name; }
    // Thread t1 of project `name`, one root whose worktree is `worktree`, agent profile "a".
    std::string project_with_thread(const std::string& name, const fs::path& worktree) {
        fs::create_directories(worktree);
        const std::string id = shown_project(name, "main");
        write_file(quorrel_home() / "threads" / "t1.json", json({{"id", "t1"},
                                                                 {"name", "One"},
                                                                 {"roots",
                                                                  {{{"repo", root_of(name).string()},
                                                                    {"worktree", worktree.string()},
                                                                    {"role", "governed"}}}},
                                                                 {"agentProfileId", "a"},
                                                                 {"createdAt", "2024-01-01T00:00:00Z"}})
                                                               .dump());
        EXPECT_TRUE(threads::thread_catalog_snapshot(state_.threads, quorrel_home() / "threads"));
        auto state = stored(id);
        state.thread_ids = {"t1"};
        EXPECT_TRUE(projects::save_project_state(state));
        return id;
    }
    // The project registered at its root and shown by `label`, as after an earlier open there.
    std::string shown_project(const std::string& name, const std::string& label) {
        const std::string id = project(name);
        EXPECT_TRUE(state_.projects.with_projects([&](auto& list) { list.push_back({id, root_of(name)}); }));
        open(label, id);
        return id;
    }
};

struct Placement {
    std::vector<std::pair<std::string, std::string>> windows;  // label, project name ("" shows none)
    std::string opened;                                        // the project name opened from main
    std::vector<std::string> labels_after;
    std::string window_showing_it;
};

void PrintTo(const Placement& placement, std::ostream* out) { *out << "opening " << placement.opened; }

class PlacementTable : public ProjectOpen, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTable, TheOpenedProjectGoesWhereThePlacementSays) {
    const Placement& c = GetParam();
    std::map<std::string, std::string> ids;
    for (const auto& [label, name] : c.windows) {
        if (name.empty()) {
            open(label);
        } else {
            ids[name] = shown_project(name, label);
        }
    }
    if (!ids.contains(c.opened)) ids[c.opened] = project(c.opened);

    auto answer = answer_value(call("project_open", {{"root", root_of(c.opened).string()}}));
    EXPECT_EQ(answer["id"], ids[c.opened]);
    EXPECT_EQ(labels(), c.labels_after);
    EXPECT_EQ(shown(c.window_showing_it), ids[c.opened]);
    // The calling window keeps what it showed unless it takes the project itself.
    if (c.window_showing_it != "main") {
        EXPECT_EQ(shown("main"), ids[c.windows.front().second]);
    }
}

std::string placement_name(const ::testing::TestParamInfo<Placement>& info) {
    static const char* const names[] = {"AlreadyHere", "FocusedElsewhere", "NewProject2Between1And3",
                                        "TakenByTheEmptyCaller"};
    return names[info.index];
}

const Placement kPlacements[] = {
    {{{"main", "p"}}, "p", {"main"}, "main"},
    {{{"main", "p"}, {"project-1", "q"}}, "q", {"main", "project-1"}, "project-1"},
    {{{"main", "p"}, {"project-1", "a"}, {"project-3", "b"}},
     "c",
     {"main", "project-1", "project-2", "project-3"},
     "project-2"},
    {{{"main", ""}}, "d", {"main"}, "main"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlacementTable, ::testing::ValuesIn(kPlacements), placement_name);

TEST_F(ProjectOpen, ClosingWithLiveTerminalsAsksAndConfirmedEndsThem) {
    // A thread of the project with one root whose worktree runs a plain terminal.
    const fs::path worktree = home() / "work" / "wt";
    const std::string id = project_with_thread("live", worktree);

    term::TerminalOptions options{.cwd = worktree.string(), .shell = "/bin/sh"};
    auto terminal = term::start_terminal(state_.terminals, options, "main",
                                         {.window_open = [] { return true; },
                                          .exited = [](term::TerminalExited) {},
                                          .output = {.send = [](std::string_view) { return true; }}});
    ASSERT_TRUE(terminal) << terminal.error().message();

    auto refused = call("project_close", {{"id", id}, {"confirmLive", false}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json_text)["kind"], "projectLive");
    EXPECT_EQ(json::parse(refused.json_text)["data"]["live"],
              json::array({"a terminal of \u201cOne\u201d (t1)"}));
    EXPECT_TRUE(stored(id).open);
    EXPECT_TRUE(term::terminal_exists(state_.terminals, terminal->id));

    auto closed = call("project_close", {{"id", id}, {"confirmLive", true}});
    ASSERT_TRUE(closed.ok) << closed.json_text;
    EXPECT_FALSE(stored(id).open);
    EXPECT_FALSE(term::terminal_exists(state_.terminals, terminal->id));
}

TEST_F(ProjectOpen, ClosingWithALiveAgentSessionAsksAndConfirmedEndsIt) {
    const fs::path worktree = home() / "work" / "wt";
    const std::string id = project_with_thread("agent", worktree);
    write_agent_standin(home() / "bin" / "agent-standin", quorrel_home(), "a");
    const SessionsEndedAtExit ended(state_);
    auto started = call("session_start", {{"threadId", "t1"}});
    ASSERT_TRUE(started.ok) << started.json_text;
    ASSERT_TRUE(state_.sessions.exists("t1"));

    auto refused = call("project_close", {{"id", id}, {"confirmLive", false}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json_text)["kind"], "projectLive");
    EXPECT_TRUE(stored(id).open);
    EXPECT_TRUE(state_.sessions.exists("t1"));

    auto closed = call("project_close", {{"id", id}, {"confirmLive", true}});
    ASSERT_TRUE(closed.ok) << closed.json_text;
    EXPECT_FALSE(stored(id).open);
    EXPECT_FALSE(state_.sessions.exists("t1"));
}

TEST_F(ProjectOpen, ATerminalOutsideTheThreadsWorktreesIsNoLiveWork) {
    const std::string id = shown_project("quiet", "main");
    term::TerminalOptions options{.cwd = home().string(), .shell = "/bin/sh"};
    auto terminal = term::start_terminal(state_.terminals, options, "main",
                                         {.window_open = [] { return true; },
                                          .exited = [](term::TerminalExited) {},
                                          .output = {.send = [](std::string_view) { return true; }}});
    ASSERT_TRUE(terminal);
    auto closed = call("project_close", {{"id", id}, {"confirmLive", false}});
    EXPECT_TRUE(closed.ok) << closed.json_text;
    EXPECT_FALSE(stored(id).open);
}

// Open in New Window of a worktree: a git folder that is no project gets a window of its own, which
// says the folder, is brought forward when asked again, is no blank window for New Window, and whose
// folder the workbench's roots and consoles take; a project folder still opens as its project.
TEST_F(ProjectOpen, AWorktreeThatIsNoProjectOpensInAWindowOfItsOwn) {
    const std::string id = shown_project("p", "main");
    const fs::path checkout = home() / "work" / "checkout";
    init_repo(checkout);
    auto opened = answer_value(
        call("window_open_project", {{"root", checkout.string()}, {"newWindow", true}, {"worktree", true}}));
    EXPECT_EQ(opened["outcome"], "opened");
    EXPECT_EQ(opened["folder"], checkout.string());
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "project-1"}));
    EXPECT_EQ(shown("project-1"), std::nullopt);
    auto context = answer_value(call("window_context", json::object(), "project-1"));
    EXPECT_EQ(context["folder"], checkout.string());
    EXPECT_EQ(context["projectId"], nullptr);
    EXPECT_EQ(windows::app_window_project_folder(ctx_, "project-1").value(),
              std::optional<fs::path>(checkout));

    auto again = answer_value(
        call("window_open_project", {{"root", checkout.string()}, {"newWindow", true}, {"worktree", true}}));
    EXPECT_EQ(again["outcome"], "focused");
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "project-1"}));

    // New Window makes a blank window beside it.
    EXPECT_TRUE(call("window_new", json::object()).ok);
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "project-1", "project-2"}));
    EXPECT_FALSE(answer_value(call("window_context", json::object(), "project-2")).contains("folder"));

    // A folder that is no git worktree is refused; a project folder opens as the project it is.
    const fs::path plain = home() / "work" / "plain";
    fs::create_directories(plain);
    EXPECT_FALSE(
        call("window_open_project", {{"root", plain.string()}, {"newWindow", true}, {"worktree", true}}).ok);
    auto project = answer_value(call(
        "window_open_project", {{"root", root_of("p").string()}, {"newWindow", true}, {"worktree", true}}));
    EXPECT_EQ(project["project"]["id"], id);
}

}  // namespace
}  // namespace tarnwick::testing
