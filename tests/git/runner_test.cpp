/*
 * Starts real processes through the git runners and checks the environment the child sees, how
 * output and exit codes come back, and what becomes an error. ScopedEnv puts misleading variables
 * in the test's own environment, and `env` or a git alias then prints what reached the child.
 * Small shell scripts take git's place where a test needs exact output or a chosen exit code.
 * Tables cover the masking of secrets and the keys of the repository locks, and the last test
 * holds such a lock against a run in a second thread.
 */
#include "git/runner.h"

#include <gmock/gmock.h>

#include "git/queries.h"
#include "git/text.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::Not;

// Has no SetUp: some tests need two repositories and others none, so each makes its own.
class RunnerTest : public tarnwick::testing::GitTest {};

// The lines NAME=value of an environment dump.
std::vector<std::string> env_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Stopping at the size means a final line feed adds no empty entry: "A=1\nB=2\n" gives two
    // lines.
    while (at < text.size()) {
        auto end = text.find('\n', at);
        // A last line without a line feed still counts; the position then moves past the size and
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST_F(RunnerTest, GitVariablesOfTheCallerCannotRedirectGitToAnotherRepository) {
    const auto mine = work() / "mine";
    const auto other = work() / "other";
    init_repo(mine);
    init_repo(other);
    // The second repository sits on a differently named branch, so reading the wrong one shows
    // even if the commits of both were the same.
    git_ok(other, {"checkout", "-q", "-b", "elsewhere"});
    // Read before the caller's variables are set: the test's own git does not scrub them.
    const std::string mine_head(app::trim_unicode_space(git_ok(mine, {"rev-parse", "HEAD"})));
    // These variables name a valid repository, so a leak would not fail: git would quietly answer
    // "elsewhere". The runner has to drop them for the folder it was given to count.
    ScopedEnv dir("GIT_DIR", (other / ".git").string());
    ScopedEnv tree("GIT_WORK_TREE", other.string());
    ScopedEnv index("GIT_INDEX_FILE", (other / ".git" / "index").string());
    ScopedEnv common("GIT_COMMON_DIR", (other / ".git").string());
    ScopedEnv objects("GIT_OBJECT_DIRECTORY", (other / ".git" / "objects").string());

    EXPECT_EQ(current_branch(mine), "main");
    EXPECT_EQ(head_commit(mine), mine_head);
}

TEST_F(RunnerTest, NonInteractiveRunsCarryNoPromptsAndNoRedirection) {
    ScopedEnv askpass("GIT_ASKPASS", "/bin/false");
    ScopedEnv ssh_askpass("SSH_ASKPASS", "/bin/false");
    ScopedEnv git_dir("GIT_DIR", "/nowhere");
    // A control: an ordinary variable must get through, which shows that selected names are
    // dropped and the environment is not simply emptied.
    ScopedEnv kept("TARNWICK_TEST_KEPT", "yes");
    // The prepared command's environment, seen by a program that prints it.
    GitCommand command = git_command(work());
    // Only the program and its arguments are replaced. Whatever else git_command prepared stays,
    // and git's arguments must go or `env` would receive them.
    command.program = "env";
    command.args.clear();
    auto text = run_noninteractive(command, "env", "printing the environment", {});
    ASSERT_TRUE(text) << text.error().message();
    auto lines = env_lines(*text);
    for (auto expected : {"GIT_TERMINAL_PROMPT=0", "GCM_INTERACTIVE=never", "GH_PROMPT_DISABLED=1",
                          "GH_NO_UPDATE_NOTIFIER=1", "TARNWICK_TEST_KEPT=yes"})
        EXPECT_THAT(lines, ::testing::Contains(expected));
    // Compared by prefix up to the equals sign, so the variable must be absent; an empty value
    // would fail too.
    for (const auto& line : lines) {
        EXPECT_FALSE(line.starts_with("GIT_ASKPASS=")) << line;
        EXPECT_FALSE(line.starts_with("SSH_ASKPASS=")) << line;
        EXPECT_FALSE(line.starts_with("GIT_DIR=")) << line;
    }
}

TEST_F(RunnerTest, CapturedAndStreamedRunsAlsoNeverPrompt) {
    const auto repo = work() / "repo";
    init_repo(repo);
    ScopedEnv askpass("GIT_ASKPASS", "/bin/false");
    // Set to the opposite value, so the run has to override it; filling it in only when absent
    // would leave 1.
    ScopedEnv prompt("GIT_TERMINAL_PROMPT", "1");
    // A shell alias lets git itself show the environment it hands on.
    const std::vector<std::string> show_env{"-c", "alias.showenv=!env", "showenv"};

    auto capture = run_git_capture(repo, show_env, "printing the environment");
    ASSERT_TRUE(capture) << capture.error().message();
    EXPECT_TRUE(capture->success);
    auto captured = env_lines(capture->text);
    EXPECT_THAT(captured, ::testing::Contains("GIT_TERMINAL_PROMPT=0"));
    EXPECT_THAT(captured, ::testing::Contains("GCM_INTERACTIVE=never"));
    EXPECT_THAT(capture->text, Not(HasSubstr("GIT_ASKPASS=")));

    std::string streamed;
    // A piece may end in the middle of a line, so the pieces are joined first and split into lines
    // only after the run.
    auto code = run_git_streamed(git_command_args(repo, show_env), "printing the environment",
                                 [&](std::string chunk) { streamed += chunk; });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(*code, 0);
    EXPECT_THAT(env_lines(streamed), ::testing::Contains("GIT_TERMINAL_PROMPT=0"));
    EXPECT_THAT(streamed, Not(HasSubstr("GIT_ASKPASS=")));
}

TEST_F(RunnerTest, FailuresBecomeGitErrorsNamingTheStep) {
    const auto repo = work() / "repo";
    init_repo(repo);

    // The message is built from the step and git's standard error with its line ending removed:
    // "reading a branch" plus ": " plus git's own text.
    auto failed = run_git_args(repo, {"rev-parse", "--verify", "no-such-branch"}, "reading a branch");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "gitError");
    EXPECT_EQ(failed.error().message(), "git error: reading a branch: fatal: Needed a single revision");

    // A failure with nothing on standard error ends in ": ".
    auto quiet =
        run_git_args(repo, {"rev-parse", "--verify", "--quiet", "no-such-branch"}, "reading quietly");
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().message(), "git error: reading quietly: ");

    // Success answers standard output untrimmed.
    auto ok = run_git_args(repo, {"rev-parse", "--abbrev-ref", "HEAD"}, "reading the branch");
    EXPECT_EQ(ok, "main\n");

    // Unlike run_git_args, a capture treats a failing exit as a normal result with its code and
    // text. The outer result fails when git could not be started, as the test with an empty PATH
    // shows.
    auto capture = run_git_capture(repo, {"rev-parse", "--verify", "no-such-branch"}, "reading");
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->success);
    EXPECT_EQ(capture->code, 128);
    EXPECT_EQ(capture->text, "fatal: Needed a single revision");

    EXPECT_TRUE(git_exits_zero(repo, {"rev-parse", "HEAD"}));
    EXPECT_FALSE(git_exits_zero(repo, {"rev-parse", "--verify", "--quiet", "nope"}));
    // Where git_exits_zero has only true and false, this one has three answers: a quiet miss is
    // no, but a folder that does not exist is unknown.
    EXPECT_EQ(git_exit_test(repo, {"rev-parse", "--verify", "--quiet", "HEAD"}), OptionalBool::yes);
    EXPECT_EQ(git_exit_test(repo, {"rev-parse", "--verify", "--quiet", "nope"}), OptionalBool::no);
    EXPECT_EQ(git_exit_test(work() / "missing", {"status"}), OptionalBool::unknown);
}

