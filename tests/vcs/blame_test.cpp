/*
 * Builds small git repositories and checks which commit, author, summary and time blame_file gives
 * for the lines of a file, be it unsaved text, the file on disk or a history ending at an earlier
 * revision. The tests on BlameTest set a repository up through git, open a handle with open() and
 * compare commits line by line, kZero being the commit of a line not committed yet.
 * set_git_executable is state outside the fixture, so a test that swaps git leaves the reset to
 * the destructor. The last test feeds porcelain text straight to the parser and needs no
 * repository.
 */
#include "vcs/diff/blame.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "git/git_fixture.h"
#include "support/hostile_files.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::write_file;

const std::string kZero(40, '0');

class BlameTest : public testing::GitTest {
protected:
    ~BlameTest() override { set_git_executable(std::nullopt); }

    Repo open(const fs::path& folder) {
        // A failed open is recorded with its cause and gives a null handle, so the error is not
        // dereferenced here.
        auto repo = open_repo_handle(folder);
        EXPECT_TRUE(repo) << (repo ? "" : failure_text(repo.error()));
        return repo ? *repo : nullptr;
    }

    // One entry per blamed line, in order, so a single comparison checks both the number of lines
    // and their commits.
    std::vector<std::string> commits_of(const std::vector<BlameLine>& lines) {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.commit);
        return out;
    }

    // A git that takes a text together with a revision: it drops the revision after
    // "--contents -" and hands the rest to the real git, leaving a mark that it ran.
    fs::path git_taking_contents_with_revision() {
        auto script = home() / "stand-in-git";
        // The argument after "--contents -" is dropped: "blame --contents - HEAD -- f" reaches git
        // as "blame --contents - -- f". The array keeps arguments with spaces whole, and exec
        // passes on git's own output and exit status.
        write_file(script,
                   "#!/bin/bash\n"
                   "args=(); skip=0; prev2=''; prev1=''\n"
                   "for a in \"$@\"; do\n"
                   "  if [[ $skip == 1 ]]; then skip=0; prev2=$prev1; prev1=$a; continue; fi\n"
                   "  args+=(\"$a\")\n"
                   "  if [[ $prev1 == --contents && $a == - ]]; then skip=1; fi\n"
                   "  prev2=$prev1; prev1=$a\n"
                   "done\n"
                   "touch \"" +
                       (home() / "stand-in-ran").string() +
                       "\"\n"
                       "exec git \"${args[@]}\"\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
};

TEST_F(BlameTest, UnsavedLfTextOverCrlfFileMarksOnlyTheChangedLine) {
    auto root = work() / "r";
    init_repo(root);
    auto head = commit_file(root, "crlf.txt", "one\r\ntwo\r\nthree\r\n");
    auto repo = open(root);
    // The real git goes first because the override stays set once made. Both passes must give the
    // same answer, whether or not git takes a text together with a revision.
    for (bool stand_in : {false, true}) {
        if (stand_in) set_git_executable(git_taking_contents_with_revision());
        auto lines = blame_file(*repo, root / "crlf.txt", std::string("one\nTWO\nthree\n"), std::nullopt,
                                TextEncoding::utf8());
        ASSERT_TRUE(lines) << failure_text(lines.error());
        // The first and third lines differ from the committed ones just by the missing carriage
        // return, so they keep their commit; "TWO" is a real change.
        EXPECT_EQ(commits_of(*lines), (std::vector<std::string>{head, kZero, head}))
            << "stand-in " << stand_in;
        EXPECT_EQ((*lines)[1].author, kNotCommittedYet);
        EXPECT_EQ((*lines)[1].summary, "");
        EXPECT_EQ((*lines)[0].author, "Test Person");
        EXPECT_EQ((*lines)[0].summary, "change crlf.txt");
        // In milliseconds 1.0e12 falls in 2001, so a time left in seconds, about 1.0e9 for that
        // year, would fail here.
        EXPECT_GT((*lines)[0].time_ms, 1.0e12);
    }
    // Without this mark the second pass could have run the ordinary git and proved nothing.
    EXPECT_TRUE(fs::exists(home() / "stand-in-ran"));
    // Only line endings differ: blamed exactly as the file on disk.
    set_git_executable(std::nullopt);
    auto same = blame_file(*repo, root / "crlf.txt", std::string("one\ntwo\nthree\n"), std::nullopt,
                           TextEncoding::utf8());
    ASSERT_TRUE(same);
    EXPECT_EQ(commits_of(*same), (std::vector<std::string>{head, head, head}));
}

TEST_F(BlameTest, UnsavedTextOverAChangedFileKeepsTheFilesOwnUncommittedLines) {
    auto root = work() / "r";
    init_repo(root);
    auto head = commit_file(root, "w.txt", "a\nb\nc\nd\n");
    write_file(root / "w.txt", "a\nB\nc\nd\n");
    auto repo = open(root);
    auto lines =
        blame_file(*repo, root / "w.txt", std::string("a\nB\nc\nD\ne\n"), std::nullopt, TextEncoding::utf8());
    ASSERT_TRUE(lines) << failure_text(lines.error());
    EXPECT_EQ(commits_of(*lines), (std::vector<std::string>{head, kZero, head, kZero, kZero}));
    for (std::size_t i : {1u, 3u, 4u}) EXPECT_EQ((*lines)[i].author, kNotCommittedYet);
}

TEST_F(BlameTest, AddedAndRemovedLinesAndTheFileOnDisk) {
    auto root = work() / "r";
    init_repo(root);
    auto first = commit_file(root, "a.txt", "a\nb\nc\n");
    auto second = commit_file(root, "a.txt", "a\nB\nc\nd\n");
    auto repo = open(root);
    auto edited = blame_file(*repo, root / "a.txt", std::string("new\na\nc\nd\nlast"), std::nullopt,
                             TextEncoding::utf8());
    ASSERT_TRUE(edited) << failure_text(edited.error());
    // "new" and "last" are in no commit, "a" and "c" date from the first one and "d" from the
    // second. "last" has no line end and still counts as a line.
    EXPECT_EQ(commits_of(*edited), (std::vector<std::string>{kZero, first, first, second, kZero}));
    auto disk =
        blame_file(*repo, root / "a.txt", std::nullopt, std::string(" HEAD~1 "), TextEncoding::utf8());
    ASSERT_TRUE(disk) << failure_text(disk.error());
    // The file at HEAD~1 has three lines and the one on disk four, so the revision limits the
    // history searched, not the text shown. The spaces around it are trimmed.
    EXPECT_EQ(disk->size(), 4u);
    // A text against an earlier revision: a git that refuses the two together has its lines carried.
    auto earlier = blame_file(*repo, root / "a.txt", std::string("a\nB\nc\n"), std::string("HEAD~1"),
                              TextEncoding::utf8());
    ASSERT_TRUE(earlier) << failure_text(earlier.error());
    // "B" was committed, but after HEAD~1, so a history that ends there does not know it.
    EXPECT_EQ(commits_of(*earlier), (std::vector<std::string>{first, kZero, first}));
    EXPECT_TRUE(
        blame_file(*repo, root / "a.txt", std::string(""), std::nullopt, TextEncoding::utf8())->empty());
    // The message quotes the trimmed revision: "  " is reported as '' and " -x" as '-x'. A leading
    // dash is refused since git could read it as an option.
    for (std::string bad : {"", "  ", " -x", "--output=y"}) {
        auto refused = blame_file(*repo, root / "a.txt", std::nullopt, bad, TextEncoding::utf8());
        ASSERT_FALSE(refused);
        EXPECT_EQ(failure_text(refused.error()),
                  "invalid revision '" + std::string(app::trim_unicode_space(bad)) + "'");
    }
    EXPECT_FALSE(
        blame_file(*repo, root / "a.txt", std::nullopt, std::string("nosuchrev"), TextEncoding::utf8()));
}

TEST_F(BlameTest, FileNotInTheRevisionRunsNoGit) {
    auto root = work() / "r";
    init_repo(root);
    write_file(root / "new.txt", "x\ny\n");
    auto repo = open(root);
    // With a path that does not exist, an attempt to run git would fail, so a good answer shows
    // that none was made.
    set_git_executable(home() / "no-such-git");
    auto lines = blame_file(*repo, root / "new.txt", std::nullopt, std::nullopt, TextEncoding::utf8());
    ASSERT_TRUE(lines) << failure_text(lines.error());
    ASSERT_EQ(lines->size(), 2u);
    for (const auto& line : *lines) {
        EXPECT_EQ(line.commit, kZero);
        EXPECT_EQ(line.author, kNotCommittedYet);
        EXPECT_GT(line.time_ms, 1.0e12);
    }
}

// A work tree's file that is a link to /dev/zero, a FIFO or a file over what the editor opens is
// refused by the blame of the file on disk (as by the diff and the partial commit, which read it
// alike), promptly, in bounded memory and with its cause.
TEST_F(BlameTest, AHostileFileOnDiskIsRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    auto root = work() / "r";
    init_repo(root);
    commit_file(root, "a.txt", "a\n");
    auto repo = open(root);
    // Built from the handle's root, which the expected messages below use as well.
    const fs::path file = repo->root / "hostile.txt";
    for (const Hostile kind : {Hostile::dev_zero_link, Hostile::fifo, Hostile::huge_file}) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        // Removes a link itself, not its target, so /dev/zero is untouched when the next kind is
        // planted.
        fs::remove(file);
        if (kind == Hostile::huge_file) {
            // One byte over the editor's limit, sparse.
            write_file(file, "");
            fs::resize_file(file, encodings::kOpenLimitBytes + 1);
        } else {
            tarnwick::testing::plant_hostile(file, kind);
        }
        // Success and failure both become text, so a file that was wrongly read shows up in the
        // comparison as a number of lines.
        auto run = tarnwick::testing::run_bounded([&] {
            auto lines = blame_file(*repo, file, std::nullopt, std::nullopt, TextEncoding::utf8());
            return lines ? std::to_string(lines->size()) + " lines" : failure_text(lines.error());
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        // The link to /dev/zero is refused for leading out of the repository, not for being a
        // device.
        const std::string cause =
            kind == Hostile::huge_file
                ? "the file is larger than " + std::to_string(encodings::kOpenLimitBytes) +
                      " bytes, the most this application reads for it"
            : kind == Hostile::fifo ? "it is a FIFO, not a regular file"
                                    : "a link leads out of " + repo->root.string() + ", so it is not read";
        EXPECT_EQ(run.answer, file.string() + ": " + cause);
    }
}

TEST(BlamePorcelain, ReusesFirstHeadersAndSortsByFinalLine) {
    std::string a(40, 'a'), b(64, 'b');
    // A header holds the commit, the original line, the final line and at times a count. The final
    // lines come as 2, 1, 3 and must be sorted; the second block of b has no author of its own and
    // takes the one already seen. The last block is dropped because "short" is no full commit
    // name, whereas 40 and 64 characters both are.
    std::string out = b + " 1 2 1\nauthor Bee\nauthor-time 7\nsummary second\n\tline two\n" + a +
                      " 1 1 1\nauthor Ay\nauthor-time nope\nsummary first\n\tline one\n" + b +
                      " 2 3\n\tline three\nshort 1 4\n\tx\n";
    auto lines = parse_blame_porcelain(out);
    ASSERT_EQ(lines.size(), 3u);
    // An author-time that is no number gives 0, and 7 seconds become 7000 milliseconds.
    EXPECT_EQ(lines[0], (BlameLine{a, "Ay", 0, "first"}));
    EXPECT_EQ(lines[1], (BlameLine{b, "Bee", 7000, "second"}));
    EXPECT_EQ(lines[2], (BlameLine{b, "Bee", 7000, "second"}));
    // A line end closes the last line and does not begin another, so both texts have two lines.
    EXPECT_EQ(blame_line_count("a\nb"), 2u);
    EXPECT_EQ(blame_line_count("a\nb\n"), 2u);
    EXPECT_EQ(blame_line_count(""), 0u);
    EXPECT_EQ(to_json(lines[0]).dump(),
              R"({"commit":")" + a + R"(","author":"Ay","timeMs":0.0,"summary":"first"})");
}

}  // namespace
}  // namespace tarnwick::vcs
