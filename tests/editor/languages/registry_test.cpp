// Which language a file is: the embedded definitions' tables, a root's file types from the
// settings, path overrides, the plugins' languages behind the definitions, and framework modes
// found by markers on real folders.
#include <gtest/gtest.h>

#include "code_languages/embedded.h"
#include "code_languages/state.h"
#include "support/temp_home.h"

namespace tarnwick::editor::languages {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Hands ownership to the caller, so each test can change root tables or set a language provider
// without touching another test's registry.
std::unique_ptr<LanguageRegistry> embedded_registry() {
    auto registry = builtin_language_configs();
    EXPECT_TRUE(registry);
    return std::move(*registry);
}

// Builds a definition from the same text form a plugin supplies, and puts the parser's message in
// the test output when the text is rejected.
LanguageConfig plugin(std::string text) {
    auto config = parse_plugin_language_config(text);
    EXPECT_TRUE(config) << config.error().message();
    return *config;
}

// Fills `file_types` for one language id and leaves `overrides` empty, so tests that need
// overrides or a second language add them to the returned value.
FileTypes patterns_for(const std::string& id, std::vector<std::string> patterns,
                       std::vector<std::string> removed = {}, std::vector<std::string> hashbangs = {}) {
    FileTypes types;
    types.file_types[id] = {std::move(patterns), std::move(removed), std::move(hashbangs)};
    return types;
}

TEST(LanguageLookup, EmbeddedRulesInTheirOrder) {
    const auto registry = embedded_registry();
    // `first_line` is nullopt when the caller has no text to offer, which leaves the name rules
    // alone to decide: `/p/run` is then plaintext, while the same path with a hashbang gets a
    // language.
    struct Case {
        std::string path;
        std::optional<std::string> first_line;
        std::string language;
    };
    // The long `/p/page` case is built by byte count: the doctype is 15 bytes and 4081 more
    // follow, so the two bytes of the accented character sit at offsets 4096 and 4097. Changing
    // either length moves the character away from the limit the case is aimed at. The `/p/blob`
    // case is the reverse check: a marker behind five million other bytes must not be found.
    const std::vector<Case> cases{
        {"/p/README", std::nullopt, "plaintext"},
        {"/p/FOO.PY", std::nullopt, "python"},
        {"/p/index.html.erb", std::nullopt, "erb"},
        {"/p/x.d.ts", std::nullopt, "typescript"},
        {"/p/tsconfig.json", std::nullopt, "jsonc"},
        {"/p/tsconfig.base.json", std::nullopt, "jsonc"},
        {"/p/package.json", std::nullopt, "json"},
        {"/p/Dockerfile", std::nullopt, "dockerfile"},
        {"/p/Dockerfile.dev", std::nullopt, "dockerfile"},
        {"/p/x.Dockerfile", std::nullopt, "dockerfile"},
        {"/p/x.dockerfile", std::nullopt, "dockerfile"},
        {"/p/.bashrc", std::nullopt, "shellscript"},
        {"/p/.vimrc", std::nullopt, "plaintext"},
        {"/p/a.tar.gz", std::nullopt, "plaintext"},
        {"/p/run", "#!/usr/bin/env python3", "python"},
        {"/p/run", "#!/usr/bin/env -S python3 -u", "python"},
        {"/p/run", "#!/usr/bin/env bash", "shellscript"},
        {"/p/run", "#!/usr/bin/env node", "javascript"},
        {"/p/run", std::nullopt, "plaintext"},
        {"/p/feed", "<?xml version=\"1.0\"?>", "xml"},
        {"/p/page", "  <!DOCTYPE html>", "html"},
        {"/p/changes", "diff --git a/x b/x", "diff"},
        // A name rule wins over the first line.
        {"/p/x.rb", "#!/usr/bin/env python3", "ruby"},
        // A first line of megabytes (one-line files) is read at its start, even when the limit
        // falls inside a character.
        {"/p/feed", "<?xml version=\"1.0\"?>" + std::string(5'000'000, 'x'), "xml"},
        {"/p/page", "<!DOCTYPE html>" + std::string(4081, 'x') + "\xc3\xa9" + std::string(100, 'x'), "html"},
        {"/p/blob", std::string(5'000'000, 'x') + "<?xml", "plaintext"},
    };
    // The message cuts the first line to 80 bytes, since some cases carry megabytes that a failure
    // would otherwise print.
    for (const auto& c : cases)
        EXPECT_EQ(registry->language_for_file(c.path, c.first_line), c.language)
            << c.path << " " << c.first_line.value_or("(no first line)").substr(0, 80);
}

TEST(LanguageLookup, RootFileTypesApplyUnderTheirRoot) {
    const auto registry = embedded_registry();
    // The result tells whether the root's table changed: the first call stores a new table and
    // gives true, and the equal table on the next line gives false.
    EXPECT_TRUE(registry->set_root_file_types("/r", patterns_for("cpp", {"*.h"})));
    EXPECT_FALSE(registry->set_root_file_types("/r", patterns_for("cpp", {"*.h"})));
    EXPECT_EQ(registry->language_for_file("/r/x.h", std::nullopt), "cpp");
    EXPECT_EQ(registry->language_for_file("/other/x.h", std::nullopt), "c");
    // `/rx` begins with the same characters as `/r` but is a different folder, so roots must be
    // matched by whole path components and not by string prefix.
    EXPECT_EQ(registry->language_for_file("/rx/x.h", std::nullopt), "c");

    // The deepest root decides.
    EXPECT_TRUE(registry->set_root_file_types("/r/sub", patterns_for("objective-c", {"*.h"})));
    EXPECT_EQ(registry->language_for_file("/r/sub/x.h", std::nullopt), "objective-c");
    EXPECT_EQ(registry->language_for_file("/r/x.h", std::nullopt), "cpp");

    // Patterns of every form, removed rules, hashbangs and a settings wildcard before the definitions'.
    FileTypes types = patterns_for("html", {" *.tmpl ", "*.d.ts", "Justfile", "tpl.*"}, {"*.HTM", "*.html "});
    // A language may bring a hashbang without any pattern; the lookup of `/w/build` below depends
    // on this entry.
    types.file_types["makefile"] = {{}, {}, {"just"}};
    // No definition has this id, so its pattern must not yield a language: `x.zz` ends as
    // plaintext.
    types.file_types["nonesuch"] = {{"*.zz"}, {}, {}};
    // A relative key is taken under the root, here `/w/notes.txt`, and the spaces around the
    // language id are dropped.
    types.overrides["notes.txt"] = " markdown ";
    types.overrides["/elsewhere/x.txt"] = "yaml";
    types.overrides["unknown.txt"] = "nonesuch";
    EXPECT_TRUE(registry->set_root_file_types("/w", types));
    // Among these, `tpl.Dockerfile` and `x.d.ts` match embedded rules too, so they show that the
    // root's patterns come first. The doubled slash in `/w//notes.txt` must not keep the override
    // from matching.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/w/page.tmpl", "html"},      {"/w/x.d.ts", "html"},           {"/w/Justfile", "html"},
        {"/w/tpl.Dockerfile", "html"}, {"/w/a.htm", "plaintext"},       {"/w/a.html", "plaintext"},
        {"/w/a.xhtml", "html"},        {"/w/x.zz", "plaintext"},        {"/w/notes.txt", "markdown"},
        {"/w/other.txt", "plaintext"}, {"/w/unknown.txt", "plaintext"}, {"/w//notes.txt", "markdown"},
    };
    for (const auto& [path, language] : cases)
        EXPECT_EQ(registry->language_for_file(path, std::nullopt), language) << path;
    // No name rule matches `build`, so the first line decides: `env` is passed over, `just` is the
    // interpreter and its argument is ignored.
    EXPECT_EQ(registry->language_for_file("/w/build", "#!/usr/bin/env just --justfile"), "makefile");
    // An override outside the root's tables does not act on files looked up elsewhere.
    EXPECT_EQ(registry->language_for_file("/elsewhere/x.txt", std::nullopt), "plaintext");

