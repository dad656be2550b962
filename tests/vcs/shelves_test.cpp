/*
 * Takes shelving through its whole life against git repositories on disk: edits are shelved,
 * listed, diffed, renamed, imported, unshelved and deleted, and the outcome is read back from the
 * work tree, from .tarnwick/shelf and from the history. The window state, the repository and the
 * history come from the base fixture, so a test only prepares files and calls the commands. A
 * shelf is a folder named by its id that holds shelved.patch and shelf.json, and several tests
 * damage or replace one of the two to see what the other still supports. Patch splitting and the
 * metadata reader are also checked on bare strings.
 */
#include "vcs/shelf/shelf_commands.h"

#include <gtest/gtest.h>

#include "support/hostile_files.h"
#include "vcs/remote_busy.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

class ShelfCommandsTest : public WindowRepoTest {
protected:
    // Joins the names to root, so a test that shelves from another repository has to call
    // shelve_files itself. The shelf name goes through untouched, which lets a test pass one with
    // blanks around it.
    Result<Shelf> shelve(std::string name, std::vector<std::string> rels) {
        std::vector<std::string> paths;
        for (const auto& rel : rels) paths.push_back((root / rel).string());
        return shelve_files(state, "main", name, paths);
    }
    // -uall names untracked files one by one instead of folding a new folder into a single line.
    // An empty answer means that nothing is staged, changed or untracked, ignored files aside.
    std::string porcelain() { return git_ok(root, {"status", "--porcelain", "-uall"}); }
    // Lies under the project and not in the repository's work tree, so a new shelf doesn't show up
    // in porcelain().
    fs::path shelves() const { return project / ".tarnwick" / "shelf"; }
};

TEST_F(ShelfCommandsTest, RoundTripsEveryKindOfFileAndRecordsHistory) {
    commit_file(root, "gone.txt", "bye\n");
    // The length has to be given: built from the literal alone, the string would end at its
    // leading NUL and be empty. The NUL bytes also make git treat the file as binary, so the shelf
    // needs a binary patch to bring it back.
    commit_file(root, "blob.bin", std::string("\0\1\2", 3));
    write_file(root / "untracked.txt", "new\n");
    write_file(root / "staged.txt", "staged\n");
    git_ok(root, {"add", "staged.txt"});
    fs::remove(root / "gone.txt");
    write_file(root / "blob.bin", std::string("\0\3\4", 3));
    // Eight bytes of UTF-16: the byte order mark, then "hi" and a line end at two bytes each.
    // README.md thereby turns from text into something git sees as binary, and it must come back
    // byte for byte.
    const std::string utf16("\xff\xfeh\0i\0\n\0", 8);
    write_file(root / "README.md", utf16);
    const std::string before = porcelain();
    auto shelf =
        shelve("  Fix: parser!  ", {"untracked.txt", "staged.txt", "gone.txt", "blob.bin", "README.md"});
    ASSERT_TRUE(shelf) << shelf.error().message();
    // The id is made from the name: the colon and blank together become one underscore, and the
    // "!" at the end leaves nothing behind. The name itself keeps its punctuation and loses only
    // the blanks around it.
    EXPECT_EQ(shelf->id, "Fix_parser");
    EXPECT_EQ(shelf->name, "Fix: parser!");
    EXPECT_EQ(shelf->files.size(), 5u);
    EXPECT_EQ(porcelain(), "");  // reverted
    // Shelving also writes this file. The leading slashes tie both patterns to .tarnwick itself,
    // so something called shelf deeper down isn't ignored.
    EXPECT_EQ(read_file(project / ".tarnwick" / ".gitignore"), "/shelf/\n/changelists.json\n");
    auto listed = window_shelves(state, "main");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    // The time must be dumped as a floating-point number, so even a whole count of milliseconds
    // carries a ".0"; the search for the point checks this.
    EXPECT_EQ(to_json(listed->front())["timeMs"].dump().find('.') != std::string::npos, true);
    // true drops from the shelf what was applied. As nullopt selects every file, nothing remains
    // and the shelf folder itself is gone afterwards.
    auto applied = unshelve_files(state, "main", "Fix_parser", true, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_TRUE(applied->conflicts.empty());
    EXPECT_EQ(read_file(root / "README.md"), utf16);
    EXPECT_EQ(read_file(root / "blob.bin"), std::string("\0\3\4", 3));
    EXPECT_EQ(read_file(root / "untracked.txt"), "new\n");
    EXPECT_FALSE(fs::exists(root / "gone.txt"));
    EXPECT_FALSE(fs::exists(shelves() / "Fix_parser"));
    EXPECT_EQ(history->labels(), (std::vector<std::string>{"Before Shelve", "After Shelve", "Before Unshelve",
                                                           "After Unshelve"}));
    auto snapshot = history->snapshot_of("untracked.txt");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->label, "Shelve");
}

