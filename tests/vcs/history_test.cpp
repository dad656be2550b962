/*
 * Runs the log, changed-file, commit, undo and command-pipeline code against real git repositories
 * and compares the answers with known commit ids or with git's own output. Histories come either
 * from import, which turns Spec records with fixed times into a fast-import stream and returns the
 * ids by mark, or from plain git commands. The fixture turns folders into repository handles and
 * records unexpected failures, while tests that expect a refusal call the functions directly. The
 * pipeline tests go through a VcsState whose host callback names the project folder, so window
 * lookup, locking and error conversion are covered as well.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "core/path_text.h"
#include "git/git_fixture.h"
#include "git/runner.h"
#include "platform/process.h"
#include "support/log_test_support.h"
#include "vcs/diff/line_diff.h"
#include "vcs/history/revisions.h"
#include "vcs/log/history_commands.h"
#include "vcs/log/log.h"
#include "vcs/remote_busy.h"
#include "vcs/state.h"
#include "vcs/status/commit.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;
using K = FileStatusKind;

// Strips the end alone. Leading spaces survive, which the check for the subject "  Title" in
// CommitArgumentsAndHooks depends on.
std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// One commit of a fast-import stream.
struct Spec {
    std::string branch = "main";
    // Has to be set to a positive number, different for each commit of one import call, since
    // parents refer to it and fast-import reserves mark 0.
    int mark = 0;
    std::vector<int> parents;  // marks; the first is `from`
    // Seconds since the epoch, used for author and committer alike. The log answers in
    // milliseconds, so 1700000500 comes back as 1700000500000.
    std::int64_t time = 1700000000;
    std::string message;
    // Empty text is not the same as none: it writes an empty file, as FilesOfCommitsAndRanges does
    // with empty-a.
    std::map<std::string, std::optional<std::string>> files;  // none deletes
    std::string author = "Test Person <test@example.invalid>";
};

// Feeds the commits to `git fast-import` and answers each mark's id.
std::map<int, std::string> import(const fs::path& repo, const std::vector<Spec>& specs) {
    std::string stream;
    for (const auto& spec : specs) {
        stream += "commit refs/heads/" + spec.branch + "\nmark :" + std::to_string(spec.mark) + "\n";
        stream += "author " + spec.author + " " + std::to_string(spec.time) + " +0000\n";
        stream += "committer " + spec.author + " " + std::to_string(spec.time) + " +0000\n";
        // The count is in bytes and must be exact, because fast-import reads that many without
        // looking for an end: "A\n" gives 2, and a letter such as É counts twice in UTF-8. The
        // newline added after the text is a separator outside the count.
        stream += "data " + std::to_string(spec.message.size()) + "\n" + spec.message + "\n";
        // Parent order matters, since the `from` commit becomes the first parent that first-parent
        // walks follow. A spec without parents that opens a new branch becomes a root commit.
        for (std::size_t i = 0; i < spec.parents.size(); ++i)
            stream += (i == 0 ? "from :" : "merge :") + std::to_string(spec.parents[i]) + "\n";
        // A commit starts from the tree of its `from` parent, so files lists just the differences.
        // A merge must name what it takes from its other parents, as mark 5 of graph does with h.
        for (const auto& [path, content] : spec.files) {
            if (content)
                stream += "M 100644 inline " + path + "\ndata " + std::to_string(content->size()) + "\n" +
                          *content + "\n";
            else
                stream += "D " + path + "\n";
        }
        stream += "\n";
    }
    platform::SpawnOptions options;
    // No earlier marks are read in, so numbering starts afresh with each call: a second import
    // into the same repository may reuse numbers but cannot name commits of the first as parents.
    options.argv = {
        "git", "-C", repo.string(), "fast-import", "--quiet", "--force", "--export-marks=.git/marks"};
    auto ran = platform::run_and_capture(options, stream);
    EXPECT_TRUE(ran && ran->status.as_code() == 0) << (ran ? ran->err : "");
    std::map<int, std::string> marks;
    // A line of the file is a colon, the mark, a space and the id; dropping the first character
    // turns ":6" into the key 6.
    std::istringstream lines(read_file(repo / ".git" / "marks"));
    std::string mark, id;
    while (lines >> mark >> id) marks[std::stoi(mark.substr(1))] = id;
    return marks;
}

// A limit of 0 means no limit: page() returns all six commits of graph, while page(1) returns one
// row.
LogQuery page(std::uint32_t limit = 0) { return LogQuery{.skip = 0, .limit = limit}; }

std::vector<std::string> ids(const std::vector<LogCommit>& commits) {
    std::vector<std::string> out;
    for (const auto& c : commits) out.push_back(c.id);
    return out;
}

class VcsHistoryTest : public testing::GitTest {
protected:
    // The executable setting outlives a test. Resetting it here, even after an ASSERT has ended
    // the body early, keeps the wrapper script of CommitArgumentsAndHooks from being used by later
    // tests.
    ~VcsHistoryTest() override { set_git_executable(std::nullopt); }

    Repo open(const fs::path& folder) {
        auto repo = open_repo_handle(folder);
        EXPECT_TRUE(repo) << (repo ? "" : failure_text(repo.error()));
        return repo ? *repo : nullptr;
    }

    // A failed read is reported and then looks like an empty log, so tests that expect an error
    // call read_commit_log themselves.
    std::vector<LogCommit> log(const Repo& repo, const LogQuery& query) {
        auto got = read_commit_log(*repo, query);
        EXPECT_TRUE(got) << (got ? "" : failure_text(got.error()));
        return got ? *got : std::vector<LogCommit>{};
    }

    // A: f=1; B: g=1; side S1: f=9, S2: h=1; M merges side keeping f=1; D: f=2. Tags and a remote.
    std::map<int, std::string> graph(const fs::path& repo) {
        // The second argument leaves the repository without commits; with the default there would
        // be a first commit with a README.md, and the counts of six below would not hold.
        init_repo(repo, true);
        // Times rise by 100 seconds with the marks, so newest first is D, M, S2, S1, B, A. S1 and
        // S2 fork from A beside B, and M has B as its first parent and S2 as its second.
        auto marks = import(
            repo,
            {
                {.mark = 1, .time = 1700000000, .message = "A\n", .files = {{"f", "1\n"}}},
                {.mark = 2, .parents = {1}, .time = 1700000100, .message = "B\n", .files = {{"g", "1\n"}}},
                {.branch = "side",
                 .mark = 3,
                 .parents = {1},
                 .time = 1700000200,
                 .message = "S1\n",
                 .files = {{"f", "9\n"}}},
                {.branch = "side",
                 .mark = 4,
                 .parents = {3},
                 .time = 1700000300,
                 .message = "S2\n",
                 .files = {{"h", "1\n"}}},
                {.mark = 5,
                 .parents = {2, 4},
                 .time = 1700000400,
                 .message = "M\n",
                 .files = {{"f", "1\n"}, {"h", "1\n"}}},
                {.mark = 6, .parents = {5}, .time = 1700000500, .message = "D\n", .files = {{"f", "2\n"}}},
            });
        // fast-import writes objects and refs but leaves the index and the work tree alone; the
        // reset fills both from main.
        git_ok(repo, {"reset", "-q", "--hard", "main"});
        // The annotated tag points at a tag object and the lightweight one directly at its commit,
        // so both ways of finding the tagged commit are covered.
        git_ok(repo, {"tag", "-a", "-m", "one", "v1", marks[1]});
        git_ok(repo, {"tag", "lw", marks[2]});
        git_ok(repo, {"update-ref", "refs/remotes/origin/main", marks[6]});
        // Symbolic refs such as origin/HEAD must not show up as decorations: the tip is expected
        // to list origin/main but no second remote name.
        git_ok(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
        return marks;
    }
};

// ---- records ----

TEST(HistoryRecords, LogQueryAndCommitOptionsReadersTable) {
    // One row feeds one text to one of two readers: log picks the query reader, otherwise the
    // commit options reader runs.
    struct Case {
        bool log;
        std::string text;
        std::string error;  // empty: accepted
    };
    // Both records can be read from an object with named fields or from an array in field order.
    // In the array form of the query, skip and limit are the fifth and sixth elements and the rest
    // may be left off at the end: six elements pass, five fail for want of limit, and seventeen
    // are too many. Unknown names are ignored, but a repeated known name is an error.
    const std::vector<Case> cases{
        {true, R"({"skip":0,"limit":50})", ""},
        {true, R"({"skip":0,"limit":50,"foo":{"x":1}})", ""},
        {true, R"([null,null,null,null,0,50])", ""},
        {true, R"([null,null,"ann","fix",1,2,null,true,false,["b"],["c"],"date",true,true,2e3,4000])", ""},
        {true, R"([null,null,null,null,0,50,null,false,false,[],[],"topo",false,false,null,null,1])",
         "invalid length 17, expected struct LogQuery with 16 elements"},
        {true, R"([null,null,null,null,0])", "invalid length 5, expected struct LogQuery with 16 elements"},
        {true, R"({"skip":0})", "missing field `limit`"},
        {true, R"({"limit":1})", "missing field `skip`"},
        {true, R"({"skip":0,"limit":1,"author":"a","author":"b"})", "duplicate field `author`"},
        {true, R"({"skip":-1,"limit":1})", "invalid value: integer `-1`, expected u32"},
        {true, R"({"skip":0,"limit":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {true, R"({"skip":0,"limit":1,"order":"Date"})", "unknown variant `Date`, expected `topo` or `date`"},
        {true, R"({"skip":0,"limit":1,"branches":null})", "invalid type: null, expected a sequence"},
        {true, R"({"skip":0,"limit":1,"sinceMs":"2000"})", "invalid type: string \"2000\", expected f64"},
        {true, R"("x")", "invalid type: string \"x\", expected struct LogQuery"},
        {false, R"({"amend":false,"signOff":false,"runHooks":true})", ""},
        {false, R"([false,true,null,true])", ""},
        {false, R"({"amend":false,"signOff":false,"runHooks":true,"x":1})", ""},
        {false, R"({"amend":false,"signOff":false})", "missing field `runHooks`"},
        {false, R"({"amend":false,"amend":true,"signOff":false,"runHooks":true})", "duplicate field `amend`"},
        {false, R"([false,true,null])", "invalid length 3, expected struct CommitOptions with 5 elements"},
        {false,
         R"({"amend":false,"signOff":false,"runHooks":true,"partial":[{"path":"a","hunks":[{"start":1,"lines":1,"oldStart":1}]}]})",
         "missing field `oldLines`"},
        {false,
         R"({"amend":false,"signOff":false,"runHooks":true,"partial":[{"path":"a","hunks":[{"start":1,"start":1,"lines":1,"oldStart":1,"oldLines":0}]}]})",
         "duplicate field `start`"},
        {false, R"(null)", "invalid type: null, expected struct CommitOptions"},
    };
    for (const auto& c : cases) {
        std::string error;
        if (c.log) {
            auto read = read_log_query_text(c.text);
            if (!read) error = read.error().message();
        } else {
            auto read = read_commit_options_text(c.text);
            if (!read) error = read.error().message();
        }
        // error stays empty when the reader accepts the text, so this one comparison covers both
        // acceptance and the exact wording of a refusal.
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Reads the sixteen-element array again to check where the values land: the third element is
    // the author, the twelfth the order and the fifteenth since_ms. The ninth is the one false
    // among the four flags, so it must come out as text_match_case.
    auto full = read_log_query_text(
                    R"([null,null,"ann","fix",1,2,null,true,false,["b"],["c"],"date",true,true,2e3,4000])")
                    .value();
    EXPECT_EQ(full.author, "ann");
    EXPECT_EQ(full.order, LogOrder::date);
    EXPECT_EQ(full.since_ms, 2000.0);
    EXPECT_TRUE(full.no_merges && full.first_parent && full.text_regex && !full.text_match_case);
    // Four elements are enough for commit options: the null in third place means no author, and
    // the missing fifth leaves partial empty.
    auto options = read_commit_options_text(R"([false,true,null,true])").value();
    EXPECT_TRUE(!options.amend && options.sign_off && !options.author && options.run_hooks &&
                options.partial.empty());
    // A hunk may be an array too, in the order start, lines, oldStart, oldLines, even inside an
    // outer object with named fields.
    auto partial =
        read_commit_options_text(
            R"({"amend":true,"signOff":false,"runHooks":false,"partial":[{"path":"a","hunks":[[1,2,3,4]]}]})")
            .value();
    ASSERT_EQ(partial.partial.size(), 1u);
    EXPECT_EQ(partial.partial[0].hunks[0], (HunkRange{1, 2, 3, 4}));
}

TEST(HistoryRecords, NameStatusParsing) {
    using std::string_literals::operator""s;
    // The s suffix is needed: built from a plain literal, the string would end at the first NUL.
    // An R record takes two names, the old one first, so "old" becomes the old path of "new".
    auto files = parse_name_status("M\0a\0R100\0old\0new\0"s);
    EXPECT_EQ(files,
              (std::vector<ChangedFile>{{"a", K::modified, std::nullopt}, {"new", K::renamed, "old"}}));
    // Results are sorted by path, not kept in input order: z, c, b come back as b, c, z. A type
    // change counts as modified and a copy as added with its source kept. The last R record has
    // one name where two are needed and is dropped.
    EXPECT_EQ(
        parse_name_status("T\0z\0U\0c\0C75\0src\0b\0R\0only\0"s),
        (std::vector<ChangedFile>{
            {"b", K::added, "src"}, {"c", K::conflicted, std::nullopt}, {"z", K::modified, std::nullopt}}));
    EXPECT_TRUE(parse_name_status("").empty());
    // The name as git gave it; the page gets it as text that comes back as those bytes.
    EXPECT_EQ(parse_name_status("A\0bad\xff\0"s)[0].path, "bad\xff");
    EXPECT_EQ(app::path_from_text(to_json(parse_name_status("A\0bad\xff\0"s)[0])["path"].get<std::string>()),
              "bad\xff");
    // Comparing the dumped text also pins the key order and requires oldPath to be present as null
    // when there is no old name.
    EXPECT_EQ(to_json(files[1]).dump(), R"({"path":"new","kind":"renamed","oldPath":"old"})");
    EXPECT_EQ(to_json(files[0]).dump(), R"({"path":"a","kind":"modified","oldPath":null})");
}

// ---- the log ----

TEST_F(VcsHistoryTest, LogDecorationsMergesPathsIdsAndTime) {
    fs::path dir = work() / "g";
    auto m = graph(dir);
    auto repo = open(dir);

    auto all = log(repo, page());
    // ASSERT rather than EXPECT, because the lines below index into the list.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].id, m[6]);
    EXPECT_EQ(all[0].refs, (std::vector<std::string>{"HEAD", "main", "origin/main"}));
    EXPECT_EQ(all[0].parents, (std::vector<std::string>{m[5]}));
    EXPECT_EQ(all[0].short_id, m[6].substr(0, 8));
    EXPECT_EQ(all[0].summary, "D");
    EXPECT_EQ(all[0].commit_time_ms, 1700000500000.0);
    // A commit that is not in the list gives an empty LogCommit, so the comparisons below fail
    // with a message instead of reading past the end.
    auto find = [&](const std::string& id) {
        for (const auto& c : all)
            if (c.id == id) return c;
        return LogCommit{};
    };
    EXPECT_EQ(find(m[1]).refs, (std::vector<std::string>{"tag: v1"}));
    EXPECT_EQ(find(m[2]).refs, (std::vector<std::string>{"tag: lw"}));
    EXPECT_EQ(find(m[4]).refs, (std::vector<std::string>{"side"}));

    // Leaving merges out shows the merge's parents in its place.
    auto no_merges = page();
    no_merges.no_merges = true;
    auto shown = log(repo, no_merges);
    ASSERT_EQ(shown.size(), 5u);
    // D's real parent is M. With M hidden, D takes over B and S2, in the order in which M lists
    // them.
    EXPECT_EQ(shown[0].parents, (std::vector<std::string>{m[2], m[4]}));

    // A path's history follows the parent that left it alone: the side branch, whose S1 changed f
    // and whose change the merge dropped, is never reached from main.
    auto by_path = page();
    by_path.branch = "main";
    // The path may be absolute, as here, or relative to the repository, as with "h" and "f" below.
    by_path.path = (dir / "f").string();
    auto f_history = log(repo, by_path);
    // D changed f from 1 to 2. M has the same f as B, so the walk goes on through B alone; B left
    // f untouched, and A created it. What remains is D and A.
    EXPECT_EQ(ids(f_history), (std::vector<std::string>{m[6], m[1]}));
    // Parents are the nearest shown ancestors, so the graph joins the rows.
    EXPECT_EQ(f_history[0].parents, (std::vector<std::string>{m[1]}));
    EXPECT_TRUE(f_history[1].parents.empty());
    by_path.path = "h";
    // B has no h while S2 has the same h as M, so this time the walk takes the side branch and
    // ends at S2, which added the file.
    EXPECT_EQ(ids(log(repo, by_path)), (std::vector<std::string>{m[4]}));
    by_path.path = "f";
    by_path.branch = std::nullopt;  // every branch is a tip: side's own history shows S1
    auto every_tip = log(repo, by_path);
    EXPECT_EQ(ids(every_tip), (std::vector<std::string>{m[6], m[3], m[1]}));
    EXPECT_EQ(every_tip[1].parents, (std::vector<std::string>{m[1]}));

    // Four hex digits match ids; three only search messages.
    auto by_id = page();
    by_id.text = m[3].substr(0, 4);
    // Ids are printed in lower case; the upper-case query shows that the id match ignores case.
    for (auto& c : *by_id.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto matched = ids(log(repo, by_id));
    // Looks for S1 among the results instead of expecting a single row, because another id may
    // contain the same four digits.
    EXPECT_NE(std::find(matched.begin(), matched.end(), m[3]), matched.end());
    by_id.text = m[3].substr(0, 3);
    for (const auto& id : ids(log(repo, by_id))) EXPECT_NE(id, m[3]);

    // Branch filter, skip and limit, first parent.
    auto side = page(1);
    side.branch = "side";
    // side holds S2, S1 and A, newest first; skipping one and taking one leaves S1.
    side.skip = 1;
    EXPECT_EQ(ids(log(repo, side)), (std::vector<std::string>{m[3]}));
    auto first = page();
    first.branches = {"main"};
    first.first_parent = true;
    EXPECT_EQ(ids(log(repo, first)), (std::vector<std::string>{m[6], m[5], m[2], m[1]}));
    EXPECT_EQ(log(repo, first)[2].parents, (std::vector<std::string>{m[1]}));

    // A range goes to rev-list after --end-of-options; an option-looking token is refused.
    auto range = page();
    range.range = "  main..side  ";
    range.skip = 0;
    // The merge made all of side reachable from main, so main..side is empty. The opposite range
    // leaves D, M and B, since A, S1 and S2 are reachable from side.
    EXPECT_TRUE(log(repo, range).empty());
    range.range = "side..main";
    EXPECT_EQ(ids(log(repo, range)), (std::vector<std::string>{m[6], m[5], m[2]}));
    // The surrounding blanks go before the check, so the leading dash is found and the error
    // quotes the trimmed text.
    range.range = "  -x main ";
    auto refused = read_commit_log(*repo, range);
    ASSERT_FALSE(refused);
    EXPECT_EQ(failure_text(refused.error()), "invalid revision range '-x main'");

    // The time window: since inclusive, until rounded up and exclusive.
    auto window = page();
    window.since_ms = 1700000100000.0;
    // B's time equals since and is kept. 1700000399500 ms rounds up to 1700000400 s, which is M's
    // time, and the exclusive end leaves M out; S2 at 1700000300 is the newest row.
    window.until_ms = 1700000399500.0;
    EXPECT_EQ(ids(log(repo, window)), (std::vector<std::string>{m[4], m[3], m[2]}));

    // Authors and text, case-folded.
    auto author = page();
    author.author = "  TEST PERSON ";
    EXPECT_EQ(log(repo, author).size(), 6u);
    author.author = "nobody";
    EXPECT_TRUE(log(repo, author).empty());
    auto regex = page();
    // Text ignores case unless text_match_case is set, so the small s finds the messages S1 and
    // S2.
    regex.text = "^s\\d$";
    regex.text_regex = true;
    EXPECT_EQ(ids(log(repo, regex)), (std::vector<std::string>{m[4], m[3]}));
    regex.text = "(unclosed";
    auto bad = read_commit_log(*repo, regex);
    ASSERT_FALSE(bad);
    EXPECT_EQ(failure_text(bad.error()), "invalid regular expression: missing ): (unclosed");
    // A pattern that does not compile is the caller's mistake and is reported as invalid input,
    // not as a failure of git.
    EXPECT_EQ(failure_kind(bad.error()), VcsErrorKind::InvalidInput);
}

TEST_F(VcsHistoryTest, LogOrderMatchesGitWithManyTipsWithAndWithoutACommitGraph) {
    fs::path dir = work() / "o";
    auto m = graph(dir);
    // Puts a tip on each of the six commits. Most tips are then ancestors of others, and a commit
    // reached from several of them must still be listed once.
    for (int i = 1; i <= 6; ++i) git_ok(dir, {"branch", "tip" + std::to_string(i), m[i]});
    git_ok(dir, {"update-ref", "refs/remotes/origin/old", m[3]});
    auto repo = open(dir);
    // The handle is opened once, before the commit-graph file exists, and has to give the same
    // order after the file is written.
    for (bool with_graph : {false, true}) {
        if (with_graph) git_ok(dir, {"commit-graph", "write", "--reachable"});
        for (auto order : {LogOrder::topo, LogOrder::date}) {
            const std::string flag = order == LogOrder::topo ? "--topo-order" : "--date-order";
            auto query = page();
            query.order = order;
            std::string expected;
            for (const auto& id : ids(log(repo, query))) expected += id + "\n";
            // rev-list gets the same starting points as a log without a branch filter, namely
            // HEAD, local branches and remote branches, so the two lists must agree line by line.
            EXPECT_EQ(expected, git_ok(dir, {"rev-list", flag, "HEAD", "--branches", "--remotes"}))
                << with_graph;
            query.skip = 2;
            query.limit = 3;
            auto paged = ids(log(repo, query));
            ASSERT_EQ(paged.size(), 3u);
            // A SHA-1 id has 40 digits and a newline follows it, 41 bytes a line. With two rows
            // skipped, the page starts at byte 82 of git's output.
            EXPECT_EQ(paged[0] + "\n", expected.substr(2 * 41, 41));
        }
    }
}

TEST_F(VcsHistoryTest, LogStopsAfterSixtyFourOlderCommitsInDateOrder) {
    fs::path dir = work() / "t";
    init_repo(dir, true);
    // The root's clock runs ahead: 1700009000 lies inside the window that starts at 1700005000,
    // although the root is the ancestor of all the older-looking commits.
    std::vector<Spec> specs{
        {.mark = 1, .time = 1700009000, .message = "old root, late clock\n", .files = {{"a", "0"}}}};
    // Marks 2 to 71 make seventy commits before the window, more than the sixty-four after which a
    // walk in date order gives up.
    for (int i = 2; i <= 71; ++i)
        specs.push_back({.mark = i,
                         .parents = {i - 1},
                         .time = 1700000000 + i,
                         .message = "old\n",
                         .files = {{"a", std::to_string(i)}}});
    specs.push_back(
        {.mark = 72, .parents = {71}, .time = 1700010000, .message = "new\n", .files = {{"a", "x"}}});
    auto m = import(dir, specs);
    auto repo = open(dir);
    auto query = page();
    query.since_ms = 1700005000000.0;
    query.order = LogOrder::date;
    // After mark 72 the date walk meets a run of old commits and stops before it gets to the root.
    // The topological walk below has no such cut-off and finds the root behind all seventy.
    EXPECT_EQ(ids(log(repo, query)), (std::vector<std::string>{m[72]}));
    query.order = LogOrder::topo;
    EXPECT_EQ(ids(log(repo, query)), (std::vector<std::string>{m[72], m[1]}));
    // Parents older than the window are dropped with their ancestors.
    EXPECT_TRUE(log(repo, query)[0].parents.empty());
}

TEST_F(VcsHistoryTest, LogRegexOverAMegabyteMessageAnswersQuickly) {
    fs::path dir = work() / "r";
    init_repo(dir, true);
    // A megabyte of the same letter followed by "!" makes the nested pattern below fail at the
    // very end, where a backtracking matcher would try an exponential number of ways to split the
    // run.
    std::string message(1 << 20, 'a');
    message += "!\n";
    import(dir, {{.mark = 1, .message = message, .files = { { "a", "1" } } }});
    auto repo = open(dir);
    auto query = page();
    query.text = "(a+)+$";
    query.text_regex = true;
    auto started = std::chrono::steady_clock::now();
    auto found = log(repo, query);
    EXPECT_TRUE(found.empty());  // the line ends in "!"
    // ^ and $ hold at every line of a message.
    import(dir,
           {{.branch = "second",
             .mark = 2,
             .message = "title\nsecond Word\n",
             .files = {
                 { "a",
                   "2" }
             } }});
    // The match is in the second line of the message, and it ignores case until text_match_case is
    // set: the message says "Word".
    query.text = "^second word$";
    EXPECT_EQ(log(repo, query).size(), 1u);
    query.text_match_case = true;
    EXPECT_TRUE(log(repo, query).empty());
    // The clock has been running since before the first search, so the limit covers all three
    // searches and the second import.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(VcsHistoryTest, LogOfEmptyRepositoryAndUnicodeCase) {
    fs::path dir = work() / "e";
    init_repo(dir, true);
    auto repo = open(dir);
    // A branch without commits gives an empty log and not an error. The same handle then has to
    // see the commit imported afterwards.
    EXPECT_TRUE(log(repo, page()).empty());
    import(dir, {{.mark = 1, .message = "ÉCOLE d'été\n", .files = {{ "a", "1" }}, .author = "Ölaf <o@x>" }});
    auto query = page();
    query.text = "école";
    EXPECT_EQ(log(repo, query).size(), 1u);
    // Cleared so that the author filter alone decides; the school text would otherwise still
    // narrow the result.
    query.text = std::nullopt;
    query.authors = {"ÖLAF"};
    EXPECT_EQ(log(repo, query).size(), 1u);
    // Lower-casing here goes beyond letter by letter: a sigma at the end of a word becomes ς while
    // the first becomes σ, and İ turns into two code points, i and a combining dot.
    EXPECT_EQ(unicode_lower("ΣΑΣ İ"), "σας i̇");
}

// ---- changed files ----

TEST_F(VcsHistoryTest, FilesOfCommitsAndRanges) {
    fs::path dir = work() / "c";
    init_repo(dir, true);
    // Long enough to be recognised as the same file after one more line is appended, so the
    // comparison of marks 1 and 3 still reports a rename.
    const std::string body = "line one\nline two\nline three\nline four\nline five\n";
    auto m = import(
        dir,
        {
            {.mark = 1,
             .message = "root\n",
             .files = {{"x", body}, {"keep", "k\n"}, {"gone", "g\n"}, {"dir/in", "d\n"}, {"empty-a", ""}}},
            {.mark = 2, .parents = {1}, .message = "rename\n", .files = {{"x", std::nullopt}, {"y", body}}},
            {.mark = 3,
             .parents = {2},
             .message = "modify\n",
             .files = {{"y", body + "six\n"}, {"keep", "k2\n"}}},
            {.mark = 4,
             .parents = {3},
             .message = "delete\n",
             .files = {{"gone", std::nullopt}, {"tmp", "t\n"}}},
            {.mark = 5, .parents = {4}, .message = "drop tmp\n", .files = {{"tmp", std::nullopt}}},
            {.mark = 6,
             .parents = {5},
             .message = "empty\n",
             .files = {{"empty-a", std::nullopt}, {"empty-b", ""}}},
        });
    auto repo = open(dir);
    // A root commit has no parent to compare with, so all its files count as added, in path order.
    EXPECT_EQ(commit_files(*repo, m[1]).value(),
              (std::vector<ChangedFile>{{"dir/in", K::added, std::nullopt},
                                        {"empty-a", K::added, std::nullopt},
                                        {"gone", K::added, std::nullopt},
                                        {"keep", K::added, std::nullopt},
                                        {"x", K::added, std::nullopt}}));
    EXPECT_EQ(commit_files(*repo, m[2]).value(), (std::vector<ChangedFile>{{"y", K::renamed, "x"}}));
    // empty-a and empty-b have equal content, but empty files are not paired up as a rename.
    EXPECT_EQ(commit_files(*repo, m[6]).value(),
              (std::vector<ChangedFile>{{"empty-a", K::deleted, std::nullopt},
                                        {"empty-b", K::added, std::nullopt}}));

    // main~2 is mark 4 again, so a commit may be given twice. The two ids in a result say where to
    // read the old and the new content: keep goes from mark 2, the parent of its first change, to
    // mark 3, its last. gone has no new side. tmp was added in mark 4 and removed in mark 5, so it
    // drops out.
    auto range = commits_changes(*repo, {m[2], m[3], "main~2", m[4], m[5]}).value();
    EXPECT_EQ(range, (std::vector<RangeChangedFile>{
                         {"gone", K::deleted, std::nullopt, m[3], std::nullopt},
                         {"keep", K::modified, std::nullopt, m[2], m[3]},
                         {"y", K::renamed, "x", m[1], m[3]},
                     }));
    EXPECT_TRUE(commits_changes(*repo, {}).value().empty());
    auto unknown = commits_changes(*repo, {m[2], "nope"});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(failure_text(unknown.error()).starts_with("unknown revision nope: "))
        << failure_text(unknown.error());
    // NotFound sets an unknown name apart from malformed input.
    EXPECT_EQ(failure_kind(unknown.error()), VcsErrorKind::NotFound);

    // Comparisons through git.
    EXPECT_EQ(diff_revisions(*repo, m[1], m[3]).value(),
              (std::vector<ChangedFile>{{"keep", K::modified, std::nullopt}, {"y", K::renamed, "x"}}));
    EXPECT_EQ(failure_text(diff_revisions(*repo, m[1], " ").error()), "invalid revision");
    // The import left no files on disk, and without this reset the comparison with the work tree
    // would report all of them as deleted.
    git_ok(dir, {"reset", "-q", "--hard", "main"});
    write_file(dir / "keep", "changed\n");
    EXPECT_EQ(diff_with_worktree(*repo, "HEAD").value(),
              (std::vector<ChangedFile>{{"keep", K::modified, std::nullopt}}));
    EXPECT_EQ(failure_text(diff_with_worktree(*repo, "  -p").error()), "invalid revision");
    // Mark 3 is an ancestor of mark 5 and so is the merge base itself.
    EXPECT_EQ(merge_base(*repo, m[3], m[5]).value(), m[3]);
    EXPECT_EQ(failure_text(merge_base(*repo, "-x", m[5]).error()), "invalid revision `-x`");
    // A name that does not resolve means no merge base, whereas the option-like name above is an
    // error.
    EXPECT_EQ(merge_base(*repo, "nope", m[5]).value(), std::nullopt);

    // Unrelated histories have no merge base.
    import(dir, {{.branch = "other", .mark = 9, .message = "unrelated\n", .files = { { "z", "z\n" } } }});
    EXPECT_EQ(merge_base(*repo, "main", "other").value(), std::nullopt);
}

TEST_F(VcsHistoryTest, Sha256RepositoryGivesAClearError) {
    fs::path dir = work() / "s";
    fs::create_directories(dir);
    git_ok(dir, {"init", "-q", "--object-format=sha256"});
    VcsState state;
    // Answers with the same folder for whatever window is asked about, so the "main" passed below
    // is a window name and not a branch.
    state.host.window_project_root = [dir](std::string_view) { return std::optional<fs::path>(dir); };
    auto logged = log_of_window(state, "main", std::nullopt, page());
    ASSERT_FALSE(logged);
    EXPECT_EQ(logged.error().kind_name(), "gitError");
    EXPECT_NE(logged.error().message().find("uses SHA-256 object names"), std::string::npos)
        << logged.error().message();
}

// ---- committing and undoing ----

TEST_F(VcsHistoryTest, CommitArgumentsAndHooks) {
    fs::path dir = work() / "k";
    init_repo(dir);
    auto repo = open(dir);
    fs::path record = root() / "argv";
    fs::path wrapper = root() / "git-wrapper";
    // The script appends its arguments to the record, each followed by "|" and a newline at the
    // end of the call, then replaces itself with the git found on PATH. The arguments and the exit
    // status of the real command are unchanged.
    write_file(wrapper, "#!/bin/sh\nprintf '%s|' \"$@\" >> " + record.string() + "\necho >> " +
                            record.string() + "\nexec git \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    set_git_executable(wrapper);

    write_file(dir / "a", "1\n");
    git_ok(dir, {"add", "a"});
    // The message starts with blank lines, an indent and a "#" line on purpose. Whitespace cleanup
    // drops the blank lines at the top but keeps the indent and the "#" line, as the checks on the
    // written commit show.
    auto id =
        commit_changes(*repo, "\n\n  Title\n\n# kept\n",
                       {.amend = false, .sign_off = true, .author = "  Ann <ann@x>  ", .run_hooks = false});
    ASSERT_TRUE(id) << failure_text(id.error());
    EXPECT_EQ(*id, trim(git_ok(dir, {"rev-parse", "HEAD"})));
    // The message travels on standard input through "-F -", so its text does not appear among the
    // arguments; the author arrives trimmed.
    EXPECT_NE(read_file(record).find(
                  "commit|-q|--cleanup=whitespace|--signoff|--no-verify|--author=Ann <ann@x>|-F|-|"),
              std::string::npos)
        << read_file(record);
    const std::string written = git_ok(dir, {"log", "-1", "--format=%an|%B"});
    EXPECT_TRUE(written.starts_with("Ann|  Title\n\n")) << written;
    EXPECT_NE(written.find("# kept\n"), std::string::npos) << written;
    // The sign-off names the committer, which the author override does not change.
    EXPECT_NE(written.find("Signed-off-by: Test Person"), std::string::npos) << written;

    // Amend with an empty message keeps the old one.
    write_file(dir / "b", "2\n");
    git_ok(dir, {"add", "b"});
    auto amended =
        commit_changes(*repo, "  \n", {.amend = true, .sign_off = false, .author = " ", .run_hooks = true});
    ASSERT_TRUE(amended) << failure_text(amended.error());
    // A blank message turns into --no-edit, a blank author adds no option, and with hooks wanted
    // there is no --no-verify. The newline in the searched text proves that no further argument
    // follows.
    EXPECT_NE(read_file(record).find("commit|-q|--cleanup=whitespace|--amend|--no-edit|\n"),
              std::string::npos);
    EXPECT_EQ(trim(git_ok(dir, {"log", "-1", "--format=%s"})), "  Title");

    // Without amend there is no older message to fall back on, so a blank one is refused.
    auto empty = commit_changes(*repo, " \n ", {.amend = false, .sign_off = false, .run_hooks = true});
    ASSERT_FALSE(empty);
    EXPECT_EQ(failure_text(empty.error()), "commit message is empty");

    // The repository's hooks run only once its folder is trusted: then a failing hook's words reach
    // the error, and without hooks the commit goes through.
    write_file(dir / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
    ::chmod((dir / ".git" / "hooks" / "pre-commit").c_str(), 0755);
    write_file(dir / "c", "3\n");
    git_ok(dir, {"add", "c"});
    EXPECT_TRUE(commit_changes(*repo, "c", {.amend = false, .sign_off = false, .run_hooks = true}));
    // Trust lasts until the end of the test; the commit just above ran without it and passed
    // although the hook exits with 1.
    testing::ScopedTrust trusted;
    write_file(dir / "d", "4\n");
    git_ok(dir, {"add", "d"});
    auto hooked = commit_changes(*repo, "d", {.amend = false, .sign_off = false, .run_hooks = true});
    ASSERT_FALSE(hooked);
    EXPECT_NE(failure_text(hooked.error()).find("hook says no"), std::string::npos)
        << failure_text(hooked.error());
    // d is still staged after the refused attempt, so the same commit can be tried again without
    // hooks, this time while the folder is trusted.
    EXPECT_TRUE(commit_changes(*repo, "d", {.amend = false, .sign_off = false, .run_hooks = false}));
}

TEST_F(VcsHistoryTest, PartialCommitsTakeOnlyTheChosenChanges) {
    fs::path dir = work() / "pc";
    init_repo(dir);
    std::string before;
    // CRLF line ends have to come through a partial commit unchanged, so the blob in HEAD is later
    // compared byte for byte.
    for (int i = 1; i <= 10; ++i) before += "line " + std::to_string(i) + "\r\n";
    write_file(dir / "f.txt", before);
    write_file(dir / "b.txt", "b\n");
    git_ok(dir, {"add", "f.txt", "b.txt"});
    git_ok(dir, {"commit", "-q", "-m", "base"});
    auto repo = open(dir);

    std::string after = before;
    // The \r in the search pins the end of the number. Six characters are replaced, so the \r
    // itself stays.
    after.replace(after.find("line 2\r"), 6, "LINE 2");
    after.replace(after.find("line 9\r"), 6, "LINE 9");
    write_file(dir / "f.txt", after);
    write_file(dir / "b.txt", "b staged\n");
    git_ok(dir, {"add", "b.txt"});
    const auto hunks = diff_hunks(before, after);
    ASSERT_EQ(hunks.size(), 2u);
    // The commit takes ranges instead of text; it must find the same change again when it compares
    // HEAD with the file on disk.
    const HunkRange first{hunks[0].start, hunks[0].lines, hunks[0].old_start, hunks[0].old_lines};

    // A change whose numbers moved is refused, nothing is committed and no temporary index stays.
    const std::string base = trim(git_ok(dir, {"rev-parse", "HEAD"}));
    HunkRange moved = first;
    // One line off is enough: the range no longer equals a change found in the file, and the
    // commit is refused rather than applied at a nearby place.
    moved.start += 1;
    auto stale =
        commit_changes(*repo, "p", {.run_hooks = true, .partial = {{.path = "f.txt", .hunks = {moved}}}});
    ASSERT_FALSE(stale);
    EXPECT_EQ(failure_text(stale.error()), "f.txt changed on disk; review its changes again");
    write_file(dir / "new.txt", "n\n");
    auto added = commit_changes(
        *repo, "p", {.run_hooks = true, .partial = {{.path = (dir / "new.txt").string(), .hunks = {}}}});
    ASSERT_FALSE(added);
    EXPECT_EQ(failure_text(added.error()),
              "new.txt: only changes of a file in HEAD can be committed partially");
    EXPECT_EQ(trim(git_ok(dir, {"rev-parse", "HEAD"})), base);
    // b.txt was staged before the two refused commits and must still be the one staged file.
    EXPECT_EQ(git_ok(dir, {"diff", "--cached", "--name-only"}), "b.txt\n");

    auto id = commit_changes(
        *repo, "first change",
        {.run_hooks = true, .partial = {{.path = (dir / "f.txt").string(), .hunks = {first}}}});
    ASSERT_TRUE(id) << failure_text(id.error());
    std::string expected = before;
    expected.replace(expected.find("line 2\r"), 6, "LINE 2");
    EXPECT_EQ(git_ok(dir, {"show", "HEAD:f.txt"}), expected);
    EXPECT_EQ(git_ok(dir, {"show", "HEAD:b.txt"}), "b staged\n");     // what was staged goes in too
    EXPECT_EQ(git_ok(dir, {"diff", "--cached", "--name-only"}), "");  // the index equals the commit
    // Index against work tree: the second change is left over, and the committed first one must
    // not appear as a difference.
    const std::string left = git_ok(dir, {"diff", "--", "f.txt"});
    EXPECT_NE(left.find("+LINE 9"), std::string::npos) << left;
    EXPECT_EQ(left.find("LINE 2"), std::string::npos) << left;
    EXPECT_EQ(read_file(dir / "f.txt"), after);
    for (const auto& entry : fs::directory_iterator(dir / ".git"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tarnwick-index-")) << entry.path();
}

// A commit that fails (here: no identity anywhere) leaves the index as it was, whatever it was to
// stage and unstage, partly staged files included; the next commit takes only what is ticked then,
// and the index follows that commit.
TEST_F(VcsHistoryTest, AFailedCommitLeavesTheIndexAsItWas) {
    // git can take an identity from the system configuration, the environment or the host name.
    // All of these have to be shut out, or the first commit below would succeed.
    tarnwick::testing::ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
    // The guards live in this vector so that the variables stay unset for the whole test and come
    // back when it ends.
    std::vector<std::unique_ptr<tarnwick::testing::ScopedEnv>> unset;
    for (const char* name :
         {"EMAIL", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"})
        unset.push_back(std::make_unique<tarnwick::testing::ScopedEnv>(name, std::nullopt));
    struct Case {
        std::string name;
        bool born;              // HEAD has a commit; d.txt is partly staged, e.txt staged and unticked
        std::string committed;  // the files of the second commit
        std::string left;       // the status after it
    };
    // In the status, " M" means changed on disk but not staged. That is right for d.txt, whose
    // second line was never staged, and for e.txt, whose staged text was taken out again. In the
    // first case the repository has no commit yet.
    const std::vector<Case> cases{
        {"a first commit", false, "a.txt\n", "?? b.txt\n?? c.txt\n"},
        {"a later commit", true, "a.txt\nd.txt\n", " M d.txt\n M e.txt\n?? b.txt\n?? c.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = work() / (c.born ? "later" : "first");
        fs::create_directories(dir);
        git_ok(dir, {"init", "-q", "-b", "main"});
        // No name or e-mail is guessed from the host either.
        git_ok(dir, {"config", "user.useConfigOnly", "true"});
        const auto at = [&](const std::string& name) { return (dir / name).string(); };
        std::vector<std::string> unticked;
        if (c.born) {
            write_file(dir / "d.txt", "d\n");
            write_file(dir / "e.txt", "e\n");
            git_ok(dir, {"add", "d.txt", "e.txt"});
            // The identity is given for this one command and is not stored in the repository, so
            // the later attempt still finds none.
            git_ok(dir, {"-c", "user.name=Earlier", "-c", "user.email=earlier@example.invalid", "commit",
                         "-q", "-m", "base"});
            // d.txt ends up with three contents: "d" in HEAD, "d staged" in the index and a
            // further line on disk. Staging the file again from disk would lose the middle one.
            write_file(dir / "d.txt", "d staged\n");
            git_ok(dir, {"add", "d.txt"});
            write_file(dir / "d.txt", "d staged\nd not staged\n");
            write_file(dir / "e.txt", "e staged\n");
            git_ok(dir, {"add", "e.txt"});
            unticked.push_back(at("e.txt"));
        }
        for (const std::string name : {"a.txt", "b.txt", "c.txt"}) write_file(dir / name, name + "\n");
        VcsState state;
        state.host.window_project_root = [dir](std::string_view) { return std::optional<fs::path>(dir); };
        const fs::path index = dir / ".git" / "index";
        // In the first case nothing has been added yet, so there may be no index file at all, and
        // the failed commit must not leave one behind.
        const bool had_index = fs::exists(index);
        const std::string index_bytes = read_file(index);
        const std::string entries = git_ok(dir, {"ls-files", "--stage"});

        // Asks for three new files to be staged and, in the later case, for e.txt to be unstaged,
        // so a failure has both kinds of index change to keep out.
        auto failed =
            commit_in_window(state, "main", std::nullopt, "all three", {.run_hooks = true},
                             {.stage = {at("a.txt"), at("b.txt"), at("c.txt")}, .unstage = unticked});
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message().find("Please tell me who you are"), std::string::npos)
            << failed.error().message();
        EXPECT_EQ(fs::exists(index), had_index);
        EXPECT_EQ(read_file(index), index_bytes);
        EXPECT_EQ(git_ok(dir, {"ls-files", "--stage"}), entries);
        for (const auto& entry : fs::directory_iterator(dir / ".git"))
            EXPECT_FALSE(entry.path().filename().string().starts_with("tarnwick-index-")) << entry.path();

        // b.txt and c.txt unticked now.
        git_ok(dir, {"config", "user.name", "Test Person"});
        git_ok(dir, {"config", "user.email", "test@example.invalid"});
        // d.txt is in neither list, so it goes in as staged. If the failed attempt had left b.txt
        // and c.txt in the index, they would be committed here too.
        auto made = commit_in_window(state, "main", std::nullopt, "only a", {.run_hooks = true},
                                     {.stage = {at("a.txt")}, .unstage = unticked});
        ASSERT_TRUE(made) << made.error().message();
        EXPECT_EQ(*made, trim(git_ok(dir, {"rev-parse", "HEAD"})));
        EXPECT_EQ(git_ok(dir, {"show", "--name-only", "--format=", "HEAD"}), c.committed);
        EXPECT_EQ(git_ok(dir, {"status", "--porcelain"}), c.left);
        if (c.born) {
            EXPECT_EQ(git_ok(dir, {"show", "HEAD:d.txt"}), "d staged\n");  // as it was staged
            EXPECT_EQ(git_ok(dir, {"show", "HEAD:e.txt"}), "e\n");         // left out
        }
    }
}

TEST_F(VcsHistoryTest, PartialCommitOfUtf16KeepsItsByteOrderMark) {
    fs::path dir = work() / "pw";
    init_repo(dir);
    // Builds UTF-16LE by hand: the two-byte mark FF FE, then a zero byte after each ASCII
    // character. The explicit length and the single-character appends avoid any stop at a NUL.
    auto utf16 = [](std::string_view ascii) {
        std::string out("\xFF\xFE", 2);
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    write_file(dir / "w.txt", utf16("one\ntwo\nthree\nfour\nfive\nsix\n"));
    git_ok(dir, {"add", "w.txt"});
    git_ok(dir, {"commit", "-q", "-m", "wide"});
    write_file(dir / "w.txt", utf16("ONE\ntwo\nthree\nfour\nfive\nSIX\n"));
    auto repo = open(dir);
    // The changes are worked out on decoded text without the mark, so their line numbers are those
    // of the readable lines.
    const auto hunks = diff_hunks("one\ntwo\nthree\nfour\nfive\nsix\n", "ONE\ntwo\nthree\nfour\nfive\nSIX\n");
    ASSERT_EQ(hunks.size(), 2u);
    const auto wide = *TextEncoding::for_label("UTF-16LE");
    // Commits the second change alone. The callback supplies the encoding for a path, which is
    // needed to split the file into lines and to write the result back.
    auto id = commit_changes(
        *repo, "wide change",
        {.run_hooks = true,
         .partial = {{.path = "w.txt",
                      .hunks = {{hunks[1].start, hunks[1].lines, hunks[1].old_start, hunks[1].old_lines}}}}},
        [&](const fs::path&) { return wide; });
    ASSERT_TRUE(id) << failure_text(id.error());
    // Compares whole files: one mark at the start, "one" still in small letters and just the last
    // line changed.
    EXPECT_EQ(git_ok(dir, {"show", "HEAD:w.txt"}), utf16("one\ntwo\nthree\nfour\nfive\nSIX\n"));
    // Read as UTF-8, the same bytes hold NULs: refused as binary.
    auto binary = commit_changes(*repo, "x", {.run_hooks = true, .partial = {{.path = "w.txt", .hunks = {}}}},
                                 [](const fs::path&) { return TextEncoding::utf8(); });
    ASSERT_FALSE(binary);
    EXPECT_EQ(failure_text(binary.error()), "w.txt: binary files cannot be committed partially");
}

TEST_F(VcsHistoryTest, UndoTheLastCommit) {
    fs::path dir = work() / "u";
    init_repo(dir);
    auto repo = open(dir);
    const std::string root_id = trim(git_ok(dir, {"rev-parse", "HEAD"}));
    write_file(dir / "a", "1\n");
    git_ok(dir, {"add", "a"});
    git_ok(dir, {"commit", "-q", "-m", "second\n\nbody"});
    const std::string second = trim(git_ok(dir, {"rev-parse", "HEAD"}));

    // The caller names the commit it means to undo, and a commit that is no longer the tip is
    // refused, so a stale request cannot remove a newer one.
    auto older = undo_last_commit(*repo, root_id);
    ASSERT_FALSE(older);
    EXPECT_EQ(failure_text(older.error()), "only the latest commit of the current branch can be undone");
    // An abbreviated id is accepted, and the answer is the full message, body included, with no
    // newline at the end.
    EXPECT_EQ(undo_last_commit(*repo, second.substr(0, 7)).value(), "second\n\nbody");
    EXPECT_EQ(trim(git_ok(dir, {"rev-parse", "HEAD"})), root_id);
    EXPECT_EQ(git_ok(dir, {"diff", "--cached", "--name-only"}), "a\n");

    // The first commit on a branch: the branch becomes unborn, the files stay staged.
    git_ok(dir, {"checkout", "-q", "--detach"});
    // Undoing a root commit means leaving its branch without commits, and a detached HEAD has no
    // branch to do that to.
    EXPECT_EQ(failure_text(undo_last_commit(*repo, "HEAD").error()),
              "cannot undo the initial commit on a detached HEAD");
    git_ok(dir, {"checkout", "-q", "main"});
    EXPECT_EQ(undo_last_commit(*repo, "main").value(), "first");
    // The call has to succeed and answer false; testing the result alone would pass for either
    // answer.
    auto born = head_is_born(*repo);
    EXPECT_TRUE(born && !*born);
    EXPECT_EQ(git_ok(dir, {"diff", "--cached", "--name-only"}), "README.md\na\n");
    EXPECT_EQ(failure_text(undo_last_commit(*repo, "HEAD").error()), "there is no commit to undo");

    // A merge at the tip, and a merge in progress, are refused.
    fs::path other = work() / "u2";
    // The comma operator runs init_repo first and then yields the path, so the repository exists
    // before import writes to it.
    auto m =
        import((init_repo(other, true), other),
               {{.mark = 1, .message = "A\n", .files = {{"f", "1\n"}}},
                {.branch = "side", .mark = 2, .parents = {1}, .message = "S\n", .files = {{"f", "2\n"}}},
                {.mark = 3, .parents = {1}, .message = "B\n", .files = {{"g", "1\n"}}},
                {.mark = 4, .parents = {3, 2}, .message = "M\n", .files = {{"f", "2\n"}, {"g", "1\n"}}},
                {.branch = "clash", .mark = 5, .parents = {1}, .message = "C\n", .files = {{"f", "3\n"}}}});
    git_ok(other, {"reset", "-q", "--hard", "main"});
    auto merged = open(other);
    EXPECT_EQ(failure_text(undo_last_commit(*merged, "HEAD").error()),
              "cannot undo a merge commit; use Reset Current Branch to Here on its first parent instead");
    platform::SpawnOptions options;
    // main has f=2 and clash f=3 over a common f=1, so this merge stops with a conflict and stays
    // in progress. Its non-zero exit is expected, hence the ignored result.
    options.argv = {"git", "-C", other.string(), "merge", "clash"};
    (void)platform::run_and_capture(options);
    // HEAD is still the merge commit from before, yet the answer is about the operation in
    // progress: that check comes first.
    EXPECT_EQ(failure_text(undo_last_commit(*merged, "HEAD").error()),
              "cannot undo a commit while a merge, rebase or cherry-pick is in progress");
}

// ---- the pipeline ----

TEST_F(VcsHistoryTest, ChangingCommandsWaitForTheRepositoryLockAndReadingOnesDoNot) {
    fs::path dir = work() / "p";
    init_repo(dir);
    VcsState state;
    state.host.window_project_root = [dir](std::string_view) { return std::optional<fs::path>(dir); };
    write_file(dir / "a", "1\n");
    git_ok(dir, {"add", "a"});

    auto lock = git::repo_lock(dir);
    // Holding the lock here, before the thread starts, guarantees that the commit finds it taken.
    std::unique_lock held(*lock);
    std::atomic<bool> done = false;
    // Read before the thread starts, so that a higher count later shows that a command began to
    // wait after this point.
    const auto waits = git::repo_lock_waits();
    std::thread committer([&] {
        auto result = run_history_command(state, "main", std::nullopt, {.changing = true},
                                          [](const RepoHandle& r) -> Result<nlohmann::ordered_json> {
                                              auto id = commit_changes(r, "locked", {.run_hooks = true});
                                              if (!id) return std::unexpected(id.error());
                                              return nlohmann::ordered_json(*id);
                                          });
        EXPECT_TRUE(result) << result.error().message();
        done = true;
    });
    // A reading command runs meanwhile.
    auto logged = log_of_window(state, "main", std::nullopt, page());
    ASSERT_TRUE(logged) << logged.error().message();
    // One commit, the one from init_repo: "locked" cannot be in the log while the lock is held.
    EXPECT_EQ(logged->size(), 1u);
    // The commit has found the lock held and waits for it.
    EXPECT_TRUE(testing::wait_until([&] { return git::repo_lock_waits() > waits || done; }));
    // The wait above also ends when done is set, so a commit that ignored the lock is reported
    // here at once and not after a timeout.
    EXPECT_FALSE(done);
    EXPECT_GT(git::repo_lock_waits(), waits);
    // Must come before the join: the thread cannot finish until the lock is free.
    held.unlock();
    committer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(trim(git_ok(dir, {"log", "-1", "--format=%s"})), "locked");

    // While a remote operation runs there, a changing command is refused before it runs; a log is not.
    {
        // The folder counts as busy while this guard lives; the braces end that before the
        // commands further down.
        RemoteBusyGuard remote(dir);
        ASSERT_TRUE(remote.registered());
        bool ran = false;
        auto refused = run_history_command(state, "main", std::nullopt, {.changing = true},
                                           [&](const RepoHandle&) -> Result<nlohmann::ordered_json> {
                                               ran = true;
                                               return nlohmann::ordered_json();
                                           });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind_name(), "vcsRemoteBusy");
        EXPECT_EQ(refused.error().message(), dir.string() + " is busy with a remote operation");
        // The flag shows that the callback was not entered, so the refusal came before any work on
        // the repository.
        EXPECT_FALSE(ran);
        EXPECT_TRUE(log_of_window(state, "main", std::nullopt, page()));
    }

    // Failures become application errors; a path outside the window is refused before the log runs.
    auto outside = page();
    outside.path = "/elsewhere/file";
    EXPECT_EQ(log_of_window(state, "main", std::nullopt, outside).error().kind_name(), "vcsNotInScope");
    // Default options make this a reading command. The undo fails on the unknown name before it
    // changes anything, and the pipeline turns the error into kind gitError with "git error: " put
    // in front.
    auto failed = run_history_command(state, "main", std::nullopt, {},
                                      [](const RepoHandle& r) -> Result<nlohmann::ordered_json> {
                                          auto undone = undo_last_commit(r, "nope");
                                          if (!undone) return std::unexpected(undone.error());
                                          return nlohmann::ordered_json(*undone);
                                      });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "gitError");
    EXPECT_TRUE(failed.error().message().starts_with("git error: unknown revision nope: "))
        << failed.error().message();
}

}  // namespace
}  // namespace tarnwick::vcs
