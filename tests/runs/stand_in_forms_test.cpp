// The stand-ins of the engine, of the maker's tool and of GitHub's tool answer only their programs'
// own command-line forms: any other subcommand or option is a usage error (the parser's kind of
// message on standard error; exit code 2, gh's 1), as on a machine with the real programs, so a suite
// whose code calls a form the program does not know fails.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/build_paths.h"
#include "support/gh_stand_in.h"
#include "support/held_quorrel.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

class StandInForms : public TempHome {
protected:
    // The first line the stand-in writes on standard error, after checking it ended with `code` and
    // printed nothing else.
    std::string refusal(const std::string& program, const std::vector<std::string>& args, int code = 2) {
        platform::SpawnOptions options;
        options.argv = {program};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = root();
        auto ran = platform::run_and_capture(options);
        // An ASSERT cannot be used here, because it returns without a value and this method
        // returns a string. A failed spawn is therefore recorded first and then left through the
        // next line; the empty string it returns matches no case, as each one expects some text.
        EXPECT_TRUE(ran) << (ran ? "" : ran.error().message());
        if (!ran) return {};
        EXPECT_EQ(ran->status.as_code(), code);
        EXPECT_EQ(ran->out, "");
        // Without a line feed, find gives npos and substr keeps the whole text. With several lines
        // only the first is compared, which is why the case for a missing required argument ends
        // at its colon.
        return ran->err.substr(0, ran->err.find('\n'));
    }
    // For example, stand_in("runs", "drovik") gives tests/runs/stand_ins/drovik below
    // TARNWICK_SOURCE_DIR.
    static std::string stand_in(const std::string& folder, const std::string& name) {
        return std::string(TARNWICK_SOURCE_DIR) + "/tests/" + folder + "/stand_ins/" + name;
    }
};

TEST_F(StandInForms, EveryEngineStandInRefusesWhatTheEngineDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the first line on standard error
    };
    // Between them the rows cover a missing subcommand, an unknown one, an unknown option, an
    // option without its value, a surplus positional argument and a missing required one. In the
    // row with --yes the known --json comes first, so the error must name the argument that is
    // wrong and not merely the first option.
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
    // Four folders times ten cases make 40 runs. A form added to one folder's script alone shows
    // up here as soon as a row covers it.
    for (const auto* folder : {"runs", "chain", "rundiagnosis", "plugins_runviewer"})
        for (const auto& c : cases) {
            // The checks inside refusal fail at the same source lines for every case, so the trace
            // is what tells which folder and arguments were run.
            SCOPED_TRACE(std::string(folder) + ": " + ::testing::PrintToString(c.args));
            EXPECT_EQ(refusal(stand_in(folder, "drovik"), c.args), c.error);
        }
}

TEST_F(StandInForms, EveryToolStandInRefusesWhatTheToolDoesNotKnow) {
    fs::create_directories(root() / "answers");
    // Both variables are named locals, so they last until the end of the test and cover the
    // accepted forms further down as well as the refusals.
    ScopedEnv answers("QUORREL_STAND_IN", (root() / "answers").string());
    ScopedEnv leases("LEASE_QUORREL", (root() / "answers").string());
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Options belong to a subcommand, not to the tool as a whole: --threads is refused for
    // launch-plan here, yet launch-instructions takes it in the accepted forms below.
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
    // This has to come before the loop: nothing else in the test puts a quorrel into the bin
    // folder, and the last entry of programs points there.
    HeldQuorrel held(root() / "bin", root() / "held", {"T-1"}, {"T-1"});
    std::vector<std::string> programs{stand_in("threads", "quorrel"), stand_in("chain", "quorrel"),
                                      stand_in("leases", "quorrel"), (root() / "bin" / "quorrel").string()};
    for (const auto& program : programs)
        for (const auto& c : cases) {
            SCOPED_TRACE(program + ": " + ::testing::PrintToString(c.args));
            EXPECT_EQ(refusal(program, c.args), c.error);
        }
    // The held one notes every call, the refused ones too, and answers none of them.
    EXPECT_NE(held.argv().find("status --json\n"), std::string::npos) << held.argv();
    EXPECT_FALSE(fs::exists(root() / "held" / "count"));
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
        // Fatal, unlike the check after it, because the next line dereferences ran.
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->status.as_code(), 0) << ::testing::PrintToString(args) << ": " << ran->err;
    }
}

TEST_F(StandInForms, EveryGhStandInRefusesWhatGhDoesNotTake) {
    // The state starts with an empty list of calls and is written before FORGE_STATE names it.
    write_file(root() / "forge.json", R"({"calls": []})");
    ScopedEnv forge("FORGE_STATE", (root() / "forge.json").string());
    // The second argument is a shell line that prints a pull request address. Were it run for a
    // refused form, the address would land on standard output and fail the emptiness check in
    // refusal.
    write_gh_stand_in(root() / "bin", "echo https://example.invalid/pr/1\n");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // An unknown command is reported against its parent: "repo" for "gh", but "merge" for "gh pr".
    // A wrong number of positional arguments is counted in the message, so the stray x of pr
    // create gives 0 accepted and 1 received.
    const std::vector<Case> cases{
        {{"repo", "view"}, R"(unknown command "repo" for "gh")"},
        {{"pr", "merge", "1"}, R"(unknown command "merge" for "gh pr")"},
        {{"pr", "create", "--fill", "--draft"}, "unknown flag: --draft"},
        {{"pr", "create", "--base"}, "flag needs an argument: --base"},
        {{"pr", "create", "x"}, "accepts 0 arg(s), received 1"},
        {{"api"}, "accepts 1 arg(s), received 0"},
        {{"api", "repos/o/r", "-Z", "x"}, "unknown shorthand flag: 'Z' in -Z"},
        {{"auth", "login"}, R"(unknown command "login" for "gh auth")"},
        {{"secret", "set", "TOKEN", "--repo", "o/r", "--env", "e"}, "unknown flag: --env"},
        {{"variable", "list"}, R"(unknown command "list" for "gh variable")"},
    };
    for (const auto& program : {stand_in("publishing", "gh"), (root() / "bin" / "gh").string()})
        for (const auto& c : cases) {
            SCOPED_TRACE(program + ": " + ::testing::PrintToString(c.args));
            // The 1 replaces refusal's default of 2, which fits the other two programs.
            EXPECT_EQ(refusal(program, c.args, 1), c.error);
        }
    // The forms the program calls pass.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"auth", "status", "--hostname", "github.com"},
          {"pr", "create", "--base", "main", "--head", "feat", "--title", "T", "--body", "B"},
          {"pr", "create", "--head", "feat", "--fill", "--title", "T"},
          {"api", "-X", "PUT", "repos/o/r/pulls/1/merge", "-f", "merge_method=merge"},
          {"api", "-H", "Accept: application/vnd.github.raw", "repos/o/r/contents/a?ref=c"},
          {"variable", "set", "URL", "--repo", "o/r", "--body", "https://x"}}) {
        platform::SpawnOptions options;
        // Only the script written by write_gh_stand_in runs these forms; the publishing one is
        // checked for its refusals alone.
        options.argv = {(root() / "bin" / "gh").string()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        auto ran = platform::run_and_capture(options);
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->status.as_code(), 0) << ::testing::PrintToString(args) << ": " << ran->err;
    }
}

}  // namespace
}  // namespace tarnwick::testing
