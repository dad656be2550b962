// A plugin's question checked before it is stored: the first failure's message, in check order.
#include "plugins/question_checks.h"

#include <gtest/gtest.h>

namespace tarnwick::plugins {
namespace {

// Each row spoils as few inputs as it can, so the expected message shows which check fired. The
// exception is the row with a bad id, a blank text and no options: it has to report the id, which
// fixes the order of the checks.
TEST(PluginQuestionChecks, FirstFailureInOrder) {
    const std::string id_message = "the question id must match [A-Za-z0-9._:/-]{1,128}";
    const std::string text_message = "the question text must have 1 to 300 characters";
    const std::string option_message = "each option must have 1 to 300 characters";
    const std::vector<std::string> two = {"yes", "no"};
    // 300 characters but 600 bytes in UTF-8, so the row passes only if the limit counts
    // characters.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "é";
    // Refused even though trimming would bring it to 300: the length is taken from the text as
    // given.
    std::string padded(300, 'x');
    padded += ' ';  // 301 as given, 300 once trimmed
    struct Case {
        std::string id, text;
        std::vector<std::string> options;
        std::optional<std::string> message;
    };
    // Both edges of a limit are covered: an id of 128 passes and 129 fails. An option of spaces is
    // refused, while " b " passes.
    for (const auto& c : std::vector<Case>{
             {"plugin.x:ask/1_a-b", "Go?", two, std::nullopt},
             {std::string(128, 'a'), wide, {wide, " b ", "c", "c"}, std::nullopt},  // equal options pass
             {std::string(129, 'a'), "Go?", two, id_message},
             {"", "Go?", two, id_message},
             {"a b", "Go?", two, id_message},
             {"ñ", "Go?", two, id_message},
             {"bad id", "  ", {}, id_message},  // only the first failure is told
             {"q", " \t\n", two, text_message},
             {"q", "", two, text_message},
             {"q", padded, two, text_message},
             {"q", "Go?", {"only"}, "a question has 2 to 4 options, not 1"},
             {"q", "Go?", {"a", "b", "c", "d", "e"}, "a question has 2 to 4 options, not 5"},
             {"q", "Go?", {}, "a question has 2 to 4 options, not 0"},
             {"q", "Go?", {"a", "  "}, option_message},
             {"q", "Go?", {"a", std::string(301, 'o')}, option_message},
         }) {
        EXPECT_EQ(check_plugin_question(c.id, c.text, c.options), c.message) << c.id << " / " << c.text;
    }
}

}  // namespace
}  // namespace tarnwick::plugins
