/*
 * Runs the ignore-rule code against real repositories in a temporary work folder and compares the
 * outcome with what git itself decides and with the exact bytes left on disk. The tests go from
 * the pure parts, the matcher and the pattern builder, to the call that picks a destination file
 * and appends rules, then to its separate read, temp-file and commit steps, and end at the command
 * that takes a window label and string paths. The fixture makes a fresh repository for each test
 * and points the window lookup at it, so calls by label and calls by path act on the same folder.
 * Expected messages are compared in full in many places, so rewording an error breaks these tests.
 */
#include "vcs/status/ignore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/ignore_match.h"
#include "git/git_fixture.h"
#include "support/hostile_files.h"
#include "vcs/remote_busy.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

class IgnoreTest : public testing::GitTest {
protected:
    // The base set-up runs first because work() is used right after it. The lookup ignores the
    // label it is given, so "main" in the tests below resolves to this repository, and it holds
    // its own copy of root rather than a reference into the fixture.
    void SetUp() override {
        testing::GitTest::SetUp();
        root = work() / "repo";
        init_repo(root);
        state.host.window_project_root = [r = root](std::string_view) { return std::optional(r); };
    }
    // Joins each name to root, so it suits selections inside the repository. Tests for relative
    // paths, linked worktrees or files outside call add_paths_to_ignore directly.
    Result<std::vector<fs::path>> ignore(std::vector<std::string> rels, IgnoreDestination where) {
        std::vector<fs::path> paths;
        for (const auto& rel : rels) paths.push_back(root / rel);
        return add_paths_to_ignore(paths, where);
    }
    // check-ignore exits with 0 when the path is ignored and 1 when it is not. A git that fails to
    // run or exits with an error also reads as "not ignored" here, so a false result alone does
    // not prove that git weighed the path. The "--" keeps a name from being taken as an option.
    bool git_ignores(const std::string& rel) {
        auto checked = run_git(root, {"check-ignore", "-q", "--", rel});
        return checked && checked->code == 0;
    }
    fs::path root;
    VcsState state;
};

TEST_F(IgnoreTest, TheMatcherAgreesWithGitCheckIgnore) {
    // Each rule ends in a newline because the loop that feeds the matcher takes only terminated
    // lines; an unterminated last rule would be dropped there. The backslashes are doubled for
    // C++: the "trailing" rule ends in an escaped space and so matches a name with that space,
    // while the bare spaces after "spaced" are not part of its pattern.
    const std::string rules =
        "# comment\n"
        "*.log\n"
        "!keep.log\n"
        "/build/\n"
        "docs/**/secret.txt\n"
        "**/tmp\n"
        "a?c.txt\n"
        "[bc]at.txt\n"
        "[!x]y.txt\n"
        "foo/*.md\n"
        "\\#hash\n"
        "\\!bang\n"
        "trailing\\ \n"
        "spaced   \n"
        "dironly/\n"
        "**/deep/**\n"
        "/my\\ notes\\#1.txt\n"
        "[[:digit:]]*.num\n"
        "out/\n"
        "!out/kept.txt\n";
    write_file(root / ".gitignore", rules);
    const std::vector<std::string> files = {"x.log",
                                            "keep.log",
                                            "sub/x.log",
                                            "sub/keep.log",
                                            "build/out.o",
                                            "sub/build/o.o",
                                            "docs/secret.txt",
                                            "docs/a/b/secret.txt",
                                            "secret.txt",
                                            "tmp/x",
                                            "sub/tmp/y",
                                            "abc.txt",
                                            "cat.txt",
                                            "hat.txt",
                                            "zy.txt",
                                            "xy.txt",
                                            "foo/r.md",
                                            "foo/bar/r.md",
                                            "#hash",
                                            "!bang",
                                            "trailing ",
                                            "trailing",
                                            "spaced",
                                            "dironly/f",
                                            "sub/dironly",
                                            "a/deep/x/y",
                                            "deep",
                                            "my notes#1.txt",
                                            "sub/my notes#1.txt",
                                            "7a.num",
                                            "a7.num",
                                            "out/kept.txt",
                                            "plain.txt"};
    // The files have to exist before the comparison, since the directory flag handed to the
    // matcher is read from disk.
    for (const auto& file : files) write_file(root / file, "x\n");
    app::IgnoreMatcher matcher;
    for (std::size_t start = 0, end; (end = rules.find('\n', start)) != std::string::npos; start = end + 1)
        matcher.add_line(std::string_view(rules).substr(start, end - start));
    // Twenty lines go in and the comment line is not counted, which leaves 19 rules.
    EXPECT_EQ(matcher.size(), 19u);
    for (const auto& file : files) {
        std::string rel = file;
        // For out/kept.txt both sides must say ignored, although a later rule re-includes it: git
        // does not re-include a file whose parent directory is excluded. The walk-up query below
        // answers differently for the same path.
        EXPECT_EQ(matcher.is_ignored(rel, fs::is_directory(root / rel)), git_ignores(rel)) << rel;
    }
    // Walking up, the first match decides: a re-included file counts as not ignored.
    EXPECT_FALSE(matcher.ignores_path_or_parent("out/kept.txt", false));
    // Nothing matches other.txt itself, so the walk goes on to its parent, where out/ matches.
    EXPECT_TRUE(matcher.ignores_path_or_parent("out/other.txt", false));
}