TEST_F(RunnerTest, MissingGitIsAStartFailureAndUnknownNotNo) {
    const auto repo = work() / "repo";
    init_repo(repo);
    // An empty folder as PATH makes the program lookup fail. The repository has to be made before
    // this, since that needs git as well.
    tarnwick::testing::TempDir empty_bin;
    ScopedEnv path("PATH", empty_bin.path().string());

    auto head = head_commit(repo);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message(),
              "git error: could not run git (reading HEAD): No such file or directory");
    auto capture = run_git_capture(repo, {"status"}, "reading the status");
    ASSERT_FALSE(capture);
    EXPECT_THAT(capture.error().message(), HasSubstr("could not run git (reading the status): "));
    auto streamed = run_git_streamed(git_command(repo), "streaming", [](std::string) {});
    ASSERT_FALSE(streamed);
    EXPECT_THAT(streamed.error().message(), HasSubstr("could not run git (streaming): "));
    // The same failure for another program: the label passed beside the command takes git's place
    // in the message.
    auto gh = run_noninteractive(GitCommand{"gh", {"pr", "create"}, {}}, "gh", "opening a proposal", {});
    ASSERT_FALSE(gh);
    EXPECT_EQ(gh.error().message(),
              "git error: could not run gh (opening a proposal): No such file or directory");

    // The branch main does exist here, so "no" would be wrong and the answer is unknown.
    // is_git_repository below returns false, having no third answer to give.
    EXPECT_EQ(local_branch_exists(repo, "main"), OptionalBool::unknown);
    EXPECT_EQ(is_valid_branch_name(repo, "main"), OptionalBool::unknown);
    EXPECT_FALSE(is_git_repository(repo));
}