// Without a commit there is no HEAD to restore from, so taking the changes away means deleting
// a.txt from disk and removing the staged b.txt from the index.
TEST_F(ShelfCommandsTest, RepositoryWithoutCommits) {
    fs::path empty = project / "empty";
    init_repo(empty, true);
    write_file(empty / "a.txt", "a\n");
    write_file(empty / "b.txt", "b\n");
    git_ok(empty, {"add", "b.txt"});
    auto shelf =
        shelve_files(state, "main", "first", {(empty / "a.txt").string(), (empty / "b.txt").string()});
    ASSERT_TRUE(shelf) << shelf.error().message();
    EXPECT_FALSE(fs::exists(empty / "a.txt"));
    EXPECT_EQ(git_ok(empty, {"ls-files"}), "");
    auto applied = unshelve_files(state, "main", "first", false, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(read_file(empty / "a.txt"), "a\n");
}

TEST_F(ShelfCommandsTest, FailedWriteLeavesTheWorkTree) {
    write_file(root / "README.md", "edited\n");
    // Makes the next shelf write fail. The shelf has to be complete on disk before the work tree
    // is reverted; in the other order a failed write would cost the user the edit.
    fail_next_shelf_write_for_test(true);
    ASSERT_FALSE(shelve("x", {"README.md"}));
    EXPECT_EQ(read_file(root / "README.md"), "edited\n");
    EXPECT_FALSE(fs::exists(shelves() / "x"));
    // The shelf folder has to go before a plain file can take its name. With a file there, no
    // folder for a shelf can be created below it, which gives a real write failure after the
    // simulated one.
    fs::remove_all(shelves());
    write_file(shelves(), "a file where the shelf folder goes");
    auto refused = shelve("x", {"README.md"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(read_file(root / "README.md"), "edited\n");
}

TEST_F(ShelfCommandsTest, IdsSuffixesAndRefusedIds) {
    // README.md is edited anew in each pass because the shelve before it put the file back, and an
    // unchanged file has nothing to shelve. The name stays the same, so the ids have to count on.
    for (const auto* expected : {"Fix_parser", "Fix_parser_2", "Fix_parser_3"}) {
        write_file(root / "README.md", std::string("edit ") + expected + "\n");
        auto shelf = shelve("Fix parser", {"README.md"});
        ASSERT_TRUE(shelf) << shelf.error().message();
        EXPECT_EQ(shelf->id, expected);
    }
    // HEAD~0 is HEAD itself, and the last shelve reverted README.md, so the diff contributes
    // nothing and the patch consists of the new file x.txt.
    const std::string patch =
        git_ok(root, {"diff", "HEAD~0", "--"}) +
        "diff --git a/x.txt b/x.txt\nnew file mode 100644\n--- /dev/null\n+++ b/x.txt\n@@ -0,0 +1 @@\n+x\n";
    ASSERT_TRUE(window_shelf_import(state, "main", std::nullopt, "Imp", patch));
    ASSERT_TRUE(window_shelf_import(state, "main", std::nullopt, "Imp", patch));
    // A repeated import resolves the clash differently from a repeated shelve: it appends a bare
    // underscore, giving Imp_, where shelving appends _2 and _3.
    EXPECT_TRUE(fs::exists(shelves() / "Imp" / "shelved.patch"));
    EXPECT_TRUE(fs::exists(shelves() / "Imp_" / "shelved.patch"));
    // When no character survives, a fixed word is used so that the id is never blank. Long names
    // are cut to 60, and letters outside ASCII are kept. The cut is tried on one-byte letters, so
    // this case doesn't tell bytes from characters.
    EXPECT_EQ(shelf_name_slug("!!!"), "shelf");
    EXPECT_EQ(shelf_name_slug(std::string(70, 'a')), std::string(60, 'a'));
    EXPECT_EQ(shelf_name_slug("Ärger мир 42"), "Ärger_мир_42");
    // An id names a folder below the shelf folder, so separators of either kind, the two dot names
    // and a leading dot are turned down. The message quotes the id as it was given.
    for (const auto* id : {"../x", "..", ".", "", "a\\b", ".hidden"}) {
        auto refused = window_shelf_patch(state, "main", id, std::nullopt);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().message(), std::string("git error: invalid shelf id '") + id + "'");
    }
    // Deleting applies the same rule; here ../x would otherwise name a folder beside the shelf
    // folder for removal.
    EXPECT_EQ(window_shelf_delete(state, "main", "../x", std::nullopt).error().message(),
              "git error: invalid shelf id '../x'");
}

TEST_F(ShelfCommandsTest, MissingMetadataListsAppliesButRefusesPerFileDelete) {
    commit_file(root, "a.txt", "a\n");
    write_file(root / "a.txt", "a2\n");
    write_file(root / "README.md", "r2\n");
    ASSERT_TRUE(shelve("meta", {"a.txt", "README.md"}));
    // From here on the shelf is its patch alone. The listing falls back on the id for the name and
    // on 0 for the time, and unshelving manages with the patch, but dropping a single file is
    // refused for want of the record.
    fs::remove(shelves() / "meta" / "shelf.json");
    auto listed = window_shelves(state, "main");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "meta");
    EXPECT_EQ(listed->front().time_ms, 0.0);
    EXPECT_EQ(listed->front().repo, root.string());  // the selected repository stands in
    auto dropped = window_shelf_delete(state, "main", "meta", "a.txt");
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().message(), "git error: shelf metadata is missing");
    auto applied = unshelve_files(state, "main", "meta", false, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(read_file(root / "a.txt"), "a2\n");
}

TEST_F(ShelfCommandsTest, PerFileUnshelveDiffRenameAndBusy) {
    commit_file(root, "a.txt", "one\n");
    write_file(root / "a.txt", "two\n");
    write_file(root / "new.txt", "fresh\n");
    write_file(root / "README.md", "r2\n");
    ASSERT_TRUE(shelve("three", {"a.txt", "new.txt", "README.md"}));
    auto diffs = window_shelf_diff(state, "main", "three");
    ASSERT_TRUE(diffs) << diffs.error().message();
    ASSERT_EQ(diffs->size(), 3u);
    // Entries are found by path, so this test doesn't depend on their order.
    for (const auto& diff : *diffs) {
        if (diff.path == "a.txt") {
            EXPECT_EQ(diff.before, "one\n");
            EXPECT_EQ(diff.after, "two\n");
        } else if (diff.path == "new.txt") {
            EXPECT_EQ(diff.before, "");
            EXPECT_EQ(diff.after, "fresh\n");
        }
    }
    // With true and one path, only that file leaves the shelf. The patch keeps the other two
    // sections, and the record read further down lists two files to match.
    auto one = unshelve_files(state, "main", "three", true, "a.txt");
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(read_file(root / "a.txt"), "two\n");
    EXPECT_FALSE(fs::exists(root / "new.txt"));
    auto rest = window_shelf_patch(state, "main", "three", std::nullopt);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->find("a.txt"), std::string::npos);
    EXPECT_NE(rest->find("new.txt"), std::string::npos);
    // Renaming changes the name in the record and not the id: the blanks are trimmed, and the
    // entry is still read as "three" below.
    ASSERT_TRUE(window_shelf_rename(state, "main", "three", " renamed "));
    EXPECT_EQ(window_shelves(state, "main")->front().name, "renamed");
    EXPECT_EQ(read_shelf_entry(Shelves{project}, "three")->files.size(), 2u);
    {
        // The repository counts as busy with a remote operation while this guard lives. Shelving
        // and unshelving change the work tree and are refused with a kind of their own; the diff
        // only reads and still works.
        RemoteBusyGuard fetch(root);
        auto refused = unshelve_files(state, "main", "three", false, std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(app_error_kind(refused.error()), "vcsRemoteBusy");
        write_file(root / "README.md", "again\n");
        auto refused_shelve = shelve("busy", {"README.md"});
        ASSERT_FALSE(refused_shelve);
        EXPECT_EQ(app_error_kind(refused_shelve.error()), "vcsRemoteBusy");
        EXPECT_TRUE(window_shelf_diff(state, "main", "three"));
    }
}

TEST_F(ShelfCommandsTest, DiffTextsWholeShelfOrFileByFile) {
    commit_file(root, "a.txt", "one\n");
    commit_file(root, "gone.txt", "bye\n");
    write_file(root / "a.txt", "two\n");
    fs::remove(root / "gone.txt");
    ASSERT_TRUE(shelve("mixed", {"a.txt", "gone.txt"}));
    auto diffs = window_shelf_diff(state, "main", "mixed");
    ASSERT_TRUE(diffs);
    ASSERT_EQ(diffs->size(), 2u);
    EXPECT_EQ((*diffs)[0].before, "one\n");
    EXPECT_EQ((*diffs)[0].after, "two\n");
    EXPECT_EQ((*diffs)[1].before, "bye\n");
    EXPECT_EQ((*diffs)[1].after, "");
    // A section whose earlier content the repository lacks gets no texts; the others still do.
    auto patch = window_shelf_patch(state, "main", "mixed", std::nullopt);
    ASSERT_TRUE(patch);
    // The index line names blobs by id, and the repository holds no object under these. Placed
    // after two sections that can be resolved, this one shows that a single failure doesn't cost
    // the whole shelf its texts.
    const std::string foreign =
        "diff --git a/x.txt b/x.txt\nindex 1111111111111111111111111111111111111111.."
        "2222222222222222222222222222222222222222 100644\n--- a/x.txt\n+++ b/x.txt\n@@ -1 +1 @@\n-x\n+y\n";
    ASSERT_TRUE(window_shelf_import(state, "main", std::nullopt, "foreign", *patch + foreign));
    auto mixed = window_shelf_diff(state, "main", "foreign");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 3u);
    EXPECT_EQ((*mixed)[0].after, "two\n");
    EXPECT_EQ((*mixed)[1].before, "bye\n");
    EXPECT_FALSE((*mixed)[2].before);
    EXPECT_FALSE((*mixed)[2].after);
}

