// The trust question of a start-up screen as a profile file writes it.
#include <gtest/gtest.h>

#include "profiles/profile.h"

namespace tarnwick::profiles {
namespace {

// The trust text goes in as it is, so a case can hold JSON of the wrong shape. The rest of the
// profile is valid, which leaves the trust value as the one reason for a refusal.
std::string with_trust(std::string_view trust) {
    return R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"},"startupScreen":{"trust":)" +
           std::string(trust) + R"(,"pointer":">","ready":{"prompt":">","frame":"-"}}})";
}

TEST(TrustQuestionReader, ObjectAndArrayFormsAreRead) {
    struct Case {
        std::string trust;
        TrustQuestion read;
    };
    // The array form goes by position: question, accept, reject, showsFolder. In both forms
    // showsFolder may be left out and is then false. Object members come in any order, unknown
    // ones are ignored, and empty strings are taken.
    const std::vector<Case> cases = {
        {R"({"question":"q","accept":"y","reject":"n"})", {"q", "y", "n", false}},
        {R"({"showsFolder":true,"reject":"n","other":[1,{"x":2}],"accept":"y","question":"q"})",
         {"q", "y", "n", true}},
        {R"(["q","y","n"])", {"q", "y", "n", false}},
        {R"(["q","y","n",true])", {"q", "y", "n", true}},
        {R"({"question":"","accept":"","reject":""})", {"", "", "", false}},
    };
    for (const auto& c : cases) {
        auto read = agent_profile_from_json_text(with_trust(c.trust));
        ASSERT_TRUE(read) << c.trust << ": " << read.error().message();
        // Both the screen and its question are optional, so both are checked before the next line
        // reaches through them.
        ASSERT_TRUE(read->startup_screen && read->startup_screen->trust) << c.trust;
        EXPECT_EQ(*read->startup_screen->trust, c.read) << c.trust;
    }
}

TEST(TrustQuestionReader, AFaultyQuestionRefusesTheProfile) {
    // The message speaks of 4 elements although three are enough, as the cases above show: two
    // leave a required field without a value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"accept":"y","reject":"n"})", "missing field `question`"},
        {R"({"question":"q","reject":"n"})", "missing field `accept`"},
        {R"({"question":"q","question":"r","accept":"y","reject":"n"})", "duplicate field `question`"},
        {R"(["q","y"])", "expected struct TrustQuestion with 4 elements"},
        {R"("q")", "expected struct TrustQuestion"},
        {R"({"question":"q","accept":"y","reject":"n","showsFolder":"yes"})", "invalid type"},
    };
    for (const auto& [trust, message] : cases) {
        auto read = agent_profile_from_json_text(with_trust(trust));
        ASSERT_FALSE(read) << trust;
        // Looks for a part of the message, so the text around it is free to change.
        EXPECT_NE(read.error().message().find(message), std::string::npos)
            << trust << ": " << read.error().message();
    }
}

}  // namespace
}  // namespace tarnwick::profiles
