/*
 * Exercises work on a git index other than the user's own: selected files are diffed through a
 * throwaway index in the git folder, patches are applied to the work tree, and single blobs are
 * written into either index. The recurring check is that the user's index stays as it was and that
 * no temporary file outlives its use. A TempIndex starts out as an empty file, is filled with
 * read-tree where there is a HEAD, and is put to use by passing its env() to the git command. Its
 * file name is built from the process id and a counter.
 */
#include "vcs/status/temp_index.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "vcs/diff/file_versions.h"
#include "vcs/diff/patch.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;
using K = FileStatusKind;

class TempIndexTest : public testing::GitTest {
protected:
    // ASSERT_ macros can't be used in a function that returns a value, so a failed open is
    // recorded with EXPECT_TRUE and a null Repo comes back.
    Repo open(const fs::path& folder) {
        auto repo = open_repo_handle(folder);
        EXPECT_TRUE(repo) << (repo ? "" : failure_text(repo.error()));
        return repo ? *repo : nullptr;
    }

    // The files of the git folder whose names start with the temporary index's.
    static std::vector<std::string> temp_index_leftovers(const fs::path& git_dir) {
        // Matching on the prefix also catches a ".lock" file next to a temporary index.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(git_dir))
            if (entry.path().filename().string().starts_with("tarnwick-index-"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Entries of the private folder under which scratch repositories are made.
    static std::size_t scratch_count() {
        // The parent folder is looked up at each call, so two counts can be compared only if the
        // environment stayed the same between them.
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(private_scratch_parent())) ++n;
        return n;
    }

    // Reduces the records to path and kind, so an expectation needn't spell out their other
    // fields.
    static std::vector<std::pair<std::string, K>> brief(const std::vector<ChangedFile>& files) {
        std::vector<std::pair<std::string, K>> out;
        for (const auto& f : files) out.emplace_back(f.path, f.kind);
        return out;
    }
};

TEST_F(TempIndexTest, DiffOfSelectedFilesLeavesIndexAndGitFolderAlone) {
    fs::path r = work() / "r";
    init_repo(r);
    commit_file(r, "gone.txt", "bye\n");
    commit_file(r, "mod.txt", "a\nb\n");
    write_file(r / "mod.txt", "a\nB\n");
    write_file(r / "new file.txt", "fresh\n");
    write_file(r / "other.txt", "not selected\n");
    fs::remove(r / "gone.txt");
    // A staged change outside the selection: it must not enter the diff, and it must still be
    // staged afterwards.
    write_file(r / "README.md", "staged by the user\n");
    git_ok(r, {"add", "README.md"});
    auto repo = open(r);
    // Bytes are compared rather than entries, so even a mere refresh of the file times stored in
    // the index would show.
    std::string index_before = read_file(r / ".git" / "index");

    // "new file.txt" was never added to git, yet it must appear as an added file, which a plain
    // git diff would leave out. other.txt is untracked too, but not selected.
    auto diff = temp_index_diff(*repo, {"gone.txt", "mod.txt", "new file.txt"}, false, false);
    ASSERT_TRUE(diff) << failure_text(diff.error());
    EXPECT_EQ(brief(diff->files),
              (std::vector<std::pair<std::string, K>>{
                  {"gone.txt", K::deleted}, {"mod.txt", K::modified}, {"new file.txt", K::added}}));
    auto sections = parse_patch_files(diff->patch);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[2].kind, K::added);
    EXPECT_EQ(read_file(r / ".git" / "index"), index_before);
    EXPECT_TRUE(temp_index_leftovers(r / ".git").empty());

    // The reverse patch takes the work tree back to HEAD; its file list is the same.
    auto reverse = temp_index_diff(*repo, {"gone.txt", "mod.txt", "new file.txt"}, true, false);
    ASSERT_TRUE(reverse) << failure_text(reverse.error());
    EXPECT_EQ(reverse->files, diff->files);
    platform::SpawnOptions check;
    // --check tests the patch without changing a file, and "-" reads it from standard input. The
    // reverse patch starts from the present work tree, so it has to apply there as it is.
    check.argv = {"git", "-C", r.string(), "apply", "--check", "-"};
    check.in = platform::Stdio::pipe;
    auto checked = platform::run_and_capture(check, reverse->patch);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->status.as_code(), 0) << checked->err;

