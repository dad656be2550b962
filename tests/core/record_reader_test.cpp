/*
 * Checks the reader that turns members of a JSON record into typed values or worded errors. Each
 * test parses a small record, wraps it in a reader with one of the wordings, and compares values
 * and whole error texts, so a changed word fails here. The later tests add a watch that notes
 * repeated keys while the text is parsed, and drive the reader's walk over a record's members,
 * given as an object or as an array.
 */
#include "core/record_reader.h"

#include <gtest/gtest.h>

#include "core/json_strict.h"

namespace tarnwick::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Each kind of record words a missing member and a wrong one as its readers always have.
TEST(RecordReader, EachKindKeepsItsWording) {
    // One record yields both faults: the quoted 3 fails as an integer, and the capital N makes a
    // lookup of the lower-case name miss.
    const json record = json::parse(R"({"count": "3", "Name": "case"})");
    struct Case {
        RecordWords words;
        // The command's name for the arguments wording and the file's path for the stored one; the
        // other three rows leave it empty.
        std::string context;
        std::string missing;
        std::string wrong;
    };
    for (const auto& [words, context, missing, wrong] : std::initializer_list<Case>{
             {RecordWords::arguments, "thread_rename",
              "invalid args `name` for command `thread_rename`: command thread_rename missing required key "
              "name",
              "invalid args `count` for command `thread_rename`: invalid type: string \"3\", expected u32"},
             {RecordWords::field_then_fault, "", "missing field `name`",
              "field `count`: invalid type: a string, expected an integer"},
             {RecordWords::fault_then_field, "", "missing field `name`",
              "invalid type: string \"3\", expected u32 at field `count`"},
             {RecordWords::fault_alone, "", "missing field `name`",
              "invalid type: string \"3\", expected u32"},
             {RecordWords::stored_file, "/s/t.json", "/s/t.json: field `name`: missing",
              "/s/t.json: field `count`: invalid type: a string, expected an integer"},
         }) {
        const RecordReader in(record, words, context);
        EXPECT_EQ(in.required<std::string>("name").error(), missing);  // names match exactly
        EXPECT_EQ(in.required<std::uint32_t>("count").error(), wrong);
        // Optional forgives absence, not a wrong type: the string that is there fails with the
        // same words as in the required read.
        EXPECT_EQ(in.optional<std::uint32_t>("count").error(), wrong);
        EXPECT_EQ(in.optional<std::string>("absent").value(), std::nullopt);
    }
    // An array has no members to look up, so the error speaks of the arguments as a whole, yet
    // still names the key and the command.
    EXPECT_EQ(RecordReader(json::array(), RecordWords::arguments, "c").required<bool>("k").error(),
              "invalid args `k` for command `c`: the arguments are not a JSON object");
}

TEST(RecordReader, OptionalDefaultsAndUnknownMembersInOrder) {
    // The ordered type keeps members as the text has them. Plain json sorts its keys, and the
    // checks on the unknown members would then find a before z.
    const ordered_json record = ordered_json::parse(R"({"z": 1, "known": null, "a": [true]})");
    const OrderedRecordReader in(record, RecordWords::field_then_fault);
    EXPECT_EQ(in.optional<bool>("known").value(), std::nullopt);
    EXPECT_EQ(in.or_default<bool>("absent", true).value(), true);
    // Null counts as absent for optional but is a wrong type for or_default, whose default stands
    // in for a missing member.
    EXPECT_EQ(in.or_default<bool>("known").error(), "field `known`: invalid type: null, expected a boolean");
    EXPECT_EQ(in.required<std::vector<bool>>("a").value(), std::vector<bool>{true});
    const std::array<std::string_view, 1> known{"known"};
    const auto unknown = in.unknown(known);
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].first, "z");
    EXPECT_EQ(unknown[1].first, "a");
}

// A member the text names twice is refused where the reader comes to it, in the object that repeats it.
TEST(RecordReader, RepeatedMembersByTheirPlace) {
    // The callback answers true for every key, so the parse succeeds in spite of the repeated k,
    // and the watch can be asked about it afterwards.
    DuplicateKeyWatch watch([](const KeyPlace&, std::string_view) { return true; });
    auto value = parse_watching_keys<json>(R"({"list": [{"k": 1}, {"k": 1, "k": 2}], "top": 1})", watch,
                                           kStoredFileLimits, "the record");
    ASSERT_TRUE(value);
    // The place holds the address of the watch's record of repeats, so the watch has to live as
    // long as the place is used.
    const RecordPlace root{.repeated = &watch.repeated(), .pointer = {}};
    EXPECT_FALSE(root.member("list").item(0).repeats("k"));
    // Both items have a k and only item 1 has it twice: the answer goes by the place in the
    // document, not by the key's name.
    EXPECT_TRUE(root.member("list").item(1).repeats("k"));
    EXPECT_FALSE(root.repeats("top"));

    const std::array<std::string_view, 1> names{"k"};
    // The parsed object holds one k whatever the text said, so the reader can learn of the repeat
    // only through the place passed last.
    const RecordReader item((*value)["list"][1], RecordWords::fault_alone, {}, {},
                            root.member("list").item(1));
    // Both callbacks accept whatever they are given, so an error can come only from the walk
    // itself.
    auto read = item.each(
        {.record = "Item", .names = names},
        [](std::size_t, const json&, const RecordPlace&) { return std::expected<void, std::string>{}; },
        [](const std::string&, const json&) {});
    EXPECT_EQ(read.error(), "duplicate field `k`");
}

TEST(RecordReader, ArrayFormByPosition) {
    const std::array<std::string_view, 2> names{"root", "path"};
    // With the array form on, items stand for the names by position: item 0 for root, item 1 for
    // path. An array below the shortest length is refused as a whole.
    const RecordReader::Shape shape{
        .record = "OpenFile", .names = names, .array_form = true, .shortest_array = 2};
    auto read = [&](const json& value) {
        std::vector<std::size_t> seen;
        auto done = RecordReader(value, RecordWords::fault_alone)
                        .each(
                            shape,
                            [&](std::size_t index, const json&, const RecordPlace&) {
                                // The index is the position in names, so {0, 1} shows that both
                                // items were visited, in order.
                                seen.push_back(index);
                                return std::expected<void, std::string>{};
                            },
                            [](const std::string&, const json&) {});
        return done ? std::expected<std::vector<std::size_t>, std::string>(seen)
                    : std::unexpected(done.error());
    };
    EXPECT_EQ(read(json::array({"a", "b"})).value(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(read(json::array({"a"})).error(), "invalid length 1, expected struct OpenFile with 2 elements");
    EXPECT_EQ(read(json(5)).error(), "invalid type: integer `5`, expected struct OpenFile");
}

}  // namespace
}  // namespace tarnwick::app
