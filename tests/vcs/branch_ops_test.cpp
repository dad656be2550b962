/*
 * Deletes, restores, renames and checks out branches in a real repository and compares the answers
 * with what git then reports. Some calls go to the functions on a repository handle, others to the
 * ones for a window, which take the inherited state and put "git error: " before the message.
 * Deleting answers a DeletedBranch record that restoring takes back, while a checkout answers an
 * outcome whose kind may also be a stop that the user has to decide on. Remote-tracking branches
 * are written with update-ref, so no remote is contacted.
 */
#include "vcs/branches/branch_ops.h"
#include "vcs/status/checkout.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;

// Output of git ends in a line end, which would spoil comparisons with object and branch names.
std::string branch_ops_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A repository "repo" in the project folder of the window "main".
class BranchOpsSuite : public WindowRepoTest {
protected:
    // Opened at the first call and kept for the rest of the test, so the returned reference stays
    // good while git_ok changes the repository on disk.
    const RepoHandle& handle() {
        if (!opened) opened = *open_repo_handle(root);
        return *opened;
    }
    std::string rev(const std::string& what) { return branch_ops_line(git_ok(root, {"rev-parse", what})); }
    bool has_branch(const std::string& name) {
        // The full reference name with --verify keeps a tag or remote-tracking branch of the same
        // name from counting. A git that could not be run also gives false.
        auto shown = run_git(root, {"show-ref", "--verify", "--quiet", "refs/heads/" + name});
        return shown && shown->success();
    }

    Repo opened;
};

TEST_F(BranchOpsSuite, UnmergedDeleteIsForcedAndRestoreBringsBackUpstream) {
    // git accepts origin/main as an upstream when a remote's fetch refspec covers it. Adding the
    // remote writes that refspec, and the address itself need not exist.
    git_ok(root, {"remote", "add", "origin", (work() / "nowhere.git").string()});
    git_ok(root, {"update-ref", "refs/remotes/origin/main", rev("HEAD")});
    git_ok(root, {"checkout", "-q", "-b", "feature"});
    // This commit is neither in main nor in the upstream, so git's plain delete refuses the branch
    // as not fully merged.
    const auto tip = commit_file(root, "f.txt", "f\n");
    git_ok(root, {"branch", "-q", "--set-upstream-to=origin/main"});
    // git does not delete the branch that is checked out, so the test leaves it first.
    git_ok(root, {"checkout", "-q", "main"});

    auto deleted = delete_branch_in_window(state, "main", std::nullopt, "  feature ");
    ASSERT_TRUE(deleted) << deleted.error().message();
    // The record repeats the name as it was given, spaces included, although the trimmed name is
    // the one deleted.
    EXPECT_EQ(to_json(*deleted).dump(),
              R"({"name":"  feature ","tip":")" + tip + R"(","upstream":"origin/main","unmerged":true})");
    EXPECT_FALSE(has_branch("feature"));
    // Deleting a branch leaves the working files alone and records no label in the history.
    EXPECT_TRUE(history->labels().empty());

    // The answered record, read back as the command's argument, brings the branch back.
    auto record = read_deleted_branch(nlohmann::json::parse(to_json(*deleted).dump()));
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(*record, *deleted);
    // The name in the record still has its spaces, so restoring trims it again. Both the tip and
    // the upstream must come back.
    ASSERT_TRUE(restore_branch_in_window(state, "main", std::nullopt, *record));
    EXPECT_EQ(rev("feature"), tip);
    EXPECT_EQ(branch_ops_line(git_ok(root, {"rev-parse", "--abbrev-ref", "feature@{upstream}"})),
              "origin/main");

    // Restoring again meets git's "already exists".
    auto again = restore_branch_in_window(state, "main", std::nullopt, *record);
    ASSERT_FALSE(again);
    // The wording around this phrase is git's own, so just the phrase is compared.
    EXPECT_NE(again.error().message().find("already exists"), std::string::npos) << again.error().message();
}

// The branch is made at HEAD and so is contained in main; the delete needs no force and unmerged
// stays false.
TEST_F(BranchOpsSuite, MergedDeleteIsSafeAndWithoutUpstream) {
    git_ok(root, {"branch", "merged"});
    const auto tip = rev("merged");
    auto deleted = delete_branch(handle(), "merged");
    ASSERT_TRUE(deleted) << failure_text(deleted.error());
    EXPECT_EQ(*deleted,
              (DeletedBranch{.name = "merged", .tip = tip, .upstream = std::nullopt, .unmerged = false}));
    ASSERT_TRUE(restore_branch(handle(), *deleted));
    EXPECT_EQ(rev("merged"), tip);
}