    // Selecting nothing is an input error and not an empty diff.
    auto none = temp_index_diff(*repo, {}, false, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(failure_text(none.error()), "no files selected");
    EXPECT_EQ(failure_kind(none.error()), VcsErrorKind::InvalidInput);

    // A path outside the repository makes the operation fail, and the failure has to leave the git
    // folder as tidy as a success does.
    auto failed = temp_index_diff(*repo, {"../outside"}, false, false);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(temp_index_leftovers(r / ".git").empty());
    EXPECT_EQ(read_file(r / ".git" / "index"), index_before);
}

// There is no HEAD to read a tree from, so the temporary index stays empty at the start and every
// selected file counts as added. The user's index must still have no entries.
TEST_F(TempIndexTest, UnbornRepositoryStartsFromAnEmptyIndex) {
    fs::path r = work() / "r";
    init_repo(r, true);
    write_file(r / "a.txt", "a\n");
    write_file(r / "b.txt", "b\n");
    auto repo = open(r);
    auto diff = temp_index_diff(*repo, {"a.txt", "b.txt"}, false, false);
    ASSERT_TRUE(diff) << failure_text(diff.error());
    EXPECT_EQ(brief(diff->files),
              (std::vector<std::pair<std::string, K>>{{"a.txt", K::added}, {"b.txt", K::added}}));
    EXPECT_EQ(git_ok(r, {"ls-files", "--stage"}), "");
}

TEST_F(TempIndexTest, NonUtf8OutputBecomesABinaryPatchInAPrivateScratchRepository) {
    // A folder under the name an older scheme would have used is never entered.
    fs::path planted = fs::temp_directory_path() / ("tarnwick-patch-" + std::to_string(::getpid()) + "-0");
    // False when the folder was there before; in that case it isn't this test's to remove at the
    // end.
    bool planted_here = fs::create_directory(planted);
    // "* diff" makes git treat every file as text. If the operation used this folder as its
    // scratch repository, the patch would not come out binary.
    write_file(planted / "info" / "attributes", "* diff\n");

    fs::create_directories(home() / "run");
    // Moves the runtime folder into the test's home. It has to be set before the first
    // scratch_count() and stay in force until the second, so that both look at the same place.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (home() / "run").string());
    fs::path r = work() / "r";
    init_repo(r);
    // The byte E9 is an accented e in Latin-1 but not valid UTF-8 by itself. With no NUL in the
    // file, git takes it for text and would copy the raw byte into the patch.
    commit_file(r, "latin.txt", "caf\xE9\n");
    write_file(r / "latin.txt", "caf\xE9 cr\xE8me\n");
    write_file(r / "plain.txt", "ascii\n");
    auto repo = open(r);
    std::size_t scratch_before = scratch_count();
    auto diff = temp_index_diff(*repo, {"latin.txt", "plain.txt"}, false, false);
    ASSERT_TRUE(diff) << failure_text(diff.error());
    auto sections = parse_patch_files(diff->patch);
    ASSERT_EQ(sections.size(), 2u);
    // plain.txt is pure ASCII and still comes out binary: one file that isn't UTF-8 switches the
    // whole patch over.
    for (const auto& section : sections) EXPECT_TRUE(section.binary) << section.path;
    EXPECT_NE(diff->patch.find("GIT binary patch"), std::string::npos);
    EXPECT_EQ(scratch_count(), scratch_before);
    EXPECT_EQ(read_file(planted / "info" / "attributes"), "* diff\n");

    // The binary patch still describes the change: it applies in reverse to the work tree.
    platform::SpawnOptions check;
    // -R because the patch describes a change that the work tree already contains; it can only be
    // undone there, not applied again.
    check.argv = {"git", "-C", r.string(), "apply", "--check", "-R", "-"};
    check.in = platform::Stdio::pipe;
    auto checked = platform::run_and_capture(check, diff->patch);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->status.as_code(), 0) << checked->err;
    if (planted_here) fs::remove_all(planted);
}