TEST_F(ShelfCommandsTest, SplitsPatchesWithoutGitHeaders) {
    // Without "diff --git" lines, a "---" and "+++" pair is what starts a file, yet removing the
    // line "-- not a header" looks just the same. The hunk's counts settle it: "-1,1 +1,1"
    // promises one removed and one added line, so the next two lines are content and the following
    // "--- a/y.txt" begins the second file.
    const std::string patch =
        "--- a/x.txt\n+++ b/x.txt\n@@ -1,1 +1,1 @@\n--- not a header\n+++ nor this\n"
        "--- a/y.txt\n+++ b/y.txt\n@@ -1 +1 @@\n-y\n+z\n";
    auto sections = split_patch_by_file(patch);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].file.path, "x.txt");
    EXPECT_EQ(sections[1].file.path, "y.txt");
    // Compared as exact text, which pins the key order and indentation, null for an absent branch
    // or repo, and the time 5 written as 5.0.
    const std::string json =
        write_shelf_json(ShelfInfo{.name = "n", .time_ms = 5, .branch = {}, .files = {}, .repo = {}});
    EXPECT_EQ(json,
              "{\n  \"name\": \"n\",\n  \"timeMs\": 5.0,\n  \"branch\": null,\n  \"files\": [],\n  \"repo\": "
              "null\n}");
    // A repeated key or an unknown kind makes the whole record unreadable, whereas an extra key is
    // passed over.
    EXPECT_FALSE(parse_shelf_json(R"({"name":"a","name":"b","timeMs":1,"files":[]})"));
    EXPECT_FALSE(parse_shelf_json(R"({"name":"a","timeMs":1,"files":[{"path":"p","kind":"weird"}]})"));
    EXPECT_TRUE(parse_shelf_json(R"({"name":"a","timeMs":1,"files":[],"extra":true})"));
}

