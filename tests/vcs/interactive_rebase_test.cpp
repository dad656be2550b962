#include "vcs/branches/interactive_rebase.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "vcs/branches/branches.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

using A = RebaseAction;

// Drops trailing line feeds and carriage returns only, so an id printed by rev-parse can be
// compared or joined into a range, while line breaks inside a commit message survive.
std::string irebase_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Written out by hand, apart from the code under test: single quotes, `'` as `'\''`.
std::string irebase_quoted(const fs::path& path) {
    std::string word = "'";
    // Inside single quotes the shell gives no character but the quote itself a meaning, so a quote
    // has to close the word, add an escaped quote and reopen it: it's becomes 'it'\''s'.
    for (char c : path.native()) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string irebase_exec(const fs::path& file) {
    return "exec git commit --amend --allow-empty --no-verify --quiet --cleanup=strip -F " +
           irebase_quoted(file);
}

// A recording git: each call's arguments (without the fixed options) go to "calls"; a rebase also
// leaves a copy of the prepared todo list and the sequence editor it was given in "seen".
class IrebaseSuite : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        tools = work() / "tools";
        fs::create_directories(tools / "seen");
        // The script below wraps this path in plain single quotes without escaping, so a quote in
        // the path would break the script; stop here instead of failing later in a confusing way.
        ASSERT_EQ(tools.native().find('\''), std::string::npos);
        const std::string t = "'" + tools.string() + "'";
        write_file(tools / "git",
                   "#!/bin/sh\n"
                   "shift 4\n"
                   "printf '%s\\n' \"$*\" >> " +
                       t +
                       "/calls\n"
                       "if [ \"$1\" = rebase ]; then\n"
                       "  gd=$(git rev-parse --absolute-git-dir)\n"
                       "  cp \"$gd/tarnwick-rebase/todo\" " +
                       t +
                       "/seen/todo\n"
                       "  printf '%s' \"$GIT_SEQUENCE_EDITOR\" > " +
                       t +
                       "/seen/editor\n"
                       "fi\n"
                       "exec git -c core.quotepath=off -c color.ui=false \"$@\"\n");
        ::chmod((tools / "git").c_str(), 0755);
        // From here on, git commands of the code under test go through the script. Those of git_ok
        // do not show up in the log, which is why rev() and messages() can be used between two
        // calls() checks.
        set_git_executable(tools / "git");
    }
    void TearDown() override {
        // The executable is set for the whole process, not for this fixture, so it has to be reset
        // or later tests would keep calling this test's script.
        set_git_executable(std::nullopt);
        testing::GitTest::TearDown();
    }

    // Points root and repo at a fresh repository that already has a first commit on main, so
    // rev("HEAD") works at once. The two must name the same checkout: root serves the git commands
    // of the tests, repo the code under test.
    void make_repo(const fs::path& folder) {
        root = folder;
        init_repo(root);
        repo = *open_repo_handle(root);
    }
    std::string rev(const std::string& what) { return irebase_line(git_ok(root, {"rev-parse", what})); }
    // The calls since the last read.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        // Reading also deletes the log, so each check sees just the calls made since the previous
        // one. Tests call this once with the result unused to throw away what their setup logged.
        // With no log there is nothing to split and the result is empty.
        std::string text = read_file(tools / "calls");
        fs::remove(tools / "calls");
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }
    // Commit messages of the range, oldest first, trailing line feeds dropped.
    std::vector<std::string> messages(const std::string& range) {
        std::vector<std::string> out;
        // %x1e ends each message with a record separator byte, since messages hold line feeds
        // themselves. git log also puts a line feed between entries, so each message after the
        // first starts with one, which the loop strips.
        std::string text = git_ok(root, {"log", "--reverse", "--format=%B%x1e", range});
        for (std::size_t start = 0, end; (end = text.find('\x1e', start)) != std::string::npos;
             start = end + 1) {
            std::string one = text.substr(start, end - start);
            while (!one.empty() && one.front() == '\n') one.erase(0, 1);
            out.push_back(irebase_line(one));
        }
        return out;
    }
    std::string files_at_head() { return git_ok(root, {"ls-tree", "--name-only", "HEAD"}); }
    // Forgets the progress lines of an earlier run first, so an empty lines afterwards means that
    // this run reported nothing.
    Result<void> run(const std::optional<std::string>& base, const std::vector<RebaseEntry>& entries,
                     const GitCancel& cancel = {}) {
        lines.clear();
        return interactive_rebase(*repo, base, entries, cancel,
                                  [this](const std::string& line) { lines.push_back(line); });
    }
    fs::path work_folder() const { return rebase_work_folder(*repo); }
    void full_plan_in(std::string_view folder_name);

    fs::path tools;
    fs::path root;
    Repo repo;
    std::vector<std::string> lines;
};

