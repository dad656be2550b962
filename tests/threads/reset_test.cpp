// Resetting a thread's governed worktree on real repositories.
#include "git/reset.h"
#include "threads/orphans/orphan_commands.h"
#include "threads/thread_fixture.h"

namespace tarnwick::threads::testing {
namespace {

// Starts each test with repository app on main and a linked worktree on branch t. roots_ names
// that pair as a single governed root, the input a reset accepts.
class WorktreeResetTest : public ThreadsTest {
protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        repo_ = repo("app");
        worktree_ = work() / ".worktrees" / "app" / "t";
        // The worktree needs a branch of its own: main is already checked out in repo_, and git
        // refuses to check out one branch in two worktrees.
        git_ok(repo_, {"worktree", "add", "-q", "-b", "t", worktree_.string()});
        roots_ = {{repo_.string(), worktree_.string(), Role::governed}};
    }

    fs::path repo_, worktree_;
    std::vector<Root> roots_;
};

TEST_F(WorktreeResetTest, RevertsSweepsAndRetiresTheEngineFolderButKeepsOwnFiles) {
    write_file(worktree_ / "README.md", "changed\n");
    write_file(worktree_ / "new.txt", "untracked\n");
    write_file(worktree_ / ".agent" / "notes.md", "agent\n");
    write_file(worktree_ / ".tarnwick" / "run.local.toml", "x = 1\n");
    write_file(worktree_ / ".drovik" / "runs" / "r1" / "state.json", "{}");
    // A retired folder is already there before the reset starts, so the sweep has to take older
    // ones as well as whatever this reset sets aside.
    write_file(worktree_ / ".drovik.reset-1-2" / ".drovik" / "old.json", "{}");
    // The engine's and agent's folders stay out of git as exclusions would keep them.
    write_file(repo_ / ".git" / "info" / "exclude", "/.drovik/\n/.tarnwick/run.local.toml\n");

    auto done = reset_thread_worktree({}, roots_);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(read_file(worktree_ / "README.md"), "hello\n");
    EXPECT_FALSE(fs::exists(worktree_ / "new.txt"));
    // The exclude list above has no entry for .agent, so this checks that files there are spared
    // while the untracked new.txt goes.
    EXPECT_TRUE(fs::exists(worktree_ / ".agent" / "notes.md"));
    EXPECT_TRUE(fs::exists(worktree_ / ".tarnwick" / "run.local.toml"));
    EXPECT_FALSE(fs::exists(worktree_ / ".drovik"));
    EXPECT_FALSE(fs::exists(worktree_ / ".drovik.reset-1-2"));
    // The scan goes by prefix because a folder retired by this reset may carry another suffix than
    // 1-2, which the check by exact name would miss.
    for (const auto& entry : fs::directory_iterator(worktree_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".drovik.reset-")) << entry.path();
}

TEST_F(WorktreeResetTest, AFileNamedLikeARetiredFolderLeavesTheResetIncomplete) {
    write_file(worktree_ / ".drovik.reset-9-9", "not a folder");
    // Ignoring the name keeps git out of it: a git clean without -x leaves ignored files, so the
    // entry is still there when the retired folders are swept.
    write_file(repo_ / ".git" / "info" / "exclude", "/.drovik.reset-*\n");
    auto done = reset_thread_worktree({}, roots_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind_name(), "worktreeResetIncomplete");
    // The message has to name what stayed behind, and the file itself is left in place.
    EXPECT_NE(done.error().message().find(".drovik.reset-9-9"), std::string::npos);
    EXPECT_TRUE(fs::exists(worktree_ / ".drovik.reset-9-9"));
}

TEST_F(WorktreeResetTest, RefusesBeforeTouchingAnything) {
    // This edit is the witness for every case below: a refusal that came after the revert would
    // leave "hello" here instead of "changed".
    write_file(worktree_ / "README.md", "changed\n");
    struct Case {
        const char* what;
        std::vector<LiveRun> runs;
        std::vector<Root> roots;
        const char* kind;
    };
    // In the second case the extra governed root is also the main worktree, yet the kind expected
    // is governedRootAmbiguous, not worktreeNotManaged. The live run case passes the valid roots_,
    // so only the run can cause its refusal.
    const Case cases[] = {
        {"the main worktree", {}, {{repo_.string(), repo_.string(), Role::governed}}, "worktreeNotManaged"},
        {"two governed roots",
         {},
         {roots_[0], {repo_.string(), repo_.string(), Role::governed}},
         "governedRootAmbiguous"},
        {"no governed root",
         {},
         {{repo_.string(), worktree_.string(), Role::governance}},
         "governedRootMissing"},
        {"a live run", {{"t", "drovik", worktree_}}, roots_, "worktreeResetLive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto done = reset_thread_worktree(c.runs, c.roots);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind_name(), c.kind);
        EXPECT_EQ(read_file(worktree_ / "README.md"), "changed\n");
    }
    EXPECT_NE(reset_thread_worktree({}, {{repo_.string(), repo_.string(), Role::governed}})
                  .error()
                  .message()
                  .find("is not a linked worktree this application manages"),
              std::string::npos);
}

TEST_F(WorktreeResetTest, AgentLinesNeverMakeATreeDirty) {
    write_file(worktree_ / ".agent" / "a.md", "x\n");
    auto lines = git::measure_tree(worktree_);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->empty()) << ::testing::PrintToString(*lines);
    write_file(worktree_ / "b.txt", "x\n");
    lines = git::measure_tree(worktree_);
    ASSERT_TRUE(lines);
    // The file in .agent is still untracked at this point, so the exact match shows that its line
    // is left out even beside a real change.
    EXPECT_EQ(*lines, std::vector<std::string>{"?? b.txt"});
}

}  // namespace
}  // namespace tarnwick::threads::testing
