// The index file read in place of `git ls-files --stage`: each form git writes gives git's own list
// of regular files; the forms it leaves to git (split, sparse, SHA-256, damaged) give nothing, and
// the tracked listing is git's all the same.
#include "editor/index/git_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "editor/index/root_hub.h"
#include "git/git_fixture.h"

namespace tarnwick::testing {
namespace {

using editor::index::read_git_index_paths;

// Builds repositories whose index holds awkward entries, has git rewrite that index in different
// forms, and compares the direct reader with what git ls-files prints. Two helpers parse git's
// output into the expected paths and sizes, and read_paths turns the reader's answer into plain
// strings. For forms the reader declines, the tests check that it gives nothing and that
// tracked_files still returns the full list. The last test damages the bytes of a good index one
// way at a time.
std::vector<std::string> git_regular_files(const fs::path& repo) {
    const auto out = git_ok(repo, {"ls-files", "-z", "--stage"});
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < out.size();) {
        const auto end = out.find('\0', at);
        const auto entry = out.substr(at, end - at);
        at = end + 1;
        if (entry.starts_with("100644 ") || entry.starts_with("100755 "))
            paths.push_back(entry.substr(entry.find('\t') + 1));
    }
    return paths;
}

// The sizes git's index holds of its regular files, in its order, as `ls-files --debug` prints them.
std::vector<std::uint32_t> git_regular_sizes(const fs::path& repo) {
    const auto out = git_ok(repo, {"ls-files", "--stage", "--debug"});
    std::vector<std::uint32_t> sizes;
    // Remembers across lines whether the current entry is a regular file, because its size comes
    // on a later, indented line.
    bool regular = false;
    for (std::size_t at = 0; at < out.size();) {
        // Without a final newline the search gives npos; the minimum turns that into the end of
        // the text, and the next step ends the loop.
        const auto end = std::min(out.find('\n', at), out.size());
        const auto line = out.substr(at, end - at);
        at = end + 1;
        // Entry lines start with the mode, and the debug lines below them are indented, so a
        // leading space tells the two apart.
        if (!line.starts_with(" "))
            regular = line.starts_with("100644 ") || line.starts_with("100755 ");
        else if (const auto size = line.find("size: "); regular && size != std::string::npos)
            sizes.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(size + 6))));
    }
    return sizes;
}

// Keeps "the reader declined" (nullopt) apart from an empty list of paths. The limit passed is 64
// MiB, well above these indexes.
std::optional<std::vector<std::string>> read_paths(const fs::path& index) {
    auto read = read_git_index_paths(index, std::size_t{64} << 20);
    if (!read) return std::nullopt;
    return std::vector<std::string>(read->paths.begin(), read->paths.end());
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The commit holds seven regular files: README.md, deep.txt, b2.txt, run.sh, the two names with
// non-ASCII bytes and the very long one. The symbolic link and the gitlink must not be listed.
class GitIndexFile : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        repo = work() / "repo";
        init_repo(repo);
        write_file(repo / "a" / "b" / "deep.txt", "deep\n");
        write_file(repo / "a" / "b2.txt", "b2\n");
        write_file(repo / "run.sh", "#!/bin/sh\n");
        // The execute bit makes git store mode 100755, the second of the two regular modes.
        fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
        write_file(repo / "caf\xc3\xa9.txt", "utf-8\n");
        write_file(repo / "raw\xff.txt", "not utf-8\n");
        fs::create_symlink("README.md", repo / "link.md");
        git_ok(repo, {"add", "."});
        // Past the 4,095 bytes an entry's flags hold of a name (longer than a path the system opens,
        // so an entry alone).
        std::string long_name;
        // Fifty folders of 99 letters and a slash make 5,000 bytes, and "f.txt" brings the name to
        // 5,005.
        for (int i = 0; i < 50; ++i) long_name += std::string(99, static_cast<char>('a' + i % 26)) + "/";
        auto blob = git_ok(repo, {"hash-object", "-w", "README.md"});
        // Drops the newline that git prints after the object name.
        blob.pop_back();
        git_ok(repo, {"update-index", "--add", "--cacheinfo", "100644," + blob + "," + long_name + "f.txt"});
        // A submodule's entry is a gitlink, not a file.
        git_ok(repo, {"update-index", "--add", "--cacheinfo",
                      "160000,0123456789012345678901234567890123456789,module"});
        git_ok(repo, {"commit", "-q", "-m", "tree"});
    }
    fs::path index() const { return repo / ".git" / "index"; }
    fs::path repo;
};

