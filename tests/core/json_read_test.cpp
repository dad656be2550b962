/*
 * Feeds JSON through both ways in, text and an already parsed nlohmann value, and checks the node
 * tree that comes out. Results are moved before they are read, so a node tied to an old location
 * would show up here. The failing cases pin the exact wording and position of errors.
 */
#include "core/json_read.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::app::json_read {
namespace {

// The nodes are views: they must stay good when the text they were read from is gone and when the
// document moves.
TEST(JsonRead, ADocumentKeepsItsValuesAfterItsTextIsGoneAndWhenItMoves) {
    std::optional<Document> kept;
    {
        std::string text =
            R"({"plain":"a text long enough to live on the heap","escaped":"line\nbreak \u00e9 \ud83d\ude00",)"
            R"("items":[1,-2,3.5,null,true],"short":"x","empty":""})";
        auto read = parse_text(text);
        ASSERT_TRUE(read) << read.error().text();
        Document moved = std::move(*read);
        // Overwriting the buffer before it is freed makes a node that still points into it read
        // '#' instead of passing by luck on stale bytes.
        text.assign(text.size(), '#');
        kept.emplace(std::move(moved));
    }
    const Node& root = *kept;
    ASSERT_EQ(root.members.size(), 5u);
    EXPECT_EQ(root.members[0].key, "plain");
    EXPECT_EQ(root.members[0].value.text, "a text long enough to live on the heap");
    EXPECT_EQ(root.members[1].value.text, "line\nbreak \u00e9 \U0001F600");
    const auto& items = root.members[2].value.items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].unsigned_value, 1u);
    EXPECT_EQ(items[1].integer_value, -2);
    EXPECT_EQ(items[2].floating_value, 3.5);
    EXPECT_TRUE(items[3].is_null());
    EXPECT_TRUE(items[4].boolean);
    EXPECT_EQ(root.members[3].value.text, "x");
    EXPECT_EQ(root.members[4].value.text, "");
    EXPECT_EQ(to_value(root).dump(),
              nlohmann::json::parse(
                  R"({"plain":"a text long enough to live on the heap","escaped":"line\nbreak é 😀",)"
                  R"("items":[1,-2,3.5,null,true],"short":"x","empty":""})")
                  .dump());
}

TEST(JsonRead, AParsedValueReadsAsATextDoesAndATagKeepsTheRestOfItsMembers) {
    const Document from_parsed =
        from_value(nlohmann::json::parse(R"({"b":[1,{"c":"d"}],"kind":"one","a":"e"})"));
    static constexpr std::string_view variants[] = {"one", "two"};
    auto tagged = read_tag(from_parsed, "Choice", variants);
    ASSERT_TRUE(tagged) << tagged.error().text();
    const Tagged moved = std::move(*tagged);
    EXPECT_EQ(moved.tag, "one");
    // nlohmann keeps object keys sorted, so "a" comes before "b" although the source names "b"
    // first; "kind" has been taken out as the tag.
    ASSERT_EQ(moved.body.members.size(), 2u);
    EXPECT_EQ(moved.body.members[0].key, "a");
    EXPECT_EQ(moved.body.members[1].key, "b");
    EXPECT_EQ(moved.body.members[1].value.items[1].members[0].value.text, "d");

    auto refused = read_tag(from_value(nlohmann::json{{"kind", "three"}}), "Choice", variants);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unknown variant `three`, expected one of `one`, `two`");
}

TEST(JsonRead, ATextThatIsNotUtf8IsRefusedWhereItsFirstBadByteStands) {
    // Columns count from 1 after the newline: the space is column 1, the value's opening quote 7,
    // x is 8 and the bad byte 9.
    auto read = parse_text(std::string("{\n \"a\": \"x\xff\"}"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "invalid unicode code point at line 2 column 9");
}

}  // namespace
}  // namespace tarnwick::app::json_read
