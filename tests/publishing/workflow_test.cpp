// The publication workflow's bytes, guarded by a golden file, and identities it refuses.
#include "publishing/workflow.h"

#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::publishing {
namespace {

// Both identity fields hold an apostrophe, which a YAML single-quoted scalar has to double. A
// change to the composed bytes needs the same change in the golden file.
TEST(PublicationWorkflow, TheIdentityGoesInAsSingleQuotedScalars) {
    auto composed = compose_workflow_file({"o'brien/specs", "spe'cs"});
    ASSERT_TRUE(composed) << composed.error().message();
    EXPECT_EQ(composed->path, ".github/workflows/stellwort-publish.yml");
    EXPECT_EQ(composed->content,
              tarnwick::testing::read_file(fs::path(TARNWICK_SOURCE_DIR) /
                                           "tests/publishing/golden/stellwort-publish.yml"));
    EXPECT_EQ(yaml_single_quoted(""), "''");
    // Doubling turns the two quotes into four, and the enclosing pair makes six.
    EXPECT_EQ(yaml_single_quoted("''"), "''''''");
}

TEST(PublicationWorkflow, AControlCharacterOfTheIdentityComposesNothing) {
    // The expected message is the offending character alone, escaped and quoted. The third case
    // has one in each field and expects the first field's, with the bytes C2 85 reported as the
    // single code point 85.
    const std::vector<std::pair<SpecificationHome, std::string>> cases{
        {{"o/r\n", "d"}, "'\\n'"},
        {{"o/r", "d\t"}, "'\\t'"},
        {{"o/\xC2\x85r", "d\x01"}, "'\\u{85}'"},
        {{"o/r", "d\x7f"}, "'\\u{7f}'"},
        {{std::string("o/\0r", 4), "d"}, "'\\0'"},
        {{"o/r\x1b", "d"}, "'\\u{1b}'"},
    };
    for (const auto& [home, quoted] : cases) {
        auto composed = compose_workflow_file(home);
        ASSERT_FALSE(composed) << home.repository;
        EXPECT_EQ(composed.error().message(), quoted);
    }
    // Bytes above 7f are accepted when they encode a letter, here C3 A9.
    EXPECT_TRUE(compose_workflow_file({"caf\xC3\xA9/r", "d"}));
}

}  // namespace
}  // namespace tarnwick::publishing
