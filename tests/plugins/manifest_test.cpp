// plugin.toml read strictly: the shape of the record, then the checks in their fixed order, each
// fault one exact text.
#include "plugins/manifest.h"

#include <fstream>

#include <gtest/gtest.h>

#include "plugins/approvals.h"
#include "support/hostile_files.h"
#include "support/temp_home.h"
#include "wasm/engine.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;

// The three bases build on each other, and these constants are initialised in the order of their
// definition, so this one has to stay first. They hold top-level keys and no table header, so a
// test can append further keys as well as tables.
const std::string kHead = "id = \"demo\"\nname = \"Demo\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n";
// A plugin with `tarnwick-api` and no `tarnwick-world` counts as an observer: settings and
// permissions such as `observe-usage` pass on this base.
const std::string kObserver = kHead + "tarnwick-api = \"0.1\"\n";
// The other world. The settings and the `plugin-data` permission that pass on kObserver are faults
// here.
const std::string kViewer = kObserver + "tarnwick-world = \"drovik-viewer\"\n";

// A manifest that reads gives the marker "<read>", so one that should have been refused shows up
// as a plain mismatch of texts, and the passing and failing tables can share this helper.
std::string fault(const std::string& text) {
    auto read = parse_plugin_manifest(text);
    return read ? std::string("<read>") : read.error().message();
}

// Joins `count` copies of the block, with "{i}" replaced by the copy's number from 0: two copies
// of kSetting declare `s0` and `s1`. A block without "{i}" is repeated as it is, which is how
// duplicate keys and ids are made below. The search starts again from the front after each
// replacement and ends because digits cannot form another "{i}".
std::string repeated(int count, const std::string& block) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string one = block;
        for (auto at = one.find("{i}"); at != std::string::npos; at = one.find("{i}"))
            one.replace(at, 3, std::to_string(i));
        out += one;
    }
    return out;
}

// This opens a table, so a top-level key such as `permissions` has to come before it in a test's
// text, or TOML would read the key as part of the setting.
const std::string kSetting = "[[contributes.settings]]\nkey = \"s{i}\"\ntype = \"toggle\"\ntitle = \"S\"\n";
const std::string kWindow =
    "[[contributes.tool-windows]]\nid = \"w{i}\"\ntitle = \"W\"\nicon = \"i\"\nanchor = \"left\"\n";

// Absent keys give two kinds of default: `description` and the lists are empty, while keys such as
// `homepage` and `wasm` stay unset.
TEST(PluginManifest, TheFewestKeysGiveEmptyDefaults) {
    auto m = parse_plugin_manifest(kHead);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->id, "demo");
    EXPECT_EQ(m->description, "");
    EXPECT_TRUE(m->authors.empty());
    EXPECT_FALSE(m->homepage || m->change_notes || m->tarnwick_api || m->tarnwick_world || m->wasm);
    EXPECT_TRUE(m->permissions.empty());
    EXPECT_EQ(m->contributes, Contributions{});
}

