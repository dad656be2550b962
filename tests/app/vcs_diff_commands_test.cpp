// The diff, blame and comparison commands reach their bodies through the dispatcher, and the
// editor's cancel command reaches the request registry.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/request_registry.h"

namespace tarnwick::testing {
namespace {

class VcsDiffCommands : public AppFixture {};

TEST_F(VcsDiffCommands, DiffHunksAnswersOffTheDispatcherThread) {
    auto hunks = answer("vcs_diff_hunks", "main", {{"oldText", "a\nb\n"}, {"newText", "a\nc\n"}});
    EXPECT_EQ(hunks.json_text,
              R"([{"kind":"modified","start":1,"lines":1,"oldStart":1,"oldLines":1,"oldText":"b\n"}])");
    auto missing = answer("vcs_diff_hunks", "main", {{"oldText", "a"}});
    EXPECT_FALSE(missing.ok);
}

TEST_F(VcsDiffCommands, EditorCancelMakesTheNumberStartCancelled) {
    auto cancelled = answer("editor_cancel", "main", {{"request", 9001}});
    EXPECT_TRUE(cancelled.ok) << cancelled.json_text;
    EXPECT_EQ(cancelled.json_text, "null");
    EXPECT_TRUE(app::request_token(9001).cancelled());
    { app::RunningRequest done(9001); }
    EXPECT_FALSE(app::request_token(9002).cancelled());
    { app::RunningRequest done(9002); }
}

TEST_F(VcsDiffCommands, ThreadViewsRefuseBeforeGitRuns) {
    auto sha =
        answer_error(answer("git_commit_diff", "main", {{"root", "/nonexistent"}, {"sha", "--output=x"}}));
    EXPECT_EQ(sha["kind"], "editorOutsideRoots");
    EXPECT_EQ(sha["message"], "/nonexistent is not inside a root of an open Thread or project");
    auto blame = answer_error(answer("git_blame", "main", {{"root", "/nonexistent"}, {"path", "a.txt"}}));
    EXPECT_EQ(blame["kind"], "editorOutsideRoots");
    auto side = answer_error(answer("git_file_at", "main", {{"root", "/x"}, {"path", "a"}, {"rev", "head"}}));
    EXPECT_EQ(side["kind"], "editorOutsideRoots");
    auto relative =
        answer_error(answer("git_diff_file", "main", {{"root", "x"}, {"path", "a"}, {"staged", false}}));
    EXPECT_EQ(relative["kind"], "editorOutsideRoots");
    auto scope = answer("vcs_compare_scope", "main", {{"paths", nlohmann::json::array()}});
    EXPECT_EQ(scope.json_text, R"({"repositories":[],"skippedPaths":[],"singleFile":false})");
}

}  // namespace
}  // namespace tarnwick::testing
