// The editor section of the settings tree: its defaults, its JSON form, and the values and refusals
// of its records, each read as the `editor` of a whole tree.
#include "settings/generated/editor.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/temp_home.h"

namespace tarnwick::editor::settings::editor_section {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// The default section as transcribed from the tables of its records, in the writer's layout.
std::string golden_text() {
    const auto tree = nlohmann::ordered_json::parse(
        read_file(fs::path(TARNWICK_SOURCE_DIR) / "tests/editor/settings/fixtures/settings_defaults.json"));
    return tree.at("editor").dump(2) + "\n";
}

// What `tree` changed against `base`: objects member by member, any other value whole.
json changed_from(const json& base, const json& tree) {
    if (!base.is_object() || !tree.is_object()) return tree;
    json out = json::object();
    for (const auto& [key, item] : tree.items()) {
        if (!base.contains(key))
            out[key] = item;
        else if (base.at(key) != item)
            out[key] = changed_from(base.at(key), item);
    }
    return out;
}

// `text` as the `editor` of a whole tree: "= " and what it changed in the section, or the refusal.
std::string read_as_editor(const std::string& text) {
    auto read = deserialize_settings(json{{"editor", json::parse(text)}});
    if (!read) return read.error().message();
    const json base = write_value(default_editor_settings());
    return "= " + settings_json_text(changed_from(base, write_value(read->editor)));
}

// A record read from {} and [] is its default, and its default written reads back as itself.
template <class Record>
void expect_own_default(const char* name, const Record& held, const Record& own,
                        Read<Record> (*reader)(const Json&)) {
    EXPECT_EQ(held, own) << name;
    for (const json& empty : {json::object(), json::array(), write_value(own)}) {
        auto read = reader(empty);
        ASSERT_TRUE(read) << name << " " << empty.dump() << ": " << read.error().message();
        EXPECT_EQ(*read, own) << name << " " << empty.dump();
    }
}

TEST(SettingsEditorSection, EmptyIsTheDefaultWithEveryMemberAtItsOwn) {
    const EditorSettings defaults = default_editor_settings();
    for (const char* text : {"{}", R"({"editor": {}})", R"({"editor": []})"}) {
        auto read = deserialize_settings(json::parse(text));
        ASSERT_TRUE(read) << text << ": " << read.error().message();
        EXPECT_EQ(read->editor, defaults) << text;
    }
    expect_own_default("editor", defaults, defaults, &deserialize_editor_settings);
    expect_own_default("general", defaults.general, default_editor_general_settings(),
                       &deserialize_editor_general_settings);
    expect_own_default("appearance", defaults.appearance, default_editor_appearance_settings(),
                       &deserialize_editor_appearance_settings);
    expect_own_default("breadcrumbs", defaults.breadcrumbs, default_breadcrumbs_settings(),
                       &deserialize_breadcrumbs_settings);
    expect_own_default("completion", defaults.completion, default_completion_settings(),
                       &deserialize_completion_settings);
    expect_own_default("autoImport", defaults.auto_import, default_auto_import_settings(),
                       &deserialize_auto_import_settings);
    expect_own_default("folding", defaults.folding, default_folding_settings(),
                       &deserialize_folding_settings);
    expect_own_default("tabs", defaults.tabs, default_editor_tabs_settings(),
                       &deserialize_editor_tabs_settings);
    expect_own_default("smartKeys", defaults.smart_keys, default_smart_keys_settings(),
                       &deserialize_smart_keys_settings);
    expect_own_default("codeEditing", defaults.code_editing, default_code_editing_settings(),
                       &deserialize_code_editing_settings);
    expect_own_default("inlay", defaults.inlay, default_inlay_hints_settings(),
                       &deserialize_inlay_hints_settings);
    expect_own_default("inlineCompletion", defaults.inline_completion, default_inline_completion_settings(),
                       &deserialize_inline_completion_settings);
    expect_own_default("codeStyle", defaults.code_style, default_code_style_settings(),
                       &deserialize_code_style_settings);
    expect_own_default("encodings", defaults.encodings, default_encoding_settings(),
                       &deserialize_encoding_settings);
    expect_own_default("languages entry", LanguageCodeStyle{}, default_language_code_style(),
                       &deserialize_language_code_style);
    expect_own_default("override", TextAttributesOverride{}, default_text_attributes_override(),
                       &deserialize_text_attributes_override);
}

TEST(SettingsEditorSection, DefaultIsTheGoldenForm) {
    const json written = write_value(default_editor_settings());
    EXPECT_EQ(written.dump(2) + "\n", golden_text());
    EXPECT_EQ(settings_json_text(written), nlohmann::ordered_json::parse(golden_text()).dump());
    EXPECT_EQ(settings_json_text(written.at("lineHeight")), "22.0");
    EXPECT_EQ(settings_json_text(settings_to_json_value(default_settings()).at("editor")),
              settings_json_text(written));
}

// Every record changed somewhere, optional members given and left out, written and read again.
TEST(SettingsEditorSection, WrittenReadsBackAsItself) {
    const json every = json::parse(R"({
        "fontFamily": "Fira Code", "fontSize": 14.5, "lineHeight": 20, "tabSize": 2, "insertSpaces": false,
        "softWrap": false, "showWhitespace": true, "inlayHints": false, "stickyScroll": false,
        "formatOnSave": true, "actionsOnSave": ["source.organizeImports", "source.fixAll", "source.fixAll"],
        "colorScheme": "custom-mine", "semanticHighlighting": true, "rainbowBrackets": true, "ligatures": true,
        "fallbackFont": "Noto Sans Mono", "fontWeight": 0, "boldFontWeight": 65535,
        "customSchemes": {"custom-mine": {"name": "Mine", "parent": "dark",
                                          "attributes": {"keyword": {"foreground": "#c00", "bold": true}}}},
        "colorOverrides": {"one-dark": {"string": {"italic": false, "effect": "wave", "effectColor": "#0f0"},
                                        "comment": {}}, "dark-hc": {}},
        "general": {"wheelZoom": true, "softWrapFiles": "*"},
        "appearance": {"caretBlinkPeriod": 0, "caretMovementStyle": "gliding"},
        "breadcrumbs": {"disabledLanguages": ["go", "go"]},
        "completion": {"caseSensitivity": "all", "parameterInfoDelay": 4294967295},
        "autoImport": {"addUnambiguous": true},
        "folding": {"docComments": true, "imports": false},
        "tabs": {"tabLimit": 0, "closingPolicy": ""},
        "smartKeys": {"reformatOnPaste": "none", "camelHumps": true},
        "codeEditing": {"stickyLinesMax": 20},
        "inlay": {"disabledLanguages": ["rust"], "codeVisionAuthor": false},
        "inlineCompletion": {"pauseMs": 0, "onlyOnPause": true},
        "gutterIconsDisabled": ["run", "supers"], "showGutterIcons": false,
        "codeStyle": {"lineSeparator": "crlf", "visualGuides": [80, 100, 80], "doNotFormat": ["*.min.js"],
                      "languages": {"java": {"formatter": "custom", "formatterPath": "eclipse.xml", "tabSize": 0,
                                             "lineCommentAddSpace": false},
                                    "yaml": {}}},
        "encodings": {"utf8Bom": "windows", "properties": "utf-8"}
    })");
    auto first = deserialize_editor_settings(every);
    ASSERT_TRUE(first) << first.error().message();
    const json written = write_value(*first);
    auto again = deserialize_editor_settings(json::parse(settings_json_text(written)));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(
        settings_json_text(changed_from(write_value(default_editor_settings()), written).at("codeStyle")),
        R"({"doNotFormat":["*.min.js"],"languages":{"java":{"formatter":"custom","formatterPath":"eclipse.xml",)"
        R"("lineCommentAddSpace":false,"tabSize":0},"yaml":{}},"lineSeparator":"crlf","visualGuides":[80,100,80]})");
    EXPECT_EQ(
        settings_json_text(written.at("colorOverrides")),
        R"({"dark-hc":{},"one-dark":{"comment":{},"string":{"effect":"wave","effectColor":"#0f0","italic":false}}})");
    EXPECT_EQ(settings_json_text(written.at("lineHeight")), "20.0");

    Settings tree = default_settings();
    tree.editor = *first;
    auto whole = deserialize_settings(json::parse(settings_json_text(settings_to_json_value(tree))));
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, tree);
}

