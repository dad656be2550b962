// What the shelving of a run's record could not keep is logged once the copy is over: the entries
// passed over first, then the ones that failed.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "chain/chain_test_support.h"
#include "chain/chain_worktree.h"
#include "git/git_fixture.h"

namespace tarnwick::chain {
namespace {

class RecordPreservation : public tarnwick::testing::GitTest {};

TEST_F(RecordPreservation, APipeIsPassedOverByItsKindAndTheRestKept) {
    const auto worktree = work() / "wt";
    tarnwick::testing::write_file(worktree / ".drovik" / "runs" / "r1" / "state.json", "{}");
    const auto pipe = worktree / ".drovik" / "runs" / "r1" / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    PreservationOutcome outcome;
    const auto lines = tarnwick::testing::logged_lines(
        [&] { outcome = preserve_run_record(worktree, "feature/pipe", data_dir() / "runs"); });
    EXPECT_TRUE(outcome.fully_preserved());
    ASSERT_TRUE(outcome.destination);
    EXPECT_EQ(tarnwick::testing::read_file(*outcome.destination / "runs" / "r1" / "state.json"), "{}");
    const auto want = "[chain] not preserved, not a regular file: " + pipe.string() + " (fifo)";
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) { return line.ends_with(want); }))
        << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace tarnwick::chain
