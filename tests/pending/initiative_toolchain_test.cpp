// Two small records kept here until their areas exist: the initiative publication body and the
// order of toolchain candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pending/initiative_body.h"
#include "pending/toolchain_order.h"

namespace tarnwick::pending {
namespace {

// Priority and project are written as null when unset, while description and state are left out
// altogether. Keys come out alphabetically, so description leads in the second body although id is
// set first.
TEST(InitiativeBody, MembersInKeyOrderWithNullsForWhatIsMissing) {
    EXPECT_EQ(initiative_publication_body({.id = "i-1", .title = "Fix login"}).dump(),
              R"({"id":"i-1","priority":null,"project":null,"title":"Fix login"})");
    EXPECT_EQ(
        initiative_publication_body({.id = "i-2",
                                     .title = "T",
                                     .description = "D",
                                     .state = "implementing",
                                     .priority = "high",
                                     .project = "p"})
            .dump(),
        R"({"description":"D","id":"i-2","priority":"high","project":"p","state":"implementing","title":"T"})");
}

TEST(ToolchainOrder, NightlyFirstThenByNumberSoTheLastIsTheBestStable) {
    // The highest number here belongs to a nightly, so a comparison by number alone would put it
    // last and fail the test.
    const ToolchainCandidate nightly_high{99, "/home/u/.rustup/toolchains/nightly-x86_64/bin/rust-analyzer"};
    const ToolchainCandidate stable_low{1, "/home/u/.rustup/toolchains/stable-x86_64/bin/rust-analyzer"};
    const ToolchainCandidate stable_neg{-5, "/opt/a/rust-analyzer"};
    const ToolchainCandidate capital{0, "/opt/Nightly/rust-analyzer"};  // not recognised
    EXPECT_TRUE(toolchain_candidate_less(nightly_high, stable_low));
    EXPECT_FALSE(toolchain_candidate_less(stable_low, nightly_high));
    // Were the capitalised path taken for a nightly, it would sort before the stable one and this
    // would fail. As both count as stable, -5 comes before 0.
    EXPECT_TRUE(toolchain_candidate_less(stable_neg, capital));
    // A candidate must not be less than itself, since std::ranges::sort needs a strict weak
    // ordering.
    EXPECT_FALSE(toolchain_candidate_less(stable_low, stable_low));

    // Sorted, the numbers run 99 (the nightly), -5, 0, 1, so back() is the stable candidate with
    // the highest number.
    std::vector<ToolchainCandidate> all{stable_low, nightly_high, capital, stable_neg};
    std::ranges::sort(all, toolchain_candidate_less);
    EXPECT_EQ(all.back().path, stable_low.path);
    // With nightlies alone the number decides: -1, 3, 7.
    std::vector<ToolchainCandidate> nightlies{{3, "/n/nightly-a"}, {7, "/n/nightly-b"}, {-1, "/n/nightly-c"}};
    std::ranges::sort(nightlies, toolchain_candidate_less);
    EXPECT_EQ(nightlies.back().path, "/n/nightly-b");
    EXPECT_EQ(nightlies.front().path, "/n/nightly-c");
}

}  // namespace
}  // namespace tarnwick::pending