    // Empty file types mean no table. `/nothing` never had one, so nothing changes and the result
    // is false; `/w` loses its table, which counts as a change, and `*.tmpl` is unknown again.
    EXPECT_FALSE(registry->set_root_file_types("/nothing", {}));
    EXPECT_TRUE(registry->set_root_file_types("/w", {}));
    EXPECT_EQ(registry->language_for_file("/w/page.tmpl", std::nullopt), "plaintext");
}

TEST(LanguageLookup, PluginLanguagesStandBehindTheDefinitions) {
    const auto registry = embedded_registry();
    int asked = 0;
    // The provider captures `asked` by reference. The test ends by checking that it was called at
    // all, without fixing how often.
    registry->set_language_provider([&asked] {
        ++asked;
        // Three kinds of clash: an id the definitions already have, an extension (`py`) they
        // already claim, and an id repeated among the plugins. A definition with a taken id is
        // dropped whole and not merged, which is why neither `snake` nor `bar` leads to a language
        // below.
        return std::vector<LanguageConfig>{
            plugin("id = \"python\"\nname = \"Other Python\"\nextensions = [\"snake\"]\n"),
            plugin("id = \"foo\"\nname = \"Foo\"\nextensions = [\"foo\", \"py\"]\nfirst-line = "
                   "\"^#!.*\\\\bfoo\\\\b\"\n"),
            plugin("id = \"foo\"\nname = \"Second Foo\"\nextensions = [\"bar\"]\n"),
        };
    });
    EXPECT_EQ(registry->language_for_file("/p/x.foo", std::nullopt), "foo");
    EXPECT_EQ(registry->language_for_file("/p/x.py", std::nullopt), "python");
    EXPECT_EQ(registry->language_for_file("/p/x.snake", std::nullopt), "plaintext");
    EXPECT_EQ(registry->language_for_file("/p/x.bar", std::nullopt), "plaintext");
    EXPECT_EQ(registry->language_for_file("/p/run", "#!/usr/bin/foo"), "foo");
    EXPECT_EQ(registry->language_by_id("python")->name, "Python");
    EXPECT_EQ(registry->language_by_id("foo")->name, "Foo");
    const auto all = registry->all_language_configs();
    // The embedded definitions plus the one accepted plugin language, so this number has to follow
    // when an embedded definition is added or removed. It is an ASSERT because `back()` needs a
    // list that is not empty.
    ASSERT_EQ(all.size(), 77u);
    EXPECT_EQ(all.back().id, "foo");
    // Root tables know only the definitions.
    FileTypes types = patterns_for("foo", {"*.qq"});
    // Both ways a root can name a language, pattern and override, are tried with an id that only a
    // plugin provides.
    types.overrides["a.txt"] = "foo";
    registry->set_root_file_types("/r", types);
    EXPECT_EQ(registry->language_for_file("/r/x.qq", std::nullopt), "plaintext");
    EXPECT_EQ(registry->language_for_file("/r/a.txt", std::nullopt), "plaintext");
    EXPECT_GT(asked, 0);
}