TEST_F(RunnerTest, NonInteractiveMasksSecretsAndFallsBackToStandardOutput) {
    const auto repo = work() / "repo";
    init_repo(repo);
    // git names both pathspecs on standard error.
    auto failed = run_noninteractive(git_command_args(repo, {"checkout", "pw12", "long-secret-9876"}), "git",
                                     "switching", {"", "long-secret-9876", "pw12"});
    ASSERT_FALSE(failed);
    const auto message = failed.error().message();
    // "pw12" is too short to show any of itself and becomes dots alone; the longer secret keeps
    // its last four characters. The empty entry in the list must change nothing.
    EXPECT_THAT(message, HasSubstr("pathspec '····' did not match"));
    EXPECT_THAT(message, HasSubstr("pathspec '····9876' did not match"));
    EXPECT_THAT(message, Not(HasSubstr("long-secret")));
    EXPECT_THAT(message, Not(HasSubstr("pw12")));

    // Nothing on standard error: the detail is standard output, masked too.
    GitCommand printer{"sh", {"-c", "printf 'token abcdefghij\\n'; exit 3"}, {}};
    auto from_out = run_noninteractive(printer, "sh", "printing", {"abcdefghij"});
    ASSERT_FALSE(from_out);
    EXPECT_EQ(from_out.error().message(), "git error: printing: token ····ghij");

    // On success both streams come back, each trimmed and then joined by a line feed, standard
    // output first.
    GitCommand both{"sh", {"-c", "printf ' out \\n'; printf ' err \\n' >&2"}, {}};
    EXPECT_EQ(run_noninteractive(both, "sh", "printing", {}), "out\nerr");
    EXPECT_TRUE(run_git_checked(git_command_args(repo, {"status"}), "reading the status", {}));
}

TEST(MaskSecrets, Table) {
    struct Case {
        std::string text;
        std::vector<std::string> secrets;
        std::string masked;
    };
    // Eight characters is the limit: 1234567 becomes dots alone, 12345678 keeps 5678. The dots are
    // four whatever the length, so they do not give it away. An empty secret has to be skipped
    // because it would match at every position. In the accented row the last four letters take
    // eight bytes, so counting bytes would keep only two.
    for (const auto& c : std::vector<Case>{
             {"a 0123456789 b 0123456789", {"0123456789"}, "a ····6789 b ····6789"},
             {"x 12345 y", {"12345"}, "x ···· y"},
             {"exactly7 1234567!", {"1234567"}, "exactly7 ····!"},
             {"eight 12345678", {"12345678"}, "eight ····5678"},
             {"unchanged", {"", ""}, "unchanged"},
             {"unchanged", {}, "unchanged"},
             // Characters, not bytes: eight letters, the last four of them accented.
             {"k=abcdéééé", {"abcdéééé"}, "k=····éééé"},
         }) {
        EXPECT_EQ(mask_secrets(c.text, c.secrets), c.masked) << c.text;
    }
}

