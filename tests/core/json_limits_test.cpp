/*
 * Pins the limits on reading and writing JSON: text over a byte count, or values nested too deep,
 * are refused with an error that names what was refused and the limit. A parse fault carries that
 * limit error only when a limit was hit, which tells it apart from broken text; a dump returns the
 * limit error itself. The helpers build text and values of an exact depth, so the cases can sit
 * right at a limit, one past it, or far beyond it.
 */
#include "core/json_limits.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// `levels` arrays one inside the other around a 1.
std::string nested_arrays(std::size_t levels) {
    // The innermost 1 is no level of its own: 2 gives [[1]], 0 gives a bare 1.
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// `levels` objects one inside the other, each holding the next under "k".
std::string nested_objects(std::size_t levels) {
    // For 2 levels the text is {"k":{"k":null}}.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
    text += "null";
    text += std::string(levels, '}');
    return text;
}

// A value nested `levels` deep, built without copying (a copy would recurse once per level).
template <class Json>
Json deep_value(std::size_t levels) {
    // Built from the inside out, each pass moving the value so far into a new array; its compact
    // dump equals nested_arrays of the same count.
    Json value = 1;
    for (std::size_t i = 0; i < levels; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

// The ASSERT guards the dereferences after it, but it returns only from this helper, so the
// calling test goes on.
void expect_limit(const JsonFault& fault, std::string_view kind, std::string_view what, std::uint64_t limit) {
    ASSERT_TRUE(fault.limit);
    EXPECT_EQ(fault.limit->kind_name(), kind);
    EXPECT_EQ(fault.limit->data(), json({{"what", what}, {"limit", limit}}));
    EXPECT_EQ(fault.text, fault.limit->message());
}

TEST(JsonLimits, ParseTakesNestingUpToTheLimitAndRefusesOneLevelMore) {
    // Arrays and objects must share one depth count, and both JSON types go through the same
    // check.
    for (auto* make : {&nested_arrays, &nested_objects}) {
        auto at_limit = parse_json_bounded<json>(make(kJsonMaxDepth), kStoredFileLimits, "the text");
        EXPECT_TRUE(at_limit) << at_limit.error().text;
        auto over = parse_json_bounded<ordered_json>(make(kJsonMaxDepth + 1), kStoredFileLimits, "the text");
        ASSERT_FALSE(over);
        expect_limit(over.error(), "jsonTooDeep", "the text", kJsonMaxDepth);
        EXPECT_EQ(
            over.error().text,
            "the text nests arrays and objects more than 128 levels deep, the most this application takes, "
            "so it was refused");
    }
    // Mixed nesting counts every array and object; a limit of 3 shows the count.
    const JsonLimits three{.max_bytes = 1000, .max_depth = 3};
    // The deepest path is object, array, object, which is 3; the siblings [] and {} do not add to
    // it.
    EXPECT_TRUE(parse_json_bounded<json>(R"({"a": [{"b": 1}, []], "c": {}})", three, "t"));
    EXPECT_TRUE(parse_json_bounded<json>(R"([1, "x", null])", three, "t"));
    // Object, array, object, array makes 4, and the empty innermost array still counts.
    EXPECT_FALSE(parse_json_bounded<json>(R"({"a": [{"b": []}]})", three, "t"));
    EXPECT_FALSE(parse_json_bounded<json>(R"([[[[]]]])", three, "t"));
    // Depth 0 leaves room for a scalar only.
    EXPECT_TRUE(parse_json_bounded<json>("7", JsonLimits{.max_bytes = 1, .max_depth = 0}, "t"));
    EXPECT_FALSE(parse_json_bounded<json>("[]", JsonLimits{.max_bytes = 2, .max_depth = 0}, "t"));
}

TEST(JsonLimits, ParseRefusesHostileNestingAsTooDeepNotAsBrokenText) {
    // The last two texts never close their brackets, so the depth fault has to come before the
    // parser reaches the end. The object text is the longest at 600,004 bytes and must fit the
    // request body's byte limit, or the fault would be about size.
    for (const std::string& text : {nested_arrays(100'000), nested_objects(100'000),
                                    std::string(100'000, '['), "{\"a\":" + std::string(100'000, '[')}) {
        auto parsed = parse_json_bounded<json>(text, kRequestBodyLimits, "the request body");
        ASSERT_FALSE(parsed);
        expect_limit(parsed.error(), "jsonTooDeep", "the request body", kJsonMaxDepth);
    }
}

TEST(JsonLimits, ParseTakesTextUpToTheByteLimit) {
    const JsonLimits ten{.max_bytes = 10};
    // The quotes count: 8 letters and 2 quotes make exactly 10 bytes.
    EXPECT_EQ(parse_json_bounded<json>(R"("abcdefgh")", ten, "t").value(), json("abcdefgh"));
    // Leading whitespace counts as well: 7 spaces and 3 characters.
    EXPECT_EQ(parse_json_bounded<json>(R"(       [1])", ten, "t").value(), json({1}));
    auto over = parse_json_bounded<json>(R"("abcdefghi")", ten, "the body");
    ASSERT_FALSE(over);
    expect_limit(over.error(), "jsonTooLarge", "the body", 10);
    EXPECT_EQ(over.error().text,
              "the body is larger than 10 bytes, the most this application takes, so it was refused");
    // Size is checked before anything is read: broken text over the limit is still "too large".
    ASSERT_FALSE(parse_json_bounded<json>("{{{{{{{{{{{", ten, "t"));
    EXPECT_TRUE(parse_json_bounded<json>("{{{{{{{{{{{", ten, "t").error().limit);
}

TEST(JsonLimits, BrokenTextIsTheParsersFaultWithoutItsTag) {
    // Empty text and invalid UTF-8 are syntax faults too. The library's messages open with a
    // bracketed exception tag, which must be gone for the text to start this way.
    for (std::string_view text : {"", "{", "[1,]", "{} x", "\"\xff\""}) {
        auto parsed = parse_json_bounded<json>(text, kStoredFileLimits, "t");
        ASSERT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error().limit) << text;
        EXPECT_TRUE(parsed.error().text.starts_with("parse error at line 1")) << parsed.error().text;
    }
}

TEST(JsonLimits, TheInnerCallbackSeesTheEventsAndItsRefusalGoesThrough) {
    std::vector<std::string> keys;
    json::parser_callback_t collect = [&keys](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key) keys.push_back(parsed.get<std::string>());
        // Dropping a member keeps working through the bounded parse.
        return !(event == json::parse_event_t::key && parsed == "drop");
    };
    // The callback's false on the key "drop" discards the member with its value, while the key
    // itself is still recorded.
    auto parsed = parse_json_bounded<json>(R"({"a": {"b": 1}, "drop": 2})", kStoredFileLimits, "t", collect);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, json({{"a", {{"b", 1}}}}));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "drop"}));

    // An exception thrown by the callback must reach the caller instead of becoming a fault.
    struct Refusal {};
    json::parser_callback_t refuse = [](int, json::parse_event_t, json&) -> bool { throw Refusal{}; };
    EXPECT_THROW((void)parse_json_bounded<json>("[1]", kStoredFileLimits, "t", refuse), Refusal);
}

