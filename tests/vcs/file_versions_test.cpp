#include "vcs/diff/file_versions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "git/git_fixture.h"
#include "support/hostile_files.h"
#include "vcs/diff/diff_commands.h"
#include "vcs/state.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::write_file;

class FileVersionsTest : public testing::GitTest {
protected:
    ~FileVersionsTest() override { set_git_executable(std::nullopt); }

    Repo open(const fs::path& folder) {
        auto repo = open_repo_handle(folder);
        EXPECT_TRUE(repo) << (repo ? "" : failure_text(repo.error()));
        return repo ? *repo : nullptr;
    }

    // A repository on main whose file f.txt conflicts between main and feature.
    fs::path conflicted_repo(const std::string& name) {
        auto repo = work() / name;
        init_repo(repo);
        commit_file(repo, "f.txt", "one\nbase\nthree\n");
        git_ok(repo, {"checkout", "-q", "-b", "feature"});
        commit_file(repo, "f.txt", "one\ntheirs\nthree\n");
        git_ok(repo, {"checkout", "-q", "main"});
        commit_file(repo, "f.txt", "one\nmine\nthree\n");
        return repo;
    }
};

TEST_F(FileVersionsTest, ReadFileAtKnowsHeadStagesAndRevisions) {
    auto root = work() / "r";
    init_repo(root);
    commit_file(root, "dir/a.txt", "first\n");
    commit_file(root, "dir/a.txt", "second\n");
    write_file(root / "dir/a.txt", "staged\n");
    git_ok(root, {"add", "dir/a.txt"});
    auto repo = open(root);
    struct Case {
        std::string rev;
        std::string path;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"HEAD", "dir/a.txt", "second\n"},  {":", "dir/a.txt", "staged\n"}, {":0", "dir/a.txt", "staged\n"},
        {"HEAD~1", "dir/a.txt", "first\n"}, {"HEAD", "dir", std::nullopt},  {"HEAD", "missing", std::nullopt},
        {":2", "dir/a.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = read_file_at(*repo, c.path, c.rev);
        ASSERT_TRUE(got) << c.rev << ": " << failure_text(got.error());
        EXPECT_EQ(*got, c.bytes) << c.rev << " " << c.path;
    }
    for (std::string bad : {":4", ":00"}) {
        auto got = read_file_at(*repo, "dir/a.txt", bad);
        ASSERT_FALSE(got);
        EXPECT_EQ(failure_text(got.error()), "invalid index stage " + bad);
    }
    auto empty = work() / "empty";
    init_repo(empty, true);
    EXPECT_EQ(read_file_at(*open(empty), "x", "HEAD").value(), std::nullopt);
}

TEST_F(FileVersionsTest, LineHunksCoverNewIgnoredOutsideAndBinaryFiles) {
    auto root = work() / "r";
    init_repo(root);
    commit_file(root, ".gitignore", "build/\n*.log\n");
    commit_file(root, "bin.dat", std::string("a\0b\n", 4));
    commit_file(root, "a.txt", "one\ntwo\n");
    auto repo = open(root);
    auto hunks = [&](const fs::path& p, std::string_view text) {
        auto got = line_hunks(*repo, p, text, HunkBase::head, TextEncoding::utf8());
        EXPECT_TRUE(got) << failure_text(got.error());
        return got ? *got : std::vector<LineHunk>{};
    };
    EXPECT_EQ(hunks(root / "new.txt", "x\ny\n"), (std::vector<LineHunk>{{HunkKind::added, 0, 2, 0, 0, ""}}));
    EXPECT_TRUE(hunks(root / "build/out/new.txt", "x\n").empty());
    EXPECT_TRUE(hunks(root / "x.log", "x\n").empty());
    EXPECT_TRUE(hunks(root / ".git/config", "x\n").empty());
    EXPECT_TRUE(hunks(work() / "elsewhere.txt", "x\n").empty());
    EXPECT_TRUE(hunks(root / "bin.dat", "changed\n").empty());
    EXPECT_EQ(hunks(root / "a.txt", "one\nTWO\n"),
              (std::vector<LineHunk>{{HunkKind::modified, 1, 1, 1, 1, "two\n"}}));
}