// pick, squash with a message, reword (reordered), pick + fixup carrying an ignored message, drop and
// a pick with a message: git gets exactly the prepared list, and the history is what it says.
void IrebaseSuite::full_plan_in(std::string_view folder_name) {
    make_repo(work() / std::string(folder_name));
    const std::string base = rev("HEAD");
    std::map<char, std::string> id;
    // Each commit adds a file of its own, so the reordering below cannot conflict.
    for (char c : std::string("ABCDEFG")) id[c] = commit_file(root, std::string(1, c) + ".txt", "x\n");
    calls();

    // The blanks around the base and the messages are deliberate: the base has to reach git
    // trimmed, and the messages lose their outer blanks but keep the empty line within.
    auto done = run("  " + base + " \n", {{id['A'], A::pick, std::nullopt},
                                          {id['B'], A::squash, "  A and B\n\nboth at once \n"},
                                          {id['D'], A::reword, "\tD reworded  "},
                                          {id['C'], A::pick, std::nullopt},
                                          {id['E'], A::fixup, "not used"},
                                          {id['F'], A::drop, "not used either"},
                                          {id['G'], A::pick, " G new "}});
    ASSERT_TRUE(done) << failure_text(done.error());

    const fs::path work = repo->git_dir / "tarnwick-rebase";
    // Message files are numbered by the entry's place in the plan, counted from 0 and including
    // entries that write no file: B is entry 1, D entry 2 and G entry 6. A reword appears as a
    // pick followed by an exec line, so git never has to ask for a message.
    EXPECT_EQ(read_file(tools / "seen/todo"),
              "pick " + id['A'] + "\n" +                                              //
                  "squash " + id['B'] + "\n" + irebase_exec(work / "msg-1") + "\n" +  //
                  "pick " + id['D'] + "\n" + irebase_exec(work / "msg-2") + "\n" +    //
                  "pick " + id['C'] + "\n" +                                          //
                  "fixup " + id['E'] + "\n" +                                         //
                  "drop " + id['F'] + "\n" +                                          //
                  "pick " + id['G'] + "\n" + irebase_exec(work / "msg-6") + "\n");
    EXPECT_EQ(read_file(tools / "seen/editor"), "cp " + irebase_quoted(work / "todo"));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"rev-list --parents --end-of-options " + base + "..HEAD",
                                        "rebase --interactive --autostash --no-autosquash " + base}));

    // Seven entries leave four commits: A with B, D, C with E, and G. E.txt is therefore in the
    // final tree although E has no commit of its own, while F.txt is missing.
    EXPECT_EQ(messages(base + "..HEAD"),
              (std::vector<std::string>{"A and B\n\nboth at once", "D reworded", "change C.txt", "G new"}));
    EXPECT_EQ(files_at_head(), "A.txt\nB.txt\nC.txt\nD.txt\nE.txt\nG.txt\nREADME.md\n");
    EXPECT_EQ(rev("HEAD~4"), base);
    // The rebase ran to its end: no operation left and no work folder.
    EXPECT_EQ(branch_info(*repo)->operation, std::nullopt);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) {
        return l.contains("Successfully rebased");
    })) << ::testing::PrintToString(lines);
}

