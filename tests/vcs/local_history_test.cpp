/*
 * Runs git work through run_changing and checks what reaches the local history: a label before,
 * the old and new versions of changed files, and a label after. The fixture opens a repository and
 * gives the host a recorder, which the tests then read back. Other tests cover the choice of paths
 * and files to capture, the refusal while a remote operation holds the repository, and the askpass
 * provider that GitScope sets up for git commands.
 */
#include "vcs/local_history.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "history_recorder.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

class LocalHistoryTest : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        root = work() / "repo";
        init_repo(root);
        auto opened = open_repo_handle(root);
        // There are two layers to check: the call can fail, or succeed with an empty handle. A
        // fatal failure here keeps the test body from running, so *repo is only used when set.
        ASSERT_TRUE(opened && *opened);
        repo = *opened;
        state.host.window_project_root = [r = root](std::string_view) { return std::optional(r); };
        // The lambda shares ownership of the recorder, so the tests see what run_changing records.
        // The declared return type converts it to the base pointer.
        state.host.local_history_op = [h = history]() -> std::shared_ptr<LocalHistory> { return h; };
    }

    Result<void> checkout(const std::string& rel) {
        // The "--" makes git read rel as a path even if a branch has that name. The file is
        // restored from the index, which discards the edit a test made.
        auto ran = run_git_strict(root, {"checkout", "--", rel});
        if (!ran) return std::unexpected(ran.error());
        return {};
    }

    fs::path root;
    Repo repo;
    VcsState state;
    std::shared_ptr<RecordingHistory> history = std::make_shared<RecordingHistory>();
};

TEST_F(LocalHistoryTest, RecordsLabelsAndTheVersionsAroundTheWork) {
    commit_file(root, "a.txt", "one\n");
    write_file(root / "a.txt", "changed\n");
    auto done =
        run_changing(state, "main", *repo, std::string("Rollback"), [&] { return checkout("a.txt"); });
    ASSERT_TRUE(done);
    auto entries = history->entries();
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Before Rollback");
    EXPECT_EQ(entries[1].file, "a.txt");
    EXPECT_EQ(entries[1].label, "Rollback");
    // The version pair spans the work: "changed" is read before the checkout runs and "one" after
    // it.
    EXPECT_EQ(entries[1].before, "changed\n");
    EXPECT_EQ(entries[1].after, "one\n");
    EXPECT_EQ(entries[2].label, "After Rollback");
}

TEST_F(LocalHistoryTest, WithoutLabelOrHistoryOnlyTheWorkRuns) {
    write_file(root / "README.md", "edited\n");
    // Without a label the work still runs, but neither labels nor versions are recorded.
    auto done = run_changing(state, "main", *repo, std::nullopt, [&] { return checkout("README.md"); });
    ASSERT_TRUE(done);
    EXPECT_TRUE(history->entries().empty());
    EXPECT_EQ(read_file(root / "README.md"), "hello\n");

    // Now a label is given but the host has no history to offer. The null pointer must not stop
    // the work.
    state.host.local_history_op = [] { return std::shared_ptr<LocalHistory>(); };
    write_file(root / "README.md", "edited\n");
    ASSERT_TRUE(
        run_changing(state, "main", *repo, std::string("Rollback"), [&] { return checkout("README.md"); }));
    EXPECT_TRUE(history->entries().empty());
    EXPECT_EQ(read_file(root / "README.md"), "hello\n");
}