TEST(LanguageLookup, FrameworkModesAndMarkersOnRealFolders) {
    const auto registry = embedded_registry();
    TempDir dir;
    const fs::path project = dir.path() / "app";
    fs::create_directories(project / "src");
    EXPECT_EQ(registry->framework_ui_mode("html", project / "src" / "a.html", project), "HTML");
    // This marker lies one folder above the project. With the project given as root the search
    // stops there and the mode stays `HTML`; without a root it climbs on and finds the marker.
    write_file(dir.path() / "angular.json", "{}");
    EXPECT_EQ(registry->framework_ui_mode("html", project / "src" / "a.html", project), "HTML");
    EXPECT_EQ(registry->framework_ui_mode("html", project / "src" / "a.html", std::nullopt),
              "Angular Template");
    write_file(project / "angular.json", "{}");
    EXPECT_EQ(registry->framework_ui_mode("html", project / "src" / "a.html", project), "Angular Template");
    // No mode at all differs from the plain one: a language without framework modes, or an unknown
    // id, gives nullopt, whereas html without a marker gives `HTML`.
    EXPECT_EQ(registry->framework_ui_mode("makefile", project / "Makefile", project), std::nullopt);
    EXPECT_EQ(registry->framework_ui_mode("nonesuch", project / "x", project), std::nullopt);

    // The part after `#` is a key path inside the file, so the file's presence alone is not
    // enough: `tool.ruff` must be a table, in either notation. A string value or text that does
    // not parse counts as no marker.
    const std::vector<std::string> ruff{"pyproject.toml#tool.ruff"};
    const std::vector<std::pair<std::string, bool>> pyprojects{
        {"[tool.ruff]\nline-length = 99\n", true},
        {"[tool]\nruff = { line-length = 99 }\n", true},
        {"[tool]\nruff = \"yes\"\n", false},
        {"[tool.ruff\n", false},
    };
    for (const auto& [text, holds] : pyprojects) {
        // Each round overwrites the same file, so a result cannot come from the text of an earlier
        // case.
        write_file(project / "pyproject.toml", text);
        EXPECT_EQ(find_marker_folder(project, project / "src" / "a.py", ruff).has_value(), holds) << text;
    }
    const std::vector<std::string> solution{"*.sln"};
    // A file named just `sln` lacks the dot of `*.sln` and must not match.
    write_file(project / "src" / "sln", "");
    EXPECT_FALSE(find_marker_folder(project, project / "src" / "a.cs", solution));
    write_file(project / "app.sln", "");
    // The answer is the folder that holds the marker, not the marker's path and not the folder
    // where the search began.
    EXPECT_EQ(find_marker_folder(project, project / "src" / "a.cs", solution), project);
    write_file(project / "src" / "x.csproj.user", "");
    // The pattern has to cover the whole name: `x.csproj.user` contains `.csproj` but does not end
    // with it.
    EXPECT_FALSE(find_marker_folder(project, project / "src" / "a.cs", {"*.csproj"}));
}

TEST(LanguageState, ReadsARootsFileTypesOnceUntilTheyAreForgotten) {
    LanguageState state(embedded_registry());
    int reads = 0;
    FileTypes types = patterns_for("html", {"*.tmpl"});
    // The reader returns the current value of `types`, captured by reference, so assigning to
    // `types` later plays the part of edited settings.
    state.set_file_types_reader([&](const fs::path&) {
        ++reads;
        return types;
    });
    state.use_root("/r");
    state.use_root("/r");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(state.registry().language_for_file("/r/a.tmpl", std::nullopt), "html");
    types = patterns_for("xml", {"*.tmpl"});
    // The settings now say xml, but this root was already read, so its html table stays in force.
    state.use_root("/r");
    EXPECT_EQ(state.registry().language_for_file("/r/a.tmpl", std::nullopt), "html");
    // Forgetting makes the next `use_root` call the reader again, and the table it returns
    // replaces the old one: `reads` goes to 2 and `*.tmpl` becomes xml.
    state.forget_file_types();
    state.use_root("/r");
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(state.registry().language_for_file("/r/a.tmpl", std::nullopt), "xml");
}

}  // namespace
}  // namespace tarnwick::editor::languages
