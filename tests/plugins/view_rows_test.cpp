// The rows of a plugin view's table and fields nodes, with the texts of the first bad row.
#include "plugins/view_rows.h"

#include <gtest/gtest.h>

namespace tarnwick::plugins {
namespace {

using nlohmann::json;

// An empty list is a valid result, not a fault, and so is a row without cells.
TEST(ViewRows, TableRowsAreArraysOfStrings) {
    EXPECT_EQ(read_table_rows(json::array(), "a node"), std::vector<TableRow>{});
    EXPECT_EQ(read_table_rows(json::parse(R"([[],["a","b"]])"), "a node"),
              (std::vector<TableRow>{{}, {"a", "b"}}));
    // Two faults are told apart: a row that isn't an array breaks the shape of "rows", while a
    // number inside a row breaks its content. A good first row doesn't save the list.
    EXPECT_EQ(read_table_rows(json::parse(R"([["a"],"b"])"), "a node").error().message(),
              "the field \"rows\" of a node is not an array of arrays of strings");
    EXPECT_EQ(read_table_rows(json::parse(R"([["a",1]])"), "a node").error().message(),
              "the field \"rows\" of a node is not made of strings");
}

// The fields are found by name, so "value" may come before "label" in the input and still land
// second in the FieldRow.
TEST(ViewRows, FieldRowsHoldExactlyALabelAndAValue) {
    EXPECT_EQ(read_field_rows(json::array()), std::vector<FieldRow>{});
    EXPECT_EQ(read_field_rows(json::parse(R"([{"value":"v","label":"l"}])")),
              (std::vector<FieldRow>{{"l", "v"}}));
    struct Case {
        std::string rows;
        std::string error;
    };
    // The first case has its bad row after a good one, so the reader must go past row one. In the
    // last, "hint" is named before "zeta" because the parsed object holds its keys sorted.
    const Case cases[] = {
        {R"([{"label":"l","value":"v"},"x"])", "a row of \"fields\" is not an object"},
        {R"([{"value":"v"}])", "a row of \"fields\" lacks the field \"label\""},
        {R"([{"label":"l"}])", "a row of \"fields\" lacks the field \"value\""},
        {R"([{"label":2,"value":"v"}])", "the field \"label\" of a row of \"fields\" is not a string"},
        {R"([{"label":"l","value":3}])", "the field \"value\" of a row of \"fields\" is not a string"},
        {R"([{"label":"l","value":"v","zeta":1,"hint":"h"}])",
         "a row of \"fields\" has the unknown field \"hint\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_field_rows(json::parse(c.rows)).error().message(), c.error) << c.rows;
}

}  // namespace
}  // namespace tarnwick::plugins