TEST_F(GitIndexFile, EachFormGitWritesGivesGitsListOfRegularFiles) {
    struct Form {
        const char* name;
        std::vector<std::vector<std::string>> steps;
    };
    const std::vector<Form> forms = {
        {"version 2", {{"update-index", "--index-version", "2"}}},
        {"version 3 with an intent to add",
         {{"update-index", "--index-version", "3"}, {"add", "-N", "later.txt"}}},
        {"version 4", {{"update-index", "--index-version", "4"}}},
        {"version 4 with an intent to add",
         {{"update-index", "--index-version", "4"}, {"add", "-N", "later.txt"}}},
        {"with the cache tree and untracked cache",
         {{"update-index", "--index-version", "2"}, {"update-index", "--untracked-cache"}, {"status", "-s"}}},
        {"a skipped work tree entry", {{"update-index", "--skip-worktree", "run.sh"}}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        // Written anew for each form, since the intent-to-add steps need the file and the end of
        // the loop removes it.
        write_file(repo / "later.txt", "later\n");
        for (const auto& step : form.steps) git_ok(repo, step);
        const auto expected = git_regular_files(repo);
        // Guards the comparison below from passing on two short or empty lists; the fixture gives
        // at least seven.
        ASSERT_GT(expected.size(), 6u);
        EXPECT_EQ(read_paths(index()), expected);
        // The sizes beside the paths, which order the parses; the files' own where git took them.
        const auto read = read_git_index_paths(index(), std::size_t{64} << 20);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->sizes, git_regular_sizes(repo));
        const auto deep = std::ranges::find(read->paths, "a/b/deep.txt") - read->paths.begin();
        // If the path were not found, deep would equal the number of paths, and this stops the
        // test before it reads past the sizes.
        ASSERT_LT(static_cast<std::size_t>(deep), read->sizes.size());
        // "deep\n" is five bytes.
        EXPECT_EQ(read->sizes[static_cast<std::size_t>(deep)], 5u);
        // Returns the entries to the commit, so an intent to add does not carry over into the next
        // form.
        git_ok(repo, {"reset", "-q"});
        fs::remove(repo / "later.txt");
    }
}

TEST_F(GitIndexFile, AConflictedPathIsListedOnceAStageAsGitListsIt) {
    git_ok(repo, {"checkout", "-q", "-b", "side"});
    write_file(repo / "a" / "b2.txt", "side\n");
    git_ok(repo, {"commit", "-q", "-am", "side"});
    git_ok(repo, {"checkout", "-q", "main"});
    write_file(repo / "a" / "b2.txt", "main\n");
    git_ok(repo, {"commit", "-q", "-am", "main"});
    platform::SpawnOptions merge;
    // Git exits with an error status when a merge conflicts, so the merge is started directly and
    // the test asks for a captured result, not for success.
    merge.argv = {"git", "-C", repo.string(), "merge", "-q", "side"};
    ASSERT_TRUE(platform::run_and_capture(merge));
    const auto expected = git_regular_files(repo);
    // The path appears once each for the common ancestor, main and side.
    ASSERT_EQ(std::ranges::count(expected, "a/b2.txt"), 3);
    EXPECT_EQ(read_paths(index()), expected);
}

