// The publication job proposed and merged through a stand-in gh first on PATH that keeps a forge's
// branches, commits and pull requests in a file.
#include "publishing/proposal.h"

#include <gtest/gtest.h>

#include "publishing/support.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::publishing {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class Proposal : public tarnwick::testing::TempHome {
protected:
    Proposal() {
        forge_ = support::forge_with_readme();
        save();
    }
    void save() { write_file(state(), forge_.dump()); }
    json forge() const { return json::parse(read_file(state())); }
    fs::path state() const { return root() / "forge.json"; }
    Result<ProposalOutcome> propose(std::string repository = "o/r") {
        return propose_and_merge(
            [this](const std::vector<std::string>& args, const std::optional<std::string>& input) {
                return run_gh(root(), args, input, true);
            },
            repository, "main", files_);
    }
    // The calls since the last look, each as its first four arguments.
    std::vector<std::string> calls() {
        // seen_ is an index into the forge's growing call list, so each look starts where the last
        // one ended. Every recorded call needs at least two arguments, as args[0] and args[1] are
        // read without a check.
        std::vector<std::string> out;
        const auto all = forge()["calls"];
        for (std::size_t i = seen_; i < all.size(); ++i) {
            const auto& args = all[i]["args"];
            std::string line = args[0].get<std::string>() + " " + args[1].get<std::string>();
            for (std::size_t k = 2; k < args.size() && k < 4; ++k) line += " " + args[k].get<std::string>();
            out.push_back(line);
        }
        seen_ = all.size();
        return out;
    }

    json forge_;
    std::size_t seen_ = 0;
    // The second file holds a two-byte UTF-8 character, so the way through JSON and back is tried
    // with more than ASCII.
    std::vector<JobFile> files_{{".github/workflows/stellwort-publish.yml", "name: job\n"},
                                {".github/stellwort/publish.py", "print('caf\xC3\xA9')\n"}};
    tarnwick::testing::ScopedEnv path_{
        "PATH", std::string(TARNWICK_SOURCE_DIR) + "/tests/publishing/stand_ins:/usr/bin:/bin"};
    tarnwick::testing::ScopedEnv state_{"FORGE_STATE", (root() / "forge.json").string()};
    tarnwick::testing::ScopedEnv refuses_{"FORGE_MERGE_REFUSES", std::nullopt};
};

TEST_F(Proposal, TheJobIsCommittedProposedAndMergedThenFoundInPlace) {
    auto first = propose();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, ProposalOutcome(ProposalMerged{"https://github.com/o/r/pull/1"}));
    // The order shows the decisions: no proposal is open and the job branch is missing, so it is
    // made at main's commit c0. The first file doesn't match there, which settles that a commit is
    // needed, and the second is never read. The branch moves only after blobs, tree and commit
    // exist.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{
                  "api repos/o/r/git/ref/heads/main",
                  "api repos/o/r/pulls?head=o%3Atarnwick%2Fstellwort-publish&state=open",
                  "api repos/o/r/git/ref/heads/tarnwick/stellwort-publish", "api -X POST repos/o/r/git/refs",
                  "api -H Accept: application/vnd.github.raw repos/o/r/contents/.github/workflows/"
                  "stellwort-publish.yml?ref=c0",
                  "api repos/o/r/git/commits/c0", "api -X POST repos/o/r/git/blobs",
                  "api -X POST repos/o/r/git/blobs", "api -X POST repos/o/r/git/trees",
                  "api -X POST repos/o/r/git/commits",
                  "api -X PATCH repos/o/r/git/refs/heads/tarnwick/stellwort-publish", "pr create --repo o/r",
                  "api -X PUT repos/o/r/pulls/1/merge"}));
    auto state = forge();
    const auto main_files = state["commits"][state["refs"]["main"].get<std::string>()]["files"];
    EXPECT_EQ(main_files[".github/stellwort/publish.py"], "print('caf\xC3\xA9')\n");
    // README.md was not among the proposed files; its survival shows that the new tree builds on
    // main's tree and doesn't replace it.
    EXPECT_EQ(main_files["README.md"], "hello\n");
    // Bodies are compact with their members in byte order; the first blob's body says so.
    EXPECT_EQ(state["calls"][6]["stdin"], R"({"content":"name: job\n","encoding":"utf-8"})");
    EXPECT_EQ(state["calls"][3]["stdin"], R"({"ref":"refs/heads/tarnwick/stellwort-publish","sha":"c0"})");
    EXPECT_NE(state["pulls"][0]["body"].get<std::string>().find("ADR-101, enmienda 2"), std::string::npos);

    // Again: the job branch goes back to main, whose files match, so no commit; a new proposal.
    auto second = propose();
    ASSERT_TRUE(second) << second.error().message();
    const auto again = calls();
    // On the first run index 3 was the POST that created the branch. The branch now exists, so it
    // is moved by a PATCH.
    EXPECT_EQ(again[3], "api -X PATCH repos/o/r/git/refs/heads/tarnwick/stellwort-publish");
    EXPECT_EQ(std::ranges::count(again, "api -X POST repos/o/r/git/blobs"), 0);
    EXPECT_EQ(again.back(), "api -X PUT repos/o/r/pulls/2/merge");
}