// A shelf whose patch or record is a link to /dev/zero, a FIFO or a huge file: the listing answers
// promptly and in bounded memory, passing over what is no regular file and refusing a patch over the
// limit with an error that says so; a record that cannot be read leaves the shelf its id for a name.
TEST_F(ShelfCommandsTest, AHostileShelfFileIsPassedOverOrRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    const std::string patch =
        "diff --git a/x.txt b/x.txt\nnew file mode 100644\n--- /dev/null\n+++ b/x.txt\n"
        "@@ -0,0 +1 @@\n+x\n";
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        for (const std::string name : {"shelved.patch", "shelf.json"}) {
            SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)) + " as " + name);
            fs::remove_all(shelves());
            // A folder without a usable patch isn't listed at all, so a good patch has to sit
            // beside the bad record for the fallback name to show.
            if (name == "shelf.json") write_file(shelves() / "s" / "shelved.patch", patch);
            tarnwick::testing::plant_hostile(shelves() / "s" / name, kind);
            // Reading a FIFO or /dev/zero may never end, so the listing runs under a limit and
            // reports whether it finished. The answer is one string, either the error's text or
            // each name followed by ";", so one shelf s gives "s;".
            auto run = tarnwick::testing::run_bounded([&] {
                auto listed = list_shelves(Shelves{project});
                if (!listed) return failure_text(listed.error());
                std::string names;
                for (const auto& shelf : *listed) names += shelf.name + ";";
                return names;
            });
            ASSERT_TRUE(run.finished) << run.answer;
            EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
            if (name == "shelf.json")
                EXPECT_EQ(run.answer, "s;");
            else if (kind == Hostile::huge_file)
                EXPECT_EQ(run.answer, (shelves() / "s" / name).string() + ": the file is larger than " +
                                          std::to_string(kShelfPatchMaxBytes) +
                                          " bytes, the most this application reads for it");
            else
                EXPECT_EQ(run.answer, "");
        }
    }
}

