// The git program set on the settings page is the one the next version-control command runs, through
// the assembly's own binding of the settings (no stand-in source): a recording wrapper tells.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/dispatch.h"
#include "git/git_fixture.h"
#include "vcs/recording_git.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class GitProgramSetting : public GitTest {
protected:
    ~GitProgramSetting() override { vcs::set_git_executable(std::nullopt); }

    void SetUp() override {
        GitTest::SetUp();
        project = work() / "project";
        init_repo(project / "repo");
        recorder.emplace(work());
        state_.vcs.host.window_project_root = [p = project](std::string_view) { return std::optional(p); };
    }

    KeptReply::Answer send(std::string cmd, const json& args) {
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_,
            app::CommandCall(shell::Invocation{std::move(cmd), "main", json::parse(args.dump()), reply})));
        return reply->wait();
    }
    void set_git(const json& value) {
        auto set = send(
            "editor_settings_set",
            {{"threadId", nullptr}, {"scope", "global"}, {"key", "vcs.git.executable"}, {"value", value}});
        ASSERT_TRUE(set.ok) << set.json_text;
    }
    bool config_read_ran_recorder() {
        recorder->clear();
        auto read = send("vcs_config_get", {{"repo", nullptr}, {"key", "user.name"}});
        EXPECT_TRUE(read.ok) << read.json_text;
        return recorder->ran("config");
    }

    ServedApp served_;
    app::AppState& state_ = served_.state;
    app::App& app_ = served_.app;
    fs::path project;
    std::optional<vcs::RecordingGit> recorder;
};

TEST_F(GitProgramSetting, TheValueSetOnTheSettingsPageReachesTheNextGitRun) {
    EXPECT_FALSE(config_read_ran_recorder());
    set_git("  " + recorder->program().string() + "  ");
    EXPECT_TRUE(config_read_ran_recorder());
    // Blank is no setting: the git on PATH again.
    set_git("   ");
    EXPECT_FALSE(config_read_ran_recorder());
    set_git(recorder->program().string());
    EXPECT_TRUE(config_read_ran_recorder());
}

}  // namespace
}  // namespace tarnwick::testing
