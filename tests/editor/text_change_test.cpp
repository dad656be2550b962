// A document's text change: how it is written into doc_patched and read from doc_edit.
#include <gtest/gtest.h>

#include "editor/documents/commands.h"
#include "editor/documents/document.h"
#include "editor/text/buffer.h"

namespace tarnwick::editor::text {
namespace {

using nlohmann::json;

// json::parse throws on malformed text, so the cases must be valid JSON; only the decoder's own
// refusals come back as a Result.
Result<TextChange> read(std::string_view text) {
    return app::ArgDecoder<TextChange>::decode(json::parse(text), "changes");
}

TEST(TextChangeRecord, WrittenWithItsThreeKeysInOrder) {
    // The dumped strings are compared, since order is lost in a comparison of values: a default
    // nlohmann::json sorts its keys and would write from, insert, to. 4294967295 is the largest
    // u32 and must not turn negative.
    const std::pair<TextChange, std::string_view> cases[] = {
        {{3, 3, ""}, R"({"from":3,"to":3,"insert":""})"},
        {{0, 4294967295u, "x"}, R"({"from":0,"to":4294967295,"insert":"x"})"},
        {{4294967295u, 4294967295u, "\n"}, R"({"from":4294967295,"to":4294967295,"insert":"\n"})"},
    };
    for (const auto& [change, expected] : cases) EXPECT_EQ(to_json(change).dump(), expected);
    using documents::PatchedEvent;
    // Without changes the payload still carries an empty array, not null.
    EXPECT_EQ(documents::event_payload(PatchedEvent{1, 2, 3, {}}).dump(),
              R"({"doc":1,"baseVersion":2,"version":3,"changes":[]})");
    EXPECT_EQ(documents::event_payload(PatchedEvent{1, 2, 3, {{0, 1, "a"}, {5, 5, ""}}})["changes"].dump(),
              R"([{"from":0,"to":1,"insert":"a"},{"from":5,"to":5,"insert":""}])");
}

TEST(TextChangeRecord, ReadAsAnObjectOrAnArrayOfThree) {
    EXPECT_EQ(read(R"({"from":0,"to":0,"insert":""})"), (TextChange{0, 0, ""}));
    EXPECT_EQ(read(R"([0,0,""])"), (TextChange{0, 0, ""}));
    EXPECT_EQ(read(R"([0,4294967295,"x"])")->to, 4294967295u);
    // Object keys are taken in any sequence and an unknown one is ignored.
    EXPECT_EQ(read(R"({"insert":"b","to":4,"from":3,"extra":1})"), (TextChange{3, 4, "b"}));
    // The array form is checked for its length and the object form for its keys. 4294967296 is one
    // past the largest u32 and is refused, not wrapped to 0. The full message is compared.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"[0,0]", "invalid length 2, expected struct TextChange with 3 elements"},
        {"[1]", "invalid length 1, expected struct TextChange with 3 elements"},
        {R"({"from":0,"to":4294967296,"insert":""})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"from":-1,"to":0,"insert":""})", "invalid value: integer `-1`, expected u32"},
        {R"({"from":"0","to":0,"insert":""})", "invalid type: string \"0\", expected u32"},
        {R"({"from":0,"to":0})", "missing field `insert`"},
    };
    for (const auto& [text, message] : refused) EXPECT_EQ(read(text).error().message(), message) << text;
}

}  // namespace
}  // namespace tarnwick::editor::text