TEST_F(GitIndexFile, FormsLeftToGitGiveNothingAndTheTrackedListIsGitsAllTheSame) {
    std::atomic<bool> stop{false};
    const editor::index::TrackedExcluded none = [](const std::string&, bool) { return false; };
    // The list from the ordinary index is the baseline for the split one: seven regular files less
    // the one whose name is not UTF-8.
    const auto plain = editor::index::tracked_files(repo, none, 100000, stop);
    ASSERT_EQ(plain.size(), 6u);  // the name that is not UTF-8 is left out, as the walk leaves it

    git_ok(repo, {"update-index", "--split-index"});
    EXPECT_EQ(read_paths(index()), std::nullopt) << "a split index";
    EXPECT_EQ(editor::index::tracked_files(repo, none, 100000, stop), plain);
    git_ok(repo, {"update-index", "--no-split-index"});

    // A sparse index, in a tree of its own (the long entry above has no file to check out again).
    const auto sparse = work() / "sparse";
    init_repo(sparse);
    write_file(sparse / "in" / "kept.txt", "1\n");
    write_file(sparse / "out" / "folded.txt", "2\n");
    git_ok(sparse, {"add", "."});
    git_ok(sparse, {"commit", "-q", "-m", "two folders"});
    // With a sparse index git can keep the folder out as a single entry, so the index no longer
    // names folded.txt.
    git_ok(sparse, {"sparse-checkout", "init", "--cone", "--sparse-index"});
    git_ok(sparse, {"sparse-checkout", "set", "in"});
    EXPECT_EQ(read_paths(sparse / ".git" / "index"), std::nullopt) << "a sparse index";

    const auto other = work() / "sha256";
    fs::create_directories(other);
    git_ok(other, {"init", "-q", "--object-format=sha256"});
    write_file(other / "one.txt", "1\n");
    write_file(other / "two" / "three.txt", "3\n");
    git_ok(other, {"add", "."});
    EXPECT_EQ(read_paths(other / ".git" / "index"), std::nullopt) << "SHA-256 names";
    EXPECT_EQ(editor::index::tracked_files(other, none, 100000, stop),
              (std::vector<std::string>{"one.txt", "two/three.txt"}));
}

TEST_F(GitIndexFile, ADamagedIndexGivesNothing) {
    // Version 2 stores each name whole and pads entries with NULs, which the searches and byte
    // offsets below rely on; version 4 shortens names against the one before.
    git_ok(repo, {"update-index", "--index-version", "2"});
    const std::string good = file_bytes(index());
    ASSERT_TRUE(editor::index::parse_git_index_paths(good));
    // Capital letters sort before small ones, so README.md is the first entry and its name the
    // first one found.
    const auto first_name = good.find("README.md");
    ASSERT_NE(first_name, std::string::npos);
    struct Damage {
        const char* name;
        std::string bytes;
    };
    auto with = [&](std::size_t at, char c) {
        auto bytes = good;
        bytes[at] = c;
        return bytes;
    };
    std::string unknown_required = good;
    // The last 20 bytes are the checksum, so the extension goes in just before it: four letters
    // and a four-byte length of zero. The explicit 8 keeps the NULs in the string. A small first
    // letter marks an extension a reader must understand.
    unknown_required.insert(good.size() - 20, std::string("zzzz\0\0\0\0", 8));
    std::string unknown_optional = good;
    // A capital first letter marks an optional extension, here with two bytes of content. The
    // checksum is not recomputed, so the parser must accept this index although the sum no longer
    // matches.
    unknown_optional.insert(good.size() - 20, std::string("ZZZZ\0\0\0\x02ok", 10));
    // Byte 7 is the low byte of the version, and byte 8 the high byte of the entry count, so 0x7f
    // there claims over two billion entries. The byte before a name is the low byte of its length,
    // 9 for README.md, set to 3. An entry for run.sh takes 62 + 6 = 68 bytes and is padded to 72,
    // so offset 8 from its name falls in the four NULs. A leading z puts the first name after the
    // next.
    const std::vector<Damage> damages = {
        {"empty", ""},
        {"another signature", with(0, 'X')},
        {"version 5", with(7, 5)},
        {"more entries than the file holds", with(8, '\x7f')},
        {"cut in an entry", good.substr(0, first_name + 4)},
        {"cut in the extensions", good.substr(0, good.size() - 24)},
        {"a name length that is not the name's", with(first_name - 1, 3)},
        {"padding that is not NULs", with(good.find("run.sh") + 8, 'x')},
        {"entries out of order", with(first_name, 'z')},
        {"an extension only git understands", unknown_required},
    };
    for (const auto& damage : damages)
        EXPECT_FALSE(editor::index::parse_git_index_paths(damage.bytes)) << damage.name;
    // An optional extension it does not know is passed over.
    const auto passed = editor::index::parse_git_index_paths(unknown_optional);
    ASSERT_TRUE(passed);
    EXPECT_EQ(std::vector<std::string>(passed->paths.begin(), passed->paths.end()), git_regular_files(repo));
    // A file larger than the limit is not read.
    EXPECT_FALSE(read_git_index_paths(index(), good.size() - 1));
    // The limit is inclusive: a file of exactly that size is read, and one byte less refuses it.
    EXPECT_TRUE(read_git_index_paths(index(), good.size()));
}

}  // namespace
}  // namespace tarnwick::testing