TEST_F(FileVersionsTest, GutterFollowsTheOpenDocumentThroughTheHost) {
    auto root = work() / "r";
    init_repo(root);
    commit_file(root, "a.txt", "one\ntwo\nthree\n");
    VcsState state;
    state.host.window_project_root = [root](std::string_view) { return std::optional<fs::path>(root); };
    auto disk = window_line_hunks(state, "main", (root / "a.txt").string());
    ASSERT_TRUE(disk) << disk.error().message();
    EXPECT_TRUE(disk->empty());
    std::optional<std::string> seen_scope = "unset";
    state.host.open_document_text = [&](const std::optional<std::string>& scope,
                                        const fs::path& path) -> std::optional<std::string> {
        seen_scope = scope;
        if (path == root / "a.txt") return std::string("one\nTWO\nthree\nfour\n");
        return std::nullopt;
    };
    auto typed = window_line_hunks(state, "main", (root / "a.txt").string());
    ASSERT_TRUE(typed) << typed.error().message();
    EXPECT_EQ(*typed, (std::vector<LineHunk>{{HunkKind::modified, 1, 1, 1, 1, "two\n"},
                                             {HunkKind::added, 3, 1, 3, 0, ""}}));
    EXPECT_EQ(seen_scope, std::nullopt);
}

TEST_F(FileVersionsTest, DiffTextOfUntrackedStagedAndWindows1252Files) {
    auto root = work() / "r";
    init_repo(root);
    commit_file(root, "latin.txt", "caf\xE9\n");
    write_file(root / "latin.txt", "caf\xE9s\n");
    write_file(root / "new.txt", "n\n");
    auto repo = open(root);
    auto untracked = diff_text(*repo, root / "new.txt", false, TextEncoding::utf8());
    ASSERT_TRUE(untracked) << failure_text(untracked.error());
    EXPECT_NE(untracked->find("+n\n"), std::string::npos);
    EXPECT_EQ(diff_text(*repo, root / "new.txt", true, TextEncoding::utf8()).value(), "");
    auto latin = diff_text(*repo, root / "latin.txt", false, TextEncoding{"windows-1252"});
    ASSERT_TRUE(latin);
    EXPECT_NE(latin->find("+caf\xC3\xA9s\n"), std::string::npos) << *latin;
    auto outside = diff_text(*repo, work() / "x.txt", false, TextEncoding::utf8());
    ASSERT_FALSE(outside);
    EXPECT_EQ(failure_text(outside.error()), (work() / "x.txt").string() + " is outside the repository");
}

// The diff text is git's own: a big change read in many pieces from git, unstaged and staged, a
// file that starts with the byte order mark; only bytes that are no UTF-8 become U+FFFD.
TEST_F(FileVersionsTest, DiffTextIsGitDiffsOwnText) {
    auto root = work() / "r";
    init_repo(root);
    std::string before, after;
    for (int i = 0; i < 20'000; ++i) {
        const std::string n = std::to_string(i);
        before += "line " + n + " of a big file\n";
        after += "line " + n + (i % 3 == 0 ? " changed" : "") + " of a big file\n";
    }
    commit_file(root, "big.txt", before);
    commit_file(root, "marked.txt",
                "\xEF\xBB\xBF"
                "first\nsecond\n");
    commit_file(root, "bad.txt", "one\n");
    write_file(root / "big.txt", after);
    write_file(root / "marked.txt",
               "\xEF\xBB\xBF"
               "first!\nsecond\n");
    write_file(root / "bad.txt", "one\ntw\xFFo\n");
    auto repo = open(root);
    auto ours = [&](const std::string& name, bool staged) {
        auto text = diff_text(*repo, root / name, staged, TextEncoding::utf8());
        EXPECT_TRUE(text) << name << ": " << (text ? "" : failure_text(text.error()));
        return text ? *text : std::string();
    };
    const auto big = git_ok(root, {"diff", "--", "big.txt"});
    ASSERT_GT(big.size(), 256u << 10);
    EXPECT_EQ(ours("big.txt", false), big);
    const auto marked = git_ok(root, {"diff", "--", "marked.txt"});
    ASSERT_NE(marked.find("+\xEF\xBB\xBF"
                          "first!\n"),
              std::string::npos)
        << marked;
    EXPECT_EQ(ours("marked.txt", false), marked);
    auto bad = git_ok(root, {"diff", "--", "bad.txt"});
    const auto at = bad.find("+tw\xFFo\n");
    ASSERT_NE(at, std::string::npos) << bad;
    EXPECT_EQ(ours("bad.txt", false), bad.replace(at + 3, 1, "\xEF\xBF\xBD"));
    git_ok(root, {"add", "big.txt"});
    EXPECT_EQ(ours("big.txt", false), "");
    EXPECT_EQ(ours("big.txt", true), git_ok(root, {"diff", "--cached", "--", "big.txt"}));
}

