/*
 * Runs the project commands end to end: each test prepares files and saved machine state in a
 * temporary home, sends a command through the dispatcher, and checks the JSON reply together with
 * what was left on disk. `ProjectCommands` supplies the `main` window and the helper that keeps a
 * refusal readable; `ProjectChanges` adds a scripted tool on PATH and collects the
 * `projects_changed` payloads. State has to be saved before a command can find a project by id,
 * unless `project_open` registers it from its root. Many tests also check the order of refusals by
 * sending input that fails one check while passing the others.
 */
#include "projects/commands.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/event_listeners.h"
#include "fixture.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "publishing/publication.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "support/dispatcher.h"
#include "threads/catalog.h"

namespace tarnwick::projects {
namespace {

using nlohmann::json;
using tarnwick::testing::KeptReply;
using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// The project commands through the real dispatcher, on a temporary home.
class ProjectCommands : public tarnwick::testing::Dispatching<ProjectsTest> {
protected:
    // The declared `main` window exists in the shell, as after start-up.
    ProjectCommands() {
        // The context goes in before the window is created, so that `main` is made in a shell that
        // already has its configuration.
        shell_.set_context(app::context::build_app_context(app::context::embedded_assets()));
        EXPECT_TRUE(shell_.create_window({.label = "main"}));
    }
    // Waits for the reply and returns it whole, so a test can look at `ok` and the error JSON of a
    // refused command. The label says which window the call comes from; passing one that was never
    // created exercises the window check.
    KeptReply::Answer answer(std::string cmd, json args = json::object(), std::string label = "main") {
        return tarnwick::testing::dispatch_and_wait(app_, std::move(cmd), std::move(label), std::move(args));
    }
    // Writes only the project file, with the name derived from the id: `p` gives "Project p". The
    // id is pasted into the JSON unescaped, so it must hold no quotes or backslashes. No machine
    // state is saved here; tests that address the project by id without opening it save that
    // themselves.
    fs::path project(const std::string& id) {
        const auto root = folder(id);
        write_file(project_file_path(root), R"({"id": ")" + id + R"(", "name": "Project )" + id + "\"}");
        return root;
    }
};

TEST_F(ProjectCommands, OpenListCloseAndRecent) {
    write_file(
        quorrel_home() / "threads" / "t1.json",
        R"({"id": "t1", "name": "One", "roots": [], "agentProfileId": "a", "createdAt": "2024-01-01T00:00:00Z"})");
    // The known threads are the thread registry's, as the start-up catalog load fills it.
    ASSERT_TRUE(threads::thread_catalog_snapshot(state_.threads, quorrel_home() / "threads"));
    const auto root = project("p");
    // The state claims two threads, but only `t1` has a file in the threads folder. The replies
    // below must therefore leave `t9` out.
    ASSERT_TRUE(
        save_project_state(MachineState{.id = "p", .root = root.string(), .thread_ids = {"t1", "t9"}}));
    // Saved state alone does not make a project open.
    EXPECT_EQ(value("projects_list"), json::array());

    auto opened = value("project_open", {{"root", root.string()}});
    EXPECT_EQ(opened["id"], "p");
    EXPECT_EQ(opened["open"], true);
    EXPECT_EQ(opened["threadIds"], json::array({"t1"}));
    auto listed = value("projects_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "Project p");
    EXPECT_EQ(value("projects_claimed_threads"), json::array({"t1"}));

    // A command with nothing to return answers null, which is how success looks here. Closing
    // takes the project off the open list but keeps it among the recent ones.
    EXPECT_EQ(value("project_close", {{"id", "p"}, {"confirmLive", false}}), nullptr);
    EXPECT_EQ(value("projects_list"), json::array());
    auto recent = value("projects_recent");
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["id"], "p");
    EXPECT_TRUE(recent[0].contains("lastOpenedAt"));
}

TEST_F(ProjectCommands, ArgumentsAndWindowsAreCheckedFirst) {
    const auto root = project("p");
    // `p` is not open at this point, yet the refusal names the absent argument: arguments are
    // checked before the project is looked up.
    auto no_confirm = answer("project_close", {{"id", "p"}});
    EXPECT_FALSE(no_confirm.ok);
    EXPECT_NE(no_confirm.json_text.find("confirmLive"), std::string::npos) << no_confirm.json_text;
    auto not_text = answer("project_open", {{"root", 5}});
    EXPECT_FALSE(not_text.ok);
    EXPECT_NE(not_text.json_text.find("root"), std::string::npos);

    // The root is a valid project, so the window label is the sole reason to refuse. The empty
    // registry then shows that the refusal came before anything was opened.
    auto unknown_window = answer("project_open", {{"root", root.string()}}, "project-7");
    EXPECT_FALSE(unknown_window.ok) << unknown_window.json_text;
    EXPECT_TRUE(registered_project_ids(state_.projects).value().empty());

    auto not_a_project = answer("project_open", {{"root", folder("plain").string()}});
    EXPECT_EQ(json::parse(not_a_project.json_text)["kind"], "notAProject");
    // With `confirmLive` given, the call gets past the argument check and fails on the unknown id
    // instead.
    auto missing = answer("project_close", {{"id", "nobody"}, {"confirmLive", true}});
    EXPECT_EQ(json::parse(missing.json_text)["kind"], "projectMissing");
}

TEST_F(ProjectCommands, ForgettingAnnouncesOnceAndRefusesAnOpenProject) {
    const auto root = project("p");
    ASSERT_TRUE(value("project_open", {{"root", root.string()}}).is_object());
    auto still_open = answer("project_recent_forget", {{"id", "p"}});
    EXPECT_FALSE(still_open.ok);
    EXPECT_EQ(json::parse(still_open.json_text)["kind"], "projectStillOpen");

    ASSERT_TRUE(value("project_close", {{"id", "p"}, {"confirmLive", true}}).is_null());
    // Counted after the open and the close, so that lines logged by those two commands do not mix
    // with the one expected from forgetting.
    const auto announced_before = log_lines().size();
    EXPECT_EQ(value("project_recent_forget", {{"id", "p"}}), nullptr);
    EXPECT_EQ(value("projects_recent"), json::array());
    // No window listens in this test, so the one announcement shows as one logged failure.
    auto lines = log_lines();
    // Exact equality matters: a second announcement would log a second line and fail here.
    ASSERT_EQ(lines.size(), announced_before + 1);
    EXPECT_TRUE(lines.back().starts_with("[projects] no se pudo anunciar el cambio: "));
}

TEST_F(ProjectCommands, RevealOfAGoneRootStartsNothing) {
    // The path is built by hand because `folder()` would create it, and the test needs a root that
    // does not exist.
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = (work() / "gone").string()}));
    auto gone = answer("project_reveal", {{"id", "p"}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(json::parse(gone.json_text)["kind"], "rootMissing");
}

// Without the maker's tool, a project none of whose folders holds a model's files has no governance
// repository; one that does still needs the tool to say so.
TEST_F(ProjectCommands, TopologyWithoutTheToolOfAProjectWithoutGovernance) {
    // PATH is reduced to one empty folder, so no program can be found through it, whatever the
    // machine has installed.
    fs::create_directories(work() / "empty-bin");
    tarnwick::testing::ScopedEnv path("PATH", (work() / "empty-bin").string());
    const auto root = project("p");
    // The commands below find the root through this saved state; the project is never opened.
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = root.string()}));
    auto topology = answer("project_topology", {{"projectId", "p"}});
    ASSERT_TRUE(topology.ok) << topology.json_text;
    EXPECT_EQ(json::parse(topology.json_text)["governanceRoot"], "");
    // The residence itself is accepted, so the refusal is about having no governance folder to
    // write it to.
    auto set = answer("project_topology_set", {{"projectId", "p"}, {"residence", "stellwort"}});
    EXPECT_EQ(json::parse(set.json_text)["kind"], "noGovernanceRoot") << set.json_text;

    // The model file is the one thing that changes between the two queries. It turns a successful
    // answer into `engineUnavailable`, because the folder can no longer be ruled out without
    // asking the tool.
    write_file(root / "project-model.yaml", "project: p\n");
    auto governed = answer("project_topology", {{"projectId", "p"}});
    EXPECT_EQ(json::parse(governed.json_text)["kind"], "engineUnavailable") << governed.json_text;
}

