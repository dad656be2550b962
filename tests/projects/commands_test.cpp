#include "projects/commands.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "fixture.h"
#include "projects/project_file.h"
#include "threads/catalog.h"

namespace tarnwick::projects {
namespace {

using nlohmann::json;
using tarnwick::testing::KeptReply;
using testing::ProjectsTest;
using testing::write_file;

// The project commands through the real dispatcher, on a temporary home.
class ProjectCommands : public ProjectsTest {
protected:
    KeptReply::Answer answer(std::string cmd, json args = json::object(), std::string label = "main") {
        return tarnwick::testing::dispatch_and_wait(app_, std::move(cmd), std::move(label), std::move(args));
    }
    json value(std::string cmd, json args = json::object()) {
        return tarnwick::testing::answer_value(answer(std::move(cmd), std::move(args)));
    }
    fs::path project(const std::string& id) {
        const auto root = folder(id);
        write_file(project_file_path(root), R"({"id": ")" + id + R"(", "name": "Project )" + id + "\"}");
        return root;
    }

    shell::http::LoopbackShell shell_;
    app::AppState state_;
    app::Runtime runtime_{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app_{shell_, runtime_, state_, {}};
};

TEST_F(ProjectCommands, OpenListCloseAndRecent) {
    write_file(
        quorrel_home() / "threads" / "t1.json",
        R"({"id": "t1", "name": "One", "roots": [], "agentProfileId": "a", "createdAt": "2024-01-01T00:00:00Z"})");
    // The known threads are the thread registry's, as the start-up catalog load fills it.
    ASSERT_TRUE(threads::thread_catalog_snapshot(state_.threads, quorrel_home() / "threads"));
    const auto root = project("p");
    ASSERT_TRUE(
        save_project_state(MachineState{.id = "p", .root = root.string(), .thread_ids = {"t1", "t9"}}));
    EXPECT_EQ(value("projects_list"), json::array());

    auto opened = value("project_open", {{"root", root.string()}});
    EXPECT_EQ(opened["id"], "p");
    EXPECT_EQ(opened["open"], true);
    EXPECT_EQ(opened["threadIds"], json::array({"t1"}));
    auto listed = value("projects_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "Project p");
    EXPECT_EQ(value("projects_claimed_threads"), json::array({"t1"}));

    EXPECT_EQ(value("project_close", {{"id", "p"}, {"confirmLive", false}}), nullptr);
    EXPECT_EQ(value("projects_list"), json::array());
    auto recent = value("projects_recent");
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["id"], "p");
    EXPECT_TRUE(recent[0].contains("lastOpenedAt"));
}

TEST_F(ProjectCommands, ArgumentsAndWindowsAreCheckedFirst) {
    const auto root = project("p");
    auto no_confirm = answer("project_close", {{"id", "p"}});
    EXPECT_FALSE(no_confirm.ok);
    EXPECT_NE(no_confirm.json_text.find("confirmLive"), std::string::npos) << no_confirm.json_text;
    auto not_text = answer("project_open", {{"root", 5}});
    EXPECT_FALSE(not_text.ok);
    EXPECT_NE(not_text.json_text.find("root"), std::string::npos);

    auto unknown_window = answer("project_open", {{"root", root.string()}}, "project-7");
    EXPECT_FALSE(unknown_window.ok) << unknown_window.json_text;
    EXPECT_TRUE(registered_project_ids(state_.projects).value().empty());

    auto not_a_project = answer("project_open", {{"root", folder("plain").string()}});
    EXPECT_EQ(json::parse(not_a_project.json_text)["kind"], "notAProject");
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
    const auto announced_before = log_lines().size();
    EXPECT_EQ(value("project_recent_forget", {{"id", "p"}}), nullptr);
    EXPECT_EQ(value("projects_recent"), json::array());
    // No window listens in this test, so the one announcement shows as one logged failure.
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), announced_before + 1);
    EXPECT_TRUE(lines.back().starts_with("[projects] no se pudo anunciar el cambio: "));
}

TEST_F(ProjectCommands, RevealOfAGoneRootStartsNothing) {
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = (work() / "gone").string()}));
    auto gone = answer("project_reveal", {{"id", "p"}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(json::parse(gone.json_text)["kind"], "rootMissing");
}

}  // namespace
}  // namespace tarnwick::projects
