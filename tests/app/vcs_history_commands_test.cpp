// The history commands reach their bodies through the dispatcher: their record arguments are read
// before anything else runs.
#include <gtest/gtest.h>

#include "app/app_fixture.h"

namespace tarnwick::testing {
namespace {

class VcsHistoryCommands : public AppFixture {};

TEST_F(VcsHistoryCommands, RecordArgumentsAreReadFirst) {
    auto no_limit = answer("vcs_log", "main", {{"query", {{"skip", 0}}}});
    ASSERT_FALSE(no_limit.ok);
    EXPECT_EQ(nlohmann::json::parse(no_limit.json_text),
              "invalid args `query` for command `vcs_log`: missing field `limit`");
    auto wrong = answer("vcs_commit", "main", {{"message", "m"}, {"options", {false, true, nullptr}}});
    ASSERT_FALSE(wrong.ok);
    EXPECT_EQ(
        nlohmann::json::parse(wrong.json_text),
        "invalid args `options` for command `vcs_commit`: invalid length 3, expected struct CommitOptions "
        "with 5 elements");
    // Read well, the log of a window without a repository fails as the pipeline says.
    auto none = answer_error(answer("vcs_log", "main", {{"query", {{"skip", 0}, {"limit", 50}}}}));
    EXPECT_EQ(none["kind"], "gitError");
    EXPECT_EQ(none["message"], "git error: this window has no working repository");
    auto base =
        answer_error(answer("vcs_merge_base", "main", {{"a", "x"}, {"b", "y"}, {"repo", "/elsewhere"}}));
    EXPECT_EQ(base["kind"], "vcsNotInScope");
}

}  // namespace
}  // namespace tarnwick::testing
