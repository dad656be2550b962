/*
 * Builds real state in a scratch repository with plain git commands and checks what the queries
 * answer about it, then checks branch comparison and path helpers on text alone. Three shapes of
 * answer recur: yes/no/unknown, a result that can carry an error, and an optional. Many tests also
 * ask about a missing folder or a plain one, because callers depend on telling "no" from "could
 * not ask".
 */
#include "git/queries.h"

#include <gmock/gmock.h>

#include "git/paths.h"
#include "git/worktree.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class QueriesTest : public tarnwick::testing::GitTest {
protected:
    void SetUp() override { init_repo(repo); }
    // Initialised while the fixture is constructed, so work() has to answer before SetUp runs.
    const fs::path repo = work() / "repo";
};

TEST_F(QueriesTest, BranchesAndHead) {
    EXPECT_EQ(current_branch(repo), "main");
    auto head = head_commit(repo);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 40u);
    // A detached HEAD has no branch name; the expected answer is then the word HEAD, not an error
    // or an empty string.
    git_ok(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(current_branch(repo), "HEAD");
    git_ok(repo, {"checkout", "-q", "main"});

    git_ok(repo, {"branch", "feature/x"});
    // Writing the remote-tracking ref directly needs no remote and no fetch. "shared" now exists
    // only under origin and "feature/x" only locally, so a lookup in the wrong namespace gives the
    // opposite answer.
    git_ok(repo, {"update-ref", "refs/remotes/origin/shared", "HEAD"});
    EXPECT_EQ(local_branch_exists(repo, "feature/x"), OptionalBool::yes);
    EXPECT_EQ(local_branch_exists(repo, "shared"), OptionalBool::no);
    EXPECT_EQ(remote_branch_exists(repo, "shared"), OptionalBool::yes);
    EXPECT_EQ(remote_branch_exists(repo, "feature/x"), OptionalBool::no);

    // Falls back to the origin ref when there is no local branch: "shared" becomes
    // "origin/shared", while "feature/x" stays bare.
    EXPECT_EQ(resolve_branch_ref(repo, "shared"), "origin/shared");
    EXPECT_EQ(resolve_branch_ref(repo, "feature/x"), "feature/x");
    EXPECT_EQ(resolve_branch_ref(repo, "nothing"), std::nullopt);
    // Here only the origin side counts: "feature/x" exists locally and is still an error.
    EXPECT_EQ(resolve_integration_commit(repo, "shared"), *head);
    EXPECT_EQ(resolve_integration_commit(repo, "feature/x").error().message(),
              "origin/feature/x is not in this clone: fetch that branch and press again");
}

TEST_F(QueriesTest, ListLocalBranchesSortedAndEmptyWithoutCommits) {
    git_ok(repo, {"branch", "zeta"});
    git_ok(repo, {"branch", "Alpha"});
    git_ok(repo, {"branch", "beta"});
    EXPECT_THAT(list_local_branches(repo), ElementsAre("Alpha", "beta", "main", "zeta"));

    // A repository without commits has an unborn main and no branch ref, so the list is empty. A
    // missing folder also gives an empty list, so the result alone cannot tell the two apart.
    const auto fresh = work() / "fresh";
    init_repo(fresh, /*empty=*/true);
    EXPECT_TRUE(list_local_branches(fresh).empty());
    EXPECT_TRUE(list_local_branches(work() / "not-there").empty());
}

TEST_F(QueriesTest, RepositoryAndWorktreeTests) {
    EXPECT_TRUE(is_git_repository(repo));
    EXPECT_FALSE(is_git_repository(work()));
    EXPECT_FALSE(is_git_repository(repo / "README.md"));  // a file: git is not asked
    EXPECT_FALSE(is_git_repository(work() / "missing"));

    EXPECT_EQ(is_linked_worktree(repo), false);
    const auto linked = work() / ".worktrees" / "repo" / "linked";
    // A linked worktree holds a .git file that points back into the main repository, where the
    // main one has a .git folder; both are work trees, yet they must get opposite answers.
    ASSERT_TRUE(add_worktree(repo, linked, "linked", std::nullopt));
    EXPECT_EQ(is_linked_worktree(linked), true);
    EXPECT_FALSE(is_linked_worktree(work() / "missing"));
}

