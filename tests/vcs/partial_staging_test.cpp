/*
 * Exercises staging only part of a file, by chosen hunks or by patch text, and the window commands
 * and JSON records around it. Hunks are worked out from the staged and working texts, then handed
 * back with their indices, and staging refuses when they no longer match the text it is given.
 * Success is judged by the bytes in the index. Refusals are judged by comparing the whole index
 * file before and after.
 */
#include "vcs/status/partial_staging.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "history_recorder.h"
#include "vcs/diff/line_diff.h"
#include "vcs/remote_busy.h"
#include "vcs/state.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

// The range holds the new side first, then the old side, and the old text travels beside it.
ShownHunk shown_of(const LineHunk& hunk) {
    return {{hunk.start, hunk.lines, hunk.old_start, hunk.old_lines}, hunk.old_text};
}

// Each test gets its own repository and one handle kept open to the end, while the git command
// line changes the same index beside it.
class PartialStagingTest : public testing::GitTest {
protected:
    void SetUp() override {
        repo_dir = work() / "r";
        init_repo(repo_dir);
        repo = *open_repo_handle(repo_dir);
    }

    // The hunks between the staged text and `working`, as the gutter shows them, for `indices`.
    std::vector<ShownHunk> shown(const std::string& staged, const std::string& working,
                                 const std::vector<std::uint32_t>& indices) {
        auto hunks = diff_hunks(staged, working);
        std::vector<ShownHunk> out;
        for (auto i : indices) out.push_back(shown_of(hunks.at(i)));
        return out;
    }

    // `:path` names the index entry, and its bytes come back as they are stored, in the file's own
    // encoding.
    std::string staged_bytes(const std::string& path) { return git_ok(repo_dir, {"show", ":" + path}); }

    fs::path repo_dir;
    Repo repo;
};

TEST_F(PartialStagingTest, ChosenHunksOnlyWithTheEntrysMode) {
    std::string base = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
    commit_file(repo_dir, "f.txt", base);
    // Two hunks, a to A as number 0 and j to J as number 1. Only number 1 is chosen, so the index
    // keeps "a".
    std::string working = "A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n";
    write_file(repo_dir / "f.txt", working);
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "f.txt", working, {1}, shown(base, working, {1}),
                            TextEncoding::utf8()));
    EXPECT_EQ(staged_bytes("f.txt"), "a\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n");
    // The file still differs from its staged text, as the A hunk was left out.
    EXPECT_EQ(git_ok(repo_dir, {"diff", "--name-only"}), "f.txt\n");

    // A new file: hunk 0 becomes its first index content, mode 100644.
    write_file(repo_dir / "new.txt", "x\ny\n");
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "new.txt", "x\ny\n", {0}, shown("", "x\ny\n", {0}),
                            TextEncoding::utf8()));
    EXPECT_TRUE(git_ok(repo_dir, {"ls-files", "--stage", "new.txt"}).starts_with("100644 "));
    EXPECT_EQ(staged_bytes("new.txt"), "x\ny\n");

    // An executable keeps 100755.
    write_file(repo_dir / "run.sh", "echo 1\n");
    git_ok(repo_dir, {"add", "run.sh"});
    // Changes the mode in the index entry alone, so 100755 can be kept only by reading that entry.
    // The file on disk still says "echo 1", so the staged text has to come from the argument.
    git_ok(repo_dir, {"update-index", "--chmod=+x", "run.sh"});
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "run.sh", "echo 2\n", {0}, shown("echo 1\n", "echo 2\n", {0}),
                            TextEncoding::utf8()));
    EXPECT_TRUE(git_ok(repo_dir, {"ls-files", "--stage", "run.sh"}).starts_with("100755 "));
    EXPECT_EQ(staged_bytes("run.sh"), "echo 2\n");

    // No hunks: nothing happens.
    std::string index_before = read_file(repo_dir / ".git" / "index");
    // "zzz" differs from the staged text, so a rewritten index would show if an empty choice were
    // taken to mean the whole file.
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "f.txt", "zzz\n", {}, {}, TextEncoding::utf8()));
    EXPECT_EQ(read_file(repo_dir / ".git" / "index"), index_before);
}