TEST_F(IgnoreTest, PatternsAreAnchoredAndEscaped) {
    struct Case {
        std::string relative;
        bool is_dir;
        std::string expected;
    };
    // The leading slash ties a pattern to the folder of its ignore file, and the directory flag
    // alone decides the trailing slash, as the two "build" cases show. Characters special to
    // ignore files get a backslash each, so a*b becomes a\*b, while non-ASCII bytes pass through
    // unchanged.
    for (const auto& [relative, is_dir, expected] :
         std::vector<Case>{{"build", true, "/build/"},
                           {"build", false, "/build"},
                           {"docs/my notes#1.txt", false, "/docs/my\\ notes\\#1.txt"},
                           {"!important", false, "/\\!important"},
                           {"a*b?c[d]e\\f", false, "/a\\*b\\?c\\[d\\]e\\\\f"},
                           {"ünï", false, "/ünï"}}) {
        auto pattern = ignore_pattern_for(relative, is_dir);
        ASSERT_TRUE(pattern) << relative;
        EXPECT_EQ(*pattern, expected);
    }
    EXPECT_EQ(failure_text(ignore_pattern_for("", false).error()), "Cannot ignore a repository root");
    EXPECT_EQ(failure_text(ignore_pattern_for("a/../b", false).error()), "Unsafe ignore path");
    EXPECT_EQ(failure_text(ignore_pattern_for("new\nline", false).error()),
              "Paths containing a newline or NUL cannot be represented safely in an ignore file");
}

TEST_F(IgnoreTest, RulesGoToTheNearestGitignoreKeepingItsForm) {
    // This file has a byte order mark, CRLF line ends and no newline after its last line. All
    // three matter to the result: the mark must survive, "other" must first be terminated, and the
    // new rule must end in CRLF as well.
    write_file(root / "a" / ".gitignore", "\xEF\xBB\xBF/old.txt\r\nother");
    write_file(root / "a" / "b" / "c.txt", "c\n");
    write_file(root / "a" / "old.txt", "o\n");
    write_file(root / "top" / "d.txt", "d\n");
    fs::create_directories(root / "build");
    write_file(root / "build" / "x.txt", "x\n");
    fs::create_directories(work() / "elsewhere");
    // To git a symlink is not a directory, even when it points at one, so the rule has to be
    // /linked; with a trailing slash it would not match.
    fs::create_directory_symlink(work() / "elsewhere", root / "linked");

    // The selection mixes a path that is already ignored (a/old.txt), a duplicate (top/d.txt) and
    // a folder together with a file inside it.
    auto files =
        ignore({"a/b/c.txt", "a/old.txt", "top/d.txt", "build", "build/x.txt", "top/d.txt", "linked"},
               IgnoreDestination::gitignore);
    ASSERT_TRUE(files) << failure_text(files.error());
    // The root file comes first although the first selected path belongs to a/.gitignore, so the
    // list does not follow the order of the selection.
    EXPECT_EQ(*files, (std::vector<fs::path>{root / ".gitignore", root / "a" / ".gitignore"}));
    // Only c.txt gains a rule, written relative to a/ because b/ has no ignore file of its own.
    // The existing /old.txt already covers a/old.txt, so nothing is added for it.
    EXPECT_EQ(read_file(root / "a" / ".gitignore"), "\xEF\xBB\xBF/old.txt\r\nother\r\n/b/c.txt\r\n");
    // The duplicate yields one line. /build/x.txt is still written although /build/ from the same
    // call would cover it.
    EXPECT_EQ(read_file(root / ".gitignore"), "/top/d.txt\n/build/\n/build/x.txt\n/linked\n");
    for (const auto& rel : {"a/b/c.txt", "a/old.txt", "top/d.txt", "build", "linked"})
        EXPECT_TRUE(git_ignores(rel));

    // Already ignored: nothing planned, the file is not listed.
    auto again = ignore({"a/b/c.txt"}, IgnoreDestination::gitignore);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    EXPECT_TRUE(add_paths_to_ignore({}, IgnoreDestination::gitignore)->empty());
}