TEST_F(IrebaseSuite, FullPlanGivesTheExactTodoAndHistory) { full_plan_in("repo"); }

// The quote, dollar sign, backticks and spaces pass through a shell twice, in the sequence editor
// and in the exec lines; an unquoted path would be expanded or split there.
TEST_F(IrebaseSuite, FullPlanInAFolderNameTheShellWouldRead) { full_plan_in("it's $HOME `id` x"); }

TEST_F(IrebaseSuite, NoBaseRebasesFromTheRootAndCarriesLocalChanges) {
    int round = 0;
    // A base of blanks only counts as no base, so both rounds expect the same commands and
    // history.
    for (const auto& blank : std::vector<std::optional<std::string>>{std::nullopt, " \t"}) {
        SCOPED_TRACE(blank.value_or("absent"));
        make_repo(work() / ("repo-" + std::to_string(round++)));
        const std::string first = rev("HEAD");
        const std::string x = commit_file(root, "x.txt", "x\n");
        const std::string y = commit_file(root, "y.txt", "y\n");
        write_file(root / "README.md", "local change\n");
        calls();

        // The old first commit moves to second place, which is possible only because --root
        // replays it too; y becomes the new root.
        auto done =
            run(blank, {{y, A::pick, std::nullopt}, {first, A::reword, "root"}, {x, A::pick, std::nullopt}});
        ASSERT_TRUE(done) << failure_text(done.error());
        EXPECT_EQ(calls(),
                  (std::vector<std::string>{"rev-list --parents --end-of-options HEAD",
                                            "rebase --interactive --autostash --no-autosquash --root"}));
        EXPECT_EQ(messages("HEAD"), (std::vector<std::string>{"change y.txt", "root", "change x.txt"}));
        // Comparing the whole output also proves that there is just one parentless commit, so the
        // old root did not stay behind as a second one.
        EXPECT_EQ(git_ok(root, {"rev-list", "--max-parents=0", "HEAD"}), rev("HEAD~2") + "\n");
        EXPECT_EQ(read_file(root / "README.md"), "local change\n");
        EXPECT_FALSE(fs::exists(work_folder()));
    }
}

TEST_F(IrebaseSuite, LinkedWorktreeUsesItsOwnGitFolder) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    const fs::path linked = work() / "linked";
    git_ok(root, {"worktree", "add", "-q", "-b", "side", linked.string()});
    const std::string a = commit_file(linked, "a.txt", "a\n");
    const std::string b = commit_file(linked, "b.txt", "b\n");
    root = linked;
    repo = *open_repo_handle(linked);
    // Without this the test would prove nothing: the work folder has to lie in the worktree's own
    // git folder, which differs from the shared one only in a linked worktree.
    ASSERT_FALSE(path_components_eq(repo->git_dir, repo->common_dir));

    ASSERT_TRUE(run(base, {{b, A::pick, "b first"}, {a, A::pick, std::nullopt}}));
    EXPECT_EQ(read_file(tools / "seen/editor"),
              "cp " + irebase_quoted(repo->git_dir / "tarnwick-rebase/todo"));
    EXPECT_EQ(messages(base + "..HEAD"), (std::vector<std::string>{"b first", "change a.txt"}));
    // Only side was rebased; main, checked out in the first worktree, stays where it was.
    EXPECT_EQ(rev("main"), base);
}

