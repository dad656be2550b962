// The records the development commands and the phone send, read in object and array form.
#include "threads/developments/development_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Both forms must give equal records, so most checks compare against a value built field by field.
TEST(DevelopmentRequestRecords, ReadInObjectAndArrayForm) {
    auto create = read_development_create(
        json::parse(R"({"projectId":"p","name":"N","description":"d","artifact":null})"));
    ASSERT_TRUE(create) << create.error().message();
    // Artifact was sent as null and task was not sent at all; both end up without a value.
    EXPECT_EQ(*create, (DevelopmentCreate{"p", "N", "d", std::nullopt, std::nullopt}));
    // In the array form the place decides the field: the fifth element is the task, and the null
    // before it holds the place of the artifact.
    auto create_array = read_development_create(json::parse(R"(["p","N","d",null,7])"));
    ASSERT_TRUE(create_array) << create_array.error().message();
    EXPECT_EQ(create_array->task, 7u);

    // One list of roles mixes both forms, an object and then a pair, because each entry is read on
    // its own.
    auto launch =
        read_development_launch(json::parse(R"({"projectId":"p","developmentId":"d","governanceRoot":"/g",
        "roleSetId":"pair","requirement":"r","roles":[{"role":"writer","agentProfileId":"claude"},["reviewer","codex"]],
        "reviewRounds":4294967295,"task":3,
        "branches":[{"repository":"app","branch":"b","trunk":"main","trunkSource":"default"}]})"));
    ASSERT_TRUE(launch) << launch.error().message();
    EXPECT_EQ(launch->roles, (std::vector<RoleChoice>{{"writer", "claude"}, {"reviewer", "codex"}}));
    // 4294967295 is the largest value of an unsigned 32-bit number; one more is refused in the
    // table of the next test.
    EXPECT_EQ(launch->review_rounds, 4294967295u);
    EXPECT_FALSE(launch->repositories);
    // The request also sends trunk and trunkSource. They are ignored, and the branch record keeps
    // its two fields.
    EXPECT_EQ(launch->branches, (std::vector<LaunchBranch>{{"app", "b"}}));

    // All eleven places are filled. The last three, for the rounds, the task and the branches, are
    // null and still have to be there.
    auto empty_roles =
        read_development_launch(json::parse(R"(["p","d","/g","pair","r",[],["app"],"L2",null,null,null])"));
    ASSERT_TRUE(empty_roles) << empty_roles.error().message();
    // An empty list of roles is accepted, whereas a missing roles key is refused below.
    EXPECT_TRUE(empty_roles->roles.empty());
    EXPECT_EQ(empty_roles->spec_level, "L2");

    EXPECT_EQ(read_launch_sets(json::parse(R"(["p"])"))->project_id, "p");
    // Neither instruction is required, so an object without keys reads as the default record.
    auto caller = read_caller_instructions(json::object());
    ASSERT_TRUE(caller);
    EXPECT_EQ(*caller, CallerInstructions{});
}

// Each row gives one reader one bad value and looks for a part of the message, so the rest of the
// wording may change without breaking the table.
TEST(DevelopmentRequestRecords, RefusalsNameWhatWasExpected) {
    struct Case {
        std::string what;
        // A plain function pointer, so the lambdas below must not capture anything; one with a
        // capture would not convert.
        std::string (*read)(const json&);
        const char* value;
        const char* fault;
    };
    // A value that reads gives an empty string, in which no expected fault can be found. An
    // unexpected success therefore fails the row instead of passing unseen. The other readers are
    // wrapped in the same way.
    auto create = [](const json& v) {
        auto r = read_development_create(v);
        return r ? std::string() : r.error().message();
    };
    auto launch = [](const json& v) {
        auto r = read_development_launch(v);
        return r ? std::string() : r.error().message();
    };
    auto choice = [](const json& v) {
        auto r = read_role_choice(v);
        return r ? std::string() : r.error().message();
    };
    auto branch = [](const json& v) {
        auto r = read_launch_branch(v);
        return r ? std::string() : r.error().message();
    };
    auto sets = [](const json& v) {
        auto r = read_launch_sets(v);
        return r ? std::string() : r.error().message();
    };
    auto caller = [](const json& v) {
        auto r = read_caller_instructions(v);
        return r ? std::string() : r.error().message();
    };
    // An array must have exactly the right length: ten of eleven is refused even though the
    // missing last place could have been null. The caller instructions are stricter about keys
    // than the create record, which lets unknown ones pass; here "tester" is refused.
    const Case cases[] = {
        {"no description", create, R"({"projectId":"p","name":"N"})", "missing field `description`"},
        {"three of five", create, R"(["p","N","d"])", "struct DevelopmentCreate with 5 elements"},
        {"six of five", create, R"(["p","N","d",null,1,2])", "struct DevelopmentCreate with 5 elements"},
        {"a text", create, R"("p")", "expected struct DevelopmentCreate"},
        {"no roles", launch,
         R"({"projectId":"p","developmentId":"d","governanceRoot":"/g","roleSetId":"s","requirement":"r"})",
         "missing field `roles`"},
        {"ten of eleven", launch, R"(["p","d","/g","s","r",[],null,null,null,null])",
         "struct DevelopmentLaunch with 11 elements"},
        {"rounds -1", launch, R"(["p","d","/g","s","r",[],null,null,-1,null,null])", "u32"},
        {"rounds past 32 bits", launch, R"(["p","d","/g","s","r",[],null,null,4294967296,null,null])", "u32"},
        {"fractional task", launch, R"(["p","d","/g","s","r",[],null,null,null,1.5,null])", "u64"},
        {"a number", launch, "3", "expected struct DevelopmentLaunch"},
        {"one of two", choice, R"(["writer"])", "struct RoleChoice with 2 elements"},
        {"no profile", choice, R"({"role":"writer"})", "missing field `agentProfileId`"},
        {"a role text", choice, R"("writer")", "expected struct RoleChoice"},
        {"no branch", branch, R"({"repository":"app"})", "missing field `branch`"},
        {"a list for a text", branch, R"([["app"],"b"])", "expected a string"},
        {"null", branch, "null", "expected struct LaunchBranch"},
        {"two of one", sets, R"(["p","q"])", "struct LaunchSets with 1 element"},
        {"a flag", sets, "true", "expected struct LaunchSets"},
        {"another key", caller, R"({"developer":"d","tester":"t"})", "expected `developer` or `reviewer`"},
        {"three of two", caller, R"(["a","b","c"])", "struct CallerInstructions with 2 elements"},
    };
    // The value goes into the failure text by its short name, because several rows differ in one
    // element only.
    for (const auto& c : cases) EXPECT_THAT(c.read(json::parse(c.value)), HasSubstr(c.fault)) << c.what;
}

