#include <gtest/gtest.h>

#include "plugins/pending_questions.h"

namespace tarnwick::testing {
namespace {

TEST(PendingPluginQuestions, OneOpenQuestionPerPlugin) {
    plugins::PendingPluginQuestions table;
    ASSERT_TRUE(table.plugin_question_register("p", "q1", 3));
    auto second = table.plugin_question_register("p", "q2", 2);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "question pending");
    EXPECT_TRUE(table.plugin_question_register("other", "q2", 2));  // another plugin may ask

    // Another id (also a prefix of the open one) leaves it open.
    EXPECT_FALSE(table.plugin_question_take("p", "q2").taken);
    EXPECT_FALSE(table.plugin_question_take("p", "q").taken);
    auto taken = table.plugin_question_take("p", "q1");
    EXPECT_TRUE(taken.taken);
    EXPECT_EQ(taken.option_count, 3u);
    EXPECT_FALSE(table.plugin_question_take("p", "q1").taken);
}

TEST(PendingPluginQuestions, AnAnswerOutOfRangeLeavesTheQuestionOpen) {
    plugins::PendingPluginQuestions table;
    ASSERT_TRUE(table.plugin_question_register("p", "q", 2));
    // The manager takes the question, finds choice 2 not below the count and registers it again.
    const auto taken = table.plugin_question_take("p", "q");
    ASSERT_TRUE(taken.taken);
    const std::uint64_t choice = 2;
    if (choice >= taken.option_count) {
        ASSERT_TRUE(table.plugin_question_register("p", "q", taken.option_count));
    }
    EXPECT_FALSE(table.plugin_question_register("p", "other", 1));
    EXPECT_EQ(table.plugin_question_take("p", "q").option_count, 2u);
}

}  // namespace
}  // namespace tarnwick::testing
