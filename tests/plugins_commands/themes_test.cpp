// Plugin theme texts: comments, the two record forms, and every check a token passes, including
// the values that would make the page fetch something.
#include "plugins/themes.h"

#include <gtest/gtest.h>

namespace tarnwick::plugins {
namespace {

// Both strings go through nlohmann's dump, which quotes and escapes them. A value with quotes of
// its own, such as a font list, therefore stays valid JSON and reaches the token check instead of
// failing as broken JSON.
std::string theme_with(const std::string& name, const std::string& value) {
    return R"({"id": "night", "name": "Night", "kind": "dark", "tokens": {)" + nlohmann::json(name).dump() +
           ": " + nlohmann::json(value).dump() + "}}";
}

TEST(PluginThemes, CommentsGoOutsideStringsOnly) {
    // The text mixes both comment kinds, gives the kind as an object with one key, and names
    // --bg-app twice. Inside tokens the later duplicate wins, so #202020 is read; a repeated key
    // of the record itself is refused in the next test.
    const auto read = parse_theme_text(
        "// heading\n{\"id\": \"night\", /* the\nname */ \"name\": \"Night // not a comment\",\n"
        "\"kind\": {\"light\": null}, \"tokens\": {\"--bg-app\": \"#101010\", \"--bg-app\": \"#202020\"}}");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->name, "Night // not a comment");
    EXPECT_EQ(read->kind, ThemeKind::light);
    EXPECT_EQ(read->tokens.at("--bg-app"), "#202020");
    // A block comment leaves a space and the line breaks it held, and a line comment leaves its
    // line break. Two breaks go in and two come out, so the lines after a comment keep their
    // numbers.
    EXPECT_EQ(strip_json_comments("a/* x\ny */b// c\nd"), "a \nb\nd");
    // The array form gives id, name, kind and tokens by position. The raw string needs the j
    // delimiter because the rgb value contains a closing parenthesis followed by a quote.
    const auto as_array = parse_theme_text(R"j(["night", "Night", "dark", {"--fg": "rgb(1, 2, 3)"}])j");
    ASSERT_TRUE(as_array) << as_array.error().message();
    EXPECT_EQ(as_array->id, "night");
}

TEST(PluginThemes, RecordsThatAreNotThemes) {
    // In order: tokens left out, id given twice, an unknown kind, and text after the end of the
    // object. They share one message prefix, unlike a bad token, whose message names the token.
    for (const std::string text : {R"({"id": "a", "name": "A", "kind": "dark"})",
                                   R"({"id": "a", "id": "b", "name": "A", "kind": "dark", "tokens": {}})",
                                   R"({"id": "a", "name": "A", "kind": "dim", "tokens": {}})", "{} x"}) {
        const auto read = parse_theme_text(text);
        ASSERT_FALSE(read) << text;
        EXPECT_TRUE(read.error().message().starts_with("invalid theme JSON: ")) << read.error().message();
    }
}

TEST(PluginThemes, TokenValuesAndNames) {
    struct Case {
        std::string name;
        std::string value;
        bool ok;
    };
    // Several pairs differ by little: var(--radius) passes and var(x) does not, quoted font names
    // pass and a quoted address does not, and capitals do not get URL( through. Refused names
    // carry the value red, so that a bad name is reported under its own message.
    const Case cases[] = {
        {"--bg-app", "#1e1f22", true},
        {"--bg-app", "#A1B2C3D4", true},
        {"--radius", "4px", true},
        {"--gap", "calc(var(--radius) * 2 + 1px)", true},
        {"--alpha", "50%", true},
        {"--line", "1.5", true},
        {"--fg", "rgba(255, 255, 255, 0.8)", true},
        {"--fg", "hsl(210 20% 30% / 0.5)", true},
        {"--font", "'JetBrains Mono', \"Fira Code\", monospace", true},
        {"--bg", "transparent", true},
        {"--bg", "url(https://example.com/a.png)", false},
        {"--bg", "URL(x)", false},
        {"--bg", "image-set(\"https://example.com/a.png\" 1x)", false},
        {"--bg", "-webkit-image-set(\"https://example.com/a.png\" 1x)", false},
        {"--bg", "cross-fade(\"a.png\", \"b.png\")", false},
        {"--bg", "src(\"https://example.com/a.png\")", false},
        {"--bg", "@import x", false},
        {"--bg", "expression(alert(1))", false},
        {"--bg", "red; color: blue", false},
        {"--bg", "\"https://example.com/a.png\"", false},
        {"--bg", "var(x)", false},
        {"--bg", "   ", false},
        {"--bg", std::string(257, 'a'), false},
        {"--Upper", "red", false},
        {"--", "red", false},
        {"bg-app", "red", false},
    };
    for (const auto& c : cases) {
        const auto read = parse_theme_text(theme_with(c.name, c.value));
        EXPECT_EQ(read.has_value(), c.ok)
            << c.name << ": " << c.value << " " << (read ? "" : read.error().message());
        // A parsed theme has no error to read, and an accepted case that failed was already
        // reported by the expectation above.
        if (read || c.ok) continue;
        if (c.name.starts_with("--") && c.name != "--" && c.name != "--Upper")
            EXPECT_EQ(read.error().message(),
                      "token " + c.name + ": unsupported value " + nlohmann::json(c.value).dump());
        else
            EXPECT_EQ(read.error().message(), "invalid token name " + nlohmann::json(c.name).dump() +
                                                  ": expected a CSS variable like --bg-app");
    }
}

TEST(PluginThemes, TheRecordsLimits) {
    ThemeDef theme{.id = "night", .name = "Night"};
    // Names run from --t0 to --t511, which is exactly 512 tokens; --t512 below is the first one
    // over the limit.
    for (int i = 0; i < 512; ++i) theme.tokens["--t" + std::to_string(i)] = "1px";
    EXPECT_TRUE(check_theme(theme));
    theme.tokens["--t512"] = "1px";
    EXPECT_EQ(check_theme(theme).error().message(), "too many tokens (max 512)");
    EXPECT_EQ(
        check_theme(ThemeDef{.id = "Night", .name = "N"}).error().message(),
        "invalid theme id \"Night\": use a-z, 0-9, '.', '-', '_', starting with a letter or digit (max 64)");
    EXPECT_TRUE(check_theme(ThemeDef{.id = "night.v2", .name = "N"}));
    // Two spaces count as an empty name, so the check looks past blanks and not just at the
    // length.
    EXPECT_EQ(check_theme(ThemeDef{.id = "night", .name = "  "}).error().message(),
              "theme name must not be empty");
}

TEST(PluginThemes, AnEditorSchemeIsLaidOverAndCheckedWithTheTheme) {
    ThemeDef theme{.id = "night", .name = "Night", .tokens = {{"--bg-app", "#101010"}, {"--fg", "#eeeeee"}}};
    // The scheme is an array holding just the token object, after a comment. It replaces --fg,
    // adds --syn-keyword and leaves --bg-app alone; the dark kind in the output is the default of
    // ThemeDef, as none was set.
    ASSERT_TRUE(
        apply_editor_scheme(theme, "// code\n[{\"--fg\": \"#ffffff\", \"--syn-keyword\": \"#c678dd\"}]"));
    EXPECT_EQ(
        theme_json(theme).dump(),
        R"({"id":"night","name":"Night","kind":"dark","tokens":{"--bg-app":"#101010","--fg":"#ffffff","--syn-keyword":"#c678dd"}})");
    const auto before = theme.tokens;
    // An unknown key, a repeated key, an array of numbers and an unfinished object. Comparing with
    // the copy taken before shows that a refused scheme leaves no partial change.
    for (const std::string text : {R"({"colours": {}})", R"({"tokens": {}, "tokens": {}})", "[1, 2]", "{"}) {
        auto refused = apply_editor_scheme(theme, text);
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().message().starts_with("invalid editor scheme JSON: "))
            << refused.error().message();
        EXPECT_EQ(theme.tokens, before);
    }
    // A well-formed scheme with a bad value gets the token's own message, without the scheme
    // prefix.
    EXPECT_EQ(apply_editor_scheme(theme, R"j({"tokens": {"--bg-app": "url(x)"}})j").error().message(),
              R"j(token --bg-app: unsupported value "url(x)")j");

    std::vector<ThemeDef> themes{
        {.id = "a", .name = "A"}, {.id = "b", .name = "B"}, {.id = "a", .name = "A2"}};
    // Both entries with id a go, A and A2, and nothing is put in their place; b stays.
    replace_theme_by_id(themes, "a");
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].id, "b");
}

}  // namespace
}  // namespace tarnwick::plugins
