/*
 * Sends branch commands with bad arguments through the dispatcher and compares each refusal with
 * the key and reason in its table row. Arguments that should be accepted are then checked only for
 * the absence of an argument refusal.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class VcsBranchOpsDispatch : public AppFixture {};

TEST_F(VcsBranchOpsDispatch, ArgumentsAreCheckedInTheirOrder) {
    // The order shows in the first two rows: an empty object lacks both keys yet is refused for
    // `from`, and `to` is named only once `from` is given. The three-element array is refused for
    // its length, not for the null in it. The last row gives valid `branch` and `create` so that
    // `options` is reached.
    const std::vector<RefusedArgs> cases = {
        {"vcs_rename_branch", {{"from", "a"}}, "to", "command vcs_rename_branch missing required key to"},
        {"vcs_rename_branch", json::object(), "from", "command vcs_rename_branch missing required key from"},
        {"vcs_delete_branch", {{"branch", nullptr}}, "branch", "invalid type: null, expected a string"},
        {"vcs_restore_branch",
         {{"deleted", {{"name", "a"}, {"tip", "b"}}}},
         "deleted",
         "missing field `unmerged`"},
        {"vcs_restore_branch",
         {{"deleted", json::array({"a", "b", nullptr})}},
         "deleted",
         "invalid length 3, expected struct DeletedBranch with 4 elements"},
        {"vcs_checkout", {{"branch", "main"}}, "create", "command vcs_checkout missing required key create"},
        {"vcs_checkout",
         {{"branch", "main"}, {"create", false}, {"options", {{"mode", "fast"}}}},
         "options",
         "unknown variant `fast`, expected one of `normal`, `smart`, `force`"},
    };
    for (const auto& c : cases) expect_refused_args(answer(c.command, "main", c.args), c);
    // A record without `upstream` and null options are accepted; the window without a repository answers.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"vcs_restore_branch", {{"deleted", {{"name", "a"}, {"tip", "b"}, {"unmerged", true}}}}},
             {"vcs_checkout", {{"branch", "main"}, {"create", false}, {"options", nullptr}}}}) {
        const auto got = answer(command, "main", args);
        // The command may still fail for another reason, so the result itself is not checked.
        EXPECT_EQ(got.json_text.find("invalid args"), std::string::npos) << got.json_text;
    }
}

}  // namespace
}  // namespace tarnwick::testing