// A project whose .tarnwick (or its shelf folder) links out of it: shelving, importing, renaming and
// deleting are refused, nothing lands outside and nothing there is removed; the work tree keeps its
// changes.
TEST_F(ShelfCommandsTest, AShelfFolderLinkedOutOfTheProjectIsNeitherWrittenNorRemoved) {
    const fs::path outside = work() / "outside";
    const std::string patch =
        "diff --git a/x.txt b/x.txt\nnew file mode 100644\n--- /dev/null\n+++ b/x.txt\n"
        "@@ -0,0 +1 @@\n+x\n";
    // link is relative to the project. target is written into the link as it stands, so a relative
    // one is resolved from the folder that holds the link: "../outside" from project/.tarnwick
    // means a folder next to the project.
    struct Case {
        fs::path link;
        fs::path target;
    };
    for (const auto& c : std::vector<Case>{
             {".tarnwick", outside}, {".tarnwick", "../outside"}, {".tarnwick/shelf", outside / "shelf"}}) {
        SCOPED_TRACE(c.link.string() + " -> " + c.target.string());
        // remove_all deletes a link itself and doesn't follow it, so the outside folder has to be
        // cleared separately before it is filled again.
        fs::remove_all(project / ".tarnwick");
        fs::remove_all(outside);
        write_file(outside / "shelf" / "old" / "shelved.patch", patch);
        // For .tarnwick/shelf a real .tarnwick must exist to hold the link; for .tarnwick the
        // parent is the project, which is there already.
        fs::create_directories((project / c.link).parent_path());
        fs::create_directory_symlink(c.target, project / c.link);
        write_file(root / "README.md", "edited\n");
        auto shelved = shelve("x", {"README.md"});
        ASSERT_FALSE(shelved);
        EXPECT_NE(shelved.error().message().find("a link leads out of " + project.string()),
                  std::string::npos)
            << shelved.error().message();
        EXPECT_EQ(read_file(root / "README.md"), "edited\n");
        EXPECT_FALSE(window_shelf_import(state, "main", std::nullopt, "imported", patch));
        EXPECT_FALSE(window_shelf_rename(state, "main", "old", "renamed"));
        EXPECT_FALSE(window_shelf_delete(state, "main", "old", std::nullopt));
        // Listing is no error but finds nothing, although a well-formed shelf named old lies
        // behind the link.
        EXPECT_EQ(window_shelves(state, "main").value().size(), 0u);
        std::vector<std::string> left;
        // Lists everything outside, so an added file would show as well as a missing one.
        // Directory iteration has no fixed order, hence the sort.
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            left.push_back(fs::relative(entry.path(), outside).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"shelf", "shelf/old", "shelf/old/shelved.patch"}));
        EXPECT_EQ(read_file(outside / "shelf" / "old" / "shelved.patch"), patch);
    }
}

