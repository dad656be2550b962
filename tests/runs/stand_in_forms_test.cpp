// The stand-ins of the engine and of the maker's tool answer only their programs' own command-line
// forms: any other subcommand or option is a usage error (exit code 2, the parser's kind of message
// on standard error), as on a machine with the real programs, so a suite whose code calls a form the
// program does not know fails.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

class StandInForms : public TempHome {
protected:
    // The first line the stand-in writes on standard error, after checking it ended with 2 and
    // printed nothing else.
    std::string refusal(const std::string& program, const std::vector<std::string>& args) {
        platform::SpawnOptions options;
        options.argv = {program};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = root();
        auto ran = platform::run_and_capture(options);
        EXPECT_TRUE(ran) << (ran ? "" : ran.error().message());
        if (!ran) return {};
        EXPECT_EQ(ran->status.as_code(), 2);
        EXPECT_EQ(ran->out, "");
        return ran->err.substr(0, ran->err.find('\n'));
    }
    static std::string stand_in(const std::string& folder, const std::string& name) {
        return std::string(TARNWICK_SOURCE_DIR) + "/tests/" + folder + "/stand_ins/" + name;
    }
};

TEST_F(StandInForms, EveryEngineStandInRefusesWhatTheEngineDoesNotKnow) {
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
    for (const auto* folder : {"runs", "chain", "rundiagnosis", "plugins_runviewer"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(folder) + ": " + ::testing::PrintToString(c.args));
            EXPECT_EQ(refusal(stand_in(folder, "drovik"), c.args), c.error);
        }
}

TEST_F(StandInForms, EveryToolStandInRefusesWhatTheToolDoesNotKnow) {
    fs::create_directories(root() / "answers");
    ScopedEnv answers("QUORREL_STAND_IN", (root() / "answers").string());
    ScopedEnv leases("LEASE_QUORREL", (root() / "answers").string());
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases{
        {{}, "error: a subcommand is required"},
        {{"status", "--json"}, "error: unrecognized subcommand 'status'"},
        {{"tasks", "--json", "--all"}, "error: unexpected argument '--all' found"},
        {{"tasks", "--json", "-d"}, "error: a value is required for '-d <VALUE>' but none was supplied"},
        {{"spec-level", "high"}, "error: unexpected argument 'high' found"},
        {{"task-status", "--id", "T-1", "--set", "done", "--force"},
         "error: unexpected argument '--force' found"},
        {{"launch-plan", "--json", "--threads", "a=b"}, "error: unexpected argument '--threads' found"},
        {{"--version", "--json"}, "error: unexpected argument '--json' found"},
    };
    for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
             {"threads", "quorrel"}, {"chain", "quorrel"}, {"leases", "quorrel"}})
        for (const auto& c : cases) {
            SCOPED_TRACE(folder + ": " + ::testing::PrintToString(c.args));
            EXPECT_EQ(refusal(stand_in(folder, name), c.args), c.error);
        }
    // What the threads' stand-in answers for a known form, the tool's forms as the program calls them.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tasks", "--pending", "--kind", "development", "--id", "T-1", "--json",
                                   "-d", "/r"},
          {"launch-instructions", "--json", "-d", "/r", "--set", "s", "--threads", "a=b", "--worktree", "/w",
           "--review-rounds", "2"},
          {"index", "--impact", "f", "-d", "/r", "--json", "--max-bytes", "65536"},
          {"--version"}}) {
        platform::SpawnOptions options;
        options.argv = {stand_in("threads", "quorrel")};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        auto ran = platform::run_and_capture(options);
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->status.as_code(), 0) << ::testing::PrintToString(args) << ": " << ran->err;
    }
}

}  // namespace
}  // namespace tarnwick::testing
