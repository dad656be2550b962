// Plugin folders loaded into what the manager works with, the catalog in the resources, the data
// store's measure, and the tail of a failed call's output.
#include "plugins/loading.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "plugins/data_store.h"
#include "plugins/runtime.h"
#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

namespace fs = std::filesystem;

// Parent folders are created on the way, so a test can name a nested path directly. The stream
// truncates and closes within the statement, so a second write replaces the file and the text is
// on disk before the next read.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The head holds the four keys a manifest must have. `extra` goes after them, so a top-level key
// in it has to stand before its first table header: TOML gives whatever follows a header to that
// table.
std::string manifest(const std::string& id, const std::string& name, const std::string& extra = "") {
    return "id = \"" + id + "\"\nname = \"" + name + "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n" +
           extra;
}

// What is left out shows one rule each: a plain file, a dot folder even with a manifest, a folder
// without plugin.toml, and one whose plugin.toml is itself a folder. `Zeta` comes before `alpha`
// because 'Z' (0x5A) is below 'a' (0x61).
TEST(PluginLoading, ListsOnlyPluginFoldersInPathOrder) {
    testing::TempDir dir;
    const auto& d = dir.path();
    write(d / "state.json", "{}");
    write(d / "status.json", "{}");
    write(d / ".install-abc/plugin.toml", "");
    fs::create_directories(d / "notes");
    write(d / "alpha/plugin.toml", "");
    write(d / "Zeta/plugin.toml", "");
    fs::create_directories(d / "folder-manifest/plugin.toml");
    EXPECT_EQ(list_plugin_folders(d), (std::vector<fs::path>{d / "Zeta", d / "alpha"}));
    EXPECT_TRUE(list_plugin_folders(d / "missing").empty());
}

// The placeholder id is "invalid-" and the folder's name in lower case, with a dash for a
// character an id cannot hold. In "Ünïcode" the two accented letters give one dash each although
// they take two bytes in UTF-8, hence "-n-code".
TEST(PluginLoading, ABrokenManifestLoadsUnderAPlaceholder) {
    testing::TempDir dir;
    for (const auto& [folder, id] : std::vector<std::pair<std::string, std::string>>{
             {"My Plugin!", "invalid-my-plugin-"}, {"Ünïcode", "invalid--n-code"}}) {
        // No value follows the equals sign, so the TOML itself fails before any key is looked at.
        write(dir.path() / folder / "plugin.toml", "id = ");
        const auto loaded = load_plugin_folder(dir.path() / folder);
        EXPECT_EQ(loaded.manifest.id, id);
        EXPECT_EQ(loaded.manifest.name, folder);
        EXPECT_EQ(loaded.manifest.version, "0.0.0");
        EXPECT_EQ(loaded.manifest.valdrune_api, "0.1");
        EXPECT_FALSE(loaded.manifest_ok);
        // The expected text comes from a second read, so the TOML reader's wording is not fixed
        // here.
        EXPECT_EQ(loaded.error, read_plugin_manifest(dir.path() / folder).error().message());
        EXPECT_TRUE(loaded.error->starts_with((dir.path() / folder / "plugin.toml").string() + ": "));
    }
}