TEST(PluginManifest, ShapeFaults) {
    // Some rows rest on how the TOML is converted before the fields are read. `name = nan` is
    // dropped in the conversion, so the name counts as missing and not as a wrong type. A TOML
    // date arrives as a string, so it passes the shape and fails at the version check. `Name` is
    // reported as unknown although `name` is missing too. A permission may also be written as a
    // map with a single key, hence "string or map" and the two map rows.
    const std::pair<std::string, std::string> cases[] = {
        {"", "missing field `id`"},
        {"id = \"a\"\nName = \"x\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n",
         "unknown field `Name`, expected one of `id`, `name`, `version`, `description`, `authors`, "
         "`homepage`, "
         "`change-notes`, `valdrune-api`, `tarnwick-api`, `tarnwick-world`, `wasm`, `permissions`, "
         "`contributes`"},
        {kHead + "permissions = [\"Project-Read\"]\n",
         "unknown variant `Project-Read`, expected one of `project-read`, `editor-read`, `editor-write`, "
         "`observe-usage`, `plugin-data`, `folder-read`, `window-capture`, `ask-user`, `drovik-read`, "
         "`tool-window`"},
        {kHead + "permissions = [1]\n", "invalid type: integer `1`, expected string or map"},
        {kHead + "permissions = [{ a = 1, b = 2 }]\n", "invalid value: map, expected map with a single key"},
        {kHead + "permissions = [{ project-read = 1 }]\n",
         "invalid type: integer `1`, expected unit variant"},
        {kHead + "authors = \"Ann\"\n", "invalid type: string \"Ann\", expected a sequence"},
        {"id = \"a\"\nname = nan\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n", "missing field `name`"},
        {kHead + "wasm = 5\n", "invalid type: integer `5`, expected path string"},
        {kHead + "description = true\n", "invalid type: boolean `true`, expected a string"},
        {kHead + "contributes = 3\n", "invalid type: integer `3`, expected struct Contributions"},
        {kHead + "[contributes]\nmenus = []\n",
         "unknown field `menus`, expected one of `commands`, `languages`, `themes`, `settings`, "
         "`tool-windows`"},
        {kHead + "contributes = [[], [], [], [], [], []]\n",
         "invalid length 6, expected fewer elements in array"},
        {"id = \"a\"\nname = \"A\"\nversion = 2024-01-02\nvaldrune-api = \"0.1\"\n",
         "`version` must look like 1.2.3, got \"2024-01-02\""},
        {"id = \"a\"\nname = \"A\nversion", ""},  // the TOML reader's own text, checked below
    };
    for (const auto& [text, expected] : cases) {
        if (expected.empty()) {
            EXPECT_NE(fault(text).find("line 2"), std::string::npos) << fault(text);
            continue;
        }
        EXPECT_EQ(fault(text), expected) << text;
    }
    // A repeated permission is neither refused nor merged, so code that uses the list has to allow
    // for duplicates.
    auto twice = parse_plugin_manifest(kHead + "permissions = [\"project-read\", \"project-read\"]\n");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->permissions,
              (std::vector<Permission>{Permission::project_read, Permission::project_read}));
    // A float that is not finite is left out of its array as it is out of its table.
    EXPECT_EQ(toml_to_json_value("a = [1, nan, [inf, \"x\"]]\nb = -inf\n").value(),
              json::parse(R"({"a":[1,["x"]]})"));
    // The nan is gone before the types are checked; left in, it would be a number where a string
    // is expected.
    auto authors = parse_plugin_manifest(kHead + "authors = [\"Ann\", nan]\n");
    ASSERT_TRUE(authors) << authors.error().message();
    EXPECT_EQ(authors->authors, std::vector<std::string>{"Ann"});
    // A table may also be given as an array of its values in order. An empty one leaves the
    // contributions at their defaults, while six values, one more than the five fields, are
    // refused in the table above.
    auto empty = parse_plugin_manifest(kHead + "contributes = []\n");
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(empty->contributes, Contributions{});
}

