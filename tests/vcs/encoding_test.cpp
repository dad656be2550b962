#include "vcs/encoding.h"

#include <gtest/gtest.h>

namespace tarnwick::vcs {
namespace {

TEST(VcsEncoding, RefusalIsAVersionControlError) {
    auto refused = encode_file_text("a\xF0\x9F\x98\x80", TextEncoding{"windows-1252"}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(failure_kind(refused.error()), VcsErrorKind::InvalidInput);
    EXPECT_EQ(refused.error().message(),
              "git error: text contains characters not representable in windows-1252");
}

}  // namespace
}  // namespace tarnwick::vcs