// The commands that change projects, with a stand-in for the maker's tool on PATH: a folder holding
// `gov.txt` has a governance model whose status is the file's text ("draft" when it is empty), any
// other has none.
class ProjectChanges : public ProjectCommands {
protected:
    ProjectChanges() : path_("PATH", (work() / "bin").string() + ":/usr/bin:/bin") {
        // The script takes the folder to inspect from its fourth argument. Without `gov.txt` there
        // it exits with 3; otherwise it prints a projection carrying the status, so a file reading
        // `active` gives `"status":"active"`. Subcommands it does not know exit with 2.
        write_file(
            work() / "bin" / "quorrel",
            "#!/bin/sh\n"
            "case \"$1\" in\n"
            "--version) echo 0.21.0 ;;\n"
            "model) [ -f \"$4/gov.txt\" ] || exit 3; s=$(cat \"$4/gov.txt\");\n"
            "  printf '{\"projection\":1,\"engine\":\"q\",\"root\":\"r\",\"project\":{\"status\":\"%s\"}}' "
            "\"${s:-draft}\" ;;\n"
            "*) exit 2 ;;\n"
            "esac\n");
        // Without the execute permission the script could not be started through PATH.
        fs::permissions(work() / "bin" / "quorrel", fs::perms::owner_all);
        // The callback takes the lock because an announcement may arrive on a thread other than
        // the one reading the list.
        listener_ = app::events::listen("projects_changed", [this](std::string_view payload) {
            std::lock_guard guard(lock_);
            announced_.push_back(std::string(payload));
        });
    }
    // The callback holds `this`, so it is removed in the destructor body, before `lock_` and
    // `announced_` are destroyed.
    ~ProjectChanges() override { app::events::unlisten(listener_); }
    // Hands over what has been collected and leaves the list empty. Each check thus covers just
    // the announcements since the previous call, and a skipped call would let earlier ones spill
    // into the next check.
    std::vector<std::string> announced() {
        std::lock_guard guard(lock_);
        return std::exchange(announced_, {});
    }
    // Parses without throwing. A reply that is not a JSON object comes back as its raw text, so a
    // failed comparison prints what was really answered.
    std::string kind(const KeptReply::Answer& got) {
        auto parsed = json::parse(got.json_text, nullptr, false);
        return parsed.is_object() ? parsed.value("kind", "") : got.json_text;
    }