// Every refusal comes before git's rebase: the history is unchanged and no work folder was made.
TEST_F(IrebaseSuite, PlansThatDoNotFitAreRefusedBeforeGitRuns) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    const std::string a = commit_file(root, "a.txt", "a\n");
    const std::string b = commit_file(root, "b.txt", "b\n");
    const std::string c = commit_file(root, "c.txt", "c\n");
    // The tag leads to b but is an object of its own, so its name does not stand for a commit id
    // in the plan.
    git_ok(root, {"tag", "-a", "-m", "annotated", "tagged", b});
    calls();
    const std::string mismatch = "the commit list does not match the commits being rebased; refresh the log";
    const std::string folded =
        "set the message on the last commit of a squash group, not on the commit squashed into";
    const std::string first = "the first commit cannot be squashed or fixed up into a previous one";
    const std::string rev_list = "rev-list --parents --end-of-options " + base + "..HEAD";
    const std::string git_prefix = "git: ";
    struct Case {
        std::string name;
        std::optional<std::string> base;
        std::vector<RebaseEntry> entries;
        std::string message;  // "git: " checks the start only, "" that it failed
        std::vector<std::string> calls;
    };
    // The expected calls show how far each check gets: an empty plan or a bad base stops before
    // git is asked, the others after rev-list has listed the range. A plan must hold each commit
    // of the range exactly once. Comparing counts would accept a, b, b for a, b, c, and comparing
    // sets would accept a, b, c, a, so there is a case for each. A drop does not count as a commit
    // to squash into, so drop a, squash b is refused as well.
    const std::vector<Case> cases = {
        {"empty", base, {}, "no commits to rebase", {}},
        {"base option", " -x", {{a, A::pick, {}}}, "invalid revision", {}},
        {"dash commit",
         base,
         {{a, A::pick, {}}, {"-x", A::pick, {}}, {c, A::pick, {}}},
         "invalid revision",
         {rev_list}},
        {"blank commit",
         base,
         {{a, A::pick, {}}, {" ", A::pick, {}}, {c, A::pick, {}}},
         "invalid revision",
         {rev_list}},
        {"NUL in commit",
         base,
         {{a, A::pick, {}}, {b + std::string(1, '\0') + "x", A::pick, {}}, {c, A::pick, {}}},
         "invalid revision",
         {rev_list}},
        {"unknown commit",
         base,
         {{a, A::pick, {}}, {"nope", A::pick, {}}, {c, A::pick, {}}},
         git_prefix,
         {rev_list}},
        {"annotated tag",
         base,
         {{a, A::pick, {}}, {"tagged", A::pick, {}}, {c, A::pick, {}}},
         git_prefix,
         {rev_list}},
        {"one left out", base, {{a, A::pick, {}}, {c, A::pick, {}}}, mismatch, {rev_list}},
        {"one twice",
         base,
         {{a, A::pick, {}}, {b, A::pick, {}}, {c, A::pick, {}}, {a, A::pick, {}}},
         mismatch,
         {rev_list}},
        {"twice, one left out",
         base,
         {{a, A::pick, {}}, {b, A::pick, {}}, {b, A::pick, {}}},
         mismatch,
         {rev_list}},
        {"outside the range",
         base,
         {{a, A::pick, {}}, {b, A::pick, {}}, {base, A::pick, {}}},
         mismatch,
         {rev_list}},
        {"first squashed", base, {{a, A::drop, {}}, {b, A::squash, {}}, {c, A::pick, {}}}, first, {rev_list}},
        {"first fixed up", base, {{a, A::fixup, {}}, {b, A::pick, {}}, {c, A::pick, {}}}, first, {rev_list}},
        {"message folded into",
         base,
         {{a, A::pick, "lost"}, {b, A::fixup, {}}, {c, A::pick, {}}},
         folded,
         {rev_list}},
        {"reword folded into",
         base,
         {{a, A::pick, {}}, {b, A::reword, "lost"}, {c, A::squash, {}}},
         folded,
         {rev_list}},
        {"unknown base",
         "nowhere",
         {{a, A::pick, {}}},
         "",
         {"rev-list --parents --end-of-options nowhere..HEAD"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto done = run(k.base, k.entries);
        ASSERT_FALSE(done);
        if (k.message == git_prefix) {
            // The rest is git's own wording, which may differ between git versions.
            EXPECT_TRUE(failure_text(done.error()).starts_with(git_prefix)) << failure_text(done.error());
        } else if (!k.message.empty()) {
            EXPECT_EQ(failure_text(done.error()), k.message);
        }
        EXPECT_EQ(calls(), k.calls);
        EXPECT_EQ(rev("HEAD"), c);
        EXPECT_FALSE(fs::exists(work_folder()));
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(IrebaseSuite, MergeCommitInTheRangeIsRefusedBeforeEntriesAreRead) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    git_ok(root, {"checkout", "-q", "-b", "side"});
    commit_file(root, "side.txt", "s\n");
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "main.txt", "m\n");
    git_ok(root, {"merge", "-q", "--no-edit", "side"});
    const std::string head = rev("HEAD");
    calls();

    // The entry is invalid too and would give "invalid revision" if it were read first; the merge
    // message shows that the range is checked before the entries.
    auto done = run(base, {{"-x", A::pick, {}}});
    ASSERT_FALSE(done);
    EXPECT_EQ(failure_text(done.error()),
              "interactive rebase of a range containing merge commits is not supported");
    EXPECT_EQ(calls(), (std::vector<std::string>{"rev-list --parents --end-of-options " + base + "..HEAD"}));
    EXPECT_EQ(rev("HEAD"), head);
    EXPECT_FALSE(fs::exists(work_folder()));
}

TEST_F(IrebaseSuite, OperationInProgressIsRefusedAndTheFolderLeftAlone) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    git_ok(root, {"checkout", "-q", "-b", "side"});
    commit_file(root, "README.md", "side\n");
    git_ok(root, {"checkout", "-q", "main"});
    const std::string a = commit_file(root, "README.md", "main\n");
    auto merged = run_git(root, {"merge", "side"});
    ASSERT_TRUE(merged && !merged->success());
    write_file(work_folder() / "left-over", "x");
    calls();

    auto done = run(base, {{a, A::pick, {}}});
    ASSERT_FALSE(done);
    EXPECT_EQ(failure_text(done.error()), "another merge, rebase, cherry-pick or revert is in progress");
    // The refusal comes even before rev-list.
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(read_file(work_folder() / "left-over"), "x");
    EXPECT_TRUE(fs::exists(root / ".git/MERGE_HEAD"));
}