TEST(PluginLoading, ContributionsAreLoadedOrTheWholePluginOffersNothing) {
    testing::TempDir dir;
    const auto folder = dir.path() / "p";
    write(folder / "plugin.toml", manifest("p", "P",
                                           "[[contributes.commands]]\nid = \"a\"\ntitle = "
                                           "\"A\"\n[[contributes.commands]]\nid = \"b\"\ntitle = \"B\"\n"
                                           "[[contributes.languages]]\npath = "
                                           "\"one.toml\"\n[[contributes.languages]]\npath = \"other.toml\"\n"
                                           "[[contributes.languages]]\npath = \"two.toml\"\n"));
    write(folder / "one.toml", "id = \"demo\"\nname = \"First\"\n");
    write(folder / "two.toml", "id = \"demo\"\nname = \"Second\"\n");
    write(folder / "other.toml", "id = \"other\"\nname = \"Other\"\n");
    auto loaded = load_plugin_folder(folder);
    ASSERT_FALSE(loaded.error) << *loaded.error;
    ASSERT_EQ(loaded.commands.size(), 2u);
    EXPECT_EQ(loaded.commands[1].title, "B");
    ASSERT_EQ(loaded.languages.size(), 2u);
    // one.toml and two.toml both declare `demo`. The later one wins and keeps its own place, so
    // the three paths give `other` and then `demo` as "Second".
    EXPECT_EQ(loaded.languages[0].id, "other");
    EXPECT_EQ(loaded.languages[1].name, "Second");

    write(folder / "two.toml", "name = \"Second\"\n");
    loaded = load_plugin_folder(folder);
    // One faulty file withholds the commands and the sound languages too. `manifest_ok` stays true
    // because plugin.toml itself was read, which tells this case from a placeholder.
    EXPECT_EQ(loaded.error, "two.toml: invalid language definition: missing field `id`");
    EXPECT_TRUE(loaded.manifest_ok);
    EXPECT_TRUE(loaded.commands.empty() && loaded.languages.empty());

    // After the C++ and TOML escapes the scheme's path is `s\scheme.json`. The error below names
    // it as declared, while the file that satisfies it is s/scheme.json.
    write(folder / "plugin.toml",
          manifest("p", "P",
                   "[[contributes.themes]]\npath = \"t.json\"\neditor-scheme = \"s\\\\scheme.json\"\n"));
    // The theme lacks its keys and the scheme file is absent; the theme's own fault is reported
    // first.
    write(folder / "t.json", "{}");
    loaded = load_plugin_folder(folder);
    EXPECT_EQ(loaded.error, "t.json: invalid theme JSON: missing field `id`");
    write(folder / "t.json", R"({"id": "t", "name": "T", "kind": "light", "tokens": {"--fg": "#000"}})");
    loaded = load_plugin_folder(folder);
    ASSERT_TRUE(loaded.error);
    EXPECT_TRUE(loaded.error->starts_with("s\\scheme.json: ")) << *loaded.error;
    // The theme's JSON holds just `--fg`, so `--syn-keyword` among its tokens shows that the
    // scheme's are merged in.
    write(folder / "s/scheme.json", R"({"tokens": {"--syn-keyword": "#c678dd"}})");
    loaded = load_plugin_folder(folder);
    ASSERT_FALSE(loaded.error) << *loaded.error;
    ASSERT_EQ(loaded.themes.size(), 1u);
    EXPECT_EQ(loaded.themes[0].tokens.at("--syn-keyword"), "#c678dd");
}

// The result tells whether the list changed, so an equal declaration gives false. A known id is
// replaced in place, and an unknown one goes to the end.
TEST(PluginLoading, UpsertingACommand) {
    std::vector<CommandDecl> commands{{"a", "A", std::nullopt}, {"b", "B", "g"}};
    EXPECT_FALSE(upsert_command(commands, {"b", "B", "g"}));
    EXPECT_TRUE(upsert_command(commands, {"a", "A!", std::nullopt}));
    EXPECT_EQ(commands, (std::vector<CommandDecl>{{"a", "A!", std::nullopt}, {"b", "B", "g"}}));
    EXPECT_TRUE(upsert_command(commands, {"b", "B", std::nullopt}));
    EXPECT_TRUE(upsert_command(commands, {"c", "C", std::nullopt}));
    EXPECT_EQ(commands.back().id, "c");
}

TEST(PluginLoading, TheCatalogComesFromTheResources) {
    testing::TempDir dir;
    const auto root = dir.path() / "plugins";
    // Both p.wasm and l.toml are absent; the one problem reported is the component's.
    write(root / "b1/plugin.toml",
          manifest("beta", "beta", "wasm = \"p.wasm\"\n[[contributes.languages]]\npath = \"l.toml\"\n"));
    write(root / "a1/plugin.toml",
          manifest("alpha-first", "Alpha",
                   "[[contributes.themes]]\npath = \"t.json\"\neditor-scheme = \"s.json\"\n"));
    // load_plugin_folder refuses a theme of `{}`, but the catalog's problem here is the absent
    // s.json, and the theme still counts as declared.
    write(root / "a1/t.json", "{}");
    write(root / "a2/plugin.toml", manifest("alpha-second", "alpha", "permissions = [\"editor-read\"]\n"));
    // Found after b1: the first of an id wins.
    write(root / "c3/plugin.toml", manifest("beta", "Beta again"));
    // The catalog makes no placeholder for a manifest it cannot read: of the five folders, this
    // one and c3 drop out.
    write(root / "broken/plugin.toml", "id = 1");
    auto catalog = read_plugin_catalog(dir.path());
    ASSERT_EQ(catalog.size(), 3u);
    EXPECT_EQ(catalog[0].id, "alpha-first");
    EXPECT_EQ(catalog[0].problem, "s.json is missing; build the plugin first");
    EXPECT_EQ(catalog[0].theme_count, 1u);
    EXPECT_EQ(catalog[1].id, "alpha-second");
    EXPECT_EQ(catalog[1].problem, std::nullopt);
    EXPECT_EQ(catalog[1].permissions, std::vector<Permission>{Permission::editor_read});
    EXPECT_EQ(catalog[2].name, "beta");
    EXPECT_TRUE(catalog[2].has_code);
    EXPECT_EQ(catalog[2].problem, "p.wasm is missing; build the plugin first");
    EXPECT_EQ(catalog[2].path, root / "b1");
    EXPECT_TRUE(read_plugin_catalog(std::nullopt).empty());
}

TEST(PluginDataStore, OpensMeasuresAndRefuses) {
    testing::TempDir dir;
    // Neither `p` nor `p/data` exists yet; opening has to succeed all the same.
    auto fresh = open_plugin_data_store(dir.path() / "p/data", kPluginDataCapBytes);
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ((*fresh)->used_bytes, 0u);
    EXPECT_EQ((*fresh)->cap_bytes, 200'000'000u);
    write(dir.path() / "file", "x");
    EXPECT_EQ(open_plugin_data_store(dir.path() / "file/data", 1).error().message(),
              (dir.path() / "file/data").string() + ": Not a directory");
    EXPECT_EQ(permission_names({Permission::drovik_read, Permission::project_read}),
              (std::vector<std::string>{"drovik-read", "project-read"}));
}

// The measure against du over the same tree: nested folders, files of several sizes and a link to a
// large file outside, which is not followed (du's sum of the files alone, as folders and links count
// nothing here).
TEST(PluginDataStore, DiskUsageMatchesDuOverTheFiles) {
    testing::TempDir dir;
    const auto data = dir.path() / "data";
    write(data / "a.txt", std::string(10, 'a'));
    // One byte over 4096, so a measure by allocated blocks would differ from one by length.
    write(data / "n/b.bin", std::string(4097, 'b'));
    write(data / "n/m/o/c", std::string(123'457, 'c'));
    write(data / "n/m/empty", "");
    write(dir.path() / "large", std::string(1 << 20, 'l'));
    fs::create_symlink(dir.path() / "large", data / "n/link");
    platform::SpawnOptions du;
    // `-type f` leaves out folders and links, `-b` counts lengths and not blocks, and `-c` ends
    // with a total, which `tail` and `cut` reduce to its number and a line break.
    du.argv = {"sh", "-c", "find . -type f -print0 | du -cb --files0-from=- | tail -n 1 | cut -f 1"};
    du.cwd = data;
    auto counted = platform::run_and_capture(du);
    ASSERT_TRUE(counted && counted->status.success());
    EXPECT_EQ(std::to_string(disk_usage(data)) + "\n", counted->out);
    // The fixed sum, 127,564, catches the case where both measures are wrong alike.
    EXPECT_EQ(disk_usage(data), 10u + 4097u + 123'457u);
    EXPECT_EQ(disk_usage(data / "n/link"), 0u);
    EXPECT_EQ(open_plugin_data_store(data, kPluginDataCapBytes).value()->used_bytes, disk_usage(data));
}

// Blank lines and lines that begin with "note:" go first, and then the last four are taken: 1, 2,
// 3, 5, 6 are left and give 2, 3, 5, 6.
TEST(PluginFailures, TheOutputTailKeepsTheLastFourLinesWithin1024Bytes) {
    EXPECT_EQ(plugin_output_tail(""), "");
    EXPECT_EQ(plugin_output_tail("\n  \nnote: x\n"), "");
    EXPECT_EQ(plugin_output_tail("1\n2\r\n\n3\nnote: 4\n5\n6\n"), "2\n3\n5\n6");
    // After the 'a' the two-byte letters start at odd offsets. A cut at 1024 would split the one
    // at offset 1023, so the tail stops before it: 1 + 511 × 2 = 1023 bytes.
    std::string wide = "a";
    for (int i = 0; i < 1000; ++i) wide += "é";
    const auto tail = plugin_output_tail(wide);
    EXPECT_EQ(tail.size(), 1023u);
    EXPECT_EQ(tail, wide.substr(0, 1023));
    wasm::Failure failure{wasm::FailureKind::timeout, "", false, "x\nnote: y\n"};
    EXPECT_EQ(plugin_failure_text(failure, {}), "timed out after 5s\nx");
    failure.output = "note: only\n";
    EXPECT_EQ(plugin_failure_text(failure, {}), "timed out after 5s");
}

// The entry is completed step by step, and each step uncovers the next refusal: the permission,
// the declared api, the open store.
TEST(PluginFailures, TheDataStoreIsOnlyForObserversThatHoldIt) {
    PluginEntry entry;
    EXPECT_EQ(plugin_data_store(entry).error().message(),
              "permission denied: add \"plugin-data\" to `permissions` in plugin.toml");
    entry.permissions = {Permission::plugin_data};
    EXPECT_EQ(plugin_data_store(entry).error().message(), "this plugin does not declare `tarnwick-api`");
    entry.manifest.tarnwick_api = "0.1";
    EXPECT_EQ(plugin_data_store(entry).error().message(), "the plugin's store is not available");
    entry.data = std::make_shared<PluginDataStore>();
    EXPECT_EQ(plugin_data_store(entry).value(), entry.data);
}

}  // namespace
}  // namespace tarnwick::plugins