struct EditorRow {
    std::string editor;  // the value of `editor`
    std::string expected;
};

// An array of `count` values: the default section's values by position, then a 0 for each more.
std::string by_position(const json& written, std::span<const std::string_view> keys, std::size_t count) {
    json out = json::array();
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(i < keys.size() ? written.at(std::string(keys[i])) : json(0));
    return out.dump();
}

TEST(SettingsEditorSection, ValuesAndRefusalsWithTheirTexts) {
    const json defaults = write_value(default_editor_settings());
    const std::vector<EditorRow> rows = {
        {"{}", "= {}"},
        {"[]", "= {}"},
        {by_position(defaults, kEditorSettingsKeys, 35), "= {}"},
        {by_position(defaults, kEditorSettingsKeys, 36),
         "invalid length 36, expected fewer elements in array"},
        {R"(["Fira Code", 14])", R"(= {"fontFamily":"Fira Code","fontSize":14.0})"},
        {"null", "invalid type: null, expected struct EditorSettings"},
        // Numbers: floats from any number, the unsigned widths exactly.
        {R"({"fontSize": 14})", R"(= {"fontSize":14.0})"},
        {R"({"fontSize": 13.5})", R"(= {"fontSize":13.5})"},
        {R"({"fontSize": "14"})", R"(invalid type: string "14", expected f64)"},
        {R"({"fontSize": null})", "invalid type: null, expected f64"},
        {R"({"fontWeight": 0, "boldFontWeight": 65535})", R"(= {"boldFontWeight":65535,"fontWeight":0})"},
        {R"({"fontWeight": 65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"fontWeight": -1})", "invalid value: integer `-1`, expected u16"},
        {R"({"fontWeight": 400.0})", "invalid type: floating point `400.0`, expected u16"},
        {R"({"tabSize": 4294967295})", R"(= {"tabSize":4294967295})"},
        {R"({"tabSize": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"tabSize": 2.5})", "invalid type: floating point `2.5`, expected u32"},
        // Texts and lists are kept as given; null is no text.
        {R"({"fallbackFont": null})", "invalid type: null, expected a string"},
        {R"({"colorScheme": "none-such"})", R"(= {"colorScheme":"none-such"})"},
        {R"({"actionsOnSave": ["mine", "mine"]})", R"(= {"actionsOnSave":["mine","mine"]})"},
        {R"({"actionsOnSave": [1]})", "invalid type: integer `1`, expected a string"},
        // The members, each with its own texts; none may be null.
        {R"({"general": null})", "invalid type: null, expected struct EditorGeneralSettings"},
        {R"({"tabs": null})", "invalid type: null, expected struct EditorTabsSettings"},
        {R"({"codeStyle": null})", "invalid type: null, expected struct CodeStyleSettings"},
        {R"({"folding": "x"})", R"(invalid type: string "x", expected struct FoldingSettings)"},
        {R"({"folding": [false]})", R"(= {"folding":{"showOutline":false}})"},
        {R"({"tabs": ["bottom"]})", R"(= {"tabs":{"placement":"bottom"}})"},
        {R"({"tabs": {"tabLimit": 10, "TabLimit": 3}})", R"(= {"tabs":{"tabLimit":10}})"},
        {R"({"tabs": ["top", false, "scroll", false, true, true, true, false, true, true, "right", false,
                      true, false, 30, "lru", "left", 1]})",
         "invalid length 18, expected fewer elements in array"},
        {R"({"appearance": [false]})", R"(= {"appearance":{"caretBlinking":false}})"},
        {R"({"appearance": {"caretMovementStyle": null}})", "invalid type: null, expected a string"},
        {R"({"breadcrumbs": {"placement": "top"}})", R"(= {"breadcrumbs":{"placement":"top"}})"},
        {R"({"breadcrumbs": {"disabledLanguages": "rust"}})",
         R"(invalid type: string "rust", expected a sequence)"},
        {R"({"completion": [false, "none"]})",
         R"(= {"completion":{"caseSensitivity":"none","matchCase":false}})"},
        {R"({"completion": [true, "first", true, false, true, false, true, false, 500, true, 1000, 1]})",
         "invalid length 12, expected fewer elements in array"},
        {R"({"completion": {"caseSensitivity": 1}})", "invalid type: integer `1`, expected a string"},
        {R"({"completion": {"matchCase": null}})", "invalid type: null, expected a boolean"},
        {R"({"smartKeys": {"camelHumps": true}})", R"(= {"smartKeys":{"camelHumps":true}})"},
        {R"({"smartKeys": {"backspaceUnindent": true}})", "invalid type: boolean `true`, expected a string"},
        {R"({"autoImport": [true, true, true]})", "invalid length 3, expected fewer elements in array"},
        {R"({"codeEditing": {"stickyLinesMax": 0}})", R"(= {"codeEditing":{"stickyLinesMax":0}})"},
        {R"({"codeEditing": "x"})", R"(invalid type: string "x", expected struct CodeEditingSettings)"},
        {R"({"codeEditing": {"quickDocDelay": -1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"inlineCompletion": [true, true, 200]})",
         R"(= {"inlineCompletion":{"onlyOnPause":true,"pauseMs":200}})"},
        {R"({"inlineCompletion": {"PauseMs": 1}})", "= {}"},
        // The switch `inlayHints` and the record `inlay` are apart; so are `encodings` and `encoding`.
        {R"({"inlayHints": false})", R"(= {"inlayHints":false})"},
        {R"({"inlayHints": {}})", "invalid type: map, expected a boolean"},
        {R"({"inlay": {"types": false}})", R"(= {"inlay":{"types":false}})"},
        {R"({"inlay": {"inlayHints": false}})", "= {}"},
        {R"({"inlay": {"disabledLanguages": null}})", "invalid type: null, expected a sequence"},
        {R"({"inlay": {"disabledLanguages": [1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"encoding": {"utf8Bom": "always"}})", "= {}"},
        {R"({"encoding": 1, "codeStyle": {"encodings": {"utf8Bom": "always"}}})", "= {}"},
        {R"({"encodings": {"utf8Bom": "always"}})", R"(= {"encodings":{"utf8Bom":"always"}})"},
        {R"({"encodings": {"utf8Bom": "windows"}})", R"(= {"encodings":{"utf8Bom":"windows"}})"},
        {R"({"encodings": ["windows-1252"]})", R"(= {"encodings":{"global":"windows-1252"}})"},
        {R"({"encodings": {"nativeToAscii": "no"}})", R"(invalid type: string "no", expected a boolean)"},
        // Code style: guides are u32 each; a language's entry holds only what it gives.
        {R"({"codeStyle": ["lf", 100]})", R"(= {"codeStyle":{"hardWrapAt":100,"lineSeparator":"lf"}})"},
        {R"({"codeStyle": {"visualGuides": [80, 120]}})", R"(= {"codeStyle":{"visualGuides":[80,120]}})"},
        {R"({"codeStyle": {"visualGuides": [80.5]}})", "invalid type: floating point `80.5`, expected u32"},
        {R"({"codeStyle": {"visualGuides": [-1]}})", "invalid value: integer `-1`, expected u32"},
        {R"({"codeStyle": {"visualGuides": ["80"]}})", R"(invalid type: string "80", expected u32)"},
        {R"({"codeStyle": {"visualGuides": null}})", "invalid type: null, expected a sequence"},
        {R"({"codeStyle": {"languages": []}})", "invalid type: sequence, expected a map"},
        {R"({"codeStyle": ["lf", 100, [], true, true, []]})", "invalid type: sequence, expected a map"},
        {R"({"codeStyle": {"languages": {"yaml": {"tabSize": 4}}}})",
         R"(= {"codeStyle":{"languages":{"yaml":{"tabSize":4}}}})"},
        {R"({"codeStyle": {"languages": {"yaml": {"tabSize": "4"}}}})",
         R"(invalid type: string "4", expected u32)"},
        {R"({"codeStyle": {"languages": {"yaml": {"tabSize": 4294967296}}}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"codeStyle": {"languages": {"yaml": {"tabSize": null, "indent": 0}}}})",
         R"(= {"codeStyle":{"languages":{"yaml":{"indent":0}}}})"},
        {R"({"codeStyle": {"languages": {"yaml": {}}}})", R"(= {"codeStyle":{"languages":{"yaml":{}}}})"},
        {R"({"codeStyle": {"languages": {"yaml": null}}})",
         "invalid type: null, expected struct LanguageCodeStyle"},
        {R"({"codeStyle": {"languages": {"yaml": [null, null, true]}}})",
         R"(= {"codeStyle":{"languages":{"yaml":{"useTab":true}}}})"},
        {R"({"codeStyle": {"languages": {"yaml": [null, null, null, null, null, null, null, null, null]}}})",
         "invalid length 9, expected fewer elements in array"},
        {R"({"codeStyle": {"languages": {"yaml": {"tabSize": 2}, "json": {"useTab": false}}}})",
         R"(= {"codeStyle":{"languages":{"json":{"useTab":false},"yaml":{"tabSize":2}}}})"},
        // Custom schemes: every key required, the array form whole.
        {R"({"customSchemes": {"custom-mine": {"name": "Mine", "parent": "dark", "attributes": {}}}})",
         R"(= {"customSchemes":{"custom-mine":{"attributes":{},"name":"Mine","parent":"dark"}}})"},
        {R"({"customSchemes": {"c": {"name": "Mine", "parent": "dark"}}})", "missing field `attributes`"},
        {R"({"customSchemes": {"c": {"attributes": {}, "name": "Mine"}}})", "missing field `parent`"},
        {R"({"customSchemes": {"c": {}}})", "missing field `name`"},
        {R"({"customSchemes": {"c": ["Mine", "light", {"keyword": {"foreground": "#c00"}}]}})",
         R"(= {"customSchemes":{"c":{"attributes":{"keyword":{"foreground":"#c00"}},"name":"Mine","parent":"light"}}})"},
        {R"({"customSchemes": {"c": ["Mine", "light"]}})",
         "invalid length 2, expected struct CustomColorScheme with 3 elements"},
        {R"({"customSchemes": {"c": []}})",
         "invalid length 0, expected struct CustomColorScheme with 3 elements"},
        {R"({"customSchemes": {"c": ["Mine", "dark", {}, 1]}})",
         "invalid length 4, expected fewer elements in array"},
        {R"({"customSchemes": {"c": {"name": 1}}})", "invalid type: integer `1`, expected a string"},
        {R"({"customSchemes": {"c": {"name": "M", "parent": "dark", "attributes": []}}})",
         "invalid type: sequence, expected a map"},
        {R"({"customSchemes": {"c": 1}})", "invalid type: integer `1`, expected struct CustomColorScheme"},
        {R"({"customSchemes": null})", "invalid type: null, expected a map"},
        {R"({"customSchemes": []})", "invalid type: sequence, expected a map"},
        // Colour overrides: a map of maps of overrides, each key of an override optional.
        {R"({"colorOverrides": {"dark-hc": {"keyword": {"bold": false}, "string": {}}}})",
         R"(= {"colorOverrides":{"dark-hc":{"keyword":{"bold":false},"string":{}}}})"},
        {R"({"colorOverrides": {"one-dark": {}}})", R"(= {"colorOverrides":{"one-dark":{}}})"},
        {R"({"colorOverrides": {"one-dark": "x"}})", R"(invalid type: string "x", expected a map)"},
        {R"({"colorOverrides": {"one-dark": {"keyword": 1}}})",
         "invalid type: integer `1`, expected struct TextAttributesOverride"},
        {R"({"colorOverrides": {"one-dark": {"keyword": {"foreground": 1}}}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"colorOverrides": {"one-dark": {"keyword": {"foreground": "red", "effect": null}}}})",
         R"(= {"colorOverrides":{"one-dark":{"keyword":{"foreground":"red"}}}})"},
        {R"({"colorOverrides": null})", "invalid type: null, expected a map"},
    };
    for (const auto& row : rows) EXPECT_EQ(read_as_editor(row.editor), row.expected) << row.editor;
}