TEST_F(RunnerTest, StreamedRunHandsOverBothStreamsInPiecesOfAtMost8192Bytes) {
    const auto file = work() / "big.txt";
    std::string content;
    // Makes 48890 bytes, which takes at least six pieces of 8192, so the limit is really reached.
    for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n";
    tarnwick::testing::write_file(file, content);
    // The argument after the script becomes $0, so the path needs no quoting inside the script.
    // The nonzero exit checks that the code is handed back as a value and not as an error.
    GitCommand cat{"sh", {"-c", "cat \"$0\"; printf 'on stderr' >&2; exit 7", file.string()}, {}};
    std::string out;
    std::size_t largest = 0;
    auto code = run_git_streamed(cat, "streaming", [&](std::string chunk) {
        largest = std::max(largest, chunk.size());
        out += chunk;
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    EXPECT_LE(largest, 8192u);
    // Standard error may arrive between pieces of standard output, never inside one.
    auto at = out.find("on stderr");
    // Must stop the test here: the arithmetic below has no meaning when the text was not found.
    ASSERT_NE(at, std::string::npos);
    // Cutting out the nine characters of "on stderr" must leave the file exactly, which shows that
    // nothing was lost, doubled or reordered.
    EXPECT_EQ(out.substr(0, at) + out.substr(at + 9), content);
}

TEST(RepoLocks, KeysFollowPathEqualityWithoutResolving) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    // Slash direction, doubled and trailing slashes, "." and the case of the drive letter do not
    // matter; the case of folder names does. A ".." stays in the key, since what it leads to can
    // depend on links on disk.
    for (auto c : std::initializer_list<Case>{
             {R"(C:\work\repo)", "c:/work/repo/", true},
             {R"(C:\repo)", R"(C:/repo/.)", true},
             {R"(C:\repo)", R"(c:\repo\)", true},
             {"/srv//repo/", "/srv/repo", true},
             {"/srv/./repo", "/srv/repo", true},
             {R"(C:\work\repo)", R"(C:\Work\repo)", false},
             {R"(C:\x\..\repo)", R"(C:\repo)", false},
             {"/srv/repo", "srv/repo", false},
         }) {
        EXPECT_EQ(repo_lock_key(c.a) == repo_lock_key(c.b), c.same) << c.a << " vs " << c.b;
        // Compares the lock handles themselves; both live until the comparison ends, so equal
        // means two spellings share one lock.
        EXPECT_EQ(repo_lock(c.a) == repo_lock(c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST_F(RunnerTest, NetworkLockedRunHoldsTheRepositoryLock) {
    const auto repo = work() / "repo";
    init_repo(repo);
    auto lock = repo_lock(repo);
    // Declared after `lock`, so it is destroyed first and never unlocks a mutex that is already
    // gone.
    std::unique_lock held(*lock);
    std::atomic<bool> done = false;
    // Read before the thread starts, so the wait of the runner can only show as a higher count.
    const auto waits = repo_lock_waits();
    std::thread runner([&] {
        EXPECT_TRUE(run_git_network_locked(repo, git_command_args(repo, {"status"}), "git", "reading", {}));
        done = true;
    });
    // Waits until the runner is counted as waiting, has finished, or a minute has passed. Watching
    // the counter shows that the run really reached the lock, which a fixed sleep could not.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         repo_lock_waits() == waits && !done && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // These checks must not return early: destroying a thread that was not joined ends the whole
    // program.
    EXPECT_FALSE(done) << "the run went ahead while another caller held the lock";
    EXPECT_GT(repo_lock_waits(), waits);
    // The order matters: joining while the lock is still held would wait forever, because the
    // runner needs it to finish.
    held.unlock();
    runner.join();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tarnwick::git
