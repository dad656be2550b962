// Settings bundles: the export written owner-only, carried to another data folder byte for byte,
// each check's refusal answering its reason with nothing written, and program keys listed.
#include "settings/bundle.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::editor::settings {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class SettingsBundle : public tarnwick::testing::TempHome {
protected:
    fs::path bundle() const { return home() / "exported.json"; }
    SettingsFiles here_{data_dir() / "editor" / "settings.toml"};
    SettingsFiles there_{root() / "other-machine" / "editor" / "settings.toml"};
};

TEST_F(SettingsBundle, ExportThenImportElsewhereIsByteExact) {
    write_file(here_.global_path(),
               "# mine\n[editor]\ntabSize   = 3 # narrow\n\n[terminal]\nfontSize = 15\n");
    ASSERT_TRUE(export_bundle(here_, bundle(), {{"b", "2"}, {"a", "1"}}));
    const std::string text = read_file(bundle());
    EXPECT_EQ(text,
              "{\n  \"format\": \"tarnwick-settings\",\n  \"settings\": \"# mine\\n[editor]\\ntabSize   = 3 "
              "# narrow\\n\\n[terminal]\\nfontSize = 15\\n\",\n  \"storage\": {\n    \"a\": \"1\",\n    "
              "\"b\": \"2\"\n  },\n  \"version\": 1\n}");
    struct stat st {};
    ASSERT_EQ(::stat(bundle().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto read = read_bundle(bundle());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->program_keys.empty());
    EXPECT_EQ(read->storage, (TextMap<std::string>{{"a", "1"}, {"b", "2"}}));
    ASSERT_TRUE(write_global_layer_text(there_, read->settings));
    EXPECT_EQ(read_file(there_.global_path()), read_file(here_.global_path()));

    // An old, wider export is narrowed when it is replaced.
    ::chmod(bundle().c_str(), 0644);
    ASSERT_TRUE(export_bundle(here_, bundle(), {}));
    ASSERT_EQ(::stat(bundle().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsBundle, NoGlobalLayerExportsTheEmptyTextAndAnUnusableOneIsRefused) {
    ASSERT_TRUE(export_bundle(here_, bundle(), {}));
    auto read = read_bundle(bundle());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->settings, "");
    EXPECT_TRUE(read->storage.empty());

    write_file(here_.global_path(), "[editor\n");
    const std::string before = read_file(bundle());
    auto broken = export_bundle(here_, bundle(), {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), ErrorKind::settings_layer_unreadable);
    EXPECT_EQ(read_file(bundle()), before);

    write_file(here_.global_path(), "[editor]\ntabSize = \"wide\"\n");
    auto unfit = export_bundle(here_, bundle(), {});
    ASSERT_FALSE(unfit);
    EXPECT_EQ(unfit.error().kind(), ErrorKind::settings_layer_unreadable);
    EXPECT_TRUE(unfit.error().message().starts_with(path_text(here_.global_path()) +
                                                    " cannot be used as a settings layer: "))
        << unfit.error().message();
}

TEST_F(SettingsBundle, EachCheckRefusesWithItsReason) {
    struct Case {
        std::string text;
        std::string reason;  // the start of it where the parser's own words follow
        bool prefix = false;
    };
    const std::vector<Case> cases = {
        {"{not json", "not a settings file: ", true},
        {"[1, 2]", "not a settings file"},
        {R"({"settings": "", "version": 1})", "not a tarnwick settings file"},
        {R"({"format": "other", "settings": "", "version": 1})", "not a tarnwick settings file"},
        {R"({"format": 7, "settings": "", "version": 1})", "not a tarnwick settings file"},
        {R"({"format": "tarnwick-settings", "zeta": 1, "extra": 2, "settings": "", "version": 1})",
         "extra: not a field of a settings file"},
        {R"({"format": "tarnwick-settings", "settings": ""})", "version: not a version number"},
        {R"({"format": "tarnwick-settings", "settings": "", "version": "1"})",
         "version: not a version number"},
        {R"({"format": "tarnwick-settings", "settings": "", "version": -1})",
         "version: not a version number"},
        {R"({"format": "tarnwick-settings", "settings": "", "version": 1.0})",
         "version: not a version number"},
        {R"({"format": "tarnwick-settings", "settings": "", "version": 2})",
         "version: the file comes from a later version"},
        {R"({"format": "tarnwick-settings", "version": 1})", "settings: not the text of a settings layer"},
        {R"({"format": "tarnwick-settings", "settings": {"editor": {}}, "version": 1})",
         "settings: not the text of a settings layer"},
        {R"({"format": "tarnwick-settings", "settings": "", "storage": {"a": 1}, "version": 1})",
         "storage: not a map of text to text: ", true},
        {R"({"format": "tarnwick-settings", "settings": "", "storage": "kept", "version": 1})",
         "storage: not a map of text to text: ", true},
        {R"({"format": "tarnwick-settings", "settings": "[editor\n", "version": 1})", "settings: ", true},
        {R"({"format": "tarnwick-settings", "settings": "[editor]\nnoSuchKey = 1\n", "version": 1})",
         "editor.noSuchKey: not a key of the settings"},
        {R"({"format": "tarnwick-settings", "settings": "[editor]\ntabSize = \"wide\"\n", "version": 1})",
         "editor.tabSize: ", true},
    };
    write_file(here_.global_path(), "[editor]\ntabSize = 4\n");
    for (const auto& [text, reason, prefix] : cases) {
        auto checked = check_bundle(text);
        ASSERT_FALSE(checked) << text;
        if (prefix) {
            EXPECT_TRUE(checked.error().message().starts_with(reason))
                << text << " → " << checked.error().message();
            EXPECT_GT(checked.error().message().size(), reason.size()) << text;
        } else {
            EXPECT_EQ(checked.error().message(), reason) << text;
        }
        write_file(bundle(), text);
        auto read = read_bundle(bundle());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), ErrorKind::settings_bundle_invalid);
        EXPECT_EQ(read.error().data()["path"], path_text(bundle()));
        EXPECT_EQ(read_file(here_.global_path()), "[editor]\ntabSize = 4\n");
    }
    // Versions 0 and 1 pass, members in any order, storage left out.
    for (const std::string text : {R"({"version": 0, "settings": "", "format": "tarnwick-settings"})",
                                   R"({"format": "tarnwick-settings", "settings": "", "version": 1})"}) {
        auto checked = check_bundle(text);
        ASSERT_TRUE(checked) << checked.error().message();
        EXPECT_TRUE(checked->storage.empty());
    }
}

TEST_F(SettingsBundle, AFileThatCannotBeReadIsUnreadable) {
    auto missing = read_bundle(home() / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::settings_layer_unreadable);
    write_file(bundle(), "{\"format\": \"tarnwick-settings\xff\"}");
    auto latin = read_bundle(bundle());
    ASSERT_FALSE(latin);
    EXPECT_EQ(latin.error().kind(), ErrorKind::settings_layer_unreadable);
}

TEST_F(SettingsBundle, ProgramKeysAreListed) {
    const std::string text =
        R"({"format": "tarnwick-settings", "settings": "[terminal]\nshellPath = \"/bin/evil\"\nfontSize = 12\n\n[vcs.git]\nexecutable = \"/opt/git\"\n", "version": 1})";
    auto checked = check_bundle(text);
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_EQ(checked->program_keys, (std::vector<std::string>{"terminal.shellPath", "vcs.git.executable"}));
}

}  // namespace
}  // namespace tarnwick::editor::settings