// An edit entry stops the rebase with success; the message files stay for the exec lines still to
// run, and continuing applies them. The next interactive rebase starts from a fresh folder.
TEST_F(IrebaseSuite, EditStopsWithTheWorkFolderKept) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    const std::string a = commit_file(root, "a.txt", "a\n");
    const std::string b = commit_file(root, "b.txt", "b\n");
    const std::string c = commit_file(root, "c.txt", "c\n");

    // The entry numbers again name the files: c is entry 2, and b as entry 1 gets no file because
    // an edit carries no message.
    auto done = run(base, {{a, A::pick, {}}, {b, A::edit, "ignored"}, {c, A::reword, "  c later  "}});
    ASSERT_TRUE(done) << failure_text(done.error());
    EXPECT_EQ(branch_info(*repo)->operation, "rebase");
    EXPECT_EQ(read_file(work_folder() / "msg-2"), "c later");
    EXPECT_FALSE(fs::exists(work_folder() / "msg-1"));
    // a and b are replayed unchanged on their old parents, so git keeps their ids.
    EXPECT_EQ(rev("HEAD"), b);

    // Continued by plain git, outside interactive_rebase, so nothing clears the work folder when
    // the rebase ends; it is still there below.
    git_ok(root, {"rebase", "--continue"});
    EXPECT_EQ(branch_info(*repo)->operation, std::nullopt);
    EXPECT_EQ(messages(base + "..HEAD"),
              (std::vector<std::string>{"change a.txt", "change b.txt", "c later"}));
    EXPECT_TRUE(fs::exists(work_folder() / "msg-2"));

    // The amend gave c a new id, and a plan with the old one would no longer match the range.
    const std::string now_c = rev("HEAD");
    ASSERT_TRUE(run(base, {{a, A::pick, {}}, {b, A::pick, {}}, {now_c, A::pick, {}}}));
    EXPECT_FALSE(fs::exists(work_folder()));
}