TEST_F(IgnoreTest, ALinkedWorktreeUsesItsOwnGitignoreOrTheSharedExclude) {
    fs::path linked = work() / "linked-wt";
    git_ok(root, {"worktree", "add", "-q", linked.string()});
    write_file(linked / "sub" / "one.txt", "1\n");
    write_file(linked / "two.txt", "2\n");
    // Linked worktrees share info/exclude with the main repository, so the rule lands under
    // root/.git, yet its pattern is relative to the linked worktree's top. The check uses
    // ends_with because git may have put template text in that file at init.
    auto shared = add_paths_to_ignore({linked / "sub" / "one.txt"}, IgnoreDestination::local_exclude);
    ASSERT_TRUE(shared) << failure_text(shared.error());
    EXPECT_EQ(*shared, std::vector<fs::path>{root / ".git" / "info" / "exclude"});
    EXPECT_TRUE(read_file(root / ".git" / "info" / "exclude").ends_with("/sub/one.txt\n"));
    auto own = add_paths_to_ignore({linked / "two.txt"}, IgnoreDestination::gitignore);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, std::vector<fs::path>{linked / ".gitignore"});
    EXPECT_EQ(read_file(linked / ".gitignore"), "/two.txt\n");
}

TEST_F(IgnoreTest, RefusalsLeaveEverythingUntouched) {
    commit_file(root, "dir/tracked.txt", "t\n");
    write_file(root / "loose.txt", "l\n");
    // The folder is selected, not the tracked file in it: one tracked file beneath is enough to
    // refuse the whole folder.
    auto tracked = ignore({"dir"}, IgnoreDestination::gitignore);
    ASSERT_FALSE(tracked);
    EXPECT_EQ(failure_text(tracked.error()),
              (root / "dir").string() +
                  " contains tracked files. Ignore rules only affect unversioned files; no "
                  "files were untracked.");
    EXPECT_EQ(failure_text(ignore({".git/config"}, IgnoreDestination::gitignore).error()),
              "Git administration files cannot be ignored");
    EXPECT_EQ(failure_text(add_paths_to_ignore({"relative.txt"}, IgnoreDestination::gitignore).error()),
              "Select an absolute path without '..'");
    // This path is both missing and outside the repository, and missing is what gets reported. The
    // next case creates its file so that the repository check is the one that answers.
    EXPECT_EQ(
        failure_kind(add_paths_to_ignore({work() / "nowhere.txt"}, IgnoreDestination::gitignore).error()),
        VcsErrorKind::NotFound);
    write_file(work() / "outside.txt", "o\n");
    EXPECT_EQ(
        failure_text(add_paths_to_ignore({work() / "outside.txt"}, IgnoreDestination::gitignore).error()),
        "Selection is not in a Git repository");

    write_file(root / ".gitignore", "# mine\n");
    ::chmod((root / ".gitignore").c_str(), 0444);
    EXPECT_EQ(failure_text(ignore({"loose.txt"}, IgnoreDestination::gitignore).error()),
              (root / ".gitignore").string() + " is read-only; make it writable and retry");
    EXPECT_EQ(read_file(root / ".gitignore"), "# mine\n");
    ::chmod((root / ".gitignore").c_str(), 0644);
    // A directory in place of the ignore file draws the same message as a symlink would.
    fs::remove(root / ".gitignore");
    fs::create_directory(root / ".gitignore");
    EXPECT_EQ(failure_text(ignore({"loose.txt"}, IgnoreDestination::gitignore).error()),
              "Ignore destination must be a regular file, not a symlink");
}