TEST_F(BranchOpsSuite, ARestoredBranchIsMadeAtItsOwnTipNotAtHead) {
    git_ok(root, {"branch", "behind"});
    const auto tip = rev("behind");
    commit_file(root, "later.txt", "later\n");
    // Guards the point of the test: if HEAD were still at the tip, a branch restored at HEAD would
    // pass unnoticed.
    ASSERT_NE(rev("HEAD"), tip);
    auto deleted = delete_branch(handle(), "behind");
    ASSERT_TRUE(deleted) << failure_text(deleted.error());
    ASSERT_TRUE(restore_branch(handle(), *deleted));
    EXPECT_EQ(rev("behind"), tip);
}

TEST_F(BranchOpsSuite, RefusalsBeforeAndFromGit) {
    // Makes origin/main a reference that exists, so its refusal below is about not being local
    // rather than about being unknown.
    git_ok(root, {"update-ref", "refs/remotes/origin/main", rev("HEAD")});
    const RepoHandle& repo = handle();
    struct Case {
        std::string branch;
        std::string message;
    };
    // Names are trimmed before they are checked and quoted, so three spaces are reported as an
    // empty revision.
    for (const auto& c : std::vector<Case>{{"-x", "invalid revision '-x'"},
                                           {"   ", "invalid revision ''"},
                                           {"origin/main", "'origin/main' is not a local branch"}}) {
        auto deleted = delete_branch(repo, c.branch);
        ASSERT_FALSE(deleted) << c.branch;
        EXPECT_EQ(failure_text(deleted.error()), c.message);
    }
    // The checked-out branch: git's own refusal, no forced delete.
    auto current = delete_branch(repo, "main");
    ASSERT_FALSE(current);
    // "not fully merged" is the refusal that a forced delete answers; the one for the checked-out
    // branch is another and must reach the caller as it is.
    EXPECT_EQ(failure_text(current.error()).find("not fully merged"), std::string::npos);
    EXPECT_TRUE(has_branch("main"));

    auto restore =
        restore_branch(repo, {.name = "x", .tip = " -p", .upstream = std::nullopt, .unmerged = false});
    ASSERT_FALSE(restore);
    EXPECT_EQ(failure_text(restore.error()), "invalid revision '-p'");
    EXPECT_FALSE(has_branch("x"));

    // An upstream that no longer exists: the branch is made, then the upstream fails.
    auto gone =
        restore_branch(repo, {.name = "y", .tip = rev("HEAD"), .upstream = "origin/gone", .unmerged = true});
    // A failed restore does not mean that nothing happened: the branch is there, without its
    // upstream.
    EXPECT_FALSE(gone);
    EXPECT_TRUE(has_branch("y"));
}

TEST_F(BranchOpsSuite, RenameTrimsTheNewName) {
    git_ok(root, {"branch", "old"});
    // A blank new name is refused in the application's own words.
    auto empty = rename_branch_in_window(state, "main", std::nullopt, "old", "  ");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "git error: branch name is empty");
    // The slash is part of the name, which git keeps as a nested reference.
    ASSERT_TRUE(rename_branch_in_window(state, "main", std::nullopt, "old", " new/name "));
    EXPECT_TRUE(has_branch("new/name"));
    EXPECT_FALSE(has_branch("old"));
}

