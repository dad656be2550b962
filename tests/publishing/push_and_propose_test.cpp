// Pushing a branch to a local bare origin, then proposing it through a stand-in `gh` on PATH that
// records its arguments. The origin's address is GitHub's; pushes go to the bare repository.
#include "publishing/push_and_propose.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <map>

#include "git/git_fixture.h"
#include "git/text.h"
#include "machine/preferences.h"
#include "support/gh_stand_in.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;

class EmptyKeyring final : public platform::SecretStore {
public:
    platform::SecretResult<std::optional<std::string>> get(std::string_view) override { return std::nullopt; }
    platform::SecretResult<void> set(std::string_view, std::string_view) override { return {}; }
    platform::SecretResult<void> remove(std::string_view) override { return {}; }
};

class PushAndPropose : public tarnwick::testing::GitTest {
protected:
    // The steps depend on their order: the clone has to be made while origin still points at the
    // bare folder, since its remote-tracking refs come from that fetch and the fetch address is
    // replaced afterwards.
    void SetUp() override {
        const fs::path seed = work() / "seed";
        init_repo(seed);
        git_ok(work(), {"clone", "-q", "--bare", seed.string(), origin.string()});
        git_ok(work(), {"clone", "-q", origin.string(), repo.string()});
        git_ok(repo, {"config", "user.name", "Dev"});
        git_ok(repo, {"config", "user.email", "dev@example.invalid"});
        git_ok(repo, {"remote", "set-url", "origin", "https://github.com/o/r.git"});
        // A separate push address lets the remote read as a hosted one while git push writes into
        // the local bare repository, so no test needs the network.
        git_ok(repo, {"remote", "set-url", "--push", "origin", origin.string()});
        // A proposal without a base measures its commits from this ref, so it is set explicitly to
        // main.
        git_ok(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
        const fs::path bin = root() / "bin";
        // One argument a line; a failing run when asked to.
        tarnwick::testing::write_gh_stand_in(
            bin, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + gh_log().string() + "\n[ -f " +
                     (root() / "gh-fails").string() +
                     " ] && { echo 'no such repository' >&2; exit 1; }\necho https://example.invalid/pr/1\n");
        path_env.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
        // The branch starts at the commit origin/main points to, so the commits a test adds are
        // exactly those the branch has beyond its base.
        git_ok(repo, {"checkout", "-q", "-b", "feat"});
    }
    fs::path gh_log() const { return root() / "gh-argv.txt"; }
    // Splits on line ends, so an argument that itself contains a newline comes back as several
    // elements.
    std::vector<std::string> gh_argv() const {
        const std::string text = read_file(gh_log());
        const auto lines = git::output_lines(text);
        return {lines.begin(), lines.end()};
    }
    // The full refs/heads/ name keeps a tag of the same name from counting; rev-parse exits
    // non-zero when the branch is missing.
    bool origin_has(const std::string& branch) const {
        return git::git_exits_zero(origin, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    }
    // The branch is always feat. An empty base leaves the choice of target to gh, and an empty
    // text leaves the title and body to be filled from the commits.
    Result<std::string> propose(const std::optional<std::string>& base,
                                const std::optional<ProposalText>& text) {
        return push_branch_and_propose(repo, "feat", base, text, keyring);
    }

    const fs::path origin = work() / "origin.git";
    const fs::path repo = work() / "repo";
    EmptyKeyring keyring;
    std::optional<tarnwick::testing::ScopedEnv> path_env;
};

// An empty result means the subject is usable as it stands. Otherwise the result is at most 255
// characters plus the ellipsis, so it never exceeds 256.
TEST(ProposalTitles, TheLongSubjectRule) {
    const std::string words = [] {
        std::string text;
        while (text.size() < 300) text += "word ";
        // Sixty copies of "word " make exactly 300 characters, with a space at every fifth one.
        // The 255th is such a space, so the cut for this subject falls just before it and keeps
        // 254.
        return text.substr(0, 300);
    }();
    struct Case {
        std::string subject;
        std::optional<std::string> title;
    };
    // The first two rows sit on either side of the limit: 256 characters pass untouched, while 257
    // without any space are cut hard at 255.
    const std::vector<Case> cases{
        {std::string(256, 'x'), std::nullopt},
        {std::string(257, 'x'), std::string(255, 'x') + "…"},
        // Cut back to the last space within the first 255 characters.
        {words, words.substr(0, 254) + "…"},
        // The 256th character is a space: the 255 stay whole, without their trailing spaces.
        {std::string(250, 'y') + "    z" + " more", std::string(250, 'y') + "    z…"},
        {std::string(254, 'y') + "  rest", std::string(254, 'y') + "…"},
        // Characters, not bytes: 256 two-byte letters fit.
        {[] {
             std::string s;
             // This comes to 512 bytes, so a limit counted in bytes would wrongly shorten it.
             for (int i = 0; i < 256; ++i) s += "é";
             return s;
         }(),
         std::nullopt},
        {[] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "é";
             return s;
         }(),
         [] {
             std::string s;
             // 255 letters are 510 bytes; the cut falls between letters and never inside a
             // two-byte one.
             for (int i = 0; i < 255; ++i) s += "é";
             return s + "…";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(shortened_subject(c.subject), c.title) << c.subject;
}

TEST_F(PushAndPropose, ASingleLongSubjectGivesAShortenedTitle) {
    // The subject has 300 characters and its only space is the 201st, so the cut goes back to the
    // 200 letters before it.
    const std::string subject = std::string(200, 'a') + " " + std::string(99, 'b');
    commit_file(repo, "f.txt", "f\n");
    // Amending replaces the message of the commit just made, so the branch still has a single
    // subject, which is the case that gets a title of its own.
    git_ok(repo, {"commit", "-q", "--amend", "-m", subject});
    auto out = propose("main", std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, "https://example.invalid/pr/1");
    EXPECT_TRUE(origin_has("feat"));
    // --fill still supplies the body, while the explicit --title takes precedence over the title
    // gh would derive.
    EXPECT_THAT(gh_argv(), ElementsAre("pr", "create", "--base", "main", "--head", "feat", "--fill",
                                       "--title", std::string(200, 'a') + "…"));

    // Two subjects: gh fills the title itself. Without a base the range starts at origin/HEAD.
    commit_file(repo, "g.txt", "g\n");
    // The branch now has two commits beyond origin/HEAD, so no --title is passed even though the
    // older subject is still too long.
    ASSERT_TRUE(propose(std::nullopt, std::nullopt));
    EXPECT_THAT(gh_argv(), ElementsAre("pr", "create", "--head", "feat", "--fill"));
    EXPECT_EQ(git_ok(origin, {"rev-parse", "feat"}), git_ok(repo, {"rev-parse", "HEAD"}));
}

TEST_F(PushAndPropose, AGivenTitleAndBodyGoAsTheyAreAndABlankTitleRunsNothing) {
    commit_file(repo, "f.txt", "f\n");
    // A title of spaces counts as missing. The check comes before the push, which is why neither
    // the branch on origin nor the log may exist afterwards.
    auto blank = propose("main", ProposalText{"   ", "body"});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "a proposal needs a title, so nothing was invoked.");
    EXPECT_FALSE(origin_has("feat"));
    EXPECT_FALSE(fs::exists(gh_log()));

    // If a shell ever expanded the title, the command substitution inside it would create the file
    // that is looked for below.
    const std::string title = "fix $(touch " + (root() / "pwned").string() + ")";
    ASSERT_TRUE(propose("main", ProposalText{title, "line 1\nline 2"}));
    // With a given text --fill is absent. The last two elements are one --body argument, split at
    // its newline by the log.
    EXPECT_THAT(gh_argv(), ElementsAre("pr", "create", "--base", "main", "--head", "feat", "--title", title,
                                       "--body", "line 1", "line 2"));
    EXPECT_FALSE(fs::exists(root() / "pwned"));

    // A proposal that fails leaves the branch pushed; the second push is a plain one.
    write_file(root() / "gh-fails", "");
    // A new commit gives the second push something to deliver, so comparing the two heads below
    // proves that it happened.
    commit_file(repo, "g.txt", "g\n");
    auto failed = propose("main", ProposalText{"t", ""});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "git error: creating the pull request: no such repository");
    EXPECT_EQ(git_ok(origin, {"rev-parse", "feat"}), git_ok(repo, {"rev-parse", "HEAD"}));
}

// A development's worktree whose `.git` file now leads into another clone: its branch is neither
// pushed from there nor proposed.
TEST_F(PushAndPropose, AWorktreeWhoseGitFileLeadsIntoAnotherCloneIsNotPushedNorProposed) {
    const tarnwick::testing::AnotherClone victim(work(), work() / "seed");
    // The other clone gets a feat branch of its own, so following the misleading .git file would
    // find a real branch to push.
    git_ok(victim.clone, {"checkout", "-q", "-b", "feat"});
    const fs::path wt = work() / "wt";
    // The worktree needs another branch name because feat is already checked out in the main
    // clone, and git refuses the same branch in two worktrees.
    git_ok(repo, {"worktree", "add", "-q", "-b", "feat2", wt.string()});
    tarnwick::testing::lead_checkout_into(wt, wt / ".fake", victim.clone);
    // Taken after the redirect and before the call, so a difference later can only come from the
    // push attempt.
    const std::string before = victim.state();

    auto refused = push_branch_and_propose(wt, "feat", std::nullopt, std::nullopt, keyring);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "git error: pushing the development's branch: the common git folder of " + wt.string() +
                  " is " + (victim.clone / ".git").string() + ", outside it");
    EXPECT_EQ(victim.state(), before);
    EXPECT_FALSE(fs::exists(gh_log())) << "nothing proposed";
}

}  // namespace
}  // namespace tarnwick::publishing