TEST_F(QueriesTest, BranchNameValidity) {
    struct Case {
        std::string name;
        OptionalBool valid;
    };
    // The refused rows break different ref name rules: a double dot, a space, a leading dash, a
    // .lock ending. The dashed names must come back as "no", not as whatever git would do with an
    // option.
    for (const auto& c : std::vector<Case>{{"feature/login", OptionalBool::yes},
                                           {"fix-42", OptionalBool::yes},
                                           {"a..b", OptionalBool::no},
                                           {"has space", OptionalBool::no},
                                           {"-x", OptionalBool::no},
                                           {"--help", OptionalBool::no},
                                           {"ends.lock", OptionalBool::no}}) {
        EXPECT_EQ(is_valid_branch_name(repo, c.name), c.valid) << c.name;
    }
}

TEST_F(QueriesTest, ConfigValuesAndUpstreams) {
    // Two layers: the outer result says whether the read worked, the inner optional whether the
    // key is set. An unset key is therefore a success that holds nothing.
    EXPECT_EQ(git_config_value(repo, "user.name").value(), std::optional<std::string>("Test Person"));
    EXPECT_EQ(git_config_value(repo, "no.such-key").value(), std::optional<std::string>());
    EXPECT_FALSE(git_config_value(repo, "--list"));  // unknown: never handed to git as an option

    // Only "tracked" has both the remote origin and a merge ref of its own name. The other two
    // break one condition each: "upstream-only" has another remote, "renamed" merges
    // refs/heads/other.
    git_ok(repo, {"branch", "tracked"});
    git_ok(repo, {"config", "branch.tracked.remote", "origin"});
    git_ok(repo, {"config", "branch.tracked.merge", "refs/heads/tracked"});
    git_ok(repo, {"branch", "upstream-only"});
    git_ok(repo, {"config", "branch.upstream-only.remote", "upstream"});
    git_ok(repo, {"config", "branch.upstream-only.merge", "refs/heads/upstream-only"});
    git_ok(repo, {"branch", "renamed"});
    git_ok(repo, {"config", "branch.renamed.remote", "origin"});
    git_ok(repo, {"config", "branch.renamed.merge", "refs/heads/other"});

    EXPECT_EQ(tracks_upstream(repo, "tracked"), OptionalBool::yes);
    EXPECT_EQ(tracks_upstream(repo, "upstream-only"), OptionalBool::no);
    EXPECT_EQ(tracks_upstream(repo, "renamed"), OptionalBool::no);
    EXPECT_EQ(tracks_upstream(repo, "main"), OptionalBool::no);
    EXPECT_EQ(branch_has_remote(repo, "tracked"), OptionalBool::yes);
    EXPECT_EQ(branch_has_remote(repo, "main"), OptionalBool::no);
    // Not being able to ask gives unknown, which callers must not read as "has no upstream".
    EXPECT_EQ(tracks_upstream(work() / "missing", "main"), OptionalBool::unknown);
}

TEST_F(QueriesTest, IgnoreRulesAskWithoutTheLeadingSlash) {
    write_file(repo / ".gitignore", "build/\n");
    // Nothing named build exists on disk; git decides from the path text. The leading slashes have
    // to go first, or git would take the path as absolute and outside the repository.
    EXPECT_EQ(is_git_ignored(repo, "/build/out"), true);
    EXPECT_EQ(is_git_ignored(repo, "//build/out"), true);
    EXPECT_EQ(is_git_ignored(repo, "src/main.cpp"), false);
    // A path that looks like an option is still a path.
    EXPECT_EQ(is_git_ignored(repo, "-q"), false);

    // Outside a repository there is no answer, so this is an error and not false. Its message
    // shows the path with the slash already removed.
    auto outside = is_git_ignored(work(), "/build/out");
    ASSERT_FALSE(outside);
    EXPECT_THAT(outside.error().message(),
                HasSubstr("git error: asking whether git ignores build/out: fatal:"));
}