TEST(JsonLimits, NestingIsMeasuredNoDeeperThanAsked) {
    // A scalar has depth 0 and an empty array depth 1; the comparison is strict, so depth 300 is
    // not deeper than 300.
    EXPECT_FALSE(json_nests_deeper_than(json(1), 0));
    EXPECT_TRUE(json_nests_deeper_than(json::array(), 0));
    EXPECT_FALSE(json_nests_deeper_than(json::parse(R"({"a": [1, {"b": 2}]})"), 3));
    EXPECT_TRUE(json_nests_deeper_than(json::parse(R"({"a": [1, {"b": []}]})"), 3));
    EXPECT_TRUE(json_nests_deeper_than(deep_value<json>(300), 299));
    EXPECT_FALSE(json_nests_deeper_than(deep_value<json>(300), 300));
    // A value far deeper than the limit is measured only down to the limit.
    EXPECT_TRUE(json_nests_deeper_than(deep_value<json>(200'000), kJsonMaxDepth));
}

TEST(JsonLimits, DumpWritesWhatDumpWritesWithinTheLimits) {
    const auto value =
        ordered_json::parse(R"({"z": [1, 2.5, "é\u0001"], "a": {"b": null, "c": []}, "e": {}})");
    // -1 writes compact text, while 0 writes line breaks without indentation.
    for (int indent : {-1, 0, 2, 4}) {
        auto text = dump_json_bounded(value, indent, kStoredFileLimits, "the record");
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, value.dump(indent));
    }
    // Exactly as many bytes as the text takes is enough; one fewer is refused.
    const std::string pretty = value.dump(2);
    EXPECT_EQ(dump_json_bounded(value, 2, JsonLimits{.max_bytes = pretty.size()}, "t").value(), pretty);
    auto short_by_one = dump_json_bounded(value, 2, JsonLimits{.max_bytes = pretty.size() - 1}, "the record");
    ASSERT_FALSE(short_by_one);
    EXPECT_EQ(short_by_one.error().kind_name(), "jsonTooLarge");
    EXPECT_EQ(short_by_one.error().data(), json({{"what", "the record"}, {"limit", pretty.size() - 1}}));

    // Invalid UTF-8 throws as dump throws it.
    EXPECT_THROW((void)dump_json_bounded(json("\xff"), 2, kStoredFileLimits, "t"), json::type_error);
}

TEST(JsonLimits, DumpRefusesNestingOverTheLimitBeforeWritingIt) {
    EXPECT_EQ(dump_json_bounded(deep_value<ordered_json>(kJsonMaxDepth), -1, kStoredFileLimits, "t").value(),
              nested_arrays(kJsonMaxDepth));
    // The first count is one past the limit; the second shows that refusal does not depend on
    // walking the whole value.
    for (std::size_t levels : {kJsonMaxDepth + 1, std::size_t{100'000}}) {
        auto text = dump_json_bounded(deep_value<ordered_json>(levels), 2, kStoredFileLimits, "the state");
        ASSERT_FALSE(text) << levels;
        EXPECT_EQ(text.error().kind_name(), "jsonTooDeep");
        EXPECT_EQ(text.error().data(), json({{"what", "the state"}, {"limit", kJsonMaxDepth}}));
    }
}

TEST(JsonLimits, PrettyTextThatOutgrowsTheLimitStopsAtIt) {
    // 120 levels of indentation under each of many leaves: the pretty text is far larger than the
    // compact one, and the writing stops at the limit rather than building all of it.
    ordered_json leaves = ordered_json::array();
    // The leaves end up 121 levels deep, which the depth limit still admits. Compact, the text is
    // 109,131 bytes and fits; with indent 2 each leaf gets 242 spaces, about 4.8 million in all,
    // so size is what refuses it.
    for (int i = 0; i < 20'000; ++i) leaves.push_back(i);
    ordered_json value = std::move(leaves);
    for (int i = 0; i < 120; ++i) {
        ordered_json outer = ordered_json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    const JsonLimits limits{.max_bytes = 1'000'000};
    ASSERT_TRUE(dump_json_bounded(value, -1, limits, "t"));
    auto pretty = dump_json_bounded(value, 2, limits, "t");
    ASSERT_FALSE(pretty);
    EXPECT_EQ(pretty.error().kind_name(), "jsonTooLarge");
}

}  // namespace
}  // namespace tarnwick::app
