// The local-history version record read from one index line.
#include "pending/history_version.h"

#include <gtest/gtest.h>

namespace tarnwick::pending {
namespace {

// Accepted records are compared as a whole struct, while refusals are compared by their exact
// error text, so rewording a message in the reader fails here.
TEST(HistoryVersion, BothShapesAndEveryRefusal) {
    const Version saved{"v1", "src/a.cpp", 1700000000000, std::nullopt, 12, VersionKind::save};
    // All three texts must give the same record: an object without label, an object in another key
    // order with a null label, and an array read by position. The unknown member extra is skipped
    // even though it comes twice, whereas a second id is refused below.
    for (
        const std::string_view text :
        {R"({"id":"v1","path":"src/a.cpp","timestampMs":1700000000000,"size":12,"kind":"save"})",
         R"( {"kind":"save","size":12,"label":null,"timestampMs":1700000000000,"path":"src/a.cpp","id":"v1","extra":[1,{"x":2}],"extra":3} )",
         R"(["v1","src/a.cpp",1700000000000,null,12,"save"])"}) {
        auto got = read_version_record(text);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(*got, saved) << text;
    }
    // In the array form the label is fourth, between timestamp and size. Zero is accepted for both
    // numbers.
    auto labelled = read_version_record(R"(["v2","b",0,"before refactor",0,"delete"])");
    ASSERT_TRUE(labelled);
    EXPECT_EQ(labelled->label, "before refactor");
    EXPECT_EQ(to_text(labelled->kind), "delete");

    struct Case {
        std::string_view text, error;
    };
    // Five array elements give a length error, but a seventh counts as trailing characters,
    // because the record is already complete after six. Kind names are case-sensitive, so Save is
    // unknown.
    for (const auto& c : std::initializer_list<Case>{
             {R"({"path":"b","timestampMs":0,"size":0,"kind":"edit"})", "missing field `id`"},
             {R"({"id":"a","path":"b","timestampMs":0,"size":0})", "missing field `kind`"},
             {R"({"id":"a","id":"b","path":"b","timestampMs":0,"size":0,"kind":"edit"})",
              "duplicate field `id`"},
             {R"({"id":"a","path":"b","timestampMs":0,"size":0,"kind":"Save"})",
              "unknown variant `Save`, expected one of `save`, `disk`, `delete`, `edit`, `label`, "
              "`operation`"},
             {R"(["a","b",0,null,0])", "invalid length 5, expected struct Version with 6 elements"},
             {R"({"id":"a","path":"b","timestampMs":0,"size":0,"kind":"edit"} {"id":"c"})",
              "trailing characters"},
             {R"(["a","b",0,null,0,"edit",7])", "trailing characters"},
             {R"({"id":"a","path":"b","timestampMs":-1,"size":0,"kind":"edit"})",
              "invalid value: integer `-1`, expected u64"},
             {R"({"id":7,"path":"b","timestampMs":0,"size":0,"kind":"edit"})",
              "invalid type: integer `7`, expected a string"},
             {R"("save")", "invalid type: string \"save\", expected struct Version"},
         }) {
        auto got = read_version_record(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text;
    }
    // For deep nesting and for text that is cut off, just the refusal is checked, not its wording.
    EXPECT_FALSE(read_version_record(std::string(200, '[') + std::string(200, ']')));
    EXPECT_FALSE(read_version_record(R"({"id":)"));
}

}  // namespace
}  // namespace tarnwick::pending
