/*
 * Checks that the note is added after a newline when a path is given, and that the message comes
 * back unchanged without one.
 */
#include "core/retire_note.h"

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

TEST(RetireNote, TheSentenceFollowsOnItsOwnLine) {
    EXPECT_EQ(append_retire_note("merge failed: conflict", std::nullopt), "merge failed: conflict");
    EXPECT_EQ(append_retire_note("merge failed", "/w/.worktrees/t"),
              "merge failed\nthe tree at /w/.worktrees/t could not be retired");
    // An empty message still gets its newline.
    EXPECT_EQ(append_retire_note("", "/t"), "\nthe tree at /t could not be retired");
}

}  // namespace
}  // namespace tarnwick::app
