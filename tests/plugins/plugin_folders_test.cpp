// Which folders are plugins, the listing entries' JSON, the language files plugins bring (read by the
// one reader of the built-in definitions), and the package support around installs.
#include "plugins/plugin_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "code_languages/embedded.h"
#include "plugins/package.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace tarnwick::plugins {
namespace {

namespace fs = std::filesystem;
using editor::languages::LanguageConfig;
using editor::languages::parse_plugin_language_config;
using nlohmann::json;

// Each folder isolates one condition. ".cache" has a manifest, so its leading dot alone rules it
// out, and "empty" is visible but has no manifest. The manifest of "my-plugin" is an empty file,
// so this check does not depend on what the manifest says.
TEST(PluginFolders, OnlyVisibleFoldersWithAManifestArePlugins) {
    testing::TempDir dir;
    for (const char* name : {".cache", "my-plugin", "empty"}) fs::create_directories(dir.path() / name);
    std::ofstream(dir.path() / ".cache/plugin.toml") << "";
    std::ofstream(dir.path() / "my-plugin/plugin.toml") << "";
    EXPECT_FALSE(is_plugin_folder(dir.path() / ".cache"));
    EXPECT_FALSE(is_plugin_folder(dir.path() / "empty"));
    EXPECT_TRUE(is_plugin_folder(dir.path() / "my-plugin"));
}

// Each entry is produced twice, by the function that writes text and by the one that builds JSON,
// and both must agree byte for byte. Key order is therefore part of the contract: a field added or
// moved in one has to follow in the other.
TEST(PluginFolders, ListingEntriesAreWrittenExactly) {
    LanguageConfig language;
    language.id = "zig";
    language.name = "Zig \"lang\"";
    language.extensions = {"zig", "zon", "a.b"};
    std::string text;
    write_language_entry(language, text);
    // The quotes inside the name come out escaped, and an extension with a dot in it, "a.b", is
    // kept whole.
    EXPECT_EQ(text, R"({"id":"zig","name":"Zig \"lang\"","extensions":["zig","zon","a.b"]})");
    EXPECT_EQ(language_entry_json(language).dump(), text);

    const ThemeSummary theme{"night", "Night", ThemeKind::light};
    // The string is reused, so it is emptied first; otherwise the comparison would depend on
    // whether the writer appends or replaces.
    text.clear();
    write_theme_entry(theme, text);
    EXPECT_EQ(text, R"({"id":"night","name":"Night","kind":"light"})");
    EXPECT_EQ(theme_entry_json(theme).dump(), text);

    // The enumerator ends in an underscore because `static` is a C++ keyword; the written name has
    // none.
    EXPECT_EQ(status_name(PluginStatus::static_), "static");
    EXPECT_EQ(status_name(PluginStatus::failed), "failed");
    EXPECT_EQ(source_name(PluginSource::installed), "installed");
    EXPECT_EQ(notification_level_name(NotificationLevel::warning), "warning");
    EXPECT_EQ(theme_kind_name(ThemeKind::dark), "dark");
}