TEST_F(IgnoreTest, AnEditBetweenReadAndRenameIsRefused) {
    fs::path file = root / ".gitignore";
    write_file(file, "/a\n");
    // The update is played out step by step here so that an edit can be slipped in between the
    // read and the commit. The commit receives the content read earlier and must refuse once the
    // file no longer matches it.
    auto before = read_ignore_file(file);
    ASSERT_TRUE(before);
    auto temp = create_ignore_temp_file(root);
    ASSERT_TRUE(temp);
    ::close(temp->second);
    EXPECT_TRUE(temp->first.filename().string().starts_with(".tarnwick-ignore-"));
    write_file(file, "/a\n/edited\n");
    auto committed = commit_ignore_file(file, temp->first, *before);
    ASSERT_FALSE(committed);
    EXPECT_EQ(failure_text(committed.error()), "Ignore file changed while preparing the update; retry");
    EXPECT_EQ(read_file(file), "/a\n/edited\n");
    // The scan at the end of this test would trip over a leftover temp file, so this one is
    // removed by hand.
    fs::remove(temp->first);

    // Another writer's lock: the file is named and nothing is left behind.
    write_file(root / "loose.txt", "l\n");
    write_file(root / ".gitignore.lock", "");
    auto locked = ignore({"loose.txt"}, IgnoreDestination::gitignore);
    ASSERT_FALSE(locked);
    EXPECT_EQ(failure_text(locked.error()),
              "Could not update " + file.string() + ": " + file.string() +
                  " is locked or not writable; close other writers and retry. Earlier "
                  "destinations may have succeeded; refresh and retry.");
    fs::remove(root / ".gitignore.lock");
    ASSERT_TRUE(ignore({"loose.txt"}, IgnoreDestination::gitignore));
    // Covers both calls above, the one refused by the lock and the one that succeeded.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tarnwick-ignore-")) << entry.path();
}

TEST_F(IgnoreTest, ARuleThatAGitignoreOverridesIsSavedAndReported) {
    write_file(root / ".gitignore", "!keep.txt\n");
    write_file(root / "keep.txt", "k\n");
    const std::string message =
        "Rule saved, but keep.txt is still visible to Git. A higher-priority .gitignore rule may override "
        "it; "
        "edit that file and retry.";
    // A .gitignore outranks info/exclude, so the "!keep.txt" rule wins over whatever is written
    // here. Removing the file first lets the exact content be checked, and shows that a missing
    // exclude file gets created.
    fs::path exclude = root / ".git" / "info" / "exclude";
    fs::remove(exclude);
    auto saved = ignore({"keep.txt"}, IgnoreDestination::local_exclude);
    ASSERT_FALSE(saved);
    // The result is a failure although the rule was written, so a caller must not take an error to
    // mean that the disk is unchanged.
    EXPECT_EQ(failure_text(saved.error()), message);
    EXPECT_EQ(read_file(exclude), "/keep.txt\n");
    // A rule of its own already matches: nothing is added, the same report.
    write_file(exclude, "keep.txt\n");
    saved = ignore({"keep.txt"}, IgnoreDestination::local_exclude);
    ASSERT_FALSE(saved);
    EXPECT_EQ(failure_text(saved.error()), message);
    // The existing rule lacks the leading slash, so it is recognised by what it matches and not by
    // its text; otherwise /keep.txt would have been appended.
    EXPECT_EQ(read_file(exclude), "keep.txt\n");
}

TEST_F(IgnoreTest, TheProjectIgnoreKeepsItsTwoLines) {
    fs::path folder = root / ".tarnwick";
    // The line is padded with spaces and has no newline. It must count as /shelf/ when compared,
    // yet stay byte for byte as the user left it, with a newline added before the missing line.
    write_file(folder / ".gitignore", "  /shelf/  ");
    ensure_project_ignore_lines(state, "main");
    EXPECT_EQ(read_file(folder / ".gitignore"), "  /shelf/  \n/changelists.json\n");
    auto written = fs::last_write_time(folder / ".gitignore");
    ASSERT_TRUE(ensure_gitignore_lines(root, folder, {"/shelf/", "/changelists.json"}));
    // With both lines present the file must not be rewritten at all, which the unchanged
    // modification time shows.
    EXPECT_EQ(fs::last_write_time(folder / ".gitignore"), written);
    fs::remove_all(folder);
    ASSERT_TRUE(ensure_gitignore_lines(root, folder, {"/shelf/", "/changelists.json"}));
    EXPECT_EQ(read_file(folder / ".gitignore"), "/shelf/\n/changelists.json\n");
}