TEST_F(FileVersionsTest, MergeConflictSidesLabelsAndPrivateFolder) {
    auto root = conflicted_repo("m");
    platform::SpawnOptions merge;
    merge.argv = {"git", "-C", root.string(), "merge", "-q", "feature"};
    ASSERT_TRUE(platform::run_and_capture(merge));
    auto repo = open(root);
    // A folder that a predictable name would have hit, planted in advance, is never used.
    auto planted = fs::temp_directory_path() / ("tarnwick-merge-" + std::to_string(::getpid()) + "-0");
    fs::create_directories(planted);
    write_file(planted / "ours", "planted\n");
    auto runtime = home() / "run";
    fs::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto versions = conflict_versions(*repo, root / "f.txt", TextEncoding::utf8());
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(versions) << failure_text(versions.error());
    EXPECT_EQ(versions->base, "one\nbase\nthree\n");
    EXPECT_EQ(versions->ours, "one\nmine\nthree\n");
    EXPECT_EQ(versions->theirs, "one\ntheirs\nthree\n");
    EXPECT_EQ(versions->sides.operation, "merge");
    EXPECT_FALSE(versions->sides.reversed);
    EXPECT_EQ(versions->sides.branch, "main");
    EXPECT_EQ(versions->sides.other_branch, "feature");
    auto merge_head = git_ok(root, {"rev-parse", "MERGE_HEAD"});
    EXPECT_EQ(versions->sides.commit, merge_head.substr(0, 8));
    ASSERT_TRUE(versions->merged);
    EXPECT_NE(
        versions->merged->find("<<<<<<< yours\nmine\n||||||| base\nbase\n=======\ntheirs\n>>>>>>> theirs\n"),
        std::string::npos)
        << *versions->merged;
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_EQ(testing::read_file(planted / "ours"), "planted\n");
    fs::remove_all(planted);
    EXPECT_EQ(to_json(versions->sides).dump(),
              R"({"operation":"merge","reversed":false,"branch":"main","commit":")" +
                  merge_head.substr(0, 8) + R"(","otherBranch":"feature"})");
}

