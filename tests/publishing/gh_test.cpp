// The gh runner against a stand-in `gh` first on PATH that does what its first argument says.
#include "publishing/gh.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/utf8.h"

#include "support/temp_home.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// The raw literal passes the backslashes in '\0' and '\377' to the shell untouched. Arguments are
// appended to argv one per line, so several runs in one test add up in the same log.
constexpr std::string_view kGhScript = R"SH(#!/bin/sh
log="$GH_LOG"
for a in "$@"; do printf '%s\n' "$a"; done >> "$log/argv"
case "$1" in
  env) printf '%s %s\n' "$GH_PROMPT_DISABLED" "$GH_NO_UPDATE_NOTIFIER" ;;
  stdin) if [ -p /dev/stdin ]; then echo pipe; else echo other; fi; cat > "$log/stdin" ;;
  flood)
    head -c 1048576 /dev/zero | tr '\0' o
    head -c 1048576 /dev/zero | tr '\0' e >&2
    wc -c > "$log/in-size" ;;
  fail) printf '  HTTP 404: Not Found (HTTP 404)\n\t\n' >&2; printf 'partial\n'; printf 'bad \377\n' >&2; exit 1 ;;
  refuse) exec 0<&-; sleep 2 ;;
esac
)SH";

class GhRunner : public tarnwick::testing::TempHome {
protected:
    // The body runs after the ScopedEnv members below are set. The script needs its execute bit,
    // or PATH lookup can't start it.
    GhRunner() {
        fs::create_directories(bin());
        fs::create_directories(log());
        write_file(bin() / "gh", kGhScript);
        ::chmod((bin() / "gh").c_str(), 0755);
    }
    fs::path bin() const { return root() / "bin"; }
    fs::path log() const { return root() / "gh-log"; }

    tarnwick::testing::ScopedEnv path_{"PATH", (root() / "bin").string() + ":/usr/bin:/bin"};
    tarnwick::testing::ScopedEnv log_{"GH_LOG", (root() / "gh-log").string()};
    // Both variables start with values other than 1, so the "1 1" in the first test can only come
    // from the runner overriding them.
    tarnwick::testing::ScopedEnv prompt_{"GH_PROMPT_DISABLED", "0"};
    tarnwick::testing::ScopedEnv notifier_{"GH_NO_UPDATE_NOTIFIER", "no"};
};

TEST_F(GhRunner, BothVariablesAreSetOverTheProgramsOwn) {
    auto run = run_gh(root(), {"env"}, std::nullopt, true);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->out, "1 1\n");
    EXPECT_EQ(run->code, 0);
    // Not asked for, standard output is lost.
    auto quiet = run_gh(root(), {"env"}, std::nullopt, false);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->out, "");
}

TEST_F(GhRunner, ASecretGoesOnStandardInputOnly) {
    const std::string secret = "ghp-secret-9f3a";
    auto run = run_gh(root(), {"stdin", "secret", "set", "STELLWORT_TOKEN"}, secret, true);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->out, "pipe\n");
    // The input arrives byte for byte, with no newline added.
    EXPECT_EQ(read_file(log() / "stdin"), secret);
    EXPECT_EQ(read_file(log() / "argv"), "stdin\nsecret\nset\nSTELLWORT_TOKEN\n");
    // Nothing else under the temporary home (the program's folders and log among it) names it.
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (entry.is_regular_file() && entry.path() != log() / "stdin") {
            EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << entry.path();
        }

    // An empty input is a pipe that ends at once; no input is the null device.
    auto empty = run_gh_quiet(root(), {"stdin"}, std::string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(read_file(log() / "stdin"), "");
    EXPECT_EQ(run_gh(root(), {"stdin"}, std::string(), true)->out, "pipe\n");
    EXPECT_EQ(run_gh(root(), {"stdin"}, std::nullopt, true)->out, "other\n");
}

TEST_F(GhRunner, AMegabyteOnEachPipeDoesNotBlock) {
    // 1u << 20 is 1048576, the count the script uses for each output and far more than a pipe
    // normally holds. The script reads its input only after writing both outputs, so a runner that
    // finished one stream before serving the others would hang.
    const std::string input(1u << 20, 'i');
    auto run = run_gh(root(), {"flood"}, input, true);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->out, std::string(1u << 20, 'o'));
    EXPECT_EQ(run->err, std::string(1u << 20, 'e'));
    // wc ends its count with a newline and may pad it with spaces.
    EXPECT_EQ(std::string(app::trim_unicode_space(read_file(log() / "in-size"))), "1048576");
}

TEST_F(GhRunner, ANonZeroExitIsAnAnswerWithItsTrimmedError) {
    auto run = run_gh(root(), {"fail"}, std::nullopt, true);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->code, 1);
    EXPECT_EQ(run->out, "partial\n");
    // Only the ends of standard error are trimmed: the inner "\n\t\n" stays, and the invalid byte
    // \377 becomes U+FFFD. Standard output keeps its final newline.
    EXPECT_EQ(run->err, "HTTP 404: Not Found (HTTP 404)\n\t\nbad \xEF\xBF\xBD");
    auto quiet = run_gh_quiet(root(), {"fail"});
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->code, 1);
}

TEST_F(GhRunner, TheFailureTexts) {
    // The script closes its input and lingers, so the write fails while the child still runs. The
    // input must exceed what a pipe can buffer, or it could be accepted before the close. Getting
    // a message back also shows that SIGPIPE did not end the program.
    auto refused = run_gh(root(), {"refuse"}, std::string(1u << 20, 's'), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "gh did not take what it was given: Broken pipe");

    // A working folder that doesn't exist is reported as a failure to run gh, not as an exit code.
    auto nowhere = run_gh(root() / "missing", {"env"}, std::nullopt, true);
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(nowhere.error().message().starts_with("gh could not be run: ")) << nowhere.error().message();

    fs::remove(bin() / "gh");
    auto missing = run_gh_quiet(root(), {"env"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "gh could not be run: No such file or directory");
}

}  // namespace
}  // namespace tarnwick::publishing