TEST(ShelfInfoRecord, ReadByKeyOrByPositionWithTheReadersMessages) {
    const ShelfInfo s1{.name = "s1", .time_ms = 5, .branch = {}, .files = {}, .repo = {}};
    // An object is read by key: branch and repo may be left out, an unknown key such as id is
    // ignored, and 5 and 5.0 are the same time. An array is read by position as name, timeMs,
    // branch, files, repo, and may stop after files.
    const std::pair<std::string_view, ShelfInfo> read[] = {
        {R"({"name":"s1","timeMs":5,"branch":null,"files":[]})", s1},
        {R"({"id":"x","name":"s1","timeMs":5.0,"files":[]})", s1},
        {R"(["s1", 5, null, []])", s1},
        {R"(["s1",5,"main",[{"path":"b","kind":"renamed","oldPath":"a"}],"/r"])",
         {.name = "s1",
          .time_ms = 5,
          .branch = "main",
          .files = {{.path = "b", .kind = FileStatusKind::renamed, .old_path = "a"}},
          .repo = "/r"}},
        {R"({"name":"s1","timeMs":-1.5e3,"files":[],"repo":null})",
         {.name = "s1", .time_ms = -1500, .branch = {}, .files = {}, .repo = {}}},
    };
    for (const auto& [text, info] : read) EXPECT_EQ(read_shelf_info_text(text), info) << text;
    // name, timeMs and files are required in an object, and digits in a string aren't converted to
    // a number. An array is stricter about surplus than an object: a sixth element is refused,
    // where an extra key is ignored. The messages are compared whole, so their wording is fixed
    // too.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"name":"s1","timeMs":5})", "missing field `files`"},
        {R"({"timeMs":5,"files":[]})", "missing field `name`"},
        {R"({"name":"s1","files":[]})", "missing field `timeMs`"},
        {R"({"name":"s1","timeMs":"15","files":[]})", "invalid type: string \"15\", expected f64"},
        {R"({"name":"s1","timeMs":null,"files":[]})", "invalid type: null, expected f64"},
        {R"({"name":1,"timeMs":5,"files":[]})", "invalid type: integer `1`, expected a string"},
        {R"({"name":"s1","timeMs":5,"files":{}})", "invalid type: map, expected a sequence"},
        {R"(["s1", 5])", "invalid length 3, expected struct Info with 5 elements"},
        {R"(["s1"])", "invalid length 1, expected struct Info with 5 elements"},
        {R"([])", "invalid length 0, expected struct Info with 5 elements"},
        {R"(["s1",5,null,[],null,1])", "invalid length 6, expected struct Info with 5 elements"},
        {R"("s1")", "invalid type: string \"s1\", expected struct Info"},
        {R"({"name":"a","name":"b","timeMs":1,"files":[]})", "duplicate field `name`"},
    };
    for (const auto& [text, message] : refused)
        EXPECT_EQ(read_shelf_info_text(text).error().message(), message) << text;
}

}  // namespace
}  // namespace tarnwick::vcs
