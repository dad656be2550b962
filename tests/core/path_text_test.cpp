#include "core/path_text.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace tarnwick::app {
namespace {

TEST(PathText, EveryNameComesBackAsItsBytesAndGoesAsWellFormedText) {
    const std::string ours = path_to_text("\xff");  // a code point that stands for a byte
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt"},
        {"ñandú/über.md", "ñandú/über.md"},
        {"\xff\xfe-bad.txt", "\\xff\\xfe-bad.txt"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},     // a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong slash
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {ours, ours},                         // a name that holds one of ours as text
        {ours + "\xff", ours + "\\xff"},
    };
    for (const auto& [bytes, shown] : cases) {
        const std::string text = path_to_text(bytes);
        EXPECT_TRUE(is_valid_utf8(text)) << shown;
        EXPECT_EQ(path_from_text(text), bytes) << shown;
        EXPECT_EQ(path_for_message(bytes), shown);
    }
    // Well-formed names go as they are; only the bytes that are not UTF-8 change.
    EXPECT_EQ(path_to_text("ñandú/über.md"), "ñandú/über.md");
    EXPECT_EQ(path_to_text("a\xff"), "a" + ours);
    EXPECT_NE(path_to_text(ours), ours);
    EXPECT_EQ(paths_from_text({path_to_text("\xfe"), "b"}), (std::vector<std::string>{"\xfe", "b"}));
}

}  // namespace
}  // namespace tarnwick::app