// Every key of a language file, read by the reader the built-in definitions are read with.
TEST(PluginLanguages, EveryKeyOfALanguageFile) {
    const char* text = R"(
id = "demo"
name = "Demo"
extensions = ["dm", "demo.tmpl"]
filenames = ["Demofile", "*.demo"]
first-line = "^#!demo"
line-comment = "//"
block-comment = ["/*", "*/"]
indent = { tab-size = 2, insert-spaces = true }
ui-mode = "Demo"
tree-sitter = "demo"
[formatter]
tool = "prettier"
parser = "demo"
[[framework-ui-modes]]
ui-mode = "Demo Angular"
root-markers = ["angular.json"]
[[language-servers]]
name = "first"
command = "demo-ls"
args = ["--stdio", "${root}"]
env = { B = "2", A = "1" }
root-markers = ["demo.toml#tool.demo"]
require-root-marker = true
initialization-options = { deep = { deeper = [1, 2] } }
settings = { x = true }
install-hint = "npm i demo-ls"
connect = "127.0.0.1:6005"
fallback = true
max-java = 21
tsserver-project = true
[[language-servers]]
name = "second"
command = "other"
[debugger]
ignored = 1
)";
    // The text ends with a [debugger] table that none of the checks read back. That parsing
    // succeeds shows that its presence is not an error.
    auto config = parse_plugin_language_config(text);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->id, "demo");
    EXPECT_EQ(config->extensions, (std::vector<std::string>{"dm", "demo.tmpl"}));
    EXPECT_EQ(config->filenames, (std::vector<std::string>{"Demofile", "*.demo"}));
    EXPECT_EQ(config->first_line, "^#!demo");
    EXPECT_EQ(config->line_comment, "//");
    EXPECT_EQ(config->block_comment, (std::array<std::string, 2>{"/*", "*/"}));
    // Optional parts are asserted before they are dereferenced, so a missing one ends the test
    // with a message instead of undefined behaviour.
    ASSERT_TRUE(config->indent);
    EXPECT_EQ(config->indent->tab_size, 2u);
    EXPECT_TRUE(config->indent->insert_spaces);
    EXPECT_EQ(config->ui_mode, "Demo");
    EXPECT_EQ(config->tree_sitter, "demo");
    ASSERT_TRUE(config->formatter);
    EXPECT_EQ(config->formatter->tool, "prettier");
    // The [formatter] table has no range key, and leaving it out is not an error.
    EXPECT_FALSE(config->formatter->range);
    ASSERT_EQ(config->framework_ui_modes.size(), 1u);
    EXPECT_EQ(config->framework_ui_modes[0].root_markers, std::vector<std::string>{"angular.json"});
    ASSERT_EQ(config->language_servers.size(), 2u);
    const auto& first = config->language_servers[0];
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(first.args, (std::vector<std::string>{"--stdio", "${root}"}));
    // The file lists B before A, yet A comes first here: the variables do not keep the order of
    // the file.
    EXPECT_EQ(first.env.begin()->first, "A");
    EXPECT_EQ(first.root_markers, std::vector<std::string>{"demo.toml#tool.demo"});
    EXPECT_TRUE(first.require_root_marker && first.fallback && first.tsserver_project);
    // Free-form server options are turned from TOML into JSON with their nesting intact, here a
    // table in a table holding an array.
    EXPECT_EQ(*first.initialization_options, json::parse(R"({"deep":{"deeper":[1,2]}})"));
    EXPECT_EQ(*first.settings, json::parse(R"({"x":true})"));
    EXPECT_EQ(first.install_hint, "npm i demo-ls");
    EXPECT_EQ(first.connect, "127.0.0.1:6005");
    EXPECT_EQ(first.max_java, 21u);
    EXPECT_EQ(config->language_servers[1].name, "second");
    // The second server has no max-java, which must stay distinct from a limit that was set.
    EXPECT_FALSE(config->language_servers[1].max_java);

    // The same text as a built-in definition reads to the same record.
    EXPECT_EQ(editor::languages::read_language_definition(text).value(), *config);

    // An id and a name are enough. The lists are then empty and the optional parts unset.
    auto only = parse_plugin_language_config("id = \"x\"\nname = \"X\"\n");
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->extensions.empty() && only->language_servers.empty() && !only->formatter &&
                !only->indent);
    // Four ways to be incomplete: no id, an indent without insert-spaces, a block comment with one
    // delimiter instead of two, and a language server without a command. They share one message
    // prefix, so a caller can show the error as it is.
    for (const char* bad : {"name = \"X\"\n", "id = \"x\"\nname = \"X\"\nindent = { tab-size = 4 }\n",
                            "id = \"x\"\nname = \"X\"\nblock-comment = [\"/*\"]\n",
                            "id = \"x\"\nname = \"X\"\n[[language-servers]]\nname = \"s\"\n"})
        EXPECT_TRUE(
            parse_plugin_language_config(bad).error().message().starts_with("invalid language definition: "))
            << bad;
}

TEST(PluginPackage, TemporaryFoldersArePrivateAndNew) {
    testing::TempDir runtime;
    // Points the runtime folder at a directory of the test's own, which is where the new folders
    // are expected to appear.
    testing::ScopedEnv scoped("XDG_RUNTIME_DIR", runtime.path().string());
    auto first = plugin_temp_dir();
    auto second = plugin_temp_dir();
    ASSERT_TRUE(first && second);
    // Two calls in one process must not give the same folder, since both would otherwise unpack
    // into it.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), runtime.path());
    EXPECT_TRUE(first->filename().string().starts_with("tarnwick-plugin-"));
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permission bits: 0700 lets the
    // owner in and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(fs::is_empty(*first));
}

