#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class VcsStagingDispatch : public AppFixture {};

TEST_F(VcsStagingDispatch, StagingHunksNeedsTheHunksAsShown) {
    struct Case {
        json args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"path", "/r/f.txt"}, {"hunks", json::array({0})}},
         "invalid args `shown` for command `vcs_stage_hunks`: command vcs_stage_hunks missing required key "
         "shown"},
        {{{"path", "/r/f.txt"}, {"hunks", json::array({-1})}, {"shown", json::array()}},
         "invalid args `hunks` for command `vcs_stage_hunks`: invalid value: integer `-1`, expected u32"},
        {{{"path", "/r/f.txt"},
          {"hunks", json::array({0})},
          {"shown", json::array({{{"start", 0}, {"lines", 1}, {"oldStart", 0}, {"oldLines", 1}}})}},
         "invalid args `shown` for command `vcs_stage_hunks`: missing field `oldText`"},
    };
    for (const auto& c : cases) {
        const auto answer = this->answer("vcs_stage_hunks", "main", c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.json_text, json(c.text).dump()) << c.args.dump();
    }
    const auto patch = this->answer("vcs_stage_patch", "main", json::object());
    EXPECT_EQ(patch.json_text, json("invalid args `patch` for command `vcs_stage_patch`: command "
                                    "vcs_stage_patch missing required key patch")
                                   .dump());
}

}  // namespace
}  // namespace tarnwick::testing
