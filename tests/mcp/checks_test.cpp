// The pure pieces of the server: argument checks, the path and query encoders, the reason words,
// and the UTC stamps the footprints carry.
#include <array>

#include <gtest/gtest.h>

#include "core/mcp_footprint.h"
#include "mcp/read_tools.h"
#include "mcp/tools.h"

namespace tarnwick::mcp {
namespace {

// Feeds small literal inputs to the server's pure functions and compares whole results, down to
// exact message text and JSON dumps, so a change of wording or shape fails here. The four tests
// share no state and need no order. They start with argument checks, go on to the result envelope
// and the encoders, and end with time stamps.
TEST(McpArgumentChecks, MessagesWordForWord) {
    constexpr std::array<std::string_view, 1> kId{"id"};
    // The JSON object is kept sorted by key, so 'all' is met before 'verbose' and is the one
    // named, although it comes later in the text.
    const auto unknown = check_tool_args(json::parse(R"({"id":3,"verbose":true,"all":1})"), kId);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown argument 'all'; this tool takes id");
    EXPECT_EQ(check_tool_args(json::parse("[]"), kId).error().message(), "arguments must be an object");
    EXPECT_EQ(check_tool_args(json::parse(R"({"x":1})"), {}).error().message(),
              "unknown argument 'x'; this tool takes none");
    EXPECT_TRUE(check_tool_args(json(), kId));

    const std::string range = "'id' must be an integer between 1 and 18446744073709551615";
    // Zero lies below the minimum, 2.0 is a floating-point value although whole, -4 must not wrap
    // to a large unsigned number, and "2" is not converted.
    for (const auto* text : {R"({"id":0})", R"({"id":2.0})", R"({"id":-4})", R"({"id":"2"})"})
        EXPECT_EQ(integer_arg_in_range(json::parse(text), "id", 1, UINT64_MAX).error().message(), range)
            << text;
    EXPECT_EQ(integer_arg_in_range(json::parse(R"({"id":7})"), "id", 1, UINT64_MAX).value(), 7u);
    // A null counts as absent: the call succeeds, and value() gives the empty optional that
    // EXPECT_FALSE tests.
    EXPECT_FALSE(integer_arg_in_range(json::parse(R"({"limit":null})"), "limit", 1, 5).value());
    EXPECT_EQ(required_string_arg(json::parse(R"({"title":null})"), "title").error().message(),
              "'title' is required");
    EXPECT_EQ(required_string_arg(json::parse(R"({"title":1})"), "title").error().message(),
              "'title' must be a string");
    EXPECT_EQ(optional_bool_arg(json::parse(R"({"all":1})"), "all").error().message(),
              "'all' must be a boolean");
}

TEST(McpToolResult, FailureAndSuccessForms) {
    const auto failed = tool_result(std::unexpected(tool_error(ToolErrorCode::task_not_found, "no task 3")));
    EXPECT_EQ(
        failed.dump(),
        R"({"content":[{"text":"no task 3","type":"text"},{"text":"{\"error\":{\"code\":\"task_not_found\",\"message\":\"no task 3\"},\"ok\":false}","type":"text"}],"isError":true})");
    // An ok of false makes an error result even without an error value; the empty first text keeps
    // the envelope as the second item, where result_value in mcp_child.h looks for it.
    EXPECT_EQ(
        tool_result(json::parse(R"({"ok":false})")).dump(),
        R"({"content":[{"text":"","type":"text"},{"text":"{\"ok\":false}","type":"text"}],"isError":true})");
    EXPECT_EQ(
        tool_result(json::parse(R"({"ok":true,"b":[1]})")).dump(),
        R"({"content":[{"text":"{\"b\":[1],\"ok\":true}","type":"text"}],"isError":false,"structuredContent":{"b":[1],"ok":true}})");
    const auto entry = tool_descriptor("t", "", json::object(), json::object(), {});
    EXPECT_EQ(
        entry.dump(),
        R"({"annotations":{"destructiveHint":false,"idempotentHint":false,"readOnlyHint":false},"description":"","inputSchema":{},"name":"t","outputSchema":{}})");
}

TEST(McpReadToolPieces, EncodersAndReasons) {
    // The é is escaped as its two UTF-8 bytes, C3 and A9, while ~ is an unreserved character and
    // stays.
    EXPECT_EQ(percent_encode("a b&c/é~", false), "a%20b%26c%2F%C3%A9~");
    EXPECT_EQ(percent_encode("a b", true), "a+b");
    for (const auto* good : {"123e4567-e89b-12d3-a456-426614174000", "123E4567-E89B-12D3-A456-426614174000"})
        EXPECT_TRUE(is_uuid_text(good)) << good;
    for (const auto* bad :
         {"123e4567-e89b-12d3-a456-42661417400", "{123e4567-e89b-12d3-a456-426614174000}",
          "123e4567e89b12d3a456426614174000", "urn:uuid:123e4567-e89b-12d3-a456-426614174000", ""})
        EXPECT_FALSE(is_uuid_text(bad)) << bad;
    EXPECT_EQ(unanswered_reason("Timeout while reading"), "timeout");
    EXPECT_EQ(unanswered_reason("the read timed out"), "timeout");
    EXPECT_EQ(unanswered_reason("TLS: bad record"), "tls");
    EXPECT_EQ(unanswered_reason("OpenSSL said no"), "tls");
    EXPECT_EQ(unanswered_reason("dns failed"), "connect");
    EXPECT_EQ(enum_value_texts(json::parse(R"(["A",1,true])")), (std::vector<std::string>{"A", "1", "true"}));
}

TEST(McpStamps, Rfc3339) {
    using app::parse_rfc3339;
    EXPECT_EQ(parse_rfc3339("2025-01-01T00:00:00Z"), parse_rfc3339("2025-01-01T01:00:00+01:00"));
    EXPECT_EQ(parse_rfc3339("2025-01-01t00:00:00.5z")->nanos, 500'000'000u);
    // The tenth fraction digit is below a nanosecond and drops out, giving 123,456,789; the .5
    // above is scaled to 500,000,000.
    EXPECT_EQ(parse_rfc3339("2025-01-01T00:00:00.1234567891Z")->nanos, 123'456'789u);
    EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z")->seconds, 0);
    // 10,957 days lead to 2000-01-01, then 31 for January and 29 for the leap February: 11,017.
    EXPECT_EQ(app::days_from_civil(2000, 3, 1), 11017);
    // Second 60 is accepted as a leap second, while hour 24 below is refused.
    EXPECT_TRUE(parse_rfc3339("2025-01-01T23:59:60Z"));
    for (const auto* bad : {"2025-01-01T00:00:00", "2025-13-01T00:00:00Z", "2025-01-01T24:00:00Z",
                            "2025-01-01T00:00:00.12a4Z", "2025-01-01 00:00:00Z"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace tarnwick::mcp
