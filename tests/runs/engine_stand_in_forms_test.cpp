// The engine's stand-ins answer only the engine's own command-line forms: any other subcommand or
// option is a usage error (exit code 2, the parser's kind of message on standard error), as on a
// machine with the real engine, so a suite whose code calls a form the engine does not know fails.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

class EngineStandInForms : public TempHome {};

TEST_F(EngineStandInForms, EveryStandInRefusesWhatTheEngineDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the first line on standard error
    };
    const std::vector<Case> cases{
        {{}, "error: a subcommand is required"},
        {{"run", "task.md"}, "error: unrecognized subcommand 'run'"},
        {{"duo", "task.md", "--json", "--yes"}, "error: unexpected argument '--yes' found"},
        {{"duo", "task.md", "--profile"},
         "error: a value is required for '--profile <VALUE>' but none was supplied"},
        {{"duo", "task.md", "other.md"}, "error: unexpected argument 'other.md' found"},
        {{"resume", "--json"}, "error: the following required arguments were not provided:"},
        {{"resume", "run", "--dir", "/x"}, "error: unexpected argument '--dir' found"},
        {{"show", "run", "--json", "--all"}, "error: unexpected argument '--all' found"},
        {{"profiles", "--list"}, "error: unexpected argument '--list' found"},
        {{"--version", "now"}, "error: unexpected argument 'now' found"},
    };
    for (const auto* stand_in : {"runs", "chain", "rundiagnosis", "plugins_runviewer"}) {
        const std::string program =
            std::string(TARNWICK_SOURCE_DIR) + "/tests/" + stand_in + "/stand_ins/drovik";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(stand_in) + ": " + ::testing::PrintToString(c.args));
            platform::SpawnOptions options;
            options.argv = {program};
            options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
            options.cwd = root();
            auto ran = platform::run_and_capture(options);
            ASSERT_TRUE(ran) << ran.error().message();
            EXPECT_EQ(ran->status.as_code(), 2);
            EXPECT_EQ(ran->err.substr(0, ran->err.find('\n')), c.error);
            EXPECT_EQ(ran->out, "");
        }
    }
}

}  // namespace
}  // namespace tarnwick::testing