TEST_F(TempIndexTest, TemporaryIndexNeverOpensANameAlreadyThere) {
    fs::path r = work() / "r";
    init_repo(r);
    write_file(r / "README.md", "changed\n");
    auto repo = open(r);
    fs::path outside = home() / "outside.txt";
    write_file(outside, "keep me\n");
    // Counting starts at 0, and the names for 0, 1 and 2 are taken by links to outside.txt. create
    // has to step over them to 3; opening one would follow the link and write into the file behind
    // it.
    std::atomic<std::uint64_t> counter{0};
    std::vector<fs::path> planted;
    for (int n = 0; n < 3; ++n) {
        planted.push_back(r / ".git" /
                          ("tarnwick-index-" + std::to_string(::getpid()) + "-" + std::to_string(n)));
        fs::create_symlink(outside, planted.back());
    }
    {
        auto index = TempIndex::create(*repo, counter);
        ASSERT_TRUE(index) << failure_text(index.error());
        EXPECT_EQ(index->path().filename().string(), "tarnwick-index-" + std::to_string(::getpid()) + "-3");
        EXPECT_EQ(fs::file_size(index->path()), 0u);
        ASSERT_TRUE(run_git_strict_env(r, {"read-tree", "HEAD"}, std::nullopt, {*index->env()}));
        // Imitates a lock file left by git. Leaving this block has to remove it together with the
        // index, so that only the three planted links remain.
        write_file(index->path().string() + ".lock", "");
    }
    EXPECT_EQ(read_file(outside), "keep me\n");
    for (const auto& link : planted) EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(temp_index_leftovers(r / ".git").size(), planted.size());
}

TEST_F(TempIndexTest, RunOnNoPathsRunsNothing) {
    fs::path r = work() / "r";
    init_repo(r);
    auto repo = open(r);
    // With no paths the call succeeds without starting git, or the unknown command would fail as
    // it does in the next call. This matters because many git commands given no path act on the
    // whole tree.
    EXPECT_TRUE(run_git_on_paths(*repo, {"no-such-command"}, {}, std::nullopt));
    auto failed = run_git_on_paths(*repo, {"no-such-command"}, {"x"}, std::nullopt);
    EXPECT_FALSE(failed);
}