    tarnwick::testing::ScopedEnv path_;
    std::uint64_t listener_ = 0;
    std::mutex lock_;
    // Payloads in order of arrival, guarded by `lock_`.
    std::vector<std::string> announced_;
};

TEST_F(ProjectChanges, TopologyOfAProjectAndOfAFolder) {
    const auto root = project("p");
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = root.string()}));
    // With no governance folder the query still succeeds and reports the default residence, marked
    // as not declared.
    auto none = value("project_topology", {{"projectId", "p"}});
    EXPECT_EQ(none, json::parse(R"({"governanceRoot":"","path":"","present":false,"residence":"github",)"
                                R"("origin":"default","declared":null})"));
    auto no_root = answer("project_topology_set", {{"projectId", "p"}, {"residence", "stellwort"}});
    EXPECT_EQ(kind(no_root), "noGovernanceRoot");
    // The project still has no governance folder, yet this refusal names `residence`: the value is
    // checked before the folder is looked for.
    auto bad = answer("project_topology_set", {{"projectId", "p"}, {"residence", "gitlab"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.json_text.find("residence"), std::string::npos);

    // The governance repository is a folder the project file names; a folder that is gone is skipped.
    const fs::path gov = folder("gov");
    write_file(gov / "gov.txt", "");
    // The first external was never created and the second is the governance folder, so the lookup
    // has to pass over the first and go on. The project root itself holds no `gov.txt`.
    write_file(project_file_path(root),
               json({{"id", "p"},
                     {"name", "P"},
                     {"externals", {{{"path", (work() / "gone").string()}}, {{"path", gov.string()}}}}})
                   .dump());
    // `created` is true because no `topology.yaml` existed; the file goes into the governance
    // folder, not the project root.
    auto set = value("project_topology_set", {{"projectId", "p"}, {"residence", "stellwort"}});
    EXPECT_EQ(set["created"], true);
    EXPECT_EQ(set["topology"]["governanceRoot"], gov.string());
    EXPECT_EQ(set["topology"]["residence"], "stellwort");
    EXPECT_EQ(read_file(gov / "topology.yaml"), "residence: stellwort\n");
    EXPECT_EQ(value("project_topology", {{"projectId", "p"}})["origin"], "declared");
    // `root_topology` looks at the given folder only. Asked about the project root it finds
    // nothing, even though the project file there names `gov`; following the externals is what the
    // `projectId` form does.
    EXPECT_EQ(value("root_topology", {{"root", gov.string()}})["residence"], "stellwort");
    EXPECT_EQ(value("root_topology", {{"root", root.string()}})["governanceRoot"], "");
    auto missing = answer("project_topology", {{"projectId", "nobody"}});
    EXPECT_EQ(kind(missing), "projectMissing");
    // Neither the queries nor the successful write announce a project change.
    EXPECT_EQ(announced(), std::vector<std::string>{});
}

TEST_F(ProjectChanges, UpdateDeleteAndMoveAnnounceWhatTheyTouched) {
    const auto root = project("p");
    project("q");
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = root.string(), .thread_ids = {"t1"}}));
    ASSERT_TRUE(save_project_state(MachineState{.id = "q", .root = (work() / "q").string()}));

    auto updated = value("project_update", {{"id", "p"}, {"description", "about"}, {"view", "folders"}});
    EXPECT_EQ(updated["description"], "about");
    auto wrong_view = answer("project_update", {{"id", "p"}, {"view", "tiles"}});
    EXPECT_FALSE(wrong_view.ok);
    // Two updates were sent but one announcement is expected: the refused view must not announce
    // anything.
    EXPECT_EQ(announced(), std::vector<std::string>{R"({"projectIds":["p"]})"});

    // The move touches two projects, the one that loses the thread and the one that gains it, so
    // the payload names both.
    EXPECT_EQ(value("project_move_thread", {{"threadId", "t1"}, {"projectId", "q"}}), nullptr);
    // No project claims `t9` and no target is given. The command still succeeds and announces an
    // empty list of projects.
    EXPECT_EQ(value("project_move_thread", {{"threadId", "t9"}}), nullptr);
    EXPECT_EQ(announced(), (std::vector<std::string>{R"({"projectIds":["p","q"]})", R"({"projectIds":[]})"}));
    EXPECT_EQ(load_project_state("q").value()->thread_ids, std::vector<std::string>{"t1"});

    write_file(root / ".tarnwick" / "extra.txt", "x");
    // With `deleteFiles` false the project's folder stays on disk; the call for `q` below passes
    // true and its `.tarnwick` folder goes.
    EXPECT_EQ(value("project_delete", {{"id", "p"}, {"deleteFiles", false}}), nullptr);
    EXPECT_TRUE(fs::exists(root / ".tarnwick"));
    EXPECT_EQ(value("project_delete", {{"id", "q"}, {"deleteFiles", true}}), nullptr);
    EXPECT_FALSE(fs::exists(work() / "q" / ".tarnwick"));
    // The first delete already removed `q`, so this one is refused, and the check that follows
    // expects no third announcement.
    EXPECT_EQ(kind(answer("project_delete", {{"id", "q"}, {"deleteFiles", true}})), "projectMissing");
    EXPECT_EQ(announced(), (std::vector<std::string>{R"({"projectIds":["p"]})", R"({"projectIds":["q"]})"}));
}