TEST_F(Proposal, AMergeGitHubRefusesWaitsAndTheOpenProposalIsReused) {
    tarnwick::testing::ScopedEnv refuses("FORGE_MERGE_REFUSES", "1");
    auto waiting = propose();
    ASSERT_TRUE(waiting) << waiting.error().message();
    // A refused merge is still a successful result: it holds the proposal's address and gh's own
    // message for the caller to show.
    EXPECT_EQ(*waiting, ProposalOutcome(ProposalWaiting{"https://github.com/o/r/pull/1",
                                                        "gh: Pull Request is not mergeable (HTTP 409)"}));
    // Moves seen_ past the first proposal's calls, so the next look holds just the second's.
    calls();
    auto reused = propose();
    ASSERT_TRUE(reused);
    const auto again = calls();
    // The branch of the open proposal holds the files: nothing is made, no new proposal.
    EXPECT_EQ(again, (std::vector<std::string>{
                         "api repos/o/r/git/ref/heads/main",
                         "api repos/o/r/pulls?head=o%3Atarnwick%2Fstellwort-publish&state=open",
                         "api repos/o/r/git/ref/heads/tarnwick/stellwort-publish",
                         "api -H Accept: application/vnd.github.raw repos/o/r/contents/"
                         ".github/workflows/stellwort-publish.yml?ref=c1",
                         "api -H Accept: application/vnd.github.raw repos/o/r/contents/"
                         ".github/stellwort/publish.py?ref=c1",
                         "api -X PUT repos/o/r/pulls/1/merge"}));
}

TEST_F(Proposal, WhatIsRefusedBeforeGhRunsAndTheForgesOwnRefusals) {
    // The byte 0xFF never occurs in UTF-8. The content becomes valid again below, so that the next
    // refusals can come only from the repository's name.
    files_[1].content = "\xFF";
    EXPECT_EQ(propose().error().message(), ".github/stellwort/publish.py is not UTF-8 text");
    files_[1].content = "x";
    EXPECT_EQ(propose("o/r?x=1").error().message(), "'o/r?x=1' is not a repository gh may be pointed at");
    EXPECT_EQ(propose("o/../r/x").error().message(), "'o/../r/x' is not a repository gh may be pointed at");
    // The state file has recorded no call, which proves that the three refusals above came before
    // gh was run.
    EXPECT_TRUE(calls().empty());
    forge_["refs"].erase("main");
    save();
    EXPECT_EQ(propose().error().message(), "the forge has no branch main on o/r");
    forge_["refs"]["main"] = "c0";
    // The head matches the job branch and the state is open, so this proposal is picked for reuse;
    // its number of -1 is then treated as no number. Main is restored first, or the earlier
    // refusal would come again.
    forge_["pulls"].push_back({{"number", -1}, {"head", "tarnwick/stellwort-publish"}, {"state", "open"}});
    forge_["refs"]["tarnwick/stellwort-publish"] = "c0";
    save();
    EXPECT_EQ(propose().error().message(), "the open proposal has no number");

    EXPECT_TRUE(is_safe_repository_slug("o-1/r_2.x"));
    EXPECT_FALSE(is_safe_repository_slug("o/"));
    // The address is found on a line of its own, with the spaces and carriage return around it
    // removed, and the first of two wins.
    EXPECT_EQ(proposal_address("note\r\n  https://x/pull/3 \r\nhttps://y\n"), "https://x/pull/3");
    // Slashes stay as separators while each segment is encoded byte by byte: the space becomes %20
    // and the two bytes of é become %C3%A9.
    EXPECT_EQ(encoded_segments("specs/a b/é.md"), "specs/a%20b/%C3%A9.md");
}

}  // namespace
}  // namespace tarnwick::publishing
