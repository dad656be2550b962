#include "vcs/cli.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <thread>

#include "git/git_fixture.h"
#include "platform/process.h"
#include "support/log_test_support.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

class CliTest : public testing::GitTest {
protected:
    ~CliTest() override { set_git_executable(std::nullopt); }
    // A stand-in git: a shell script with this body.
    fs::path stand_in(const std::string& body) {
        fs::path script = root() / "fake-git";
        write_file(script, "#!/bin/sh\n" + body);
        ::chmod(script.c_str(), 0755);
        set_git_executable(script);
        return script;
    }
};

TEST_F(CliTest, EveryRunGetsTheFixedOptionsAndEnvironment) {
    testing::ScopedEnv dir("GIT_DIR", "/elsewhere");
    testing::ScopedEnv pager("GIT_PAGER", "less");
    fs::path log = root() / "seen";
    stand_in("printf '%s\\n' \"$@\" > " + log.string() +
             "\nenv | grep -E "
             "'^(GIT_(DIR|WORK_TREE|INDEX_FILE|PAGER|EDITOR|SEQUENCE_EDITOR|TERMINAL_PROMPT)|LC_ALL|LANG)=' "
             "| sort >> " +
             log.string() + "\n");
    auto output = run_git(root(), {"status", "--short"}, std::nullopt, {{"GIT_INDEX_FILE", "/tmp/ix"}});
    ASSERT_TRUE(output) << failure_text(output.error());
    EXPECT_EQ(read_file(log),
              "-c\ncore.quotepath=off\n-c\ncolor.ui=false\nstatus\n--short\n"
              "GIT_EDITOR=true\nGIT_INDEX_FILE=/tmp/ix\nGIT_PAGER=cat\nGIT_SEQUENCE_EDITOR=true\n"
              "GIT_TERMINAL_PROMPT=0\nLANG=C\nLC_ALL=C\n");
}

// A worktree removed outside is told as the folder it is, not as git missing; a git that cannot be
// found still is.
TEST_F(CliTest, AFolderThatIsGoneIsNamedRatherThanGit) {
    const auto gone = root() / "removed-worktree";
    auto missing_folder = run_git(gone, {"status", "--porcelain"}, std::nullopt, {});
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(failure_text(missing_folder.error()),
              "the folder " + gone.string() + " does not exist: it was removed or moved");
    set_git_executable(root() / "no-git-here");
    auto missing_git = run_git(root(), {"status"}, std::nullopt, {});
    ASSERT_FALSE(missing_git);
    EXPECT_NE(failure_text(missing_git.error()).find("could not run git"), std::string::npos);
}

TEST_F(CliTest, NoPromptDropsInheritedAskpassVariables) {
    testing::ScopedEnv port("TARNWICK_ASKPASS_PORT", "4242");
    testing::ScopedEnv askpass("GIT_ASKPASS", "/bin/askpass");
    stand_in("env | grep -E '^(GIT|SSH|TARNWICK)_[A-Z_]*(ASKPASS|PROMPT)' | sort\n");
    std::vector<std::string> lines;
    auto done =
        run_git_streaming(root(), {"fetch"}, {}, true, {}, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(done) << failure_text(done.error());
    EXPECT_EQ(lines, std::vector<std::string>{"GIT_TERMINAL_PROMPT=0"});
}

TEST_F(CliTest, AHeldIndexLockIsWaitedOutButNotForSoftReset) {
    fs::path repo = work() / "r";
    init_repo(repo);
    write_file(repo / "a.txt", "a\n");
    fs::path lock = repo / ".git" / "index.lock";
    write_file(lock, "");

    // The lock goes once the add has found it held and begun waiting.
    const auto waits = index_lock_waits();
    std::jthread release([&] {
        EXPECT_TRUE(testing::wait_until([&] { return index_lock_waits() > waits; }));
        fs::remove(lock);
    });
    auto added = run_git(repo, {"add", "--", "a.txt"});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->code, 0) << added->err;
    EXPECT_GT(index_lock_waits(), waits);

    fs::path count = root() / "count";
    stand_in("echo x >> " + count.string() +
             "\necho \"fatal: Unable to create '$PWD/.git/index.lock': File exists.\" >&2\nexit 128\n");
    for (std::vector<std::string> args :
         {std::vector<std::string>{"reset", "--soft", "HEAD"}, {"commit", "-m", "x"}}) {
        fs::remove(count);
        auto once = run_git(repo, args);
        ASSERT_TRUE(once);
        EXPECT_EQ(once->code, 128);
        EXPECT_EQ(read_file(count), "x\n") << args[0];
    }
}

TEST_F(CliTest, ACancelledRunLeavesNoProcessAndNoEntry) {
    stand_in("sleep 1000 &\nwait\n");
    GitCancel cancel;
    // The cancel comes once the run is seen (or after 30 s), so a slow start is not cancelled unseen.
    std::atomic<std::int32_t> seen{0};
    std::jthread watcher([&] {
        for (int i = 0; i < 6000 && seen == 0; ++i) {
            if (auto running = running_git(); !running.empty()) seen = running.front().first;
            std::this_thread::sleep_for(5ms);
        }
        cancel.flag->store(true);
    });
    auto output = run_git_cancellable(root(), {"log"}, cancel);
    watcher.join();
    const std::int32_t pid = seen;
    ASSERT_FALSE(output);
    EXPECT_EQ(failure_text(output.error()), "cancelled");
    EXPECT_EQ(failure_kind(output.error()), VcsErrorKind::Cancelled);
    EXPECT_EQ(output.error().kind_name(), "editorCancelled");
    EXPECT_TRUE(running_git().empty());
    ASSERT_NE(pid, 0);
    // Its group is killed before the run answers; a killed process ends once the kernel runs it,
    // which a loaded machine delays.
    const auto left_in_group = [&] {
        std::vector<std::int32_t> left;
        for (const auto& entry : platform::list_processes())
            if (entry.pgrp == pid && entry.state != 'Z') left.push_back(entry.pid);
        return left;
    };
    EXPECT_TRUE(testing::wait_until([&] { return left_in_group().empty(); }))
        << ::testing::PrintToString(left_in_group());

    GitCancel already;
    already.flag->store(true);
    EXPECT_EQ(failure_kind(
                  run_git_streaming(root(), {"fetch"}, {}, true, already, [](const std::string&) {}).error()),
              VcsErrorKind::Cancelled);
}