// The page's keys and defaults of the editor records are the ones the back end reads: the generated
// TypeScript, compiled by the page's own TypeScript, against the C++ tables.
TEST(SettingsEditorSection, PageSchemaMatchesTheBackEnd) {
    const fs::path source(TARNWICK_SOURCE_DIR);
    tarnwick::testing::TempDir scratch;
    const fs::path script = scratch.path() / "schema.cjs";
    write_file(script, R"(const [web] = process.argv.slice(2);
const ts = require(web + "/node_modules/typescript");
const text = require("fs").readFileSync(web + "/src/settings/generated/settingsSchema.ts", "utf8");
const js = ts.transpileModule(text, { compilerOptions: { module: ts.ModuleKind.CommonJS } }).outputText;
const loaded = { exports: {} };
new Function("module", "exports", js)(loaded, loaded.exports);
process.stdout.write(JSON.stringify(loaded.exports));
)");
    const std::string command = "node " + script.string() + " " + (source / "web").string();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0) << command << ": needs node and the page's packages (scripts/deps)";
    const json page = json::parse(out);

    EXPECT_EQ(page.at("editorSettingsDefaults"), write_value(default_editor_settings()));
    const auto keys = [](std::span<const std::string_view> names) {
        json out = json::array();
        for (const auto name : names) out.push_back(name);
        return out;
    };
    const std::vector<std::pair<const char*, json>> lists = {
        {"editorSettingsKeys", keys(kEditorSettingsKeys)},
        {"editorGeneralSettingsKeys", keys(kEditorGeneralSettingsKeys)},
        {"editorAppearanceSettingsKeys", keys(kEditorAppearanceSettingsKeys)},
        {"breadcrumbsSettingsKeys", keys(kBreadcrumbsSettingsKeys)},
        {"foldingSettingsKeys", keys(kFoldingSettingsKeys)},
        {"editorTabsSettingsKeys", keys(kEditorTabsSettingsKeys)},
        {"completionSettingsKeys", keys(kCompletionSettingsKeys)},
        {"autoImportSettingsKeys", keys(kAutoImportSettingsKeys)},
        {"smartKeysSettingsKeys", keys(kSmartKeysSettingsKeys)},
        {"codeEditingSettingsKeys", keys(kCodeEditingSettingsKeys)},
        {"inlayHintsSettingsKeys", keys(kInlayHintsSettingsKeys)},
        {"inlineCompletionSettingsKeys", keys(kInlineCompletionSettingsKeys)},
        {"codeStyleSettingsKeys", keys(kCodeStyleSettingsKeys)},
        {"languageCodeStyleKeys", keys(kLanguageCodeStyleKeys)},
        {"encodingSettingsKeys", keys(kEncodingSettingsKeys)},
        {"customColorSchemeKeys", keys(kCustomColorSchemeKeys)},
        {"textAttributesOverrideKeys", keys(kTextAttributesOverrideKeys)},
    };
    for (const auto& [name, expected] : lists) EXPECT_EQ(page.at(name), expected) << name;
    // Optional members the page leaves out, as the writer does; a scheme has no default to offer.
    EXPECT_EQ(page.at("languageCodeStyleDefaults"), json::object());
    EXPECT_EQ(page.at("textAttributesOverrideDefaults"), json::object());
    EXPECT_FALSE(page.contains("customColorSchemeDefaults"));
}

}  // namespace
}  // namespace tarnwick::editor::settings::editor_section