TEST_F(FileVersionsTest, RebaseSwapsTheSidesAndUnstashIsReversed) {
    auto root = conflicted_repo("rb");
    git_ok(root, {"checkout", "-q", "feature"});
    platform::SpawnOptions options;
    options.argv = {"git", "-C", root.string(), "rebase", "main"};
    ASSERT_TRUE(platform::run_and_capture(options));
    auto repo = open(root);
    auto versions = conflict_versions(*repo, root / "f.txt", TextEncoding::utf8());
    ASSERT_TRUE(versions) << failure_text(versions.error());
    EXPECT_EQ(versions->sides.operation, "rebase");
    EXPECT_TRUE(versions->sides.reversed);
    EXPECT_EQ(versions->sides.branch, "feature");
    EXPECT_EQ(versions->sides.other_branch, "main");
    EXPECT_EQ(versions->ours, "one\ntheirs\nthree\n");  // the user's feature work is stage 3
    EXPECT_EQ(versions->theirs, "one\nmine\nthree\n");
    git_ok(root, {"rebase", "--abort"});

    auto stash_root = work() / "st";
    init_repo(stash_root);
    commit_file(stash_root, "f.txt", "a\n");
    write_file(stash_root / "f.txt", "stashed\n");
    git_ok(stash_root, {"stash", "-q"});
    commit_file(stash_root, "f.txt", "committed\n");
    options.argv = {"git", "-C", stash_root.string(), "stash", "pop"};
    ASSERT_TRUE(platform::run_and_capture(options));
    auto stash_repo = open(stash_root);
    auto unstash = conflict_versions(*stash_repo, stash_root / "f.txt", TextEncoding::utf8());
    ASSERT_TRUE(unstash) << failure_text(unstash.error());
    EXPECT_EQ(unstash->sides.operation, "unstash");
    EXPECT_TRUE(unstash->sides.reversed);
    EXPECT_EQ(unstash->ours, "stashed\n");
    EXPECT_EQ(unstash->theirs, "committed\n");
}

TEST_F(FileVersionsTest, OperationTableFromMarkerFiles) {
    auto root = work() / "ops";
    init_repo(root);
    auto head = commit_file(root, "f.txt", "x\n");
    auto repo = open(root);
    const auto git_dir = repo->git_dir;
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string operation;
        std::optional<std::string> commit;
    };
    const std::vector<Case> cases = {
        {{"rebase-apply/applying"}, {"rebase-apply"}, "am", std::nullopt},
        {{"rebase-apply/rebasing"}, {"rebase-apply"}, "rebase", std::nullopt},
        {{}, {"rebase-apply"}, "am", std::nullopt},
        {{"rebase-merge/interactive"}, {"rebase-merge"}, "rebase", std::nullopt},
        {{}, {"rebase-merge"}, "rebase", std::nullopt},
        {{"CHERRY_PICK_HEAD"}, {}, "cherry-pick", head.substr(0, 8)},
        {{"MERGE_HEAD"}, {}, "merge", head.substr(0, 8)},
        {{"BISECT_LOG"}, {}, "bisect", std::nullopt},
        {{"REVERT_HEAD"}, {}, "revert", head.substr(0, 8)},
    };
    for (const auto& c : cases) {
        for (const auto& folder : c.folders) fs::create_directories(git_dir / folder);
        for (const auto& file : c.files) write_file(git_dir / file, head + "\n");
        auto op = repo_operation(*repo);
        ASSERT_TRUE(op) << failure_text(op.error());
        EXPECT_EQ(op->operation, c.operation);
        EXPECT_EQ(op->commit, c.commit) << c.operation;
        EXPECT_EQ(op->reversed, c.operation == "rebase");
        for (const auto& file : c.files) fs::remove(git_dir / file);
        for (const auto& folder : c.folders) fs::remove_all(git_dir / folder);
    }
    auto idle = repo_operation(*repo);
    ASSERT_TRUE(idle);
    EXPECT_EQ(*idle, (RepoOperation{std::nullopt, false, "main", std::nullopt, std::nullopt}));
    EXPECT_EQ(merge_message_branch("Merge branch 'feature' into main"), "feature");
    EXPECT_EQ(merge_message_branch("Merge branch 'feature"), "feature");
    EXPECT_EQ(merge_message_branch("no quote"), std::nullopt);
}

