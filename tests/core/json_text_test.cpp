#include "core/json_text.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace tarnwick::app {
namespace {

using nlohmann::json;

std::string text_of(const json& value) {
    std::string out;
    append_json_value(out, value);
    return out;
}

// Lines must read back with any JSON reader, so valid text is written exactly as nlohmann does.
TEST(JsonText, ValidTextIsWrittenAsTheJsonLibraryWritesIt) {
    std::vector<std::string> texts = {"", "plain", "Ñandú ✓ 😀", "tab\there", "\x7f", "a/b", "\"q\" \\"};
    for (int c = 0; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
    for (const auto& text : texts) EXPECT_EQ(text_of(text), json(text).dump()) << json(text).dump();
}

TEST(JsonText, ScalarsAndNestedValues) {
    for (const json& value :
         {json(0), json(-1), json(std::numeric_limits<std::int64_t>::min()),
          json(std::numeric_limits<std::uint64_t>::max()), json(true), json(false), json(nullptr), json(1.5),
          json(-0.25), json::array({1, "x", nullptr}), json{{"b", 1}, {"a", {true}}}}) {
        EXPECT_EQ(text_of(value), value.dump());
    }
}

TEST(JsonText, BrokenUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string_view bytes, text;
    };
    for (auto [bytes, text] : std::initializer_list<Case>{
             {"a\xff"
              "b",
              "a\uFFFDb"},
             {"\xe2\x82x", "\uFFFDx"},
             {"\xc0\xaf", "\uFFFD\uFFFD"},
             {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
             {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
             {"end\xf0\x9f\x98", "end\uFFFD"},
             {"\xf0\x9f\x98\x80", "\U0001F600"},
         }) {
        EXPECT_EQ(to_valid_utf8(bytes), text);
        EXPECT_EQ(text_of(std::string(bytes)), json(std::string(text)).dump());
    }
}

}  // namespace
}  // namespace tarnwick::app
