/*
 * Checks which documents a run is given to read. Texts that come with the lease are written as
 * files into the run's spec folder, under names that cannot leave it. In the test without such
 * texts, the documents are the worktree's own files that the branch changed, bounded in size and
 * returned where they lie instead of copied. Real git repositories with a bare origin stand behind
 * those tests, since the changes are found by comparing HEAD with the trunks of origin.
 */
#include "chain/spec_documents.h"

#include <gtest/gtest.h>

#include "chain_test_support.h"
#include "git/git_fixture.h"

namespace tarnwick::chain {
namespace {

using testing::git_ok;
using testing::read_file;
using testing::write_file;

class SpecDocuments : public testing::ChainHome {
protected:
    fs::path spec() const { return data_dir() / "runs" / "run-1" / "spec"; }
    // As a member it is built before the test body runs and is released after it, so it covers
    // every git call in between.
    testing::ScopedTrust trust_;
};

TEST_F(SpecDocuments, TheLeasesTextsAreWrittenUnderTheRunsFolderOnly) {
    // The first four names are refused: they climb out, name a subfolder or are empty. The last
    // two are kept, with the space turned into an underscore.
    const std::vector<SpecText> texts{{"../x", "out"}, {"a/b.md", "out"},   {"..", "out"},
                                      {"", "out"},     {"one.md", "first"}, {"two words.md", "second"}};
    auto paths = write_spec_documents(texts, "run-1", root() / "none", true);
    EXPECT_EQ(paths, (std::vector<fs::path>{spec() / "one.md", spec() / "two_words.md"}));
    EXPECT_EQ(read_file(spec() / "two_words.md"), "second");
    EXPECT_FALSE(fs::exists(data_dir() / "runs" / "x"));
    // From the spec folder, "../x" would land exactly here.
    EXPECT_FALSE(fs::exists(spec().parent_path() / "x"));
    // Two entries and no more, so the refused "a/b.md" has not left a folder "a" behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(spec()), fs::directory_iterator()), 2);

    EXPECT_TRUE(write_spec_documents({}, "run-2", root() / "none", true).empty());
    // With no texts the run's folder is not even created.
    EXPECT_FALSE(fs::exists(data_dir() / "runs" / "run-2"));
    // A run id that leaves the runs folder refuses all the texts, the well-named ones too.
    EXPECT_TRUE(write_spec_documents(texts, "../run", root() / "none", true).empty());
}

TEST_F(SpecDocuments, WhatTheBranchChangedStaysWithinTheCeilingsAndTheRoot) {
    const auto origin = root() / "origin.git";
    const auto repo = root() / "repo";
    testing::init_repo(repo);
    git_ok(root(), {"init", "-q", "--bare", "-b", "main", origin.string()});
    git_ok(repo, {"remote", "add", "origin", origin.string()});
    git_ok(repo, {"push", "-q", "origin", "main"});
    git_ok(repo, {"fetch", "-q", "origin"});
    // The trunk is published before the branch starts, so the files committed from here on are
    // what the branch changed.
    git_ok(repo, {"switch", "-q", "-c", "task"});
    testing::commit_file(repo, "big.txt", std::string(100'000, 'b'));
    testing::commit_file(repo, "mid.txt", std::string(50'000, 'm'));
    testing::commit_file(repo, "both.txt", "x");
    testing::commit_file(repo, "gone.txt", "x");
    // The removal is not committed, so HEAD still lists gone.txt while the disk no longer has it.
    git_ok(repo, {"rm", "-q", "gone.txt"});
    write_file(repo / "both.txt", "changed again");
    write_file(repo / "new one.txt", std::string(30'000, 'n'));
    // With both.txt (13 bytes), mid.txt (50000) and three fills taken, the sum is 230013. A fourth
    // fill would make 290013, over 262144, but "new one.txt" still fits with 260013. So a file
    // left out does not end the listing.
    for (int i = 0; i < 4; ++i)
        write_file(repo / ("fill" + std::to_string(i) + ".txt"), std::string(60'000, 'f'));
    // Links planted in the worktree: to a file outside the root, and to one inside it.
    write_file(root() / "secret", "key");
    fs::create_symlink(root() / "secret", repo / "planted");
    fs::create_symlink(repo / "mid.txt", repo / "alias.txt");

    std::vector<fs::path> paths;
    auto lines = testing::logged_lines([&] { paths = write_spec_documents({}, "run-1", repo, false); });
    std::uintmax_t total = 0;
    for (const auto& path : paths) {
        // file_size throws for a missing file, so gone.txt would fail here if it were returned.
        total += fs::file_size(path);
        EXPECT_EQ(path.parent_path(), repo) << path;
        // file_size follows links, so a link has to be asked for separately.
        EXPECT_FALSE(fs::is_symlink(path)) << path;
    }
    EXPECT_LE(total, 262'144u);
    ASSERT_GE(paths.size(), 3u);
    // The branch's own changes first (in git's order), then the working tree's, then the untracked.
    EXPECT_EQ(paths[0], repo / "both.txt");
    EXPECT_EQ(paths[1], repo / "mid.txt");
    EXPECT_TRUE(testing::has_line(lines, "[chain] context omitted: " + (repo / "fill3.txt").string() +
                                             " (60000 bytes) does not fit the briefing ceiling"));
    // both.txt is a change of the branch and of the working tree as well, yet it is listed once.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), repo / "both.txt"), 1);
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), repo / "new one.txt") != paths.end());
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), repo / "planted") == paths.end());
    // Links are left out whatever they point to, even a file inside the root.
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), repo / "alias.txt") == paths.end());
    // big.txt comes before both.txt in git's order and would fit the total alone, so a ceiling for
    // the single file keeps it out.
    EXPECT_TRUE(testing::has_line(lines, "[chain] context omitted: " + (repo / "big.txt").string() +
                                             " (100000 bytes) does not fit the briefing ceiling"));
    EXPECT_FALSE(fs::exists(spec()));
}

TEST_F(SpecDocuments, TheFirstTrunkWithChangesIsUsed) {
    const auto origin = root() / "origin.git";
    const auto repo = root() / "repo";
    testing::init_repo(repo);
    git_ok(root(), {"init", "-q", "--bare", "-b", "main", origin.string()});
    git_ok(repo, {"remote", "add", "origin", origin.string()});
    // Both trunks start at the same commit; the push below moves main alone. HEAD then equals
    // origin/main, and on-task.txt shows up against origin/master.
    git_ok(repo, {"push", "-q", "origin", "main", "main:master"});
    git_ok(repo, {"switch", "-q", "-c", "task"});
    testing::commit_file(repo, "on-task.txt", "t");
    git_ok(repo, {"push", "-q", "origin", "task:main"});  // nothing against origin/main
    git_ok(repo, {"fetch", "-q", "origin"});
    EXPECT_EQ(branch_change_documents(repo), (std::vector<fs::path>{repo / "on-task.txt"}));
    EXPECT_EQ(read_branch_changes(repo, {"diff", "--name-only", "origin/main...HEAD"}),
              std::vector<std::string>{});
    // origin/develop does not exist, so git fails; the answer is an empty list, the same as for no
    // changes.
    EXPECT_EQ(read_branch_changes(repo, {"diff", "--name-only", "origin/develop...HEAD"}),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::chain
