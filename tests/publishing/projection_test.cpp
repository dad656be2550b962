// Specification documents read from real commits: which paths count, their criteria, and hashes
// checked against the ones python3 computes for the same document.
#include "publishing/projection.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

#include "git/git_fixture.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::write_file;

// A path needs the folder specs in lower case, at least one folder below it, no folder named
// contracts at any depth, and a file SPEC-<area>-<number> ending in .md. Text after the number is
// dropped, so SPEC-auth-0007-login gives SPEC-auth-0007, while 7a is no number and 0000 is
// refused. Backslashes count as separators.
TEST(SpecificationPaths, WhichPathsAreSpecifications) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"specs/auth/SPEC-auth-0007.md", "SPEC-auth-0007"},
        {"specs/auth/SPEC-auth-0007-login.md", "SPEC-auth-0007"},
        {"specs/auth/deep/er/SPEC-auth-12-x-y.md", "SPEC-auth-12"},
        {"specs\\auth\\SPEC-auth-0007.md", "SPEC-auth-0007"},
        {"specs/auth/SPEC-auth-1.md.md", "SPEC-auth-1"},
        {"specs/SPEC-auth-0007.md", std::nullopt},
        {"specs/contracts/SPEC-auth-1.md", std::nullopt},
        {"specs/auth/contracts/SPEC-auth-2.md", std::nullopt},
        {"specs/auth/SPEC-auth.md", std::nullopt},
        {"specs/auth/SPEC-auth-0000.md", std::nullopt},
        {"specs/auth/SPEC-auth-7a.md", std::nullopt},
        {"specs/auth/SPEC--7.md", std::nullopt},
        {"specs/auth/README.md", std::nullopt},
        {"specs/auth/SPEC-auth-7.txt", std::nullopt},
        {"Specs/auth/SPEC-auth-7.md", std::nullopt},
        {"docs/auth/SPEC-auth-7.md", std::nullopt},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(spec_id_from_path(path), id) << path;
}

struct CriteriaCase {
    std::string text;
    std::vector<SpecCriterion> criteria;
};

// A dash after the identifier is dropped, be it an em dash, an en dash or two hyphens, but a colon
// stays in the text. Lines indented by two spaces are joined with one space. A blank line, a tab
// or an unindented line closes the criterion for good, so "nor this" is not taken up again.
// Repeated identifiers are kept, and code fences have no special meaning.
TEST(SpecificationCriteria, OpeningLinesContinuationsAndDashes) {
    const std::vector<CriteriaCase> cases{
        {"- **CA-1** The key\n", {{"CA-1", "The key"}}},
        {"- **CA-1**: The key", {{"CA-1", ": The key"}}},
        {"- **CA-2** \xE2\x80\x94 The key\n- **CA-3** \xE2\x80\x93 Other\n- **CA-4** -- Third",
         {{"CA-2", "The key"}, {"CA-3", "Other"}, {"CA-4", "Third"}}},
        {"- **CA-5**\n  first\n  second\n", {{"CA-5", "first second"}}},
        {"- **CA-5**\n\n  after a blank\n", {{"CA-5", ""}}},
        {"- **CA-6** a\n\tnot part\n  nor this\n", {{"CA-6", "a"}}},
        {"- **CA-7** a\r\n  b\r\n", {{"CA-7", "a b"}}},
        {"- **CA-8** one\n- **CA-8** two\n", {{"CA-8", "one"}, {"CA-8", "two"}}},
        {"- **CA-12a** nothing\n-**CA-1** nothing\n- CA-1 nothing\n", {}},
        {"  - **CA-007**  kept zeros  \n    - **CA-9** indented opening\n",
         {{"CA-007", "kept zeros"}, {"CA-9", "indented opening"}}},
        {"text\n```\n- **CA-10** in a fence\n```\n", {{"CA-10", "in a fence"}}},
        {"- **CA-11** a\n  b  \nnext paragraph\n  not a continuation\n", {{"CA-11", "a b"}}},
    };
    for (const auto& c : cases) {
        const auto got = parse_spec_criteria(c.text);
        // Ends the test on a different count, because the loop below indexes both lists by the
        // size of one.
        ASSERT_EQ(got.size(), c.criteria.size()) << c.text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, c.criteria[i].id) << c.text;
            EXPECT_EQ(got[i].text, c.criteria[i].text) << c.text;
        }
    }
}

