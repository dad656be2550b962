// A repository "repo" in the folder "project" that every window works on, its changing commands
// recorded in a local history the suite reads.
#pragma once

#include <memory>
#include <optional>

#include "git/git_fixture.h"
#include "history_recorder.h"
#include "vcs/state.h"

namespace tarnwick::vcs {

class WindowRepoTest : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        project = work() / "project";
        root = project / "repo";
        testing::init_repo(root);
        state.host.window_project_root = [p = project](std::string_view) { return std::optional(p); };
        state.host.local_history_op = [h = history]() -> std::shared_ptr<LocalHistory> { return h; };
    }

    fs::path project;
    fs::path root;
    VcsState state;
    std::shared_ptr<RecordingHistory> history = std::make_shared<RecordingHistory>();
};

}  // namespace tarnwick::vcs
