/*
 * Holds parse_json_text against nlohmann's parser, text by text: where that one throws, ours has
 * to return an error, and where it reads a value, ours has to give the same one, down to the kind
 * of each number. A second test checks the limit on nesting, both passed in as an argument and as
 * parse_message_body applies it to messages.
 */
#include <gtest/gtest.h>

#include "editor/lsp/framing.h"
#include "editor/lsp/json_parse.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;

// The value with the kind of every number spelled out, which json's own == does not tell apart.
std::string typed(const json& value) {
    // The prefix keeps kinds apart that can compare equal: 7 gives u7, -12 gives i-12 and 7.0
    // gives f7.0. So 9223372036854775808, one above the signed range, must come out unsigned, and
    // 18446744073709551616, one above the unsigned range, as a float.
    switch (value.type()) {
        case json::value_t::object: {
            std::string out = "{";
            for (const auto& [name, member] : value.items()) out += name + ":" + typed(member) + ",";
            return out + "}";
        }
        case json::value_t::array: {
            std::string out = "[";
            for (const auto& item : value) out += typed(item) + ",";
            return out + "]";
        }
        case json::value_t::number_unsigned:
            return "u" + value.dump();
        case json::value_t::number_integer:
            return "i" + value.dump();
        case json::value_t::number_float:
            return "f" + value.dump();
        default:
            return value.dump();
    }
}

// nlohmann's own reading is the reference: the same values, the same refusals.
TEST(LspJsonParse, ReadsAsNlohmannDoes) {
    const std::vector<std::string> texts = {
        "0",
        "-0",
        "7",
        "7.0",
        "-12",
        "1e5",
        "1E+2",
        "-1.5e-3",
        "0.1",
        "123456789012345678901234567890",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "1e308",
        "1e400",
        "-1e400",
        "1e-400",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "-a",
        "true",
        "false",
        "null",
        "tru",
        "nul",
        "truex",
        "null x",
        R"("")",
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u00e9\ud83d\ude00\u0000")",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\x")",
        "\"tab\there\"",
        "\"\xc3\xa9\"",
        "\"\xff\"",
        "\"\xed\xa0\x80\"",
        "\"\xc3\"",
        "\"open",
        R"({"b":1,"a":[true,null,{"c":"d"}]})",
        R"({"a":1,"a":2})",
        R"({"z":{},"y":[],"x":[[]]})",
        " \t\r\n[ 1 , 2 ]\n ",
        "[1,]",
        "[,1]",
        "{,}",
        R"({"a"})",
        R"({"a":})",
        R"({"a":1,})",
        R"({a:1})",
        "[1 2]",
        "[",
        "{",
        "]",
        "",
        "   ",
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "[1]x",
        "\f1",
        R"({"id":1,"jsonrpc":"2.0","result":{"items":[{"label":"x","kind":3}]}})"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        std::optional<json> expected;
        // The base class is caught because a refusal is not always a parse error: 1e400 is well
        // formed but out of range and throws another type. Whatever is thrown, expected stays
        // empty.
        try {
            expected = json::parse(text);
        } catch (const json::exception&) {
        }
        // The limit is far above the nesting of these texts, so a refusal comes from the text
        // itself and not from its depth.
        auto parsed = parse_json_text(text, 1024);
        if (!expected) {
            // Leaves the test if a value came back, because the next lines read the error.
            ASSERT_FALSE(parsed) << typed(*parsed);
            EXPECT_EQ(parsed.error().kind(), ErrorKind::lsp_message_unreadable);
            EXPECT_TRUE(parsed.error().message().starts_with("parse error at byte "));
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(typed(*parsed), typed(*expected));
    }
    // nlohmann stops at a NUL byte as at the end of a C string; the bytes after a value must be blank.
    EXPECT_FALSE(parse_json_text(std::string("[1]\0x", 5), 1024));
}

TEST(LspJsonParse, DepthIsBoundedAsTheFramesAre) {
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto message = [](const Result<json>& parsed) {
        return parsed ? std::string("ok") : parsed.error().message();
    };
    // The limit itself passes and one level more fails. The object in the third check counts as a
    // level too: 1 + 1024 is 1025.
    EXPECT_EQ(message(parse_message_body(nested(kMaxMessageDepth))), "ok");
    EXPECT_EQ(message(parse_message_body(nested(kMaxMessageDepth + 1))),
              "the message nests deeper than 1024 levels");
    EXPECT_EQ(message(parse_message_body("{\"a\":" + nested(kMaxMessageDepth) + "}")),
              "the message nests deeper than 1024 levels");
    // Brackets inside strings do not count.
    EXPECT_EQ(message(parse_message_body("[\"" + std::string(5000, '[') + "\"]")), "ok");
    // Three levels against a limit of 2: the refusal has its own error kind, apart from the one
    // for unreadable text.
    auto parsed = parse_json_text(nested(3), 2);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind(), ErrorKind::lsp_message_too_deep);
}

}  // namespace
}  // namespace tarnwick::editor::lsp