// Each test gets a fresh repository whose first commit holds no specifications. The hash is
// checked against a second implementation, so that an error in the C++ serialization cannot
// confirm itself.
class CommitProjection : public tarnwick::testing::GitTest {
protected:
    void SetUp() override { tarnwick::testing::init_repo(repo); }
    // The hash python3 computes over the same body and criteria.
    std::string python_hash(const ProjectedSpecification& spec, const std::string& body) {
        // The criteria come from the record under test and the body from the caller. This helper
        // therefore checks the hash alone; the parsing of criteria has to be checked separately.
        nlohmann::json doc = {{"body", body}, {"criteria", nlohmann::json::array()}};
        for (const auto& c : spec.criteria) doc["criteria"].push_back({{"id", c.id}, {"text", c.text}});
        const fs::path input = root() / "projection.json";
        write_file(input, doc.dump());
        // Python rebuilds the object member by member, body before criteria and id before text, so
        // the order in the input file has no effect. The compact separators and ensure_ascii=False
        // matter: added spaces or escaped letters would change the bytes and so the hash.
        auto run = platform::run_and_capture(
            {.argv = {"python3", "-c",
                      "import sys, json, hashlib\n"
                      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                      "t = json.dumps({'body': d['body'], 'criteria': [{'id': c['id'], 'text': c['text']} "
                      "for c in "
                      "d['criteria']]}, separators=(',', ':'), ensure_ascii=False)\n"
                      "print(hashlib.sha256(t.encode('utf-8')).hexdigest())\n",
                      input.string()}});
        EXPECT_TRUE(run && run->status.success());
        // print adds a newline, which must go before the comparison. If python3 could not be run,
        // the empty text matches no hash and the caller fails too.
        return run ? std::string(app::trim_unicode_space(run->out)) : "";
    }
    fs::path repo = work() / "gov";
};