// A list is read whole or not at all.
TEST(DevelopmentRequestRecords, ListsStopAtTheFirstRefusal) {
    // The first entry is a good pair, the second lacks its profile. The answer is the error of the
    // second entry, with no shortened list.
    auto choices = read_role_choices(json::parse(R"([["w","p"],{"role":"r"}])"));
    ASSERT_FALSE(choices);
    EXPECT_THAT(choices.error().message(), HasSubstr("missing field `agentProfileId`"));
    // A single object is not taken as a list of one, even though it would be a valid entry.
    EXPECT_THAT(read_launch_branches(json::parse(R"({"repository":"a","branch":"b"})")).error().message(),
                HasSubstr("expected a sequence"));
    // A list without entries is valid and differs from a value that is not a list.
    EXPECT_EQ(read_launch_branches(json::parse("[]"))->size(), 0u);
}

}  // namespace
}  // namespace tarnwick::threads

namespace tarnwick::threads {
namespace {

// These messages are compared in full, so a change of a single word in them fails here.
TEST(PhoneRecords, LaunchProfileChoicesAndLanguageLoadReadBothFormsWithExactTexts) {
    EXPECT_EQ(read_launch_profile_choices(json::parse(R"({"roles":["writer","reviewer"],"extra":1})")),
              (LaunchProfileChoices{{"writer", "reviewer"}}));
    // The outer array is the record and the inner one its only field, so this is a record with no
    // roles. A bare [] is a record with no fields and is refused below.
    EXPECT_EQ(read_launch_profile_choices(json::parse(R"([[]])")), LaunchProfileChoices{});
    EXPECT_EQ(read_language_load(json::parse(R"({"id":"es"})")), LanguageLoad{"es"});
    EXPECT_EQ(read_language_load(json::parse(R"(["en"])")), LanguageLoad{"en"});
    struct Case {
        std::string value;
        std::string choices;
        std::string load;
    };
    // Keys are case-sensitive: "Roles" and "ID" count as missing. Too few and too many elements
    // have different wordings. In the last row each reader passes over the key of the other and
    // complains about its own.
    const Case cases[] = {
        {"{}", "missing field `roles`", "missing field `id`"},
        {R"({"Roles":[],"ID":"x"})", "missing field `roles`", "missing field `id`"},
        {"[]", "invalid length 0, expected struct LaunchProfileChoices with 1 element",
         "invalid length 0, expected struct LanguageLoad with 1 element"},
        {R"([[],"x"])", "invalid length 2, expected fewer elements in array",
         "invalid length 2, expected fewer elements in array"},
        {"7", "invalid type: integer `7`, expected struct LaunchProfileChoices",
         "invalid type: integer `7`, expected struct LanguageLoad"},
        {R"({"roles":"w","id":null})", "invalid type: string \"w\", expected a sequence",
         "invalid type: null, expected a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_launch_profile_choices(json::parse(c.value)).error().message(), c.choices) << c.value;
        // For [[],"x"] the length is reported although the first element is not a text either, so
        // the length has to be judged before the elements.
        EXPECT_EQ(read_language_load(json::parse(c.value)).error().message(), c.load) << c.value;
    }
}

}  // namespace
}  // namespace tarnwick::threads
