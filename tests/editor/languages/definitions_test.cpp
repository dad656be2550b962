// The definitions the program carries, every one read as the registry reads it, and the reading of
// one definition: what is required, what is refused and what is ignored.
#include <set>

#include <gtest/gtest.h>

#include "code_languages/definition.h"
#include "code_languages/embedded.h"

namespace tarnwick::editor::languages {
namespace {

TEST(EmbeddedLanguages, EveryDefinitionReadsWithUniqueIdsExtensionsAndNames) {
    const auto embedded = embedded_definitions();
    // The exact count makes a definition that was dropped or added by accident fail here, so the
    // number has to change with the set of definitions.
    ASSERT_EQ(embedded.size(), 76u);
    // Shared by all definitions, so a value used twice is found wherever the two uses are. An
    // insert whose second is false met a value already there.
    std::set<std::string> ids, extensions, names;
    for (const auto& definition : embedded) {
        SCOPED_TRACE("languages/" + std::string(definition.file_name) + ".toml");
        auto config = read_language_definition(definition.text);
        // Stops the test at the first text that does not read, since config is dereferenced below.
        ASSERT_TRUE(config) << config.error().message();
        EXPECT_TRUE(ids.insert(config->id).second) << config->id;
        for (const auto& extension : config->extensions)
            EXPECT_TRUE(extensions.insert(extension).second) << extension;
        for (const auto& name : config->filenames) {
            // Only plain names are held to be unique. A name with * or ? is a pattern, and equal
            // text would say little about whether two patterns overlap.
            if (name.find_first_of("*?") == std::string::npos) {
                EXPECT_TRUE(names.insert(name).second) << name;
            }
        }
        // The id is the file name in all but three definitions, where the id has a dot and the
        // file name does not. Each pair below is the id first, then the file name.
        if (config->id != definition.file_name) {
            const std::set<std::pair<std::string, std::string_view>> renamed{
                {"go.mod", "gomod"}, {"go.work", "gowork"}, {"ocaml.interface", "ocaml-interface"}};
            EXPECT_TRUE(renamed.contains({config->id, definition.file_name})) << config->id;
        }
    }
    auto registry = builtin_language_configs();
    ASSERT_TRUE(registry);
    // Pins both ends of the registry's order, which a change in how definitions are collected
    // would disturb.
    EXPECT_EQ((*registry)->definitions().front().id, "asciidoc");
    EXPECT_EQ((*registry)->definitions().back().id, "zig");
}

TEST(EmbeddedLanguages, TheFirstTextThatDoesNotReadIsNamed) {
    // The text that reads comes first, so the error must name the one that fails and not simply
    // the first. The second breaks at name, which has no value.
    const std::array<EmbeddedDefinition, 2> texts{
        {{"good", "id = \"a\"\nname = \"A\"\n"}, {"broken", "id = \"b\"\nname = \n"}}};
    auto read = read_embedded_definitions(texts);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, IoErrorClass::internal);
    // The prefix is built from the entry's name, broken, with the folder before it and .toml after
    // it.
    EXPECT_TRUE(read.error().message.starts_with("languages/broken.toml: ")) << read.error().message;
}

TEST(EmbeddedLanguages, ThePageRecordKeepsAbsentFieldsNullAndListsInTheirOrder) {
    // The lists are written out of alphabetical order, zz before az and zeta before alpha, so
    // sorting anywhere on the way would show.
    auto bare = read_language_definition(R"(id = "z"
name = "Zed"
extensions = ["zz", "az", "m.z"]
filenames = ["Zfile", "Afile"]
[[language-servers]]
name = "zeta"
command = "zeta"
[[language-servers]]
name = "alpha"
command = "alpha"
)");
    ASSERT_TRUE(bare) << bare.error().message();
    // Fields the definition leaves out are written as null, not omitted, and each server is
    // reduced to its name. As text is compared, the order of the keys is fixed too.
    EXPECT_EQ(language_info(*bare).dump(),
              R"({"id":"z","name":"Zed","extensions":["zz","az","m.z"],"uiMode":null,"lineComment":null,)"
              R"("blockComment":null,"indent":null,"languageServers":["zeta","alpha"],)"
              R"("filenames":["Zfile","Afile"],"firstLine":null})");
}

TEST(EmbeddedLanguages, ThePageSeesTypescriptAndCssAsWritten) {
    auto registry = builtin_language_configs();
    ASSERT_TRUE(registry);
    auto typescript = (*registry)->language_by_id("typescript");
    ASSERT_TRUE(typescript);
    const auto info = language_info(*typescript);
    // The servers come out in the order in which the definition lists them.
    EXPECT_EQ(info["languageServers"], nlohmann::ordered_json::array({"vtsls", "typescript-language-server",
                                                                      "angular-language-server", "oxlint"}));
    EXPECT_TRUE(info["firstLine"].is_null());
    EXPECT_TRUE(typescript->language_servers[0].tsserver_project);
    // Shows the two kinds of absence side by side: a missing single value such as lineComment is
    // null, a missing list such as filenames is an empty array.
    EXPECT_EQ(
        language_info(*(*registry)->language_by_id("css")).dump(),
        R"({"id":"css","name":"CSS","extensions":["css","pcss","postcss"],"uiMode":"CSS","lineComment":null,)"
        R"("blockComment":["/*","*/"],"indent":{"tabSize":2,"insertSpaces":true},)"
        R"("languageServers":["vscode-css-language-server"],"filenames":[],"firstLine":null})");
    // A sub-table written after an entry belongs to that entry.
    auto python = (*registry)->language_by_id("python");
    // The pointer is tested before the size, and both before the entries are indexed below.
    ASSERT_TRUE(python && python->language_servers.size() == 5);
    EXPECT_EQ(python->language_servers[0]
                  .initialization_options->at("settings")
                  .at("basedpyright")
                  .at("analysis")
                  .at("typeCheckingMode"),
              "standard");
    // The second server has no options, so the table above stayed with the first one and was not
    // spread over the list.
    EXPECT_FALSE(python->language_servers[1].initialization_options);
    auto kotlin = (*registry)->language_by_id("kotlin");
    EXPECT_EQ(kotlin->language_servers[1].max_java, 21u);
    EXPECT_EQ((*registry)->language_by_id("gdscript")->language_servers[0].connect, "127.0.0.1:6005");
    EXPECT_EQ((*registry)->language_by_id("r")->language_servers[0].install_hint,
              "In R: install.packages(\"languageserver\")");
}

TEST(LanguageDefinitionReading, RequiredRefusedAndIgnored) {
    struct Case {
        std::string text;
        bool reads;
        std::string found;  // a part of the message, or of nothing
    };
    // The least that reads. Each refused case that starts with it is therefore refused for what is
    // added.
    const std::string head = "id = \"x\"\nname = \"X\"\n";
    // The tab size must be a whole number in the unsigned 32-bit range: 2.0 and -1 are refused,
    // and so is 4294967296, one past the largest. A nan counts as a missing value, which is an
    // error for a required field, while inf in the optional max-java is let through. Unknown keys
    // and tables are ignored, whatever their values.
    const std::vector<Case> cases{
        {head, true, ""},
        {"name = \"X\"\n", false, "`id`"},
        {head + "[indent]\ntab-size = 4\n", false, "`indent.insert-spaces`"},
        {head + "[indent]\ntab-size = 2.0\ninsert-spaces = true\n", false, "`indent.tab-size`"},
        {head + "[indent]\ntab-size = -1\ninsert-spaces = true\n", false, "`indent.tab-size`"},
        {head + "[indent]\ntab-size = 4294967296\ninsert-spaces = true\n", false, "`indent.tab-size`"},
        {head + "[indent]\ntab-size = nan\ninsert-spaces = true\n", false, "missing field `indent.tab-size`"},
        {head + "block-comment = [\"/*\"]\n", false, "`block-comment`"},
        {head + "extensions = \"py\"\n", false, "`extensions`"},
        {head + "[[language-servers]]\nname = \"s\"\n", false, "`language-servers[0].command`"},
        {head + "[[language-servers]]\nname = \"s\"\ncommand = \"s\"\nmax-java = inf\n", true, ""},
        {head + "[debugger]\nadapter = \"x\"\nwhen = 1979-05-27T07:32:00Z\n", true, ""},
        {head + "surprise = { a = [1, 2.5, nan] }\n", true, ""},
        {"id = \n", false, "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto config = read_language_definition(c.text);
        EXPECT_EQ(config.has_value(), c.reads) << (config ? "" : config.error().message());
        // The expected part is looked for only in a refusal, so it stays empty for the texts that
        // read.
        if (!config) {
            EXPECT_NE(config.error().message().find(c.found), std::string::npos) << config.error().message();
        }
    }
    // Everything beyond the id and the name may be left out and gives empty lists or no value.
    auto bare = read_language_definition(head);
    EXPECT_TRUE(bare->extensions.empty() && !bare->indent && bare->language_servers.empty());
    auto unlimited = read_language_definition(
        head + "[[language-servers]]\nname = \"s\"\ncommand = \"s\"\nmax-java = inf\n");
    // An infinite limit is read as no limit at all, not as a very large number.
    EXPECT_FALSE(unlimited->language_servers[0].max_java);
    auto tree = toml_to_json("a = [1, nan]\nb = 1979-05-27\n");
    // JSON has no nan, so it becomes null and keeps its place in the array; a date becomes its
    // text.
    EXPECT_EQ(tree->dump(), R"({"a":[1,null],"b":"1979-05-27"})");
}

TEST(LanguageDefinitionReading, PluginDefinitionsNeedAnIdAndAName) {
    EXPECT_EQ(parse_plugin_language_config("id = \"\"\nname = \"X\"\n").error().message(),
              "language `id` and `name` must not be empty");
    // The escape stands for the ideographic space, so the name is made of blanks only. It is
    // refused like an empty one, which means blanks beyond ASCII are trimmed as well.
    EXPECT_EQ(parse_plugin_language_config("id = \"x\"\nname = \"  \\u3000\"\n").error().message(),
              "language `id` and `name` must not be empty");
    // The id is only compared with the empty string and not trimmed, so a single space passes.
    EXPECT_TRUE(parse_plugin_language_config("id = \" \"\nname = \"X\"\n"));
    auto broken = parse_plugin_language_config("not toml at all");
    ASSERT_FALSE(broken);
    // A syntax error gets its own prefix, which tells it from the message about empty fields.
    EXPECT_TRUE(broken.error().message().starts_with("invalid language definition: "))
        << broken.error().message();
}

}  // namespace
}  // namespace tarnwick::editor::languages
