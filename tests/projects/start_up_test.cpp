/*
 * Checks what becomes of stored project states when the app starts: open ones are registered
 * again, one per folder, or the list is emptied when reopening is off. The tests write states
 * through store(), run the start-up hook or a restore function on the registry in state_, and then
 * read back the registry, the stored `open` flags, or both. The flags matter as much as the list,
 * because a restore also saves states as closed.
 */
#include "projects/start_up.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lifecycle.h"
#include "fixture.h"
#include "projects/project_file.h"
#include "support/dispatcher.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::write_file;

class StartUp : public tarnwick::testing::Dispatching<ProjectsTest> {
protected:
    StartUp() : Dispatching({.workers = 1, .blocking = 1}) {}
    void store(const std::string& id, const fs::path& root, bool open, std::optional<std::string> opened_at) {
        ASSERT_TRUE(save_project_state(MachineState{
            .id = id, .root = root.string(), .open = open, .last_opened_at = std::move(opened_at)}));
    }
    // The outer value() opens the result and the inner one the optional, so the id must have been
    // stored before.
    bool stored_open(const std::string& id) { return load_project_state(id).value().value().open; }
};

TEST_F(StartUp, TheStartUpHookReopensOneProjectPerFolder) {
    const auto root = folder("repo");
    write_file(project_file_path(root), R"({"id": "older", "name": "Repo"})");
    // The same folder twice, once through a detour; the project file names the older state.
    store("newer", root / ".." / "repo", true, "2024-05-02T10:00:00Z");
    // By opening time alone `newer` would win the folder, but the id in the project file decides
    // for `older`. `elsewhere` has no opening time and is expected last.
    store("older", root, true, "2024-05-01T10:00:00Z");
    store("closed", folder("other"), false, "2024-05-03T10:00:00Z");
    store("elsewhere", folder("third"), true, std::nullopt);

    ::testing::internal::CaptureStdout();
    app::on_start_up(app_);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(registered_project_ids(state_.projects).value(),
              (std::vector<std::string>{"older", "elsewhere"}));
    EXPECT_FALSE(stored_open("newer"));
    EXPECT_TRUE(stored_open("older"));
    EXPECT_FALSE(stored_open("closed"));
    EXPECT_NE(printed.find("[projects] restored 2 open project(s)\n"), std::string::npos) << printed;
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(StartUp, NothingOpenPrintsNothing) {
    store("closed", folder("other"), false, std::nullopt);
    ::testing::internal::CaptureStdout();
    restore_projects_at_start_up(state_.projects);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("[projects]"), std::string::npos);
    EXPECT_TRUE(registered_project_ids(state_.projects).value().empty());
}

TEST_F(StartUp, AStoreThatCannotBeListedIsLoggedAndTheListStays) {
    ASSERT_TRUE(register_project_root(state_.projects, "kept", folder("kept")));
    // A plain file in place of the folder makes the listing fail. The project registered above
    // must survive that, so the list may not be emptied before the listing has succeeded.
    write_file(projects_dir(), "not a folder");
    restore_projects_at_start_up(state_.projects);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[projects] could not restore what was open: ")) << lines[0];
    EXPECT_EQ(registered_project_ids(state_.projects).value(), std::vector<std::string>{"kept"});
}

TEST_F(StartUp, WithoutReopeningEveryStateIsSavedClosedAndTheListEmptied) {
    store("a", folder("a"), true, "2024-05-01T10:00:00Z");
    store("b", folder("b"), false, std::nullopt);
    ASSERT_TRUE(register_project_root(state_.projects, "a", folder("a")));
    // The stored flag of `a` has to be cleared along with the list, or a later start that reopens
    // projects would bring it back.
    EXPECT_TRUE(restore_open_projects(state_.projects, false).value().empty());
    EXPECT_FALSE(stored_open("a"));
    EXPECT_FALSE(stored_open("b"));
    EXPECT_TRUE(registered_project_ids(state_.projects).value().empty());
}

}  // namespace
}  // namespace tarnwick::projects