TEST_F(IrebaseSuite, ConflictIsReportedAndLeavesGitsRebaseState) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    const std::string a = commit_file(root, "README.md", "one\n");
    const std::string b = commit_file(root, "README.md", "two\n");

    // b turns "one" into "two", but on the base README.md does not yet say "one", so picking b
    // first conflicts.
    auto done = run(base, {{b, A::pick, {}}, {a, A::pick, "a last"}});
    ASSERT_FALSE(done);
    EXPECT_TRUE(failure_text(done.error()).contains("CONFLICT")) << failure_text(done.error());
    EXPECT_EQ(branch_info(*repo)->operation, "rebase");
    // The exec line for a has not run yet and will need this file if the user resolves the
    // conflict and continues.
    EXPECT_EQ(read_file(work_folder() / "msg-1"), "a last");
    git_ok(root, {"rebase", "--abort"});
    EXPECT_EQ(rev("HEAD"), b);
}

TEST_F(IrebaseSuite, CancelledBeforeGitStartsLeavesTheHistory) {
    make_repo(work() / "repo");
    const std::string base = rev("HEAD");
    const std::string a = commit_file(root, "a.txt", "a\n");
    const std::string b = commit_file(root, "b.txt", "b\n");
    calls();
    GitCancel cancel;
    // The flag is already set when the run starts; the log below shows that the range is still
    // listed, but the rebase itself is not started.
    cancel.flag->store(true);

    auto done = run(base, {{b, A::pick, {}}, {a, A::pick, {}}}, cancel);
    ASSERT_FALSE(done);
    EXPECT_EQ(failure_text(done.error()), "cancelled");
    EXPECT_EQ(failure_kind(done.error()), VcsErrorKind::Cancelled);
    EXPECT_EQ(calls(), (std::vector<std::string>{"rev-list --parents --end-of-options " + base + "..HEAD"}));
    EXPECT_EQ(rev("HEAD"), b);
    EXPECT_EQ(branch_info(*repo)->operation, std::nullopt);
}

// ---- the pieces ----

TEST(IrebaseQuote, ShellWords) {
    struct Case {
        std::string_view path;
        ShellPathStyle style;
        std::string_view word;
    };
    // With posix style, bytes that are not valid UTF-8 and backslashes pass through untouched.
    // With windows style, backslashes become slashes and an invalid byte becomes U+FFFD, the bytes
    // ef bf bd. An empty path still yields a word, ''.
    for (const auto& c : std::initializer_list<Case>{
             {"/home/u/repo/.git/tarnwick-rebase/todo", ShellPathStyle::posix,
              "'/home/u/repo/.git/tarnwick-rebase/todo'"},
             {"/src/it's", ShellPathStyle::posix, R"('/src/it'\''s')"},
             {"/src/''", ShellPathStyle::posix, R"('/src/'\'''\''')"},
             {"/a $b `c` \"d\" e\\f", ShellPathStyle::posix, "'/a $b `c` \"d\" e\\f'"},
             {"/bytes\xff", ShellPathStyle::posix, "'/bytes\xff'"},
             {"C:\\Users\\it's\\repo", ShellPathStyle::windows, R"('C:/Users/it'\''s/repo')"},
             {"C:\\bad\xff", ShellPathStyle::windows, "'C:/bad\xef\xbf\xbd'"},
             {"", ShellPathStyle::posix, "''"},
         }) {
        EXPECT_EQ(shell_quote_path(c.path, c.style), c.word) << c.path;
    }
    // Without a style argument the backslash stays, as in posix style.
    EXPECT_EQ(shell_quote_path(fs::path("/x/it's\\y")), R"('/x/it'\''s\y')");
}

