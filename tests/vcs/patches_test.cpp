/*
 * Makes patches from a real repository and takes them through preview, apply and writing to disk.
 * The fixture's two helpers wrap create_patch, one for uncommitted changes and one for commits.
 * The preview and apply tests commit a base, edit it, take the patch, restore the base with
 * checkout and then alter one file, so that the patch fits some files and not others.
 */
#include "vcs/shelf/patches.h"

#include <gtest/gtest.h>

#include "vcs/remote_busy.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

class UserPatchTest : public WindowRepoTest {
protected:
    // The names are joined to the repository root, so create_patch receives full paths. An empty
    // list is passed on as it is, which lets the tests reach the refusal.
    Result<std::string> changes(std::vector<std::string> rels, bool reverse = false) {
        PatchSource source{.from = PatchSource::From::changes, .items = {}, .reverse = reverse};
        for (const auto& rel : rels) source.items.push_back((root / rel).string());
        return create_patch(state, "main", std::nullopt, source);
    }
    Result<std::string> commits(std::vector<std::string> ids, bool reverse = false) {
        return create_patch(
            state, "main", std::nullopt,
            PatchSource{.from = PatchSource::From::commits, .items = ids, .reverse = reverse});
    }
};

TEST_F(UserPatchTest, ChangesPatchHoldsUntrackedStagedAndWorkingAndReverses) {
    commit_file(root, "a.txt", "one\n");
    write_file(root / "new.txt", "fresh\n");
    write_file(root / "a.txt", "two\n");
    // Staged and not edited again, so this change shows only against the last commit; comparing
    // the working files with the index would miss it.
    git_ok(root, {"add", "a.txt"});
    write_file(root / "README.md", "edited\n");
    auto patch = changes({"new.txt", "a.txt", "README.md"});
    ASSERT_TRUE(patch) << patch.error().message();
    EXPECT_NE(patch->find("new file mode"), std::string::npos);
    EXPECT_NE(patch->find("+two"), std::string::npos);
    EXPECT_NE(patch->find("+edited"), std::string::npos);
    // Naming the root folder must give the same bytes as naming the three files, the untracked one
    // included.
    auto whole = changes({"."});
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, *patch);
    // Undoing the creation of a file is its deletion.
    auto reversed = changes({"new.txt"}, true);
    ASSERT_TRUE(reversed);
    EXPECT_NE(reversed->find("deleted file mode"), std::string::npos);
    auto none = changes({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "git error: no files selected");
}

TEST_F(UserPatchTest, CommitsPatchInOrderReversedRootAndBinary) {
    std::string root_commit = git_ok(root, {"rev-parse", "HEAD"});
    // Git ends its output with a newline, which is not part of the commit id.
    root_commit.pop_back();
    auto first = commit_file(root, "a.txt", "one\n");
    auto second = commit_file(root, "a.txt", "two\n");
    auto both = commits({first, second});
    ASSERT_TRUE(both);
    EXPECT_LT(both->find("+one"), both->find("+two"));
    auto back = commits({first, second}, true);
    ASSERT_TRUE(back);
    // Undoing runs backwards: "two" has to become "one" again before the commit that added "one"
    // can be taken back.
    EXPECT_LT(back->find("-two"), back->find("-one"));
    // The first commit has no parent to compare with, so its files must appear as new, with an
    // all-zero id on the old side.
    auto initial = commits({root_commit});
    ASSERT_TRUE(initial);
    EXPECT_NE(initial->find("index 0000000000000000000000000000000000000000.."), std::string::npos);
    EXPECT_NE(initial->find("+hello"), std::string::npos);
    // E9 is "é" in Latin-1 but not valid UTF-8 by itself. The file has no NUL, so git alone would
    // treat it as text; the binary form asked for below keeps that byte out of the patch text.
    auto latin = commit_file(root, "latin.txt", std::string("caf\xe9\n"));
    auto binary = commits({latin, second});
    ASSERT_TRUE(binary) << binary.error().message();
    EXPECT_NE(binary->find("GIT binary patch"), std::string::npos);
    EXPECT_NE(binary->find("+two"), std::string::npos);  // the other commit stays text
    auto none = commits({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "git error: no commits selected");
    EXPECT_FALSE(commits({"no-such-branch"}));
}

TEST_F(UserPatchTest, FailedNamesFromGitsCheck) {
    // Only "error: " lines count. "patch failed: b/c.txt:12" loses its line number, "x.txt: does
    // not exist in index" loses the message, and a line without a colon is taken whole. "patch
    // failed: nocolon" has no line number to cut and yields nothing.
    EXPECT_EQ(failed_patch_names("error: patch failed: b/c.txt:12\r\n"
                                 "error: x.txt: does not exist in index\n"
                                 "error: plain words\n"
                                 "fatal: other\n"
                                 "error: patch failed: nocolon\n"),
              (std::vector<std::string>{"b/c.txt", "x.txt", "plain words"}));
}

TEST_F(UserPatchTest, PreviewMarksTheFileGitNamesOrAll) {
    commit_file(root, "one.txt", "1\n");
    commit_file(root, "two.txt", "2\n");
    commit_file(root, "three.txt", "3\n");
    for (const auto* name : {"one.txt", "two.txt", "three.txt"}) write_file(root / name, "changed\n");
    auto patch = changes({"one.txt", "two.txt", "three.txt"});
    ASSERT_TRUE(patch);
    // Puts the committed contents back so that the patch fits again; the next line then spoils
    // two.txt alone.
    git_ok(root, {"checkout", "--", "."});
    write_file(root / "two.txt", "someone else\n");
    auto files = patch_preview(state, "main", std::nullopt, *patch);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 3u);
    for (const auto& file : *files) EXPECT_EQ(file.applies, file.path != "two.txt") << file.path;
    // CRLF text reads the same
    std::string crlf;
    for (char c : *patch) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto same = patch_preview(state, "main", std::nullopt, crlf);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *files);
    // A check failing without naming a file (git's "fatal: corrupt patch") marks every file.
    std::string corrupt = *patch;
    // Lands just after the first hunk header. A body line must start with a blank, "+", "-" or a
    // backslash, so git rejects the whole patch at the "g".
    corrupt.insert(corrupt.find('\n', corrupt.find("@@ ")) + 1, "garbage line\n");
    auto all = patch_preview(state, "main", std::nullopt, corrupt);
    ASSERT_TRUE(all);
    // Without this an empty list would pass the loop below unchecked.
    ASSERT_FALSE(all->empty());
    for (const auto& file : *all) EXPECT_FALSE(file.applies) << file.path;
    // Blank text is refused as empty, whereas prose is refused because no file section is found in
    // it.
    EXPECT_EQ(patch_preview(state, "main", std::nullopt, " \n\t").error().message(),
              "git error: the patch is empty");
    EXPECT_EQ(patch_preview(state, "main", std::nullopt, "just prose\n").error().message(),
              "git error: no file changes found in the patch");
}