TEST_F(CommitProjection, ACommitListsItsSpecificationsInGitsOrder) {
    // Holds the characters on which JSON writers may differ: carriage returns, quotes, a control
    // character, a backslash, a slash and a letter outside ASCII. The hash agrees with Python's
    // only if each is written the same way.
    const std::string auth =
        "# Login\r\n\r\n- **CA-1** \xE2\x80\x93 The user signs in\r\n  with a \"password\"\r\n"
        "- **CA-1** again\r\n\x01 ctl \\ slash/ caf\xC3\xA9\n";
    const std::string nested = "- **CA-2** \xE2\x80\x94 nested\n";
    write_file(repo / "specs/auth/SPEC-auth-0007.md", auth);
    write_file(repo / "specs/auth/deep/SPEC-auth-0008-more.md", nested);
    // This file and the three after it lie below specs but do not count: one is in a contracts
    // folder, two have other names, and the last has no folder between specs and itself.
    write_file(repo / "specs/auth/contracts/SPEC-auth-2.md", "- **CA-1** no\n");
    write_file(repo / "specs/contracts/api.md", "x\n");
    write_file(repo / "specs/README.md", "x\n");
    write_file(repo / "specs/SPEC-top-1.md", "x\n");
    git_ok(repo, {"add", "-A"});
    // The files added above are still only staged, and this commit takes them in along with the
    // new one. All three specifications can thus be read at a single commit.
    const std::string commit = commit_file(repo, "specs/auth/empty/SPEC-auth-0009.md", "no criteria\n");

    auto listed = list_specifications_at_commit(repo, commit);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 3u);
    // Git orders a tree by bytes, and the capital S sorts before the small d and e. The file
    // directly in specs/auth therefore precedes the folders deep and empty.
    EXPECT_EQ((*listed)[0].path, "specs/auth/SPEC-auth-0007.md");
    EXPECT_EQ((*listed)[0].id, "SPEC-auth-0007");
    EXPECT_EQ((*listed)[0].commit, commit);
    ASSERT_EQ((*listed)[0].criteria.size(), 2u);
    // Put together from two lines: the en dash and the carriage returns are gone, and the indented
    // line is joined with one space. The hash further down still covers the body with all of them.
    EXPECT_EQ((*listed)[0].criteria[0].text, "The user signs in with a \"password\"");
    EXPECT_EQ((*listed)[0].criteria[1].id, "CA-1");
    EXPECT_EQ((*listed)[1].path, "specs/auth/deep/SPEC-auth-0008-more.md");
    EXPECT_EQ((*listed)[1].id, "SPEC-auth-0008");
    EXPECT_EQ((*listed)[2].path, "specs/auth/empty/SPEC-auth-0009.md");
    EXPECT_TRUE((*listed)[2].criteria.empty());
    EXPECT_EQ((*listed)[0].hash, python_hash((*listed)[0], auth));
    EXPECT_EQ((*listed)[1].hash, python_hash((*listed)[1], nested));
    EXPECT_EQ((*listed)[2].hash, python_hash((*listed)[2], "no criteria\n"));

    // One document alone gives the same record; a path that is no specification or is not there, none.
    EXPECT_EQ(read_specification_at_commit(repo, commit, "specs/auth/SPEC-auth-0007.md"), (*listed)[0]);
    EXPECT_EQ(read_specification_at_commit(repo, commit, "specs/README.md"), std::nullopt);
    EXPECT_EQ(read_specification_at_commit(repo, commit, "specs/auth/SPEC-auth-0099.md"), std::nullopt);
    // A commit that cannot be read gives no record here, just like an absent path, whereas listing
    // at an unknown commit is an error.
    EXPECT_EQ(read_specification_at_commit(repo, "0000000000000000000000000000000000000000",
                                           "specs/auth/SPEC-auth-0007.md"),
              std::nullopt);
}

// The hash covers the body exactly as stored besides the criteria, so changes that trimming hides
// from the criteria still show in it. Three spaces at the end of a line are enough.
TEST_F(CommitProjection, LineEndsAndWordingChangeTheHashNotTheCriteria) {
    const auto lf = project_document("p", "SPEC-a-1", "c", "- **CA-1** a\n  b\n");
    const auto crlf = project_document("p", "SPEC-a-1", "c", "- **CA-1** a\r\n  b\r\n");
    const auto trailing = project_document("p", "SPEC-a-1", "c", "- **CA-1** a\n  b   \n");
    EXPECT_EQ(lf.criteria, crlf.criteria);
    EXPECT_EQ(lf.criteria, trailing.criteria);
    EXPECT_NE(lf.hash, crlf.hash);
    EXPECT_NE(lf.hash, trailing.hash);
    // Path, identifier and commit all differ here and the hash does not: it depends on the content
    // alone, so a moved or renamed document keeps it.
    EXPECT_EQ(lf.hash, project_document("q", "SPEC-b-2", "d", "- **CA-1** a\n  b\n").hash);
}

TEST_F(CommitProjection, AnUnknownCommitFailsAndOneWithoutSpecificationsListsNothing) {
    // The commit made by init_repo exists but has no specifications. That is a successful empty
    // list, to be told apart from the failure below.
    const std::string head = std::string(app::trim_unicode_space(git_ok(repo, {"rev-parse", "HEAD"})));
    auto empty = list_specifications_at_commit(repo, head);
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->empty());
    // Well formed as a commit id but absent from this repository, so it is git that fails, and its
    // message is passed on behind a fixed prefix.
    auto unknown = list_specifications_at_commit(repo, "1234567890123456789012345678901234567890");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "gitError");
    EXPECT_TRUE(unknown.error().message().starts_with("git error: listing the specifications: "))
        << unknown.error().message();
    // A commit that looks like an option must fail like any other unknown one.
    EXPECT_FALSE(list_specifications_at_commit(repo, "--output=x"));
}

}  // namespace
}  // namespace tarnwick::publishing