// One fault is reported at a time, so the order of the checks decides what is said about a
// manifest with several. Moving a check changes the expected text of such rows.
TEST(PluginManifest, ChecksInTheirOrder) {
    // The values go between the quotes unescaped, so a quote or a backslash in them would change
    // the TOML. `rest` comes last, which lets it open tables.
    auto with = [](std::string id, std::string name, std::string version, std::string api,
                   std::string rest = "") {
        return "id = \"" + id + "\"\nname = \"" + name + "\"\nversion = \"" + version +
               "\"\nvaldrune-api = \"" + api + "\"\n" + rest;
    };
    // Rows with several faults fix the order. The first is wrong in its id, name, version and api,
    // and the id is named. With `observe-usage` listed before `drovik-read` and no `tarnwick-api`,
    // the fault is about `drovik-read`, so the viewer's needs come before the observer's. Five
    // windows are refused for the absent permission, and for their number once it is held. The 33
    // settings and 5 windows are one above their limits.
    const std::pair<std::string, std::string> cases[] = {
        {with("My.Plugin", "", "x", "9"),
         "invalid plugin id \"My.Plugin\": use a-z, 0-9, '-', '_', starting with a letter or digit (max 64)"},
        {with("a", "   ", "1.0.0", "0.1"), "`name` must not be empty"},
        {with("a", "A", "1.2.3 ", "0.1"), "`version` must look like 1.2.3, got \"1.2.3 \""},
        {with("a", "A", "1.2.3", "0.10"), "unsupported valdrune-api \"0.10\" (this IDE implements 0.1)"},
        {kHead + "tarnwick-world = \"observer\"\n", "`tarnwick-world` requires `tarnwick-api`"},
        {kHead + "permissions = [\"observe-usage\", \"drovik-read\"]\n",
         "permission \"drovik-read\" requires `tarnwick-api` and `tarnwick-world = \"drovik-viewer\"`"},
        {kHead + repeated(1, kWindow),
         "`[[contributes.tool-windows]]` requires `tarnwick-world = \"drovik-viewer\"`"},
        {kHead + "permissions = [\"observe-usage\"]\n",
         "permission \"observe-usage\" requires `tarnwick-api` in plugin.toml"},
        {kHead + repeated(1, kSetting), "`[[contributes.settings]]` requires `tarnwick-api`"},
        {kHead + "tarnwick-api = \"0.2\"\n", "unsupported tarnwick-api \"0.2\" (this IDE implements 0.1)"},
        {kObserver + "tarnwick-world = \"Observer\"\n",
         "unsupported tarnwick-world \"Observer\": use \"observer\" or \"drovik-viewer\""},
        {kObserver + "permissions = [\"tool-window\"]\n",
         "permission \"tool-window\" requires `tarnwick-world = \"drovik-viewer\"`"},
        {kObserver + repeated(1, kWindow),
         "`[[contributes.tool-windows]]` requires `tarnwick-world = \"drovik-viewer\"`"},
        {kObserver + "permissions = [\"window-capture\"]\n",
         "permission \"window-capture\" requires \"plugin-data\": the capture is written to the plugin's "
         "store"},
        {kObserver + repeated(33, kSetting), "too many settings (33, max 32)"},
        {kObserver + repeated(1, "[[contributes.settings]]\nkey = \"A\"\ntype = \"toggle\"\ntitle = \"S\"\n"),
         "invalid setting key \"A\": use a-z, 0-9, '.', '-', '_', starting with a letter or digit (max 64)"},
        {kObserver +
             repeated(2, "[[contributes.settings]]\nkey = \"same\"\ntype = \"toggle\"\ntitle = \"S\"\n"),
         "duplicate setting key \"same\""},
        {kObserver + "[[contributes.settings]]\nkey = \"k\"\ntype = \"toggle\"\ntitle = \" \"\n",
         "setting \"k\" has an empty title"},
        {kObserver +
             "[[contributes.settings]]\nkey = \"k\"\ntype = \"choice\"\ntitle = \"K\"\noptions = []\n",
         "choice setting \"k\" needs `options`"},
        {kObserver +
             "[[contributes.settings]]\nkey = \"k\"\ntype = \"number\"\ntitle = \"K\"\nmin = 5\nmax = 1\n",
         "setting \"k\" has `min` above `max`"},
        {kViewer + "permissions = [\"plugin-data\"]\n",
         "permission \"plugin-data\" belongs to the \"observer\" world, and this plugin declares "
         "`tarnwick-world = \"drovik-viewer\"`"},
        {kViewer + repeated(1, kSetting), "`[[contributes.settings]]` belongs to the \"observer\" world"},
        {kViewer + repeated(5, kWindow),
         "`[[contributes.tool-windows]]` requires the permission \"tool-window\""},
        {kViewer + "permissions = [\"tool-window\"]\n" + repeated(5, kWindow),
         "too many tool windows (5, max 4)"},
        {kViewer + "permissions = [\"tool-window\"]\n" +
             repeated(2,
                      "[[contributes.tool-windows]]\nid = \"w\"\ntitle = \"W\"\nicon = \"i\"\nanchor = "
                      "\"left\"\n"),
         "duplicate tool window id \"w\""},
        {kViewer + "permissions = [\"tool-window\"]\n[[contributes.tool-windows]]\nid = \"w\"\ntitle = "
                   "\"\"\nicon = \"i\"\nanchor = \"left\"\n",
         "tool window \"w\" has an empty title"},
        {kViewer + "permissions = [\"tool-window\"]\n[[contributes.tool-windows]]\nid = \"w\"\ntitle = "
                   "\"W\"\nicon = \" \"\nanchor = \"left\"\n",
         "tool window \"w\" has an empty icon"},
        {kHead + "wasm = \"../x.wasm\"\n", "wasm \"../x.wasm\" must be a relative path inside the plugin"},
        {kHead + "wasm = 'C:\\x.wasm'\n", "wasm \"C:\\\\x.wasm\" must be a relative path inside the plugin"},
        {kHead + "wasm = '\\\\srv\\x.wasm'\n",
         "wasm \"\\\\\\\\srv\\\\x.wasm\" must be a relative path inside the plugin"},
        {kHead + "[[contributes.commands]]\nid = \"Go\"\ntitle = \"Go\"\n",
         "invalid command id \"Go\": use a-z, 0-9, '.', '-', '_', starting with a letter or digit (max 64)"},
        {kHead + repeated(2, "[[contributes.commands]]\nid = \"go\"\ntitle = \"Go\"\n"),
         "duplicate command id \"go\""},
        {kHead + "[[contributes.commands]]\nid = \"go\"\ntitle = \"\"\n",
         "command \"go\" has an empty title"},
        {kHead + "[[contributes.languages]]\npath = \"/abs.toml\"\n",
         "contributes path \"/abs.toml\" must be a relative path inside the plugin"},
        {kHead + "[[contributes.themes]]\npath = \"t.json\"\neditor-scheme = \"..\\\\s.json\"\n",
         "contributes path \"..\\\\s.json\" must be a relative path inside the plugin"},
    };
    // The rows have no names, so the manifest's text is printed to tell which one failed.
    for (const auto& [text, expected] : cases) EXPECT_EQ(fault(text), expected) << text;
}

