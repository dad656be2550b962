// The task chain commands are rows of the command table: their arguments are taken by name and
// type, and a task the general list does not hold is refused before anything runs.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class ChainCommandsDispatch : public tarnwick::testing::Dispatching<TempHome> {};

TEST_F(ChainCommandsDispatch, ArgumentsAreTakenByNameAndType) {
    for (const auto& c : std::vector<RefusedArgs>{
             {"task_chain_target",
              {{"identifier", "T-1"}},
              "taskId",
              "command task_chain_target missing required key taskId"},
             {"task_chain_start",
              {{"taskId", -1}, {"identifier", "T-1"}},
              "taskId",
              "invalid value: integer `-1`, expected u64"},
             {"task_chain_repositories",
              {{"taskId", 1}, {"identifiers", "T-1"}},
              "identifiers",
              "invalid type: string \"T-1\", expected a sequence"},
             {"task_development_thread",
              {{"taskId", 1}},
              "identifier",
              "command task_development_thread missing required key identifier"},
         })
        expect_refused_args(dispatch_and_wait(app_, c.command, "main", c.args), c);
    for (const std::string command :
         {"task_chain_target", "task_chain_start", "task_chain_repositories", "task_development_thread"}) {
        const auto refused = answer_error(dispatch_and_wait(
            app_, command, "main", {{"taskId", 7}, {"identifier", "T-1"}, {"identifiers", json::array()}}));
        EXPECT_EQ(refused["kind"], "taskNotRealized") << command;
    }
}

}  // namespace
}  // namespace tarnwick::testing
