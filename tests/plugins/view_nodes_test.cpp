// A plugin view's nodes as the front end receives them, and the tone texts read from a plugin.
#include "plugins/view_nodes.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/build_paths.h"

namespace tarnwick::plugins {
namespace {

namespace fs = std::filesystem;
using namespace view_node;

std::string written(PluginViewNode node) {
    std::string out;
    write_view_node(node, out);
    return out;
}

// The comparison is on the raw text, so the order of the keys counts. A default nlohmann::json
// object sorts its keys and would put children and collapsed before kind, so the expected text
// can't be had by dumping one.
TEST(ViewNodes, EachKindIsWrittenWithKindFirstAndItsFieldsInOrder) {
    // A missing tone or argument is written as null and not left out, and empty lists stay as [].
    // The second case nests a section in a section, so the writer has to recurse and keep the
    // siblings in order.
    const std::pair<PluginViewNode, std::string_view> cases[] = {
        {{Section{"S", false, {}}}, R"({"kind":"section","title":"S","collapsed":false,"children":[]})"},
        {{Section{"S", true, {{Heading{"h"}}, {Section{"T", false, {{Code{"x"}}}}}}}},
         R"({"kind":"section","title":"S","collapsed":true,"children":[{"kind":"heading","text":"h"},)"
         R"({"kind":"section","title":"T","collapsed":false,"children":[{"kind":"code","text":"x"}]}]})"},
        {{Heading{"Title"}}, R"({"kind":"heading","text":"Title"})"},
        {{Text{"plain", std::nullopt}}, R"({"kind":"text","text":"plain","tone":null})"},
        {{Text{"careful", PluginViewTone::warning}}, R"({"kind":"text","text":"careful","tone":"warning"})"},
        {{Fields{{{"Branch", "main"}}}}, R"({"kind":"fields","rows":[{"label":"Branch","value":"main"}]})"},
        {{Table{{"a", "b"}, {}}}, R"({"kind":"table","columns":["a","b"],"rows":[]})"},
        {{Table{{"a"}, {{"1"}}}}, R"({"kind":"table","columns":["a"],"rows":[["1"]]})"},
        {{Badge{"3", PluginViewTone::neutral}}, R"({"kind":"badge","text":"3","tone":"neutral"})"},
        {{Notice{"done", PluginViewTone::success}}, R"({"kind":"notice","text":"done","tone":"success"})"},
        {{Code{"a\"b"}}, R"({"kind":"code","text":"a\"b"})"},
        {{Action{"Run", "plugin.run", std::nullopt}},
         R"({"kind":"action","label":"Run","command":"plugin.run","arg":null})"},
        {{Action{"Open", "plugin.open", "x"}},
         R"({"kind":"action","label":"Open","command":"plugin.open","arg":"x"})"},
    };
    for (const auto& [node, expected] : cases) EXPECT_EQ(written(node), expected);
}

// Names and tones are checked in both directions, so a tone that is read and written again keeps
// its text.
TEST(ViewNodes, ToneTextsAreReadExactly) {
    const std::pair<std::string_view, PluginViewTone> known[] = {{"neutral", PluginViewTone::neutral},
                                                                 {"info", PluginViewTone::info},
                                                                 {"success", PluginViewTone::success},
                                                                 {"warning", PluginViewTone::warning},
                                                                 {"error", PluginViewTone::error}};
    for (const auto& [text, tone] : known) {
        EXPECT_EQ(view_tone_from_name(text), tone);
        EXPECT_EQ(view_tone_name(tone), text);
    }
    // A different case, a shortened name and an empty text all give no tone; none falls back to
    // neutral.
    for (std::string_view text : {"Warning", "warn", ""})
        EXPECT_EQ(view_tone_from_name(text), std::nullopt) << text;
    EXPECT_EQ(view_tone_json(std::nullopt).dump(), "null");
}

// Records that several areas write must be defined once, or the page and the plugins could see two forms.
TEST(ViewNodes, TheTextChangeAndTheViewToneAreDefinedOnce) {
    // The first pattern wants the opening brace, so a forward declaration such as "struct
    // TextChange;" doesn't count. The second has no brace and accepts a prefix, so it matches
    // PluginViewTone and would also count an enum that is only declared ahead.
    const std::pair<std::regex, std::string_view> definitions[] = {
        {std::regex(R"((struct|class)\s+TextChange\s*\{)"), "TextChange"},
        {std::regex(R"(enum\s+class\s+\w*ViewTone\b)"), "view tone"},
    };
    std::vector<std::string> found[std::size(definitions)];
    // Reads the source tree when the test runs, so the tree has to be present at the path compiled
    // in.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TARNWICK_SOURCE_DIR) / "src")) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        // A file is listed at most once for each pattern, so the sizes checked below count files.
        for (std::size_t i = 0; i < std::size(definitions); ++i)
            if (std::regex_search(content, definitions[i].first)) found[i].push_back(entry.path().string());
    }
    // Zero fails as well as two: renaming either type or moving it out of src means changing the
    // patterns here. The message lists the files found.
    for (std::size_t i = 0; i < std::size(definitions); ++i)
        EXPECT_EQ(found[i].size(), 1u)
            << definitions[i].second << " defined in: " << ::testing::PrintToString(found[i]);
}

}  // namespace
}  // namespace tarnwick::plugins