TEST(PluginManifest, WhatPasses) {
    // These are the edges from the accepted side: 32 settings and 4 windows meet their limits
    // exactly, equal `min` and `max` are a valid range, and so is a `min` alone. A version may
    // have leading zeros and a suffix after `-` or `+`. "0.1.9" passes as `valdrune-api` while
    // "0.10" is refused above, so whole components count and not the start of the text.
    const std::string passing[] = {
        kHead,
        "id = \"9lives\"\nname = \"N\"\nversion = \"01.002.0003\"\nvaldrune-api = \"0.1.9\"\n",
        "id = \"a\"\nname = \"N\"\nversion = \"1.2.3-rc.1\"\nvaldrune-api = \"0.1\"\n",
        "id = \"a\"\nname = \"N\"\nversion = \"1.2.3+build.7\"\nvaldrune-api = \"0.1\"\n",
        kObserver + "permissions = [\"observe-usage\"]\n",
        kObserver + "permissions = [\"window-capture\", \"plugin-data\"]\n",
        kObserver + repeated(32, kSetting),
        kObserver +
            "[[contributes.settings]]\nkey = \"k\"\ntype = \"number\"\ntitle = \"K\"\nmin = 3\nmax = 3\n",
        kObserver + "[[contributes.settings]]\nkey = \"k\"\ntype = \"number\"\ntitle = \"K\"\nmin = 9\n",
        kViewer + "permissions = [\"tool-window\", \"drovik-read\"]\n" + repeated(4, kWindow),
        kHead + "wasm = \"bin/./plugin.wasm\"\n",
        kHead + "wasm = \"bin//plugin.wasm\"\n",
        kHead + "[[contributes.commands]]\nid = \"my.cmd\"\ntitle = \"T\"\n",
    };
    for (const auto& text : passing) EXPECT_EQ(fault(text), "<read>") << text;
}