TEST(BranchOpsRecord, ReadsObjectsAndArrays) {
    struct Case {
        std::string json;
        std::string fault;  // empty: read
    };
    // As an object the record may leave out upstream, give it as null or carry unknown fields, but
    // unmerged is required. As an array it goes by position and needs four elements, so three are
    // refused with their number.
    for (const auto& c : std::vector<Case>{
             {R"({"name":"a","tip":"b","unmerged":false})", ""},
             {R"({"name":"a","tip":"b","upstream":null,"unmerged":true,"extra":1})", ""},
             {R"(["a","b","o/a",false])", ""},
             {R"({"name":"a","tip":"b"})", "missing field `unmerged`"},
             {R"(["a","b",null])", "invalid length 3, expected struct DeletedBranch with 4 elements"},
             {R"("x")", "invalid type"},
         }) {
        auto read = read_deleted_branch(nlohmann::json::parse(c.json));
        if (c.fault.empty()) {
            EXPECT_TRUE(read) << c.json << ": " << read.error().message();
        } else {
            ASSERT_FALSE(read) << c.json;
            EXPECT_NE(read.error().message().find(c.fault), std::string::npos) << read.error().message();
        }
    }
    // The table checks just that an array is read; here the values must also land in the right
    // fields.
    auto array = read_deleted_branch(nlohmann::json::parse(R"(["a","b","o/a",true])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (DeletedBranch{.name = "a", .tip = "b", .upstream = "o/a", .unmerged = true}));
}

// Checkout on a repository with a clone's remote-tracking branch "origin/feature".
class BranchOpsCheckout : public BranchOpsSuite {
protected:
    void SetUp() override {
        BranchOpsSuite::SetUp();
        // A tracking branch needs a remote whose fetch refspec covers refs/remotes/origin. Nothing
        // here fetches, so the address may lead nowhere.
        git_ok(root, {"remote", "add", "origin", (work() / "nowhere.git").string()});
    }
    // The options come before create here, the other way round than in checkout_in_window. After
    // an error the placeholder outcome has the kind conflicts, so a test expecting done fails as
    // well instead of dereferencing the error.
    CheckoutOutcome checkout(const std::string& branch, CheckoutOptions options = {}, bool create = false) {
        auto outcome = checkout_in_window(state, "main", std::nullopt, branch, create, options);
        EXPECT_TRUE(outcome) << branch << ": " << (outcome ? "" : outcome.error().message());
        return outcome ? *outcome : CheckoutOutcome{.kind = CheckoutOutcome::Kind::conflicts};
    }
    // Gives the word "HEAD" itself when no branch is checked out, which is how the tests recognise
    // a detached state.
    std::string head() { return branch_ops_line(git_ok(root, {"rev-parse", "--abbrev-ref", "HEAD"})); }
    std::size_t stash_count() { return *stash_entry_count(handle()); }
};

TEST_F(BranchOpsCheckout, ChoosesTheLineForTheName) {
    const auto base = rev("HEAD");
    git_ok(root, {"checkout", "-q", "-b", "other"});
    const auto other = commit_file(root, "o.txt", "o\n");
    git_ok(root, {"checkout", "-q", "main"});
    // The branch name has a slash of its own, so just the first part, origin, may be taken as the
    // remote. No local release/1.0 exists yet, and the checkout has to create it and set its
    // upstream.
    git_ok(root, {"update-ref", "refs/remotes/origin/release/1.0", other});
    git_ok(root, {"tag", "v1", base});

    EXPECT_EQ(checkout(" other ").kind, CheckoutOutcome::Kind::done);
    EXPECT_EQ(head(), "other");
    EXPECT_EQ(to_json(checkout("origin/release/1.0")).dump(), R"({"kind":"done"})");
    EXPECT_EQ(head(), "release/1.0");
    EXPECT_EQ(branch_ops_line(git_ok(root, {"rev-parse", "--abbrev-ref", "release/1.0@{upstream}"})),
              "origin/release/1.0");
    // A tag is no branch, so HEAD is detached at the tag's commit.
    checkout("v1");
    EXPECT_EQ(head(), "HEAD");
    EXPECT_EQ(rev("HEAD"), base);
    // The name is unknown to the repository and is made into a branch because create is set;
    // without it an unknown name is an error, as below.
    checkout("fresh", {}, true);
    EXPECT_EQ(head(), "fresh");

    for (const auto& [name, message] :
         std::vector<std::pair<std::string, std::string>>{{"   ", "branch name is empty"},
                                                          {" -x", "invalid revision '-x'"},
                                                          {"--output=x", "invalid revision '--output=x'"}}) {
        auto refused = checkout_in_window(state, "main", std::nullopt, name, false, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "git error: " + message);
    }
    auto unknown = checkout_in_window(state, "main", std::nullopt, "nothing-here", false, {});
    ASSERT_FALSE(unknown);
    // The rest of the message comes from the lookup, so the comparison stops at the prefix.
    EXPECT_TRUE(unknown.error().message().starts_with("git error: unknown revision nothing-here: "))
        << unknown.error().message();
    // With create set, an existing branch is an error and not a plain switch to it.
    auto existing = checkout_in_window(state, "main", std::nullopt, "other", true, {});
    ASSERT_FALSE(existing);
    EXPECT_NE(existing.error().message().find("already exists"), std::string::npos);
}

TEST_F(BranchOpsCheckout, LocalBranchAheadOfItsRemoteBranch) {
    const auto base = rev("HEAD");
    git_ok(root, {"branch", "feature"});
    git_ok(root, {"update-ref", "refs/remotes/origin/feature", base});
    git_ok(root, {"checkout", "-q", "feature"});
    // From here the local branch has a commit the remote one lacks; the steps below give the
    // remote branch one that the local lacks.
    const auto own = commit_file(root, "own.txt", "own\n");
    git_ok(root, {"checkout", "-q", "main"});
    // The remote branch moves on as well.
    git_ok(root, {"checkout", "-q", "--detach"});
    const auto theirs = commit_file(root, "theirs.txt", "theirs\n");
    git_ok(root, {"update-ref", "refs/remotes/origin/feature", theirs});
    git_ok(root, {"checkout", "-q", "main"});

    // Without a choice for the diverged branch the checkout changes nothing and answers both
    // names.
    EXPECT_EQ(to_json(checkout("origin/feature")).dump(),
              R"({"kind":"localBranchAhead","local":"feature","remote":"origin/feature"})");
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(rev("feature"), own);

    EXPECT_EQ(checkout("origin/feature", {.diverged = DivergedLocal::rebase}).kind,
              CheckoutOutcome::Kind::done);
    EXPECT_EQ(head(), "feature");
    // The local commit is replayed on the remote's, so its parent is now the remote tip.
    EXPECT_EQ(rev("feature^"), theirs);

    // After the rebase feature still holds its own commit on top of the remote tip, so it is ahead
    // once more and the reset has something to drop.
    git_ok(root, {"checkout", "-q", "main"});
    EXPECT_EQ(checkout("origin/feature", {.diverged = DivergedLocal::reset}).kind,
              CheckoutOutcome::Kind::done);
    EXPECT_EQ(head(), "feature");
    EXPECT_EQ(rev("feature"), theirs);
    // Not ahead any more: the plain tracking switch.
    git_ok(root, {"checkout", "-q", "main"});
    EXPECT_EQ(checkout("origin/feature").kind, CheckoutOutcome::Kind::done);
    EXPECT_EQ(head(), "feature");
}

TEST_F(BranchOpsCheckout, LocalChangesNormalSmartAndForce) {
    commit_file(root, "a.txt", "base\n");
    git_ok(root, {"checkout", "-q", "-b", "other"});
    commit_file(root, "a.txt", "other\n");
    git_ok(root, {"checkout", "-q", "main"});
    // The file differs between the two branches and is edited here too, which makes git refuse a
    // plain switch.
    testing::write_file(root / "a.txt", "mine\n");

    // A refused switch is an outcome naming the files in the way, not an error, and main stays
    // checked out.
    EXPECT_EQ(to_json(checkout("other")).dump(), R"({"kind":"localChanges","files":["a.txt"]})");
    EXPECT_EQ(head(), "main");

    // Smart: stashed, switched, popped onto a conflicting file; the stash stays.
    auto outcome = checkout("other", {.mode = CheckoutMode::smart});
    EXPECT_EQ(to_json(outcome).dump(), R"({"kind":"conflicts","files":["a.txt"]})");
    EXPECT_EQ(head(), "other");
    EXPECT_EQ(stash_count(), 1u);
    EXPECT_NE(git_ok(root, {"stash", "list"}).find("Uncommitted changes before checkout of other"),
              std::string::npos);
    // The refused plain checkout is labelled as well, which makes two pairs with the smart one.
    EXPECT_EQ(history->labels(), (std::vector<std::string>{"Before Git checkout", "After Git checkout",
                                                           "Before Git checkout", "After Git checkout"}));

    // Force discards.
    git_ok(root, {"reset", "-q", "--hard"});
    testing::write_file(root / "a.txt", "mine again\n");
    EXPECT_EQ(checkout("main", {.mode = CheckoutMode::force}).kind, CheckoutOutcome::Kind::done);
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(testing::read_file(root / "a.txt"), "base\n");
}

TEST_F(BranchOpsCheckout, SmartPopsCleanly) {
    commit_file(root, "a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    git_ok(root, {"checkout", "-q", "-b", "other"});
    commit_file(root, "a.txt", "1\n2\n3\n4\n5\n6\n7\nEIGHT\n");
    git_ok(root, {"checkout", "-q", "main"});
    testing::write_file(root / "a.txt", "ONE\n2\n3\n4\n5\n6\n7\n8\n");
    EXPECT_EQ(checkout("other", {.mode = CheckoutMode::smart}).kind, CheckoutOutcome::Kind::done);
    EXPECT_EQ(head(), "other");
    EXPECT_EQ(testing::read_file(root / "a.txt"), "ONE\n2\n3\n4\n5\n6\n7\nEIGHT\n");
    EXPECT_EQ(stash_count(), 0u);
}

TEST_F(BranchOpsCheckout, TypedRevisionStaysARevision) {
    git_ok(root, {"tag", "v1"});
    const auto wrapper = work() / "recording-git";
    const auto log = work() / "git-calls";
    // Each argument is followed by a space and each call by a line end, so a logged call ends in "
    // \n". Appending keeps the calls in order, and exec leaves the result to the real git.
    testing::write_file(wrapper, "#!/bin/sh\nprintf '%s ' \"$@\" >> '" + log.string() + "'\necho >> '" +
                                     log.string() + "'\nexec git \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    // The checkout takes its git from this host setting, so the calls it makes land in the log.
    state.host.configured_git_path = [w = wrapper]() { return std::optional(w); };
    EXPECT_EQ(checkout(" v1 ", {.mode = CheckoutMode::force}).kind, CheckoutOutcome::Kind::done);
    auto refused = checkout_in_window(state, "main", std::nullopt, "--output=x", false, {});
    EXPECT_FALSE(refused);
    // Takes the wrapper out again, so that later tests do not run git through it.
    set_git_executable(std::nullopt);
    const auto calls = testing::read_file(log);
    // The trimmed tag follows --end-of-options, so git cannot take it for an option. Force shows
    // up as --discard-changes, and --detach is there because v1 is no branch.
    EXPECT_NE(calls.find("switch --detach --discard-changes --end-of-options v1 \n"), std::string::npos)
        << calls;
    // The refused name must not have reached git in a call.
    EXPECT_EQ(calls.find("output"), std::string::npos) << calls;
}

TEST(BranchOpsCheckoutParse, OverwrittenFilesAndOptions) {
    // The files are the lines that begin with a tab; "dir/b c.txt" shows that a space does not end
    // a path.
    const std::string refusal =
        "error: Your local changes to the following files would be overwritten by checkout:\n"
        "\ta.txt\n\tdir/b c.txt\nPlease commit your changes or stash them before you switch "
        "branches.\nAborting\n";
    const std::vector<std::string> two{"a.txt", "dir/b c.txt"};
    EXPECT_EQ(overwritten_local_changes(refusal), two);
    std::string crlf;
    // Turns the line ends into CRLF, and the carriage return must not become part of a path.
    for (char c : refusal) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(overwritten_local_changes(crlf), two);
    // Some other failure gives no list rather than an empty one, so it can be told apart from a
    // refusal over local changes.
    EXPECT_EQ(overwritten_local_changes("fatal: invalid reference: x\n"), std::nullopt);

    struct Case {
        std::string json;
        // Empty when the options must be refused, and then fault is looked for in the message.
        std::optional<CheckoutOptions> read;
        std::string fault;
    };
    // A missing or null field keeps its default and an unknown field is ignored, but an unknown
    // value is refused by name.
    for (const auto& c : std::vector<Case>{
             {R"({})", CheckoutOptions{}, ""},
             {R"({"mode":"smart","diverged":null,"x":1})", CheckoutOptions{.mode = CheckoutMode::smart}, ""},
             {R"({"mode":"force","diverged":"reset"})",
              CheckoutOptions{.mode = CheckoutMode::force, .diverged = DivergedLocal::reset}, ""},
             {R"({"diverged":"merge"})", std::nullopt, "unknown variant `merge`"},
             {R"({"mode":"fast"})", std::nullopt, "unknown variant `fast`"},
         }) {
        auto read = read_checkout_options(nlohmann::json::parse(c.json));
        if (c.read) {
            ASSERT_TRUE(read) << c.json << ": " << read.error().message();
            EXPECT_EQ(*read, *c.read) << c.json;
        } else {
            ASSERT_FALSE(read) << c.json;
            EXPECT_NE(read.error().message().find(c.fault), std::string::npos) << read.error().message();
        }
    }
}

}  // namespace
}  // namespace tarnwick::vcs
