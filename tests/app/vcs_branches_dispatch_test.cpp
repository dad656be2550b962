#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class VcsBranchesDispatch : public AppFixture {};

TEST_F(VcsBranchesDispatch, ArgumentsAreCheckedInTheirOrder) {
    const std::vector<RefusedArgs> cases = {
        {"vcs_create_tag", {{"name", "v1"}}, "commit", "command vcs_create_tag missing required key commit"},
        {"vcs_create_tag", json::object(), "name", "command vcs_create_tag missing required key name"},
        {"vcs_create_tag",
         {{"name", "v1"}, {"commit", "HEAD"}, {"force", nullptr}},
         "force",
         "invalid type: null, expected a boolean"},
        {"vcs_create_branch",
         {{"name", 3}, {"checkout", true}},
         "name",
         "invalid type: integer `3`, expected a string"},
        {"vcs_branches", {{"repo", 7}}, "repo", "invalid type: integer `7`, expected a string"},
        {"vcs_stash_push",
         {{"keepIndex", false}},
         "includeUntracked",
         "command vcs_stash_push missing required key includeUntracked"},
        {"vcs_stash_drop",
         {{"index", 4294967296LL}},
         "index",
         "invalid value: integer `4294967296`, expected u32"},
        {"vcs_stash_drop", {{"index", -1}}, "index", "invalid value: integer `-1`, expected u32"},
        {"vcs_stash_drop", {{"index", 1.5}}, "index", "invalid type: floating point `1.5`, expected u32"},
        {"vcs_stash_apply",
         {{"index", 0}, {"pop", true}},
         "reinstateIndex",
         "command vcs_stash_apply missing required key reinstateIndex"},
    };
    for (const auto& c : cases) expect_refused_args(answer(c.command, "main", c.args), c);
}

TEST_F(VcsBranchesDispatch, LargestIndexReachesTheRepositoryStep) {
    // Accepted by the command; the window without a repository answers next.
    const auto got = answer("vcs_stash_drop", "main", {{"index", 4294967295LL}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.json_text.find("invalid args"), std::string::npos) << got.json_text;
}

}  // namespace
}  // namespace tarnwick::testing