TEST(PluginManifest, IdentifiersAndPaths) {
    // The check gives back the fault, or nothing for a good identifier, so true means refused. The
    // last argument allows dots: the same text fails as a plugin id and passes as a command id.
    EXPECT_TRUE(check_plugin_identifier("my.plugin", "plugin id", false));
    EXPECT_FALSE(check_plugin_identifier("my.plugin", "command id", true));
    for (const std::string& bad :
         std::vector<std::string>{"-x", "_x", ".x", "Abc", "", "a b", "é", std::string(65, 'a')})
        EXPECT_TRUE(check_plugin_identifier(bad, "plugin id", false)) << bad;
    // 64 characters are the longest identifier allowed; the row of 65 above is refused.
    EXPECT_FALSE(check_plugin_identifier(std::string(64, 'a'), "plugin id", false));
    // After the first segment a "." or an empty segment does no harm, and neither does a closing
    // slash. The list below shows that a leading "./" is refused.
    for (std::string good : {"bin/./p.wasm", "bin//p.wasm", "a\\b.wasm", "a/b/"})
        EXPECT_FALSE(check_plugin_relative_path("wasm", good)) << good;
    // Backslashes count as separators, so the Windows forms are refused too: a leading backslash,
    // a server share, and a drive even without a slash after it. ".." is refused wherever it
    // stands, although "a/../b" would still end inside the folder. The fault quotes the path as
    // JSON, so a backslash in it appears doubled.
    for (std::string bad :
         {"./p.wasm", "..\\p.wasm", "\\p.wasm", "C:p.wasm", "", "a/../b", "\\\\srv\\share\\p", "/"})
        EXPECT_EQ(check_plugin_relative_path("wasm", bad).value_or(""),
                  "wasm " + json(bad).dump() + " must be a relative path inside the plugin")
            << bad;
}

TEST(PluginManifest, FileRefsInTheirOrder) {
    // The two themes stand on either side of the language. The list goes by kind and not by place
    // in the file: the component, the languages, then the themes, with a theme's scheme right
    // after it.
    auto m = parse_plugin_manifest(
        kHead +
        "wasm = \"p.wasm\"\n[[contributes.themes]]\npath = \"t.json\"\neditor-scheme = \"s.json\"\n"
        "[[contributes.languages]]\npath = \"l.toml\"\n[[contributes.themes]]\npath = \"u.json\"\n");
    ASSERT_TRUE(m) << m.error().message();
    std::vector<std::string> refs;
    for (const auto* path : manifest_file_refs(*m)) refs.push_back(path->string());
    EXPECT_EQ(refs, (std::vector<std::string>{"p.wasm", "l.toml", "t.json", "s.json", "u.json"}));
}

