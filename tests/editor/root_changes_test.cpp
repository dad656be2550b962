#include "editor/root_changes.h"

#include <gtest/gtest.h>

namespace tarnwick::editor {
namespace {

TEST(RootChanges, TakenOnceAndSplitByKind) {
    PendingTable table{{"/r", {{"b", 0}, {"a", 2}, {"d", 1}, {"c", 7}}}, {"/s", {{"x", 0}}}};
    EXPECT_EQ(take_root_changes(table, "/none"), std::nullopt);
    EXPECT_EQ(table.size(), 2u);
    const auto taken = take_root_changes(table, "/r");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, std::vector<std::string>{"b"});
    EXPECT_EQ(taken->second, std::vector<std::string>{"d"});
    EXPECT_EQ(taken->third, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(take_root_changes(table, "/r"), std::nullopt);
    EXPECT_TRUE(table.contains("/s"));
}

}  // namespace
}  // namespace tarnwick::editor