TEST_F(PartialStagingTest, ExactlyTheChosenHunksReachTheIndex) {
    std::string base;
    for (int i = 1; i <= 30; ++i) base += "line " + std::to_string(i) + "\n";
    commit_file(repo_dir, "many.txt", base);
    std::string working = base;
    working.replace(working.find("line 2\n"), 7, "LINE 2\n");
    working.replace(working.find("line 15\n"), 8, "LINE 15\nextra\n");
    working.replace(working.find("line 28\n"), 8, "");
    write_file(repo_dir / "many.txt", working);
    // The middle hunk adds a line, so the last hunk sits one line further down in the working text
    // than in the index. As the middle one is not staged, the last must be placed by its old
    // range.
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "many.txt", working, {0, 2}, shown(base, working, {0, 2}),
                            TextEncoding::utf8()));
    // With -U0 git shows no context lines, so the searches look at the changes alone.
    std::string cached = git_ok(repo_dir, {"diff", "--cached", "-U0", "--", "many.txt"});
    EXPECT_NE(cached.find("-line 2\n+LINE 2\n"), std::string::npos) << cached;
    EXPECT_NE(cached.find("-line 28\n"), std::string::npos) << cached;
    EXPECT_EQ(cached.find("LINE 15"), std::string::npos) << cached;
    std::string unstaged = git_ok(repo_dir, {"diff", "-U0", "--", "many.txt"});
    EXPECT_NE(unstaged.find("+LINE 15\n+extra\n"), std::string::npos) << unstaged;
    EXPECT_EQ(unstaged.find("line 2\n"), std::string::npos) << unstaged;
}

TEST_F(PartialStagingTest, EncodingsAndByteOrderMarksAreKept) {
    auto cp1252 = *TextEncoding::for_label("windows-1252");
    commit_file(repo_dir, "latin.txt", "caf\xE9\nbar\n");
    // The text passed in is UTF-8 while the index holds windows-1252: the two bytes C3 A9 stand
    // for the one byte E9. The only hunk is the added third line.
    std::string working = "caf\xC3\xA9\nbar\nd\xC3\xA9j\xC3\xA0\n";  // café, bar, déjà
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "latin.txt", working, {0},
                            shown("caf\xC3\xA9\nbar\n", working, {0}), cp1252));
    EXPECT_EQ(staged_bytes("latin.txt"), "caf\xE9\nbar\nd\xE9j\xE0\n");

    auto utf16 = *TextEncoding::for_label("UTF-16LE");
    // The literal is split because "\xFEa" would be read as one long escape. The length is given
    // because the zero bytes would otherwise end the string: 2 for the mark and 2 for each of two
    // characters make 6.
    std::string bom_bytes(
        "\xFF\xFE"
        "a\0\n\0",
        6);
    write_file(repo_dir / "wide.txt", bom_bytes);
    git_ok(repo_dir, {"add", "wide.txt"});
    // The shown text has no byte order mark, yet the staged bytes must keep exactly one, at the
    // front.
    ASSERT_TRUE(stage_hunks(*repo, repo_dir / "wide.txt", "a\nb\n", {0}, shown("a\n", "a\nb\n", {0}), utf16));
    EXPECT_EQ(staged_bytes("wide.txt"), std::string("\xFF\xFE"
                                                    "a\0\n\0b\0\n\0",
                                                    10));

    // A character the encoding cannot hold stages nothing.
    std::string index_before = read_file(repo_dir / ".git" / "index");
    auto refused = stage_hunks(
        *repo, repo_dir / "latin.txt", "caf\xC3\xA9\nbar\n\xE2\x82\xAC\xE2\x98\x83\n", {0},
        shown("caf\xC3\xA9\nbar\nd\xC3\xA9j\xC3\xA0\n", "caf\xC3\xA9\nbar\n\xE2\x82\xAC\xE2\x98\x83\n", {0}),
        cp1252);
    ASSERT_FALSE(refused);
    EXPECT_EQ(failure_text(refused.error()), "text contains characters not representable in windows-1252");
    EXPECT_EQ(read_file(repo_dir / ".git" / "index"), index_before);
}