TEST(PluginManifest, DeclarationReaders) {
    // The readers return different records, so the reader is a generic parameter and its result is
    // reduced to a text, as `fault` does. One table can then hold rows for them all.
    auto read = [](auto reader, const char* text) -> std::string {
        auto got = reader(json::parse(text));
        return got ? std::string("<read>") : got.error().message();
    };
    // A command drops keys it does not know; the others refuse them.
    auto command = read_command_decl(json::parse(R"({"id":"a","title":"A","when":"x"})"));
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (CommandDecl{"a", "A", std::nullopt}));
    // An absent category is written as null and not left out. The keys keep the order of the
    // declaration, which the plain `json` type would not do, since it sorts them.
    EXPECT_EQ(to_json(*command).dump(), R"({"id":"a","title":"A","category":null})");
    std::string text;
    // The two writers have to agree byte for byte, here on the null as well.
    write_json(*command, text);
    EXPECT_EQ(text, to_json(*command).dump());
    // Records are also read from arrays by position, and the two length faults differ: too few
    // values name the record and its count (2 where 3 are needed), too many say "fewer elements".
    // When several fields are missing, the first in the record's order is named: without `id` and
    // `title` it is `id`. The wording of the expected names follows their number: one alone, two
    // joined by "or", more after "one of".
    const std::pair<std::string, std::string> cases[] = {
        {read(read_command_decl, R"(["a","b"])"),
         "invalid length 2, expected struct CommandDecl with 3 elements"},
        {read(read_command_decl, R"(["a","b","c","d"])"),
         "invalid length 4, expected fewer elements in array"},
        {read(read_command_decl, R"("a")"), "invalid type: string \"a\", expected struct CommandDecl"},
        {read(read_tool_window_decl, R"({"id":"w","title":"W","anchor":"left"})"), "missing field `icon`"},
        {read(read_tool_window_decl, R"({"anchor":"left","icon":"i"})"), "missing field `id`"},
        {read(read_tool_window_decl, R"({"id":"w","title":"W","icon":"i","anchor":"left","position":1})"),
         "unknown field `position`, expected one of `id`, `title`, `icon`, `anchor`"},
        {read(read_tool_window_decl, R"({"id":"w","title":"W","icon":"i","anchor":"Left"})"),
         "unknown variant `Left`, expected one of `left`, `right`, `bottom`"},
        {read(read_tool_window_decl, R"({"id":"w","title":"W","icon":"i","anchor":{"left":1}})"),
         "invalid type: integer `1`, expected unit variant"},
        {read(read_tool_window_decl, R"(["w","W","i","right"])"), "<read>"},
        {read(read_setting_decl, R"({"key":"k","type":"bool","title":"K"})"),
         "unknown variant `bool`, expected one of `toggle`, `number`, `choice`, `folder`, `action`, "
         "`status`"},
        {read(read_setting_decl, R"({"key":"k","type":"number","title":"K","min":"1"})"),
         "invalid type: string \"1\", expected f64"},
        {read(read_setting_decl, R"({"key":"k","type":"choice","title":"K","options":["a",2]})"),
         "invalid type: integer `2`, expected a string"},
        {read(read_setting_decl, R"({"key":"k","type":"choice","title":"K","options":"a"})"),
         "invalid type: string \"a\", expected a sequence"},
        {read(read_setting_decl, R"({"key":"k","type":7,"title":"K"})"),
         "invalid type: integer `7`, expected string or map"},
        {read(read_setting_decl, R"(["k","toggle","K",true,0,1])"),
         "invalid length 6, expected struct SettingDecl with 7 elements"},
        {read(read_theme_decl, R"({"path":"t.json","scheme":"s"})"),
         "unknown field `scheme`, expected `path` or `editor-scheme`"},
        {read(read_theme_decl, R"({"path":1})"), "invalid type: integer `1`, expected path string"},
        {read(read_file_decl, R"({"path":"l.toml","kind":"x"})"), "unknown field `kind`, expected `path`"},
        {read(read_file_decl, R"([])"), "invalid length 0, expected struct FileDecl with 1 element"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);

    // Each setting type reads, with any default whatever the type; bounds become floats.
    for (auto type : {"toggle", "number", "choice", "folder", "action", "status"}) {
        // The reader looks at the shape alone. A choice with empty `options` reads here, though
        // parse_plugin_manifest refuses it; the rules that tie one field to another belong to the
        // later checks.
        auto setting = read_setting_decl(json{{"key", "k"},
                                              {"type", type},
                                              {"title", "K"},
                                              {"default", json::array({1, "a", true})},
                                              {"min", 0},
                                              {"max", 10},
                                              {"options", json::array()}});
        ASSERT_TRUE(setting) << setting.error().message();
        // The name has to lead back to the text the type was read from, so the two mappings cannot
        // drift apart.
        EXPECT_EQ(setting_type_name(setting->type), type);
        EXPECT_EQ(*setting->default_value, json::array({1, "a", true}));
        EXPECT_EQ(*setting->min, 0.0);
        EXPECT_EQ(*setting->max, 10.0);
        EXPECT_EQ(setting->options, std::vector<std::string>{});
    }
    // Read by position from an array, the window is still written as an object with named keys.
    auto window = read_tool_window_decl(json::parse(R"(["w","W","i","bottom"])"));
    ASSERT_TRUE(window);
    EXPECT_EQ(to_json(*window).dump(), R"({"id":"w","title":"W","icon":"i","anchor":"bottom"})");
    // Emptied so that the command written above cannot be part of what is compared.
    text.clear();
    write_json(*window, text);
    EXPECT_EQ(text, to_json(*window).dump());
}