// Another user who makes the folders the old naming rule would pick, in the shared temporary
// folder, and plants a plugin in them, changes nothing for this process.
TEST(PluginPackage, FoldersPlantedUnderTheOldNameHaveNoEffect) {
    const fs::path shared = fs::temp_directory_path();
    const auto pid = ::getpid();
    std::vector<fs::path> planted;
    // For process 1234 this gives tarnwick-plugin-1234-0 to tarnwick-plugin-1234-3 in the shared
    // temporary folder.
    for (int n = 0; n < 4; ++n)
        planted.push_back(shared / ("tarnwick-plugin-" + std::to_string(pid) + "-" + std::to_string(n)));
    // The callback reports through its returned string, so a failed mkdir shows up in the
    // assertion below with its path and reason.
    const std::string made = testing::run_as_unprivileged([&] {
        for (const auto& folder : planted) {
            std::error_code ec;
            fs::create_directory(folder, ec);
            if (ec) return "mkdir " + folder.string() + ": " + ec.message();
            // The mode that create_directory gives is narrowed by the umask; this sets full access
            // explicitly, so that the folders are open to other users as well.
            fs::permissions(folder, fs::perms::all, ec);
            std::ofstream(folder / "plugin.toml") << "id = \"planted\"\n";
        }
        return std::string("planted");
    });
    ASSERT_EQ(made, "planted");
    testing::TempDir home;
    // Declared outside the block so that the result can be checked after the two environment
    // overrides have gone out of scope.
    Expected<fs::path, PluginError> folder;
    {
        // Without a runtime folder the home folder is the next choice, as the parent_path check
        // below confirms; the shared temporary folder is not used.
        testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        testing::ScopedEnv user("HOME", home.path().string());
        folder = plugin_temp_dir();
    }
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder->parent_path(), home.path());
    EXPECT_TRUE(fs::is_empty(*folder));
    for (const auto& p : planted) EXPECT_NE(*folder, p);
    // Removal runs as the user who made the folders, since a temporary folder with the sticky bit
    // lets an ordinary user delete just their own entries.
    testing::run_as_unprivileged([&] {
        for (const auto& p : planted) fs::remove_all(p);
        return std::string();
    });
}

TEST(PluginPackage, ArchivesApprovalsAndSettingValues) {
    testing::TempDir dir;
    for (const char* name : {"__MACOSX", "plugin", ".hidden"}) fs::create_directories(dir.path() / name);
    std::ofstream(dir.path() / "file.txt") << "x";
    // "plugin" is the one entry left: the __MACOSX folder, the hidden folder and the plain file
    // are passed over.
    EXPECT_EQ(archive_top_folders(dir.path()), std::vector<fs::path>{dir.path() / "plugin"});

    const auto bad = invalid_plugin_archive("/tmp/p.zip", "no plugin.toml");
    EXPECT_EQ(bad.kind, PluginErrorKind::plugin_invalid);
    EXPECT_EQ(bad.message, "/tmp/p.zip is not a valid plugin archive: no plugin.toml");
    // The path is kept in a field of its own, so code that handles the error need not search the
    // message for it.
    const auto io = io_error_with_path("/x", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(io.kind, PluginErrorKind::editor_io);
    EXPECT_EQ(io.path, "/x");

    EXPECT_EQ(to_json(PluginApproval{true, {Permission::drovik_read, Permission::tool_window}}).dump(),
              R"({"code":true,"permissions":["drovik-read","tool-window"]})");
    // A theme without a frame leaves the key out instead of writing null; the next check shows it
    // present when set.
    EXPECT_EQ(to_json(ThemeRef{"p", "t", std::nullopt}).dump(), R"({"plugin":"p","theme":"t"})");
    EXPECT_EQ(to_json(ThemeRef{"p", "t", "#000000"}).dump(),
              R"({"plugin":"p","theme":"t","frame":"#000000"})");

    // Four declarations that get their value in different ways: a status, a folder list with a
    // default, a toggle, and an action without a default.
    const std::vector<SettingDecl> settings{
        {.key = "state", .type = SettingType::status, .title = "S", .default_value = json("idle")},
        {.key = "excluded-projects",
         .type = SettingType::folder,
         .title = "E",
         .default_value = json::array({"x"})},
        {.key = "on", .type = SettingType::toggle, .title = "On", .default_value = json(false)},
        {.key = "bare", .type = SettingType::action, .title = "B"},
    };
    // "state" has a stored value here on purpose, to show that it is not used for a status, while
    // the one for "on" is.
    const std::map<std::string, json, std::less<>> stored{{"state", "stored"}, {"on", true}};
    auto values = plugin_setting_values(settings, stored, std::nullopt);
    ASSERT_EQ(values.size(), 4u);
    // With no current status passed in, the declared default "idle" wins over "stored".
    EXPECT_EQ(values[0].value, json("idle"));
    // Nothing is stored for the excluded projects, and the result is an empty list, not the
    // declared default ["x"].
    EXPECT_EQ(values[1].value, json::array());
    EXPECT_EQ(values[2].value, json(true));
    // The action is still listed, so the result has one entry per declaration, but it carries no
    // value.
    EXPECT_EQ(values[3].value, std::nullopt);
    // A status passed as the third argument takes precedence over both the default and the stored
    // value.
    EXPECT_EQ(plugin_setting_values(settings, stored, "busy")[0].value, json("busy"));
}

}  // namespace
}  // namespace tarnwick::plugins