TEST(IrebaseQuote, CommitSetCollapsesEqualIds) {
    // Repeated ids vanish in the set, so a set comparison alone cannot notice a commit listed
    // twice.
    EXPECT_EQ(rebase_commit_set({"b", "a", "b"}), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(rebase_commit_set({}).empty());
}

TEST(IrebasePlan, TodoLinesAndMessageFiles) {
    const fs::path work = "/r/it's/.git/tarnwick-rebase";
    auto exec = [&](std::string_view n) { return irebase_exec(work / ("msg-" + std::string(n))) + "\n"; };
    struct Case {
        std::string name;
        std::vector<RebaseEntry> entries;
        std::string todo;
        std::vector<std::pair<std::string, std::string>> messages;
    };
    // A message that is absent or blank after trimming yields neither an exec line nor a file,
    // which turns such a reword into a plain pick. In a group the exec line follows the last
    // entry, once everything has been folded in: fixup b and squash c with "all" give a single
    // exec for msg-2. Trimming covers Unicode blanks too, here U+00A0 and U+2003.
    const std::vector<Case> cases = {
        {"squash with a message",
         {{"A", A::pick, {}}, {"B", A::squash, " both \n"}, {"C", A::pick, {}}},
         "pick a\nsquash b\n" + exec("1") + "pick c\n",
         {{"msg-1", "both"}}},
        {"reword padded", {{"A", A::reword, "  new  "}}, "pick a\n" + exec("0"), {{"msg-0", "new"}}},
        {"reword without a message",
         {{"A", A::reword, {}}, {"B", A::reword, " \t\n"}},
         "pick a\npick b\n",
         {}},
        {"fixup carries no message", {{"A", A::pick, {}}, {"B", A::fixup, "no"}}, "pick a\nfixup b\n", {}},
        {"edit and drop carry none", {{"A", A::edit, "no"}, {"B", A::drop, "no"}}, "edit a\ndrop b\n", {}},
        {"drops before a pick, then fixup",
         {{"A", A::drop, {}}, {"B", A::pick, {}}, {"C", A::fixup, {}}},
         "drop a\npick b\nfixup c\n",
         {}},
        {"only drops", {{"A", A::drop, {}}, {"B", A::drop, {}}}, "drop a\ndrop b\n", {}},
        {"group message on its last entry",
         {{"A", A::pick, {}}, {"B", A::fixup, {}}, {"C", A::squash, "all"}, {"D", A::pick, "d"}},
         "pick a\nfixup b\nsquash c\n" + exec("2") + "pick d\n" + exec("3"),
         {{"msg-2", "all"}, {"msg-3", "d"}}},
        {"unicode blanks trimmed",
         {{"A", A::pick, "\u00a0x\u2003"}},
         "pick a\n" + exec("0"),
         {{"msg-0", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const auto& e : c.entries)
            ids.push_back(std::string(1, static_cast<char>(e.commit[0] - 'A' + 'a')));
        auto plan = plan_rebase_todo(c.entries, ids, work);
        ASSERT_TRUE(plan) << failure_text(plan.error());
        EXPECT_EQ(plan->todo, c.todo);
        EXPECT_EQ(plan->messages, c.messages);
    }
}

TEST(IrebasePlan, LineBreakInTheWorkFolderIsRefusedWhenAnExecLineNeedsIt) {
    const fs::path work = "/r/x\nexec touch owned\n/.git/tarnwick-rebase";
    auto refused = plan_rebase_todo({{"A", A::pick, "m"}}, {"a"}, work);
    ASSERT_FALSE(refused);
    EXPECT_EQ(failure_text(refused.error()),
              "the repository's git folder path holds a line break, which a rebase todo line cannot carry");
    // Without an exec line the path is never written into the list.
    auto plain = plan_rebase_todo({{"A", A::pick, {}}}, {"a"}, work);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->todo, "pick a\n");
}

}  // namespace
}  // namespace tarnwick::vcs
