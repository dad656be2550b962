/*
 * Checks the patch reader in two ways: against expected summaries written out by hand, and against
 * what git itself says of the same text. patch_brief flattens the reader's result into lines that
 * compare as one string. git_apply_view has git describe the patch without applying it, and
 * expect_agrees_with_git sets the two side by side, file by file. The tests at the end run without
 * git and cover the small text helpers and inputs the reader settles by its own rules.
 */
#include "vcs/diff/patch.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"

namespace tarnwick::vcs {
namespace {

using testing::git_ok;
using testing::init_repo;
using testing::write_file;
using K = FileStatusKind;

std::string patch_kind_text(K kind) { return std::string(file_status_name(kind)); }

// A missing old path is written as "-", so a renamed file reads "c.txt|a b.txt|renamed|1|1|text"
// and a new one "new.txt|-|added|2|0|text".
std::string patch_brief(const std::vector<PatchFile>& files) {
    std::string out;
    for (const auto& f : files)
        out += f.path + "|" + f.old_path.value_or("-") + "|" + patch_kind_text(f.kind) + "|" +
               std::to_string(f.added) + "|" + std::to_string(f.removed) + "|" + (f.binary ? "bin" : "text") +
               "\n";
    return out;
}

// What `git apply --numstat -z --summary` says of a patch, in the same brief form: the kinds come
// from the summary lines, in order, onto the files the reader marks as other than modified.
struct GitView {
    // The counts stay text because git writes "-" for both of them when the file is binary.
    std::vector<std::tuple<std::string, std::string, std::string>> numstat;  // added, removed, path
    // Can be shorter than numstat, since a file that is merely modified adds nothing here.
    std::vector<K> kinds;
};

// With --numstat and --summary git only describes the patch, so the files it names need not exist
// in the folder. A failing exit code is reported but the output is still read; an empty view comes
// back only when there is no output at all.
GitView git_apply_view(const fs::path& folder, const std::string& patch) {
    platform::SpawnOptions options;
    options.argv = {"git",       "-C", folder.string(), "-c", "core.quotepath=off", "apply",
                    "--numstat", "-z", "--summary",     "-"};
    // The final "-" in the arguments makes git read the patch from standard input, so that has to
    // be a pipe.
    options.in = platform::Stdio::pipe;
    auto output = platform::run_and_capture(options, patch);
    EXPECT_TRUE(output && output->status.as_code() == 0) << (output ? output->err : "");
    GitView view;
    if (!output) return view;
    std::string_view rest = output->out;
    // The numstat records are NUL-ended; the summary follows as LF-ended lines.
    std::vector<std::string> pieces;
    // Cuts off one piece per NUL. What is left after the last NUL is the summary text, which the
    // loop further down reads from the same view.
    for (;;) {
        auto nul = rest.find('\0');
        if (nul == std::string_view::npos) break;
        pieces.emplace_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the first two tabs separate fields, so a tab inside a name survives:
        // "2\t0\ttäst\tx" has the path "täst\tx".
        auto first = pieces[i].find('\t');
        auto second = pieces[i].find('\t', first + 1);
        std::string path = pieces[i].substr(second + 1);
        if (path.empty() && i + 2 < pieces.size()) {
            path = pieces[i + 2];
            i += 2;
        }
        view.numstat.emplace_back(pieces[i].substr(0, first), pieces[i].substr(first + 1, second - first - 1),
                                  path);
    }
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Git starts each summary line with a blank. A " mode change" line matches none of these
        // prefixes and adds no kind, in step with the reader calling such a file modified.
        if (line.starts_with(" create mode")) view.kinds.push_back(K::added);
        if (line.starts_with(" delete mode")) view.kinds.push_back(K::deleted);
        if (line.starts_with(" rename ")) view.kinds.push_back(K::renamed);
        // Without this exit a last line lacking its LF would loop forever: npos + 1 wraps to 0,
        // and nothing would be removed from rest.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return view;
}

void expect_agrees_with_git(const fs::path& folder, const std::string& patch, const std::string& name) {
    auto files = parse_patch_files(patch);
    auto view = git_apply_view(folder, patch);
    // The loop below indexes both lists with the same i, so a differing count has to stop here.
    // ASSERT leaves only this function; the calling test carries on.
    ASSERT_EQ(files.size(), view.numstat.size()) << name;
    std::vector<K> kinds;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [added, removed, path] = view.numstat[i];
        EXPECT_EQ(files[i].path, path) << name;
        // Git gives no numbers for a binary file, so the line counts are compared for text files
        // only.
        EXPECT_EQ(files[i].binary, added == "-") << name << " " << path;
        if (added != "-") {
            EXPECT_EQ(std::to_string(files[i].added), added) << name << " " << path;
            EXPECT_EQ(std::to_string(files[i].removed), removed) << name << " " << path;
        }
        if (files[i].kind != K::modified) kinds.push_back(files[i].kind);
    }
    EXPECT_EQ(kinds, view.kinds) << name;
    // Independent of the patch passed in: byte FF never occurs in UTF-8, and nlohmann's dump
    // throws on such bytes by default, so the path must already carry U+FFFD (EF BF BD) in the
    // JSON.
    EXPECT_EQ(to_json(parse_patch_files("--- a/x\xFF.txt\n+++ b/x\xFF.txt\n").at(0))["path"],
              "x\xEF\xBF\xBD.txt");
    // A rename has two names but counts as one touched path, so both counts must match.
    EXPECT_EQ(patch_touched_paths(patch).size(), files.size()) << name;
}

class PatchTest : public testing::GitTest {};

TEST_F(PatchTest, ReaderAgreesWithGitApplyOnEachCase) {
    struct Case {
        std::string name;
        std::string patch;
        std::string brief;
    };
    // Sections that only change the mode have no --- or +++ line, so the name has to come from the
    // "diff --git" line, losing just one prefix: "b/b/x" gives "b/x". In the plain two-section
    // case the hunk header decides where the body ends: "-1,3 +1,3" is used up after a, b, B and
    // c, so the following "--- a/y.txt" is a header and not a removed line.
    const std::vector<Case> cases = {
        {"rename with a blank in the old name",
         "diff --git a/a b.txt b/c.txt\nsimilarity index 80%\nrename from a b.txt\nrename to c.txt\n"
         "index 1111111..2222222 100644\n--- a/a b.txt\n+++ b/c.txt\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n",
         "c.txt|a b.txt|renamed|1|1|text\n"},
        {"pure rename",
         "diff --git a/x.txt b/y.txt\nsimilarity index 100%\nrename from x.txt\nrename to y.txt\n",
         "y.txt|x.txt|renamed|0|0|text\n"},
        {"mode change only", "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n",
         "run.sh|-|modified|0|0|text\n"},
        {"mode change of b/x keeps the inner b/",
         "diff --git a/b/x b/b/x\nold mode 100644\nnew mode 100755\n", "b/x|-|modified|0|0|text\n"},
        {"binary files line",
         "diff --git a/img.png b/img.png\nindex 1111111..2222222 100644\nBinary files a/img.png and "
         "b/img.png "
         "differ\n",
         "img.png|-|modified|0|0|bin\n"},
        {"C-quoted new file with octal bytes and a tab",
         "diff --git \"a/t\\303\\244st\\tx\" \"b/t\\303\\244st\\tx\"\nnew file mode 100644\nindex "
         "0000000..2222222\n--- /dev/null\n+++ \"b/t\\303\\244st\\tx\"\n@@ -0,0 +1,2 @@\n+a\n+b\n",
         "täst\tx|-|added|2|0|text\n"},
        {"C-quoted name with a quote and a backslash",
         "diff --git \"a/q\\\"u\\\\o\" \"b/q\\\"u\\\\o\"\nindex 1111111..2222222 100644\n--- "
         "\"a/q\\\"u\\\\o\"\n+++ "
         "\"b/q\\\"u\\\\o\"\n@@ -1 +1 @@\n-x\n+y\n",
         "q\"u\\o|-|modified|1|1|text\n"},
        {"deleted file",
         "diff --git a/old.txt b/old.txt\ndeleted file mode 100644\nindex 2222222..0000000\n--- "
         "a/old.txt\n+++ "
         "/dev/null\n@@ -1,3 +0,0 @@\n-a\n-b\n-c\n",
         "old.txt|-|deleted|0|3|text\n"},
        {"no diff --git line: two plain sections with time stamps",
         "--- a/x.txt\t2024-01-01 10:00:00\n+++ b/x.txt\t2024-01-01 11:00:00\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n "
         "c\n--- a/y.txt\n+++ b/y.txt\n@@ -3 +3,2 @@\n-q\n+r\n+s\n",
         "x.txt|-|modified|1|1|text\ny.txt|-|modified|2|1|text\n"},
        {"no newline markers and a blank context line",
         "diff --git a/n.txt b/n.txt\n--- a/n.txt\n+++ b/n.txt\n@@ -1,3 +1,3 @@\n a\n\n-z\n\\ No newline at "
         "end of "
         "file\n+y\n\\ No newline at end of file\n",
         "n.txt|-|modified|1|1|text\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patch_brief(parse_patch_files(c.patch)), c.brief) << c.name;
        expect_agrees_with_git(home(), c.patch, c.name);
    }
}

TEST_F(PatchTest, ReaderAgreesWithGitOnItsOwnBinaryPatch) {
    fs::path repo = work() / "r";
    init_repo(repo);
    write_file(repo / "old name.txt", "one\ntwo\nthree\nfour\nfive\n");
    write_file(repo / "tool.sh", "echo\n");
    write_file(repo / "gone.txt", "bye\n");
    git_ok(repo, {"add", "-A"});
    git_ok(repo, {"commit", "-q", "-m", "base"});
    git_ok(repo, {"mv", "old name.txt", "new name.txt"});
    // Four of five lines stay, 19 of 24 bytes, well above the 50% at which -M pairs a deleted and
    // an added file as a rename.
    write_file(repo / "new name.txt", "one\ntwo\nthree\nfour\nsix\n");
    // Changes the mode and no content, which gives a section without hunks and counts of 0 and 0.
    fs::permissions(repo / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
    git_ok(repo, {"rm", "-q", "gone.txt"});
    // The length is passed because the literal holds NUL bytes and would otherwise end after
    // "PNG". Those NULs are also what makes git treat the file as binary.
    write_file(repo / "pic.bin", std::string("\x89PNG\0\0\x01\x02", 8));
    write_file(repo / "ünï \"q\".txt", "x\n");
    git_ok(repo, {"add", "-A"});
    // --cached compares the index with the last commit, so everything must be staged first.
    // --binary writes the actual data in place of a "Binary files differ" line.
    std::string patch = git_ok(repo, {"diff", "--cached", "--binary", "-M", "--full-index"});
    expect_agrees_with_git(repo, patch, "git's own patch");
    auto files = parse_patch_files(patch);
    ASSERT_EQ(files.size(), 5u);
    // Git sorts by the bytes of the path, which puts the name starting with "ü" (C3 BC) after all
    // the ASCII names.
    EXPECT_EQ(
        patch_brief(files),
        "gone.txt|-|deleted|0|1|text\nnew name.txt|old name.txt|renamed|1|1|text\npic.bin|-|added|0|0|bin\n"
        "tool.sh|-|modified|0|0|text\nünï \"q\".txt|-|added|1|0|text\n");
}

TEST(PatchReaders, SmallReaders) {
    // The two escapes are the bytes C3 and A4, which form a letter only together, so validity
    // cannot be judged one escape at a time.
    EXPECT_EQ(unquote_git_path("\"t\\303\\244st\""), "täst");
    EXPECT_EQ(unquote_git_path("\"a\\tb\\n\\\\\\\"\""), "a\tb\n\\\"");
    // \101 is 65, "A", and \061 is 49, "1"; the 9 is then an ordinary character.
    EXPECT_EQ(unquote_git_path("\"\\101\\0619\""), "A19");  // octal stops after three digits
    EXPECT_EQ(unquote_git_path("\"x\\\""), "x");            // a lone backslash at the end is dropped
    EXPECT_EQ(unquote_git_path("\"\\377\""), "\xEF\xBF\xBD");
    EXPECT_EQ(unquote_git_path("plain \"name"), "plain \"name");
    // A single quote character cannot be both the opening and the closing one, so the text stays
    // as it is.
    EXPECT_EQ(unquote_git_path("\""), "\"");

    EXPECT_EQ(hunk_range_count("-12,5"), 5u);
    // In a unified diff a range without a count means one line. A count that is there but cannot
    // be read gives 0 instead, as does 4294967296, one more than 32 bits hold.
    EXPECT_EQ(hunk_range_count("-3"), 1u);
    EXPECT_EQ(hunk_range_count("+0,0"), 0u);
    EXPECT_EQ(hunk_range_count("+1,+7"), 7u);
    EXPECT_EQ(hunk_range_count("+1,"), 0u);
    EXPECT_EQ(hunk_range_count("+1,x"), 0u);
    EXPECT_EQ(hunk_range_count("+1,4294967296"), 0u);
    EXPECT_EQ(hunk_range_count("+1,4294967295"), 4294967295u);

    // No path means that this side of the change does not exist, which is how an added or deleted
    // file shows itself.
    EXPECT_EQ(patch_header_path("/dev/null"), std::nullopt);
    EXPECT_EQ(patch_header_path("a/x.txt\t2024-01-01 10:00:00"), "x.txt");
    EXPECT_EQ(patch_header_path("\"b/a\\tb\""), "a\tb");
    EXPECT_EQ(patch_header_path("plain.txt"), "plain.txt");
    EXPECT_EQ(patch_header_path("\"b/\\303\\274 x\"\t"), "ü x");  // git's tab after a quoted name

    // Text of nothing but line ends counts as empty. Otherwise CRLF becomes LF and a missing last
    // LF is added, while a CR without an LF after it is content and stays.
    EXPECT_EQ(failure_text(normalize_patch_text("\r\n\r\n").error()), "the patch is empty");
    EXPECT_EQ(failure_kind(normalize_patch_text("").error()), VcsErrorKind::InvalidInput);
    EXPECT_EQ(*normalize_patch_text("x"), "x\n");
    EXPECT_EQ(*normalize_patch_text("a\r\nb"), "a\nb\n");
    EXPECT_EQ(*normalize_patch_text("a\rb\n"), "a\rb\n");
}

TEST(PatchReaders, SectionRules) {
    struct Case {
        std::string name;
        std::string patch;
        std::string brief;
    };
    // Two cases turn on the announced counts. "-1,0 +1,0" expects no body, so the "+++ b/f" after
    // it is a header and changes the path to f. "-1,3 +1,3" still expects two lines on each side
    // after -a and +b, so the next "diff --git" line is taken as body, opens no file and is not
    // counted.
    const std::vector<Case> cases = {
        {"new file from /dev/null", "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n",
         "new.txt|-|added|2|0|text\n"},
        {"deleted keeps the old path", "--- a/old.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
         "old.txt|-|deleted|0|1|text\n"},
        {"rename without hunks", "diff --git a/a b.txt b/c.txt\nrename from a b.txt\nrename to c.txt\n",
         "c.txt|a b.txt|renamed|0|0|text\n"},
        {"empty hunk opens no body", "diff --git a/e b/e\n--- a/e\n+++ b/e\n@@ -1,0 +1,0 @@\n+++ b/f\n",
         "f|-|modified|0|0|text\n"},
        {"a header announcing more lines swallows what follows",
         "diff --git a/s b/s\n--- a/s\n+++ b/s\n@@ -1,3 +1,3 @@\n-a\n+b\ndiff --git a/t b/t\n",
         "s|-|modified|1|1|text\n"},
        {"lines before any section are passed over", "hello\n@@ -1 +1 @@\n+x\nrename to z\n", ""},
        {"CRLF lines", "diff --git a/w b/w\r\n--- a/w\r\n+++ b/w\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n",
         "w|-|modified|1|1|text\n"},
        {"GIT binary patch line",
         "diff --git a/p.bin b/p.bin\nindex 1..2 100644\nGIT binary patch\nliteral 3\nKcmZ>\n",
         "p.bin|-|modified|0|0|bin\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(patch_brief(parse_patch_files(c.patch)), c.brief) << c.name;

    // Index 2 is the rename without hunks; a case inserted before it would shift this.
    auto json = to_json(parse_patch_files(cases[2].patch).at(0));
    // Comparing the dumped text also pins the order of the keys. The reader alone reports applies
    // as true.
    EXPECT_EQ(
        json.dump(),
        R"({"path":"c.txt","oldPath":"a b.txt","kind":"renamed","added":0,"removed":0,"binary":false,"applies":true})");
    // A deleted file is listed by its old path, a rename by its new name only, with the C quoting
    // undone.
    EXPECT_EQ(
        patch_touched_paths("diff --git a/x b/x\ndeleted file mode 100644\n--- a/x\n+++ /dev/null\n"
                            "@@ -1 +0,0 @@\n-a\ndiff --git a/m b/m\nrename from a\nrename to \"q\\tr\"\n"),
        (std::vector<std::string>{"x", "q\tr"}));
}

}  // namespace
}  // namespace tarnwick::vcs