TEST_F(ProjectChanges, BootstrapClaimOnlyFromAPendingMark) {
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = (work() / "p").string()}));
    // A project without a bootstrap mark and an unknown id are both answered with null rather than
    // an error, and the claim does not create a mark.
    EXPECT_EQ(value("project_bootstrap_claim", {{"id", "p"}, {"agentProfileId", "claude"}}), nullptr);
    EXPECT_EQ(value("project_bootstrap_claim", {{"id", "nobody"}, {"agentProfileId", "claude"}}), nullptr);
    EXPECT_EQ(announced(), std::vector<std::string>{});
    EXPECT_FALSE(load_project_state("p").value()->bootstrap);
}

TEST_F(ProjectChanges, TheFirstClaimMakesTheBootstrapThreadTheSecondNothing) {
    const auto root = git_repository("claimed");
    // A worktree needs a commit to start from, and `git init` makes none. The identity is passed
    // on the command line so the commit does not depend on any git configuration.
    ASSERT_TRUE(
        platform::run_and_capture({.argv = {"git", "-C", root.string(), "-c", "user.name=t", "-c",
                                            "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "one"}})
            .value()
            .status.success());
    auto state = MachineState{.id = "p", .root = root.string()};
    state.bootstrap = BootstrapStage::pending;
    ASSERT_TRUE(save_project_state(state));
    auto thread = value("project_bootstrap_claim", {{"id", "p"}, {"agentProfileId", "claude"}});
    EXPECT_EQ(thread["name"], "bootstrap");
    EXPECT_EQ(thread["agentProfileId"], "claude");
    // The mark moves from `pending` to `launched`. That is what makes the second claim below
    // return null and announce nothing.
    EXPECT_EQ(load_project_state("p").value()->bootstrap, BootstrapStage::launched);
    EXPECT_EQ(announced(), std::vector<std::string>{R"({"projectIds":["p"]})"});
    EXPECT_EQ(value("project_bootstrap_claim", {{"id", "p"}, {"agentProfileId", "claude"}}), nullptr);
    EXPECT_EQ(announced(), std::vector<std::string>{});
}

TEST_F(ProjectChanges, AClaimWhoseThreadCannotBeMadeLeavesTheBootstrapPending) {
    // Not a repository: no worktree, so no thread, can be made of it.
    auto state = MachineState{.id = "p", .root = folder("plain").string()};
    state.bootstrap = BootstrapStage::pending;
    ASSERT_TRUE(save_project_state(state));
    auto failed = answer("project_bootstrap_claim", {{"id", "p"}, {"agentProfileId", "claude"}});
    EXPECT_FALSE(failed.ok) << failed.json_text;
    // The mark is left as it was, so the claim can be tried again, and no half-made thread remains
    // in the registry.
    EXPECT_EQ(load_project_state("p").value()->bootstrap, BootstrapStage::pending);
    EXPECT_TRUE(state_.threads.list_threads().value().empty());
    EXPECT_EQ(announced(), std::vector<std::string>{});
}

TEST_F(ProjectChanges, BootstrapTasksAreCheckedInOrder) {
    const auto root = project("p");
    write_file(root / "gov.txt", "");
    auto state = MachineState{.id = "p", .root = root.string()};
    state.bootstrap = BootstrapStage::pending;
    ASSERT_TRUE(save_project_state(state));
    auto task = [](std::string title, std::string description = "d") {
        return json{{"title", std::move(title)}, {"description", std::move(description)}};
    };
    // Expects a failure and extracts its text: the `message` of an error object, the content of a
    // plain JSON string, or else the raw reply.
    auto refusal = [&](json tasks) {
        auto got = answer("project_bootstrap_tasks_add", {{"id", "p"}, {"tasks", std::move(tasks)}});
        EXPECT_FALSE(got.ok);
        auto parsed = json::parse(got.json_text, nullptr, false);
        if (parsed.is_object()) return parsed.value("message", got.json_text);
        return parsed.is_string() ? parsed.get<std::string>() : got.json_text;
    };
    EXPECT_EQ(refusal(json::array({task("a"), task("b"), task("c")})), "expected 4 tasks and got 3");
    // Positions in the messages count from 1, so the entry at index 1 is "task 2". A title made of
    // spaces counts as empty.
    EXPECT_EQ(refusal(json::array({task("a"), task("  "), task("c"), task("d")})),
              "task 2: the title is empty");
    // 501 characters is one over the title limit; the description below, at 32001, is likewise one
    // over its own.
    EXPECT_EQ(refusal(json::array({task("a"), task("b"), task(std::string(501, 't')), task("d")})),
              "task 3: the title is longer than 500");
    EXPECT_EQ(refusal(json::array({task("a"), task("b"), task("c"), task("d", std::string(32001, 'd'))})),
              "task 4: the description is longer than 32000");
    const json four = json::array({task("a"), task("b"), task("c"), task("d")});
    // Four well-formed tasks pass the earlier checks, so only now does the model's status decide.
    EXPECT_EQ(refusal(four), "the bootstrap is not done: the model says status «draft», not «active»");
    EXPECT_NE(refusal(json::array({"not a task"})).find("tasks"), std::string::npos);
}

TEST_F(ProjectChanges, BootstrapTasksJoinTheGeneralListOnceTheModelIsActive) {
    const auto root = project("p");
    write_file(root / "gov.txt", "active");
    auto state = MachineState{.id = "p", .root = root.string()};
    state.bootstrap = BootstrapStage::launched;
    ASSERT_TRUE(save_project_state(state));
    json four = json::array();
    // The first title carries spaces around it; the reply below must hold it trimmed, as "Write
    // the model".
    for (const char* title : {"  Write the model ", "Map the repositories", "Plan the first piece", "Review"})
        four.push_back({{"title", title}, {"description", title == std::string("Review") ? "" : "why"}});

    const auto outcome = value("project_bootstrap_tasks_add", {{"id", "p"}, {"tasks", four}});
    EXPECT_EQ(outcome["added"], 4);
    EXPECT_EQ(outcome["skipped"], 0);
    ASSERT_EQ(outcome["tasks"].size(), 4u);
    EXPECT_EQ(outcome["tasks"][0]["text"], "Write the model");
    EXPECT_EQ(outcome["tasks"][0]["project"], "p");
    // Adding the tasks moves the mark on from `launched`, and this new mark is what refuses the
    // second call.
    EXPECT_EQ(load_project_state("p").value()->bootstrap, BootstrapStage::tasks_added);
    EXPECT_EQ(announced(), std::vector<std::string>{R"({"projectIds":["p"]})"});
    // The list in the data folder holds them.
    const std::string list = read_file(data_dir() / "tasks" / "app.jsonl");
    EXPECT_NE(list.find("Plan the first piece"), std::string::npos);

    // Once added, the offer is over and nothing is added again.
    auto again = answer("project_bootstrap_tasks_add", {{"id", "p"}, {"tasks", four}});
    EXPECT_EQ(kind(again), "bootstrapTasksRefused");
    EXPECT_EQ(json::parse(again.json_text)["message"], "not offered: the bootstrap mark is tasksAdded");
    // The file is compared whole with the copy read earlier, so even one extra line from the
    // refused call would show.
    EXPECT_EQ(read_file(data_dir() / "tasks" / "app.jsonl"), list);
    EXPECT_EQ(announced(), std::vector<std::string>{});
}

TEST_F(ProjectChanges, ClonesRefuseUnsafeUrlsAndBlankOnes) {
    const std::string destination = (work() / "dest").string();
    // Git would read the first as a command-line option, and `ext::` names a transport that runs a
    // command. Both must be refused; the probe and the clone each report it under their own kind.
    for (const std::string url : {"-oProxyCommand=x", "ext::sh -c x"}) {
        auto probed = answer("project_repository_probe", {{"url", url}});
        EXPECT_EQ(kind(probed), "repositoryUnreachable");
        auto created = answer("project_create_from_repository", {{"url", url}, {"destination", destination}});
        EXPECT_EQ(kind(created), "cloneFailed") << created.json_text;
    }
    EXPECT_EQ(kind(answer("project_repository_probe", {{"url", "  "}})), "emptyUrl");
    // The destination has to be an absolute path.
    EXPECT_FALSE(answer("project_create_from_repository", {{"url", "x"}, {"destination", "relative"}}).ok);
    // None of the refused calls may leave the destination folder behind.
    EXPECT_FALSE(fs::exists(destination));
    // No project was opened in this test, so the clone is refused before the repository id or the
    // destination matters.
    auto not_open = answer("import_repository_clone",
                           {{"projectId", "p"}, {"repoId", "r"}, {"destination", destination}});
    EXPECT_EQ(kind(not_open), "projectNotOpen");
    // The work folder is not a repository: it has no origin to compare, so it cannot match.
    auto check = value("import_folder_check", {{"path", work().string()}, {"remote", ""}});
    EXPECT_EQ(check, json::parse(R"({"isGit":false,"origin":null,"matches":false})"));
}

TEST_F(ProjectChanges, PublicationStartsAfterItsChecksAndTheMoveStopsAfterItsOwn) {
    const fs::path plain = folder("plain");
    EXPECT_EQ(kind(answer("publication_start", {{"root", plain.string()}})), "publicationNotGovernance");

    const fs::path gov = git_repository("gov");
    write_file(gov / "gov.txt", "");
    // Puts the repository path and a commit identity in front of the given arguments. A failed
    // ASSERT marks the test as failed but leaves only the lambda, so the test body carries on.
    auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", gov.string(), "-c", "user.name=t", "-c", "user.email=t@t"});
        ASSERT_TRUE(platform::run_and_capture({.argv = args}).value().status.success());
    };
    // Names the first branch explicitly, whatever default branch name git is set up with.
    git({"checkout", "-q", "-b", "main"});
    git({"add", "."});
    git({"commit", "-q", "-m", "one"});
    EXPECT_EQ(kind(answer("publication_start", {{"root", gov.string()}})), "publicationIntegrationBranch");
    // `specs` points at the same commit as `main`, so the branch name is all that separates the
    // refusal above from the start below.
    git({"checkout", "-q", "-b", "specs"});
    // The checks passed: the run starts (its push fails, there is no origin) and sets the root free.
    auto started = answer("publication_start", {{"root", gov.string()}});
    EXPECT_TRUE(started.ok) << started.json_text;
    // The reply comes when the run starts, not when it ends. The test waits for the count to reach
    // zero so that no run is still using the repository when the temporary home is torn down; the
    // deadline keeps a stuck run from hanging the suite, and the check after the loop reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (publishing::running_publications() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(publishing::running_publications(), 0);

    ASSERT_TRUE(save_project_state(MachineState{.id = "g", .root = gov.string()}));
    // The stand-in model declares no governance repository with a remote and a name.
    auto move = answer("stellwort_move_start", {{"projectId", "g"}, {"stellwortUrl", "https://server"}});
    EXPECT_EQ(kind(move), "stellwortMoveNoIdentity");
    // Same server, unknown project: the refusal is now about the project.
    auto nowhere =
        answer("stellwort_move_start", {{"projectId", "nobody"}, {"stellwortUrl", "https://server"}});
    EXPECT_EQ(kind(nowhere), "projectMissing");
}

}  // namespace
}  // namespace tarnwick::projects