// A merge whose MERGE_MSG is a link to /dev/zero, a FIFO or a huge file: the operation is read
// promptly and in bounded memory, the message passed over, the branch taken from MERGE_HEAD.
TEST_F(FileVersionsTest, AHostileOperationFileIsPassedOverPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    auto root = work() / "ops";
    init_repo(root);
    auto head = commit_file(root, "f.txt", "x\n");
    auto repo = open(root);
    write_file(repo->git_dir / "MERGE_HEAD", head + "\n");
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        fs::remove(repo->git_dir / "MERGE_MSG");
        tarnwick::testing::plant_hostile(repo->git_dir / "MERGE_MSG", kind);
        auto run = tarnwick::testing::run_bounded([&] {
            auto op = repo_operation(*repo);
            return op ? to_json(*op).dump() : failure_text(op.error());
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        EXPECT_EQ(run.answer,
                  to_json(RepoOperation{"merge", false, "main", head.substr(0, 8), "main"}).dump());
    }
}

TEST_F(FileVersionsTest, FileAtRefusesAnOptionLikeRevisionWithoutGit) {
    auto root = work() / "r";
    init_repo(root);
    VcsState state;
    state.host.window_project_root = [root](std::string_view) { return std::optional<fs::path>(root); };
    auto refused = window_file_at(state, "main", (root / "README.md").string(), std::string(" --output=x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "git error: invalid revision '--output=x'");
    EXPECT_FALSE(fs::exists(root / "x"));
    auto head = window_file_at(state, "main", (root / "README.md").string(), std::nullopt);
    ASSERT_TRUE(head) << head.error().message();
    EXPECT_EQ(*head, "hello\n");
}

}  // namespace
}  // namespace tarnwick::vcs

namespace tarnwick::vcs {
namespace {

TEST_F(FileVersionsTest, ConflictWithoutBaseOrWithADeletedSide) {
    auto root = work() / "nb";
    init_repo(root);
    commit_file(root, "gone.txt", "base\n");
    git_ok(root, {"checkout", "-q", "-b", "feature"});
    git_ok(root, {"rm", "-q", "gone.txt"});
    git_ok(root, {"commit", "-q", "-m", "drop gone"});
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "gone.txt", "changed\n");
    platform::SpawnOptions merge;
    merge.argv = {"git", "-C", root.string(), "merge", "-q", "feature"};
    ASSERT_TRUE(platform::run_and_capture(merge));
    auto repo = open(root);
    auto deleted = conflict_versions(*repo, root / "gone.txt", TextEncoding::utf8());
    ASSERT_TRUE(deleted) << failure_text(deleted.error());
    EXPECT_EQ(deleted->ours, "changed\n");
    EXPECT_EQ(deleted->theirs, std::nullopt);
    EXPECT_EQ(deleted->merged, std::nullopt);

    auto fresh = work() / "add-add";
    init_repo(fresh);
    git_ok(fresh, {"checkout", "-q", "-b", "feature"});
    commit_file(fresh, "new.txt", "theirs\n");
    git_ok(fresh, {"checkout", "-q", "main"});
    commit_file(fresh, "new.txt", "ours\n");
    merge.argv = {"git", "-C", fresh.string(), "merge", "-q", "feature"};
    ASSERT_TRUE(platform::run_and_capture(merge));
    auto added = conflict_versions(*open(fresh), fresh / "new.txt", TextEncoding::utf8());
    ASSERT_TRUE(added) << failure_text(added.error());
    EXPECT_EQ(added->base, std::nullopt);
    ASSERT_TRUE(added->merged);
    EXPECT_NE(added->merged->find("<<<<<<< yours\nours\n||||||| base\n=======\ntheirs\n>>>>>>> theirs\n"),
              std::string::npos)
        << *added->merged;
}

TEST_F(FileVersionsTest, Utf16FileAtARevisionLosesItsMark) {
    auto root = work() / "u16";
    init_repo(root);
    auto bytes = encode_file_text("h\xC3\xA9\n", TextEncoding{"UTF-16LE"}, true).value();
    commit_file(root, "wide.txt", bytes);
    auto text = read_file_text_at(*open(root), root / "wide.txt", std::nullopt, TextEncoding{"UTF-16LE"});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "h\xC3\xA9\n");
    EXPECT_EQ(detect_file_encoding(bytes), TextEncoding{"UTF-16LE"});
}

}  // namespace
}  // namespace tarnwick::vcs