TEST_F(LocalHistoryTest, AFailingWorkStillRecordsAndAnswersItsError) {
    write_file(root / "README.md", "edited\n");
    auto done = run_changing(state, "main", *repo, std::string("Git merge"), [&]() -> Result<void> {
        // The work changes the file before it fails, so there is a half-done state to record. The
        // closing label and the version are still expected, and the caller gets the work's own
        // error.
        write_file(root / "README.md", "half merged\n");
        return std::unexpected(vcs_error("merge failed", VcsErrorKind::Failed));
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(app_error_kind(done.error()), "gitError");
    EXPECT_EQ(history->labels(), (std::vector<std::string>{"Before Git merge", "After Git merge"}));
    auto snapshot = history->snapshot_of("README.md");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->before, "edited\n");
    EXPECT_EQ(snapshot->after, "half merged\n");
}

TEST_F(LocalHistoryTest, CapturesUntrackedFoldersFileByFileAndFiltersBeforeTheCap) {
    // 250 changes ahead of the file the command names: the cap alone would miss it.
    for (int i = 0; i < 250; ++i) write_file(root / "a" / ("f" + std::to_string(1000 + i) + ".txt"), "x\n");
    write_file(root / "z-late.txt", "late\n");
    write_file(root / "new" / "deep" / "one.txt", "1\n");
    write_file(root / "new" / "two.txt", "2\n");
    // In this mode git reports a wholly untracked folder as one entry, such as "new/", so the
    // capture has to list the files inside by itself.
    git_ok(root, {"config", "status.showUntrackedFiles", "normal"});

    auto all = history_capture_paths(*repo, std::nullopt);
    // The loop and the three writes make 253 files, enough to reach the limit when no paths are
    // named.
    EXPECT_EQ(all.size(), kHistoryCaptureLimit);

    // A named folder stands for all the files below it. The answer comes in path order, not in the
    // order of the names given.
    auto named = history_capture_paths(*repo, std::vector<std::string>{"z-late.txt", "new"});
    std::vector<std::string> relative;
    for (const auto& path : named)
        relative.push_back(fs::path(path).lexically_relative(root).generic_string());
    EXPECT_EQ(relative, (std::vector<std::string>{"new/deep/one.txt", "new/two.txt", "z-late.txt"}));
}

TEST_F(LocalHistoryTest, LargeOrBinaryFilesGetNoVersion) {
    // One byte over the limit, the smallest size that is refused.
    write_file(root / "big.txt", std::string(kHistorySmallTextBytes + 1, 'a'));
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "ab" and pass as text.
    write_file(root / "bin.dat", std::string("ab\0cd", 5));
    write_file(root / "small.txt", "text\n");
    // The target is small text, so the refusal below shows that the link itself is judged and not
    // followed.
    fs::create_symlink("small.txt", root / "link");
    EXPECT_FALSE(read_if_small_text(root / "big.txt"));
    EXPECT_FALSE(read_if_small_text(root / "bin.dat"));
    EXPECT_FALSE(read_if_small_text(root / "link"));
    EXPECT_FALSE(read_if_small_text(root));
    EXPECT_EQ(read_if_small_text(root / "small.txt"), "text\n");
}

TEST_F(LocalHistoryTest, ABusyRepositoryIsRefusedBeforeAnythingIsRecorded) {
    write_file(root / "README.md", "edited\n");
    // Marks the repository busy until the end of the test, as a running fetch would.
    RemoteBusyGuard fetch(root);
    ASSERT_TRUE(fetch.registered());
    bool ran = false;
    auto done = run_changing(state, "main", *repo, std::string("Rollback"), [&]() -> Result<void> {
        ran = true;
        return {};
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(app_error_kind(done.error()), "vcsRemoteBusy");
    EXPECT_FALSE(ran);
    EXPECT_TRUE(history->entries().empty());
    // A second guard for a held repository does not register, and its end leaves the first guard's
    // mark alone.
    EXPECT_FALSE(RemoteBusyGuard(root).registered());
}

// Counts what the runner asks of the askpass provider.
class CountingAskpass final : public AskpassProvider {
public:
    // Notes the window the command belongs to, with "-" for none, so the test can tell that the
    // scope's window got through.
    EnvPairs env_for_command(std::uint64_t, const std::optional<std::string>& window) override {
        windows.push_back(window.value_or("-"));
        return {{"TARNWICK_ASKPASS_PORT", "1"}};
    }
    // Adds 1 for a success and 0 for a failure, so failed commands are not counted.
    void command_finished(std::uint64_t, bool success, const std::string&) override { finished += success; }
    std::vector<std::string> windows;
    int finished = 0;
};

TEST_F(LocalHistoryTest, TheAskpassServerStartsOnceOnTheFirstCommand) {
    int starts = 0;
    state.host.start_askpass_server = [&]() -> Result<std::shared_ptr<AskpassProvider>> {
        // Fails on purpose: the second scope must not try again, and the reason must reach stderr
        // once the first scope has asked.
        ++starts;
        return std::unexpected(errors::git_error("the askpass server could not start: no port"));
    };
    ::testing::internal::CaptureStderr();
    { GitScope first(state, "main"); }
    { GitScope second(state, "main"); }
    auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(starts, 1);
    EXPECT_NE(logged.find("[vcs] git credentials will not be asked: git error: the askpass server could not "
                          "start: no port"),
              std::string::npos);

    // A fresh state is needed because the one above has already used its single start.
    VcsState served;
    auto provider = std::make_shared<CountingAskpass>();
    served.host.start_askpass_server = [&]() -> Result<std::shared_ptr<AskpassProvider>> { return provider; };
    {
        // The window is given to the scope only; the git call inside it names none, yet the
        // provider must see "w1".
        GitScope scope(served, "w1");
        ASSERT_TRUE(run_git_streaming(root, {"status"}, {}, false, GitCancel{}, [](const std::string&) {}));
    }
    // The provider is set outside any state, so it is cleared here to keep it from serving later
    // tests.
    set_askpass_provider(nullptr);
    EXPECT_EQ(provider->windows, std::vector<std::string>{"w1"});
    EXPECT_EQ(provider->finished, 1);
}

TEST(RemoteBusy, TheSetEmptiesWithItsGuard) {
    fs::path root = "/tmp/some/repo";
    // A true result means the repository is free; a busy one answers with an error.
    EXPECT_TRUE(vcs_repo_busy(root));
    {
        RemoteBusyGuard guard(root);
        // The doubled and trailing slashes still match the guarded path, while the message keeps
        // the caller's spelling.
        auto busy = vcs_repo_busy("/tmp/some//repo/");
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().message(), "/tmp/some//repo/ is busy with a remote operation");
    }
    EXPECT_TRUE(vcs_repo_busy(root));
}

}  // namespace
}  // namespace tarnwick::vcs