TEST_F(PartialStagingTest, AHunkThatChangedSinceItWasShownIsRefused) {
    std::string base = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
    commit_file(repo_dir, "f.txt", base);
    std::string shown_text = "A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n";
    // Number 0 is a to A and number 1 is j to J; the rows below hand these back with a text that
    // has moved on.
    auto seen = shown(base, shown_text, {0, 1});
    std::string index_before = read_file(repo_dir / ".git" / "index");
    struct Case {
        std::string name;
        std::string working;
        std::vector<std::uint32_t> hunks;
        std::vector<ShownHunk> shown;
        std::string message;
    };
    // In the first row hunk 0 now covers two new lines instead of one, and in the second it is b
    // to B. In the third only the J hunk is left, so index 1 is past the end. The last gives one
    // index and no hunk to compare it with.
    const std::vector<Case> cases = {
        {"the first hunk grew",
         "A\nA2\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n",
         {0},
         {seen[0]},
         "hunk changed since it was shown"},
        {"another hunk now sits at that index",
         "a\nB\nc\nd\ne\nf\ng\nh\ni\nJ\n",
         {0},
         {seen[0]},
         "hunk changed since it was shown"},
        {"fewer hunks now", "a\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n", {1}, {seen[1]}, "hunk no longer exists"},
        {"no shown hunk given", shown_text, {0}, {}, "each staged hunk needs the hunk as it was shown"},
    };
    for (const auto& c : cases) {
        auto result =
            stage_hunks(*repo, repo_dir / "f.txt", c.working, c.hunks, c.shown, TextEncoding::utf8());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(failure_text(result.error()), c.message) << c.name;
        EXPECT_EQ(read_file(repo_dir / ".git" / "index"), index_before) << c.name;
    }

    // The length 4 keeps the zero byte in the string. That byte in the staged content makes the
    // file binary, though the text passed below is plain.
    write_file(repo_dir / "blob.bin", std::string("a\0b\n", 4));
    git_ok(repo_dir, {"add", "blob.bin"});
    auto binary = stage_hunks(*repo, repo_dir / "blob.bin", "a\nb\nc\n", {0},
                              shown("a\nb\n", "a\nb\nc\n", {0}), TextEncoding::utf8());
    ASSERT_FALSE(binary);
    EXPECT_EQ(failure_text(binary.error()), "binary files cannot be staged partially");
}

TEST_F(PartialStagingTest, PatchLinesReachGitInTheirFilesEncoding) {
    commit_file(repo_dir, "latin.txt", "caf\xE9\n");
    commit_file(repo_dir, "plain.txt", "one\n");
    auto cp1252 = *TextEncoding::for_label("windows-1252");
    std::vector<fs::path> asked;
    // Notes each file it is asked about, so the test can check which were asked and in what order.
    EncodingLookup lookup = [&](const fs::path& file) {
        asked.push_back(file);
        return file.filename() == "latin.txt" ? cp1252 : TextEncoding::utf8();
    };
    // The patch is UTF-8 throughout, so the context line "café" matches the staged bytes only
    // after conversion to the file's encoding. The last line has no line end, yet it is staged
    // with one.
    std::string patch =
        "diff --git a/latin.txt b/latin.txt\n--- a/latin.txt\n+++ b/latin.txt\n@@ -1 +1,2 @@\n "
        "caf\xC3\xA9\n+\xC3\xA9\n"
        "diff --git a/plain.txt b/plain.txt\n--- a/plain.txt\n+++ b/plain.txt\n@@ -1 +1,2 @@\n "
        "one\n+d\xC3\xA9j\xC3\xA0";
    // Makes the work tree differ from the index, to show that the patch is applied to the index
    // and the file on disk is left alone.
    write_file(repo_dir / "latin.txt", "untouched work tree\n");
    ASSERT_TRUE(stage_patch(*repo, patch, lookup));
    EXPECT_EQ(staged_bytes("latin.txt"), "caf\xE9\n\xE9\n");
    EXPECT_EQ(staged_bytes("plain.txt"), "one\nd\xC3\xA9j\xC3\xA0\n");
    EXPECT_EQ(read_file(repo_dir / "latin.txt"), "untouched work tree\n");
    // One question for each file, by its full path, in the order of the patch.
    EXPECT_EQ(asked, (std::vector<fs::path>{repo_dir / "latin.txt", repo_dir / "plain.txt"}));

    std::string index_before = read_file(repo_dir / ".git" / "index");
    // A patch of blanks only is a success that does nothing, unlike a hunk without a file header.
    EXPECT_TRUE(stage_patch(*repo, " \n\n", lookup));
    auto headless = stage_patch(*repo, "@@ -1 +1 @@\n-a\n+b\n", lookup);
    ASSERT_FALSE(headless);
    EXPECT_EQ(failure_text(headless.error()), "patch hunk has no file header");

    // Emptied so that the check below shows the path was refused before its encoding was asked
    // for.
    asked.clear();
    auto outside = stage_patch(
        *repo, "diff --git a/../x.txt b/../x.txt\n--- a/../x.txt\n+++ b/../x.txt\n@@ -1 +1 @@\n-a\n+b\n",
        lookup);
    ASSERT_FALSE(outside);
    EXPECT_NE(failure_text(outside.error()).find("is outside the repository"), std::string::npos)
        << failure_text(outside.error());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(read_file(repo_dir / ".git" / "index"), index_before);
}