TEST_F(TempIndexTest, ApplyCleanlyThreeWayAndWithAConflict) {
    fs::path r = work() / "r";
    init_repo(r);
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + "\n";
    commit_file(r, "a.txt", lines);
    commit_file(r, "b.txt", "one\ntwo\nthree\n");
    commit_file(r, "c.txt", "keep\n");
    auto repo = open(r);

    // A patch made against HEAD: a.txt line 2 and b.txt line 2.
    write_file(r / "a.txt", [&] {
        std::string changed = lines;
        changed.replace(changed.find("line 2\n"), 7, "LINE 2\n");
        return changed;
    }());
    write_file(r / "b.txt", "one\nTWO\nthree\n");
    std::string patch = git_ok(r, {"diff"});
    // Puts the files back, so the patch describes a change that is no longer in the work tree.
    git_ok(r, {"checkout", "--", "a.txt", "b.txt"});

    {  // Clean, and given with CRLF line ends.
        std::string crlf;
        // Every line end becomes CR LF. The files must still come out with bare line feeds, as the
        // text of b.txt shows.
        for (char c : patch) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::string index_before = read_file(r / ".git" / "index");
        auto outcome = apply_patch_to_worktree(*repo, crlf);
        ASSERT_TRUE(outcome) << failure_text(outcome.error());
        EXPECT_EQ(outcome->applied, (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_TRUE(outcome->conflicts.empty());
        EXPECT_EQ(read_file(r / "b.txt"), "one\nTWO\nthree\n");
        EXPECT_EQ(git_ok(r, {"diff", "--cached", "--name-only"}), "");
        EXPECT_EQ(to_json(*outcome).dump(), R"({"applied":["a.txt","b.txt"],"conflicts":[]})");
        git_ok(r, {"checkout", "--", "a.txt", "b.txt"});
    }
    {  // The context moved: merged three-way, left unstaged.
        std::string moved = lines;
        moved.replace(moved.find("line 5\n"), 7, "line five\n");
        commit_file(r, "a.txt", moved);
        auto outcome = apply_patch_to_worktree(*repo, patch);
        ASSERT_TRUE(outcome) << failure_text(outcome.error());
        EXPECT_TRUE(outcome->conflicts.empty());
        EXPECT_NE(read_file(r / "a.txt").find("LINE 2"), std::string::npos);
        // git's own three-way apply puts its result into the index as well, so this checks that
        // nothing of it stays staged.
        EXPECT_EQ(git_ok(r, {"diff", "--cached", "--name-only"}), "");
        EXPECT_EQ(git_ok(r, {"diff", "--name-only"}), "a.txt\nb.txt\n");
        git_ok(r, {"checkout", "--", "a.txt", "b.txt"});
    }
    {  // b.txt conflicts; a.txt merges and keeps what the user had staged in it.
        // Changes the very line that the patch changes, so no merge can settle b.txt.
        commit_file(r, "b.txt", "one\nzwei\nthree\n");
        std::string staged = read_file(r / "a.txt");
        staged.replace(staged.find("line 11\n"), 8, "staged 11\n");
        write_file(r / "a.txt", staged);
        write_file(r / "c.txt", "staged too\n");
        git_ok(r, {"add", "a.txt", "c.txt"});
        std::string staged_blob = git_ok(r, {"rev-parse", ":a.txt"});
        auto outcome = apply_patch_to_worktree(*repo, patch);
        ASSERT_TRUE(outcome) << failure_text(outcome.error());
        // A conflict isn't a failure: the call succeeds, and each path lands in one of the two
        // lists.
        EXPECT_EQ(outcome->applied, (std::vector<std::string>{"a.txt"}));
        EXPECT_EQ(outcome->conflicts, (std::vector<std::string>{"b.txt"}));
        EXPECT_EQ(git_ok(r, {"rev-parse", ":a.txt"}), staged_blob);
        EXPECT_EQ(git_ok(r, {"show", ":c.txt"}), "staged too\n");
        std::string worktree_a = read_file(r / "a.txt");
        EXPECT_NE(worktree_a.find("LINE 2"), std::string::npos);
        EXPECT_NE(worktree_a.find("staged 11"), std::string::npos);
        EXPECT_NE(read_file(r / "b.txt").find("<<<<<<<"), std::string::npos);
        // b.txt keeps its unmerged entries, so git itself knows of the conflict and not just the
        // markers in the file.
        EXPECT_NE(git_ok(r, {"ls-files", "-u"}), "");
    }

    // Blanks and line ends alone count as an empty patch.
    auto empty = apply_patch_to_worktree(*repo, " \r\n");
    ASSERT_FALSE(empty);
    EXPECT_EQ(failure_text(empty.error()), "the patch is empty");
}

// missing.txt doesn't exist, and the patch has no index line from which a merge base could be
// found. The call has to fail and name the file instead of returning two empty lists as if it had
// worked.
TEST_F(TempIndexTest, ApplyThatNeitherAppliesNorConflictsFails) {
    fs::path r = work() / "r";
    init_repo(r);
    auto repo = open(r);
    auto outcome = apply_patch_to_worktree(*repo,
                                           "diff --git a/missing.txt b/missing.txt\n--- a/missing.txt\n+++ "
                                           "b/missing.txt\n@@ -1 +1 @@\n-x\n+y\n");
    ASSERT_FALSE(outcome);
    EXPECT_NE(failure_text(outcome.error()).find("missing.txt"), std::string::npos)
        << failure_text(outcome.error());
}

TEST_F(TempIndexTest, IndexBlobKeepsTheEntrysMode) {
    fs::path r = work() / "r";
    init_repo(r);
    write_file(r / "tool.sh", "echo 1\n");
    git_ok(r, {"add", "tool.sh"});
    git_ok(r, {"update-index", "--chmod=+x", "tool.sh"});
    auto repo = open(r);
    // Only the content is replaced: the executable bit was set in the index alone, and the new
    // entry has to take it over from the old one.
    ASSERT_TRUE(write_index_blob(*repo, "tool.sh", "echo 2\n", std::nullopt));
    EXPECT_TRUE(git_ok(r, {"ls-files", "--stage", "tool.sh"}).starts_with("100755 "));
    EXPECT_EQ(git_ok(r, {"show", ":tool.sh"}), "echo 2\n");
    // A path with no entry yet gets mode 100644. Nothing exists on disk under this name, so the
    // blob comes from the given text alone; the star is taken literally and the NUL is kept.
    ASSERT_TRUE(write_index_blob(*repo, "dir/new *.txt", std::string("a\0b", 3), std::nullopt));
    EXPECT_TRUE(git_ok(r, {"ls-files", "--stage", "dir/new *.txt"}).starts_with("100644 "));
    EXPECT_EQ(git_ok(r, {"show", ":dir/new *.txt"}), std::string("a\0b", 3));

    // With a temporary index only that index changes.
    std::atomic<std::uint64_t> counter{100};
    auto index = TempIndex::create(*repo, counter);
    ASSERT_TRUE(index);
    ASSERT_TRUE(run_git_strict_env(r, {"read-tree", "HEAD"}, std::nullopt, {*index->env()}));
    // The same call as before, now with the temporary index's environment. The user's entry for
    // README.md must still read "hello".
    ASSERT_TRUE(write_index_blob(*repo, "README.md", "temp\n", index->env()));
    EXPECT_EQ(git_ok(r, {"show", ":README.md"}), "hello\n");
}

}  // namespace
}  // namespace tarnwick::vcs