// A project's .tarnwick/.gitignore that is a link to /dev/zero, a FIFO or a huge file is refused
// promptly and in bounded memory, and left as it is; a .tarnwick that links out of the project gets
// nothing written outside. A FIFO where a rule would be added is refused rather than waited on.
TEST_F(IgnoreTest, AHostileIgnoreFileIsRefusedPromptlyAndNothingLeavesTheProject) {
    using tarnwick::testing::Hostile;
    const fs::path folder = root / ".tarnwick";
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        // Clears what the previous round planted, so that each kind starts from an empty place.
        fs::remove_all(folder);
        tarnwick::testing::plant_hostile(folder / ".gitignore", kind);
        auto run = tarnwick::testing::run_bounded([&] {
            auto ensured = ensure_gitignore_lines(root, folder, {"/shelf/", "/changelists.json"});
            return ensured ? std::string("written") : failure_text(ensured.error());
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        // The /dev/zero link is refused for leading out of the project, not for being a device.
        // The size limit in the huge-file message is 8 * 1024 * 1024 bytes.
        const std::string cause = kind == Hostile::huge_file ? "the file is larger than 8388608 bytes"
                                  : kind == Hostile::fifo    ? "it is a FIFO, not a regular file"
                                                             : "a link leads out of " + root.string();
        EXPECT_TRUE(run.answer.starts_with((folder / ".gitignore").string() + ": " + cause)) << run.answer;
        // symlink_status looks at the link itself; following it would report the device behind it
        // and hide whether the link was left in place.
        EXPECT_EQ(fs::symlink_status(folder / ".gitignore").type(),
                  kind == Hostile::dev_zero_link ? fs::file_type::symlink
                  : kind == Hostile::fifo        ? fs::file_type::fifo
                                                 : fs::file_type::regular);
    }
    const fs::path outside = work() / "outside";
    fs::remove_all(folder);
    fs::create_directories(outside);
    // Here the folder itself is the link, so a plain write to .tarnwick/.gitignore would create a
    // file in outside.
    fs::create_directory_symlink(outside, folder);
    ensure_project_ignore_lines(state, "main");
    EXPECT_TRUE(fs::is_empty(outside));

    // The ignore file a rule is added to, read before the update.
    tarnwick::testing::plant_hostile(root / "sub" / ".gitignore", Hostile::fifo);
    // Opening a FIFO for reading normally blocks until a writer appears, hence the bounded run: a
    // regression shows up as an unfinished run and not as a hung suite.
    auto fifo = tarnwick::testing::run_bounded([&] {
        auto read = read_ignore_file(root / "sub" / ".gitignore");
        return read ? std::string("read") : failure_text(read.error());
    });
    ASSERT_TRUE(fifo.finished) << fifo.answer;
    EXPECT_EQ(fifo.answer, "Ignore destination must be a regular file");
}

TEST_F(IgnoreTest, TheCommandGroupsChecksAndConverts) {
    write_file(root / "loose.txt", "l\n");
    auto empty = add_to_ignore(state, "main", {}, IgnoreDestination::gitignore);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // The path does not exist either, so the scope error takes precedence over a not-found one.
    auto outside = add_to_ignore(state, "main", {(work() / "x").string()}, IgnoreDestination::gitignore);
    EXPECT_EQ(app_error_kind(outside.error()), "vcsNotInScope");
    {
        // The guard marks the repository busy only inside this block; the calls after it need it
        // released to get past the busy check.
        RemoteBusyGuard fetch(root);
        auto busy =
            add_to_ignore(state, "main", {(root / "loose.txt").string()}, IgnoreDestination::gitignore);
        EXPECT_EQ(app_error_kind(busy.error()), "vcsRemoteBusy");
    }
    // A refusal for a path inside the project reaches the caller as gitError, with "git error: "
    // in front of its message.
    auto refused =
        add_to_ignore(state, "main", {(root / "README.md").string()}, IgnoreDestination::gitignore);
    ASSERT_FALSE(refused);
    EXPECT_EQ(app_error_kind(refused.error()), "gitError");
    EXPECT_TRUE(refused.error().message().starts_with("git error: "));
    auto done = add_to_ignore(state, "main", {(root / "loose.txt").string()}, IgnoreDestination::gitignore);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, std::vector<std::string>{(root / ".gitignore").string()});

    // These spellings are the command's argument values, so renaming the enum members must not
    // change them: local_exclude is still decoded from "localExclude".
    auto bad = app::ArgDecoder<IgnoreDestination>::decode("nearest", "");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "unknown variant `nearest`, expected `gitignore` or `localExclude`");
    EXPECT_EQ(app::ArgDecoder<IgnoreDestination>::decode("localExclude", ""),
              IgnoreDestination::local_exclude);
}

}  // namespace
}  // namespace tarnwick::vcs