// The messages start with the manifest's full path whichever stage failed: opening the file,
// decoding it, or reading its keys.
TEST(PluginManifest, ReadFromTheFolder) {
    testing::TempDir dir;
    const auto folder = dir.path() / "p";
    fs::create_directories(folder);
    EXPECT_EQ(read_plugin_manifest(folder).error().message(),
              (folder / "plugin.toml").string() + ": No such file or directory");
    // The byte 0xFF occurs in no valid UTF-8 text. The fault is about the encoding and names
    // neither a line nor a key.
    std::ofstream(folder / "plugin.toml") << "id = \"\xff\"\n";
    EXPECT_EQ(read_plugin_manifest(folder).error().message(),
              (folder / "plugin.toml").string() + ": stream did not contain valid UTF-8");
    // `+` binds tighter than `<<`, so the joined text is what gets written. The temporary stream
    // closes at the end of the statement, and the file is complete when it is read.
    std::ofstream(folder / "plugin.toml") << kHead + "description = 1\n";
    EXPECT_EQ(read_plugin_manifest(folder).error().message(),
              (folder / "plugin.toml").string() + ": invalid type: integer `1`, expected a string");
    std::ofstream(folder / "plugin.toml") << kHead;
    EXPECT_TRUE(read_plugin_manifest(folder));
    // The fault is the plugin's pluginInvalid, its text the reason as well.
    std::ofstream(folder / "plugin.toml") << "id = 1\n";
    const auto refused = read_plugin_manifest(folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(app_error_kind(refused.error()), "pluginInvalid");
    // The whole message is compared, so the reason carries the manifest's path as well.
    EXPECT_EQ(app_error_data(refused.error()).at("reason"), refused.error().message());
}

// A plugin folder whose plugin.toml is a link to /dev/zero, a FIFO or a huge file gets an error
// naming the manifest, promptly and in bounded memory; a link out of the folder is refused.
TEST(PluginManifest, AHostileManifestIsRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        testing::TempDir dir;
        const auto folder = dir.path() / "p";
        tarnwick::testing::plant_hostile(folder / "plugin.toml", kind);
        // Opening a FIFO that has no writer normally blocks, and /dev/zero has no end, so a faulty
        // reader could hang or eat memory. The read therefore goes through run_bounded, which
        // reports whether it finished, its answer and how far memory grew. The outcome has to
        // leave the lambda as a text.
        auto run = tarnwick::testing::run_bounded([&] {
            auto read = read_plugin_manifest(folder);
            return read ? std::string("read") : read.error().message();
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        // The link to /dev/zero is refused for where it leads and not for being a device. The
        // limit is 16 × 1024 × 1024 bytes.
        const std::string cause = kind == Hostile::huge_file ? "the file is larger than 16777216 bytes"
                                  : kind == Hostile::fifo    ? "it is a FIFO, not a regular file"
                                                             : "a link leads out of " + folder.string();
        // Only the start is compared, since a message may go on after the cause; the full text for
        // a link is checked below.
        EXPECT_TRUE(run.answer.starts_with((folder / "plugin.toml").string() + ": " + cause)) << run.answer;
    }
    testing::TempDir dir;
    const auto folder = dir.path() / "p";
    fs::create_directories(folder / "src");
    // The target is a sound manifest, so the refusal comes from where it lies and not from what it
    // holds.
    std::ofstream(dir.path() / "elsewhere.toml") << kHead;
    fs::create_symlink(dir.path() / "elsewhere.toml", folder / "plugin.toml");
    EXPECT_EQ(read_plugin_manifest(folder).error().message(), (folder / "plugin.toml").string() +
                                                                  ": a link leads out of " + folder.string() +
                                                                  ", so it is not read");
    // The old link has to go first, because create_symlink throws when the name is taken.
    fs::remove(folder / "plugin.toml");
    std::ofstream(folder / "src" / "plugin.toml") << kHead;
    // The target is resolved from the folder that holds the link, not from the working folder. It
    // stays inside the plugin, so the link is followed: links as such are allowed.
    fs::create_symlink("src/plugin.toml", folder / "plugin.toml");
    EXPECT_TRUE(read_plugin_manifest(folder));
}

// A plugin whose component or another named file is a link to /dev/zero, a FIFO or a huge file:
// reading it (to run, to check, or for the digest the user's approval keeps) ends in an error that
// names the file, promptly and in bounded memory.
TEST(PluginManifest, AHostileNamedFileIsRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        testing::TempDir dir;
        const auto folder = dir.path() / "p";
        fs::create_directories(folder);
        // The manifest is sound and names main.wasm but not theme.json. The approval therefore
        // meets the component's fault, and the theme has to be read separately below.
        std::ofstream(folder / "plugin.toml") << kHead << "wasm = \"main.wasm\"\n";
        tarnwick::testing::plant_hostile(folder / "main.wasm", kind);
        tarnwick::testing::plant_hostile(folder / "theme.json", kind);
        // The three reads run whatever the others give, and their answers are joined by line
        // breaks, so one comparison covers them all and a failure in the first hides nothing.
        auto run = tarnwick::testing::run_bounded([&] {
            auto manifest = read_plugin_manifest(folder);
            if (!manifest) return manifest.error().message();
            // The component is read under its own limit. The theme's read passes none and gets the
            // default of 16 MiB, which is why the two lines of the answer may name different
            // numbers.
            auto component = read_plugin_file(folder, "main.wasm", "wasm", wasm::kComponentMaxBytes);
            auto theme = read_plugin_file(folder, "theme.json", "contributes path");
            auto approval = approval_of_folder(folder, *manifest);
            return (component ? std::string("read") : component.error().message()) + "\n" +
                   (theme ? std::string("read") : theme.error().message()) + "\n" +
                   (approval ? std::string("approved") : approval.error().message());
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        // The limit is a parameter because it differs between the files. The empty last result is
        // never used: the link to /dev/zero has its own branch below, which does not call this.
        const auto cause = [&](std::uint64_t limit) -> std::string {
            return kind == Hostile::huge_file ? "the file is larger than " + std::to_string(limit) +
                                                    " bytes, the most this application reads for it"
                   : kind == Hostile::fifo ? "it is a FIFO, not a regular file"
                                           : "";
        };
        if (kind == Hostile::dev_zero_link) {
            // A link out of the folder is no path inside the plugin.
            EXPECT_EQ(run.answer,
                      "wasm \"main.wasm\" must be a relative path inside the plugin\n"
                      "contributes path \"theme.json\" must be a relative path inside the plugin\n"
                      "main.wasm: not inside the plugin");
        } else {
            // The approval's line repeats the component's, since it fails on the same file under
            // the same limit.
            EXPECT_EQ(run.answer, "main.wasm: " + cause(wasm::kComponentMaxBytes) + "\ntheme.json: " +
                                      cause(16u << 20) + "\nmain.wasm: " + cause(wasm::kComponentMaxBytes));
        }
    }
}

TEST(PluginManifest, NamedFilesStayInsideTheFolderAndUnderTheLimit) {
    testing::TempDir dir;
    const auto folder = dir.path() / "p";
    fs::create_directories(folder / "sub");
    std::ofstream(dir.path() / "outside.toml") << "secret";
    std::ofstream(folder / "sub/l.toml") << "inside";
    // Three links lead out in different ways: this one directly, `up` through a folder in the
    // middle of a path, and sub/back.toml by climbing two levels, from `sub` to `p` and on to the
    // folder above. near.toml is the counterpart that stays inside.
    fs::create_symlink(dir.path() / "outside.toml", folder / "leak.toml");
    fs::create_directory_symlink(dir.path(), folder / "up");
    fs::create_symlink("sub/l.toml", folder / "near.toml");
    fs::create_symlink("../../outside.toml", folder / "sub/back.toml");

    // On Linux a backslash is an ordinary character in a file name, so the declared path has to be
    // translated before the file is opened, or sub/l.toml would not be found.
    EXPECT_EQ(read_plugin_file(folder, "sub\\l.toml", "contributes path").value_or(""), "inside");
    EXPECT_EQ(read_plugin_file(folder, "near.toml", "contributes path").value_or(""), "inside");
    // The first three hold no ".." in their text, so they can be caught only by following the
    // links. The fault is the same for all four.
    for (std::string leaving : {"leak.toml", "up/outside.toml", "sub/back.toml", "../outside.toml"})
        EXPECT_EQ(read_plugin_file(folder, leaving, "contributes path").error().message(),
                  "contributes path " + json(leaving).dump() + " must be a relative path inside the plugin")
            << leaving;

    {
        // Seeking 16 MiB ahead and writing one byte gives a length of 16,777,217, one over the
        // limit, without writing the rest. The block closes the stream, so the byte is in the file
        // before the read.
        std::ofstream big(folder / "big.wasm", std::ios::binary);
        big.seekp((16 << 20));
        big.put('x');
    }
    // No limit is passed, so the default applies, although the label says "wasm".
    EXPECT_EQ(read_plugin_file(folder, "big.wasm", "wasm").error().message(),
              "big.wasm: the file is larger than 16777216 bytes, the most this application reads for it");
}

}  // namespace
}  // namespace tarnwick::plugins