TEST_F(CliTest, AStreamedFailureKeepsTheLastFortyStderrLinesWithoutProgress) {
    stand_in(
        "i=1\nwhile [ $i -le 100 ]; do echo \"line $i\" >&2; printf 'Receiving objects: %s%%\\r' $i >&2; "
        "i=$((i+1)); done\necho 'CONFLICT (content): a.txt'\necho 'fatal: https://me:secret@host/x' "
        ">&2\nexit 1\n");
    std::vector<std::string> seen;
    auto done = run_git_streaming(root(), {"merge", "topic"}, {}, true, {},
                                  [&](const std::string& l) { seen.push_back(l); });
    ASSERT_FALSE(done);
    EXPECT_EQ(seen.size(), 202u);
    EXPECT_EQ(std::ranges::count(seen, std::string("fatal: https://me:***@host/x")), 1);
    std::string expected = "CONFLICT (content): a.txt";
    for (int i = 82; i <= 100; ++i) expected += "\nline " + std::to_string(i);
    expected += "\nfatal: https://me:***@host/x";
    EXPECT_EQ(failure_text(done.error()), expected);
}

TEST(CliTables, ClassifiesFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string err, out;
        std::optional<int> code;
        std::pair<std::string, VcsErrorKind> expected;
    };
    const Case cases[] = {
        {{"-c", "x=y", "merge", "topic"},
         "",
         "",
         1,
         {"git merge failed with exit code 1", VcsErrorKind::Failed}},
        {{"--quiet"}, "", "", std::nullopt, {"git git was terminated", VcsErrorKind::Failed}},
        {{"merge"},
         "Automatic merge failed",
         "Auto-merging a\nCONFLICT (content): a\nCONFLICT (add/add): b\n",
         1,
         {"Automatic merge failed\nCONFLICT (content): a\nCONFLICT (add/add): b", VcsErrorKind::Failed}},
        {{"log"},
         "fatal: Unknown Revision x",
         "",
         128,
         {"fatal: Unknown Revision x", VcsErrorKind::NotFound}},
        {{"add"},
         "pathspec DID NOT MATCH ANY FILE",
         "",
         128,
         {"pathspec DID NOT MATCH ANY FILE", VcsErrorKind::NotFound}},
        {{"branch"},
         "fatal: a branch named 'x' already exists",
         "",
         128,
         {"fatal: a branch named 'x' already exists", VcsErrorKind::AlreadyExists}},
        {{"push"},
         "Permission denied (publickey)",
         "",
         128,
         {"Permission denied (publickey)", VcsErrorKind::PermissionDenied}},
        {{"x"}, "not found; already exists", "", 1, {"not found; already exists", VcsErrorKind::NotFound}},
        {{"x"}, "", "only stdout", 1, {"only stdout", VcsErrorKind::Failed}},
    };
    for (const auto& c : cases) {
        const AppError told = classify_git_failure(c.args, c.err, c.out, c.code);
        EXPECT_EQ(std::pair(failure_text(told), failure_kind(told)), c.expected) << c.expected.first;
        EXPECT_EQ(told.to_json_text(), errors::git_error(c.expected.first).to_json_text());
    }
}

TEST(CliTables, RedactsUrlCredentials) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://user:pass@host/repo", "https://user:***@host/repo"},
        {"fetching HTTPS://tok123@github.com/a.git now", "fetching HTTPS://***@github.com/a.git now"},
        {"ssh://git@host/x", "ssh://git@host/x"},
        {"'http://a:b@h' and http://c:d@h2/", "'http://a:***@h' and http://c:***@h2/"},
        {"no url here", "no url here"},
        {"https://host/path@x", "https://host/path@x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_url_credentials(in), out);
}

TEST(CliTables, ValidatesNamesAndSeesIndexLocks) {
    EXPECT_EQ(validate_git_name("  main ", "branch name"), "main");
    EXPECT_EQ(failure_text(validate_git_name(" -x", "remote").error()), "invalid remote ' -x'");
    EXPECT_EQ(failure_kind(validate_git_name("   ", "URL").error()), VcsErrorKind::InvalidInput);
    GitOutput busy{"", "fatal: Unable to create '/r/.git/index.lock': File exists.\nmore\n", 128};
    EXPECT_TRUE(is_index_lock_busy({"--literal-pathspecs", "add", "--", "-p"}, busy));
    EXPECT_FALSE(is_index_lock_busy({"add", "-p"}, busy));
    EXPECT_FALSE(is_index_lock_busy({"commit"}, busy));
    EXPECT_FALSE(is_index_lock_busy({"reset", "--soft"}, busy));
}

}  // namespace
}  // namespace tarnwick::vcs