TEST_F(QueriesTest, AncestryAndChanges) {
    const auto first = std::string(head_commit(repo).value());
    const auto second = commit_file(repo, "a.txt", "a\n");
    EXPECT_EQ(is_ancestor_of(repo, first, second), true);
    // A commit counts as its own ancestor.
    EXPECT_EQ(is_ancestor_of(repo, second, second), true);
    EXPECT_EQ(is_ancestor_of(repo, second, first), false);
    // git answers this question with exit 0 or 1; another code, 128 here, is an error and must not
    // pass for "no".
    auto unknown = is_ancestor_of(repo, "no-such", first);
    ASSERT_FALSE(unknown);
    EXPECT_THAT(unknown.error().message(),
                HasSubstr("git merge-base --is-ancestor 'no-such' '" + first + "' ended with exit 128: "));
    auto option = is_ancestor_of(repo, "--all", first);
    ASSERT_FALSE(option);
    EXPECT_THAT(option.error().message(), HasSubstr("could be read as an option"));

    EXPECT_EQ(worktree_has_changes(repo), false);
    // An untracked file alone counts as a change.
    write_file(repo / "untracked.txt", "x");
    EXPECT_EQ(worktree_has_changes(repo), true);
    auto missing = worktree_has_changes(work() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().message(),
                HasSubstr("checking for changes in " + (work() / "missing").string()));
}

TEST(GitBranchCheck, AMismatchNeedsTwoKnownBranchesThatDiffer) {
    using Read = Result<std::string>;
    struct Case {
        std::string expected;
        Read current;
        std::optional<BranchMismatch> mismatch;
    };
    // Only the second row has two known names that differ. An empty expected name, an empty
    // current name and a failed read each count as unknown, so they report no mismatch.
    const std::vector<Case> cases = {
        {"main", Read("main"), std::nullopt},
        {"main", Read("feature/x"), BranchMismatch{"main", "feature/x"}},
        {"", Read("feature/x"), std::nullopt},
        {"main", Read(""), std::nullopt},
        {"main", Read(std::unexpected(errors::git_error("no repository"))), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(branch_mismatch(c.expected, c.current), c.mismatch) << c.expected;
}

TEST(GitPaths, VerbatimForms) {
    struct Case {
        std::string in, out;
    };
    // A drive path gets the prefix, an upper-case letter, backslashes, and loses "." and the last
    // slash: d:/x/./y/ becomes \\?\D:\x\y. Windows does not resolve ".." behind that prefix, so
    // such a path stays as it is, as do relative, share and POSIX paths.
    for (const auto& c : std::vector<Case>{
             {R"(C:\a\b)", R"(\\?\C:\a\b)"},
             {R"(c:\a\b)", R"(\\?\C:\a\b)"},
             {"d:/x/./y/", R"(\\?\D:\x\y)"},
             {R"(C:\a\..\b)", R"(C:\a\..\b)"},
             {R"(a\b)", R"(a\b)"},
             {R"(\\server\share\x)", R"(\\server\share\x)"},
             {"/home/u/repo", "/home/u/repo"},
         }) {
        EXPECT_EQ(to_verbatim_path(c.in).string(), c.out) << c.in;
    }
}

TEST(GitPaths, TextKeysNamesAndParents) {
    // Slash direction and a trailing slash do not matter, letter case in folder names does.
    EXPECT_TRUE(same_path_text(R"(C:\a\b\)", "C:/a/b"));
    EXPECT_FALSE(same_path_text("/a/B", "/a/b"));
    EXPECT_EQ(path_text_key("///"), "");
    EXPECT_EQ(folder_name("/src/app/"), "app");
    EXPECT_EQ(folder_name("/src/app/."), "app");
    // The name behind ".." cannot be told from the text, so there is none, as for the root.
    EXPECT_EQ(folder_name("/src/.."), std::nullopt);
    EXPECT_EQ(folder_name("/"), std::nullopt);
    EXPECT_EQ(parent_folder("/src/app"), fs::path("/src"));
    EXPECT_EQ(parent_folder("/src"), fs::path("/"));
    // An empty path and no path are different answers: "app" has an empty parent, "/" has none.
    EXPECT_EQ(parent_folder("app"), fs::path(""));
    EXPECT_EQ(parent_folder("/"), std::nullopt);
}

TEST_F(QueriesTest, EmptyFolders) {
    fs::create_directories(work() / "empty");
    EXPECT_TRUE(dir_is_empty(work() / "empty"));
    // A dot file counts as content. A missing folder is not reported as empty either.
    write_file(work() / "hidden" / ".keep", "");
    EXPECT_FALSE(dir_is_empty(work() / "hidden"));
    EXPECT_FALSE(dir_is_empty(work() / "missing"));
}

}  // namespace
}  // namespace tarnwick::git