TEST_F(PartialStagingTest, WindowCommandsStageTheEditorsTextUnderTheRepositoryRoad) {
    commit_file(repo_dir, "f.txt", "a\nb\n");
    // The file on disk and the open document differ on purpose, so the staged third line tells
    // which of them was used.
    write_file(repo_dir / "f.txt", "a\nb\non disk\n");
    VcsState state;
    fs::path project = repo_dir;
    state.host.window_project_root = [project](std::string_view) { return std::optional<fs::path>(project); };
    // Nullopt for any other path means that no such document is open.
    state.host.open_document_text = [&](const std::optional<std::string>&, const fs::path& path) {
        return path == repo_dir / "f.txt" ? std::optional<std::string>("a\nb\nunsaved\n") : std::nullopt;
    };
    state.host.file_encoding = [](const std::optional<std::string>&, const fs::path&) {
        return TextEncoding::utf8();
    };
    auto history = std::make_shared<RecordingHistory>();
    state.host.local_history_op = [history] { return std::shared_ptr<LocalHistory>(history); };

    std::string file = (repo_dir / "f.txt").string();
    auto staged = stage_hunks_in_window(state, "main", file, {0}, shown("a\nb\n", "a\nb\nunsaved\n", {0}));
    ASSERT_TRUE(staged) << staged.error().message();
    EXPECT_EQ(staged_bytes("f.txt"), "a\nb\nunsaved\n");

    {
        // The repository counts as busy until the inner block closes; the same patch then goes
        // through.
        RemoteBusyGuard busy(repo_dir);
        auto refused = stage_patch_in_window(state, "main",
                                             "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n"
                                             "@@ -1,3 +1,2 @@\n a\n b\n-unsaved\n");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind_name(), "vcsRemoteBusy");
    }
    // Applied against the index, where the file has the three lines staged above; the copy on disk
    // would not match "unsaved".
    auto unstaged = stage_patch_in_window(
        state, "main",
        "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -1,3 +1,2 @@\n a\n b\n-unsaved\n");
    ASSERT_TRUE(unstaged) << unstaged.error().message();
    EXPECT_EQ(staged_bytes("f.txt"), "a\nb\n");
    // Staging changes only the index: nothing goes to the local history.
    EXPECT_TRUE(history->entries().empty());
}

TEST(PartialStagingRecords, RecordsFromObjectsOrArrays) {
    using app::ArgDecoder;
    auto range = ArgDecoder<HunkRange>::decode(
        nlohmann::json::parse(R"({"start":1,"lines":2,"oldStart":3,"oldLines":4})"), "");
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, (HunkRange{1, 2, 3, 4}));
    EXPECT_EQ(to_json(*range).dump(), R"({"start":1,"lines":2,"oldStart":3,"oldLines":4})");
    EXPECT_EQ(*ArgDecoder<HunkRange>::decode(nlohmann::json::parse("[5,6,7,8]"), ""),
              (HunkRange{5, 6, 7, 8}));
    // Too few elements, a negative number, a fraction, 4294967296 as one more than 32 unsigned
    // bits can hold, missing keys, and a plain string.
    for (auto bad : {"[1,2,3]", "[1,2,3,-1]", "[1,2,3,1.5]", "[1,2,3,4294967296]", R"({"start":1})", "\"x\""})
        EXPECT_FALSE(ArgDecoder<HunkRange>::decode(nlohmann::json::parse(bad), "")) << bad;
    EXPECT_EQ(ArgDecoder<HunkRange>::decode(nlohmann::json::parse("[1]"), "").error().message(),
              "invalid length 1, expected struct HunkRange with 4 elements");

    // Array forms may nest: the path first, then a list of hunks, each again an array of four
    // numbers.
    auto file = ArgDecoder<PartialCommitFile>::decode(nlohmann::json::parse(R"(["a.txt", [[0,1,0,1]]])"), "");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "a.txt");
    EXPECT_EQ(file->hunks, (std::vector<HunkRange>{{0, 1, 0, 1}}));
    EXPECT_FALSE(ArgDecoder<PartialCommitFile>::decode(nlohmann::json::parse(R"({"path":"a"})"), ""));

    // The range's four numbers lie flat beside oldText rather than in an object of their own, and
    // the extra `kind` key does not make the reading fail.
    auto hunk = ArgDecoder<ShownHunk>::decode(
        nlohmann::json::parse(
            R"({"kind":"modified","start":0,"lines":1,"oldStart":0,"oldLines":1,"oldText":"a\n"})"),
        "");
    ASSERT_TRUE(hunk);
    EXPECT_EQ(hunk->old_text, "a\n");
}

}  // namespace
}  // namespace tarnwick::vcs