TEST_F(UserPatchTest, ApplyReportsConflictAndIsRefusedWhileBusy) {
    commit_file(root, "a.txt", "base\n");
    commit_file(root, "b.txt", "b\n");
    write_file(root / "a.txt", "theirs\n");
    write_file(root / "b.txt", "b2\n");
    auto patch = changes({"a.txt", "b.txt"});
    ASSERT_TRUE(patch);
    git_ok(root, {"checkout", "--", "."});
    // The patch expects "base" in a.txt, which now holds "ours", while b.txt still matches.
    commit_file(root, "a.txt", "ours\n");
    {
        // Applying is refused while this guard lives; the end of the block releases it, so the
        // same patch goes through below.
        RemoteBusyGuard fetch(root);
        auto refused = apply_patch(state, "main", std::nullopt, *patch);
        ASSERT_FALSE(refused);
        EXPECT_EQ(app_error_kind(refused.error()), "vcsRemoteBusy");
        EXPECT_TRUE(changes({"a.txt"}));  // creating is not refused
    }
    // A conflict in one file does not fail the call or hold back the others: the result names both
    // groups, and b.txt is really written.
    auto applied = apply_patch(state, "main", std::nullopt, *patch);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(applied->conflicts, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(applied->applied, (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(read_file(root / "b.txt"), "b2\n");
}

TEST_F(UserPatchTest, WritePatchNeedsAbsolutePathAndReplacesTheFile) {
    auto relative = write_patch_file("out/x.patch", "text");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "git error: the patch needs an absolute path: out/x.patch");
    // Nothing here creates "deep" or "er", so the write has to make the missing folders itself.
    fs::path target = work() / "deep" / "er" / "x.patch";
    ASSERT_TRUE(write_patch_file(target.string(), "first longer text\r\n"));
    EXPECT_EQ(read_file(target), "first longer text\r\n");
    // Shorter than the first text, so any remains of the old content would show.
    ASSERT_TRUE(write_patch_file(target.string(), "new"));
    EXPECT_EQ(read_file(target), "new");
    fs::create_directories(work() / "folder.patch");
    EXPECT_FALSE(write_patch_file((work() / "folder.patch").string(), "x"));
}

TEST_F(UserPatchTest, SourceArgumentIsCheckedWhole) {
    EXPECT_TRUE(patch_source_from_json(
        nlohmann::json::parse(R"({"from":"commits","commits":["a"],"reverse":false})")));
    // In turn: an unknown source, no list, a list item that is not a string, and no reverse flag.
    // None is filled in with a default.
    for (const auto* text :
         {R"({"from":"other","paths":[],"reverse":false})", R"({"from":"changes","reverse":false})",
          R"({"from":"changes","paths":[1],"reverse":false})", R"({"from":"changes","paths":[]})"})
        EXPECT_FALSE(patch_source_from_json(nlohmann::json::parse(text))) << text;
}

}  // namespace
}  // namespace tarnwick::vcs
