// The settings layers on disk: read, merged over the defaults and checked, one key written with the
// rest of the file kept, the project layer's global-only and program keys held back, and the
// interim JSON layers carried over.
#include "settings/layers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace tarnwick::editor::settings::layers {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Both layer paths hang off the base fixture's data_dir() and home(), and the helpers only compute
// them. A layer therefore counts as missing until a test writes it.
class SettingsLayers : public tarnwick::testing::TempHome {
protected:
    fs::path global() const { return data_dir() / "editor" / "settings.toml"; }
    fs::path repo() const { return home() / "repo"; }
    fs::path project() const { return repo() / ".tarnwick" / "settings.toml"; }
    // Untrusted is the default here, so a test that wants the project's program keys applied has
    // to pass true.
    SettingsView view(bool trusted = false) { return load_settings_view(global(), repo(), trusted); }
    // With no root the write goes to the global layer, with repo() to the project layer. A null
    // value removes the key instead of setting it.
    Result<void> set(std::optional<fs::path> root, std::string_view key, json value) {
        return set_layer_value(files_, root, key, std::move(value));
    }
    // This must name the same file as global(): set() writes through files_, while view() and
    // read_file() go by global(). The base class is built before this member, so data_dir() can be
    // called here.
    SettingsFiles files_{data_dir() / "editor" / "settings.toml"};
};

// What the error log received while `run` ran.
template <class Run>
std::string logged(Run&& run) {
    ::testing::internal::CaptureStderr();
    // Only one stderr capture can be open at a time, so calls to logged() must not nest. The text
    // is all that comes back, which is why callers assign the view to a variable declared outside
    // the lambda.
    run();
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(SettingsLayers, ThreeSpellingsOfAKeyGiveOneValueAndNumbersKeepTheirKind) {
    // A dotted key, a table header and an inline table all describe the same tree in TOML, so each
    // text must read as {"a": {"b": 1}}.
    for (const char* text : {"a.b = 1\n", "[a]\nb = 1\n", "a = { b = 1 }\n"}) {
        write_file(global(), text);
        auto read = read_layer(global());
        ASSERT_TRUE(std::holds_alternative<LayerLoaded>(read)) << text;
        // JSON comparison goes by value across number kinds, so this would not notice a changed
        // kind. The kinds are checked one by one further down.
        EXPECT_EQ(std::get<LayerLoaded>(read).values, json::parse(R"({"a": {"b": 1}})")) << text;
    }
    write_file(global(), "n = -3\np = 3\nf = 3.0\ni = inf\nz = nan\nd = 1979-05-27T07:32:00Z\n# only this\n");
    const json values = std::get<LayerLoaded>(read_layer(global())).values;
    // is_number_integer() is also true for unsigned numbers, so the second half is what shows that
    // -3 is held as signed.
    EXPECT_TRUE(values["n"].is_number_integer() && !values["n"].is_number_unsigned());
    EXPECT_TRUE(values["p"].is_number_unsigned());
    EXPECT_TRUE(values["f"].is_number_float());
    // JSON has no infinity and no NaN, so both arrive as null.
    EXPECT_TRUE(values["i"].is_null() && values["z"].is_null());
    // JSON has no date type either, so the value comes through as its text.
    EXPECT_EQ(values["d"], "1979-05-27T07:32:00Z");
    write_file(global(), "# nothing set\n\n");
    // A file with nothing but comments is a loaded layer with an empty object. It is neither
    // missing nor null, so merging it changes nothing.
    EXPECT_EQ(std::get<LayerLoaded>(read_layer(global())).values, json::object());
}

TEST_F(SettingsLayers, AFileThatCannotBeUsedIsFailedNotMissing) {
    EXPECT_TRUE(std::holds_alternative<LayerMissing>(read_layer(global())));
    // The byte 0xff never occurs in UTF-8, so the file is refused for its encoding although the
    // TOML around it is well formed.
    write_file(global(), "a = \"\xff\"\n");
    EXPECT_EQ(std::get<LayerFailed>(read_layer(global())).error, "the file is not valid UTF-8");
    fs::remove(global());
    // A folder at the layer's path exists but cannot be read as a file, which has to count as
    // failed. The regular file is removed first because a folder cannot be made over it.
    fs::create_directories(global());
    EXPECT_TRUE(std::holds_alternative<LayerFailed>(read_layer(global())));
    EXPECT_EQ(layer_path(global(), std::nullopt), global());
    EXPECT_EQ(layer_path(global(), repo()), project());
}

TEST_F(SettingsLayers, NeitherFileGivesTheDefaults) {
    const auto v = view();
    // A missing file is no error: the layer stays readable with empty values, and the merged
    // settings equal the defaults.
    EXPECT_TRUE(v.global.readable);
    // The project layer is present because a root was given, not because a file was found.
    ASSERT_TRUE(v.project);
    EXPECT_TRUE(v.project->readable);
    EXPECT_EQ(v.settings, v.defaults);
    EXPECT_EQ(v.defaults, default_settings_json());
    EXPECT_EQ(v.global_layer, json::object());
    const auto written = settings_view_json(v);
    // Comparing the dumped text also pins the order of the members and shows that a readable layer
    // carries no error member.
    EXPECT_EQ(written["project"].dump(),
              R"({"path":")" + project().string() + R"(","readable":true,"values":{}})");
    EXPECT_TRUE(settings_view_json(load_settings_view(global(), std::nullopt, false))["project"].is_null());
}

TEST_F(SettingsLayers, ABrokenProjectLayerIsLeftOutWholeAndTheGlobalOneApplies) {
    write_file(global(), "[files]\nautoSave = false\n");
    // The header lacks its closing bracket, so the file does not parse. The well-formed exclude
    // line after it is not salvaged.
    write_file(project(), "[files\nexclude = []\n");
    SettingsView v;
    const auto log = logged([&] { v = view(); });
    EXPECT_FALSE(v.project->readable);
    ASSERT_TRUE(v.project->error);
    EXPECT_NE(log.find("[settings] " + project().string() + " is ignored whole: " + *v.project->error),
              std::string::npos)
        << log;
    EXPECT_EQ(v.project->values, json::object());
    // The default for autoSave is true, so false here can only come from the global layer, which
    // the project's failure leaves in force.
    EXPECT_EQ(v.settings["files"]["autoSave"], false);
    // An ordered object is needed for the expected text: a plain json would sort its members and
    // put error before path. The order is path, readable, error, values.
    EXPECT_EQ(settings_view_json(v)["project"].dump(), nlohmann::ordered_json({{"path", project().string()},
                                                                               {"readable", false},
                                                                               {"error", *v.project->error},
                                                                               {"values", json::object()}})
                                                           .dump());
    EXPECT_EQ(settings_view_json(v)["global"]["readable"], true);
    // The exclude patterns are an error here, not a fallback list, although the merged settings
    // above are still usable. A caller can thus tell that the project's own excludes are not
    // known.
    EXPECT_EQ(files_exclude_patterns(v).error().message(),
              project().string() + " cannot be used as a settings layer: " + *v.project->error);
}

TEST_F(SettingsLayers, ALayerThatDoesNotFitTheTreeIsLeftOutAndUnknownMembersStayInItsValues) {
    // One value of the wrong type costs the whole layer: autoSave = false beside it is fine by
    // itself, yet the merged value is back at the default true.
    write_file(global(), "[files]\nlocalHistoryDays = \"many\"\nautoSave = false\n");
    auto v = view();
    EXPECT_FALSE(v.global.readable);
    EXPECT_EQ(v.settings["files"]["autoSave"], true);
    write_file(global(), "[files]\nautoSave = false\nexclude = [\"x\"]\nnotAKey = 1\n");
    v = view();
    EXPECT_TRUE(v.global.readable);
    // The layer's values keep a member the settings tree does not know, while the merged settings
    // drop it. An unknown key alone does not make a layer unreadable.
    EXPECT_EQ(v.global.values["files"]["notAKey"], 1);
    EXPECT_FALSE(v.settings["files"].contains("notAKey"));
    // Lists are replaced, not joined, so the result is exactly ["x"] with nothing of the default
    // list in it.
    EXPECT_EQ(v.settings["files"]["exclude"], json::array({"x"}));
    EXPECT_EQ(v.settings["files"]["localHistoryDays"], 5);  // objects merge member by member
    EXPECT_EQ(files_exclude_patterns(v).value(), std::vector<std::string>{"x"});
    write_file(global(), "[files]\nexclude = \"x\"\n");
    EXPECT_FALSE(view().global.readable);  // the tree reads a list there
}

TEST_F(SettingsLayers, GlobalOnlyKeysOfAProjectLayerAreDroppedAndLogged) {
    write_file(project(),
               "keymap = \"emacs\"\n[editor.customSchemes.mine]\nname = \"m\"\n[files]\nexclude = []\n");
    SettingsView v;
    const auto log = logged([&] { v = view(); });
    EXPECT_NE(log.find("[settings] " + project().string() +
                       ": editor.customSchemes is not applied in a project layer"),
              std::string::npos)
        << log;
    // The log names the dropped keys in a fixed order that is not the file's: keymap comes first
    // in the file but second in the log.
    EXPECT_LT(log.find("editor.customSchemes is not"), log.find("keymap is not applied"));
    // A global-only key is removed from the layer's own values as well. Program keys withheld for
    // lack of trust are handled differently and stay in the values.
    EXPECT_FALSE(v.project->values.contains("keymap"));
    EXPECT_EQ(v.settings["keymap"], v.defaults["keymap"]);
    // Dropping keys does not reject the layer: its empty exclude list still applies and overrides
    // the default one.
    EXPECT_EQ(v.settings["files"]["exclude"], json::array());
}

TEST_F(SettingsLayers, AnUntrustedProjectChoosesNoProgram) {
    // The global layer sets programs of its own, so the test can see that a withheld project key
    // falls back to the user's choice and not to the default.
    write_file(global(),
               "[terminal]\nshellPath = \"/bin/bash\"\n[languageServers.x]\ncommand = \"/usr/bin/x\"\n");
    write_file(
        project(),
        "[terminal]\nshellPath = \"./x.sh\"\nfontSize = 20\n[languageServers.x]\ncommand = \"./x.sh\"\n"
        "languages = [\"ini\"]\n[[externalTools]]\nname = \"t\"\nprogram = \"./t.sh\"\n");
    SettingsView v;
    const auto log = logged([&] { v = view(false); });
    EXPECT_EQ(v.settings["terminal"]["shellPath"], "/bin/bash");
    // Trust governs only the keys that choose a program. The font size from the same table is
    // applied.
    EXPECT_EQ(v.settings["terminal"]["fontSize"], 20);
    EXPECT_EQ(v.settings["languageServers"]["x"]["command"], "/usr/bin/x");
    // Withholding works on single keys, so the entry for x ends up mixed: the command from the
    // global layer, the languages from the project.
    EXPECT_EQ(v.settings["languageServers"]["x"]["languages"], json::array({"ini"}));
    // A tool without its program does not survive as a half entry holding only a name; the list
    // stays empty.
    EXPECT_EQ(v.settings["externalTools"], json::array());
    // Elements of a list are named by index, counted from 0. The comparison is exact, so the order
    // of the withheld paths matters too.
    EXPECT_EQ(v.withheld, (std::vector<std::string>{"languageServers.x.command", "externalTools[0].program",
                                                    "terminal.shellPath"}));
    EXPECT_NE(log.find(": terminal.shellPath is not applied: the project is not trusted"), std::string::npos)
        << log;
    EXPECT_EQ(settings_view_json(v)["withheld"].size(), 3u);
    EXPECT_EQ(v.project->values["terminal"]["shellPath"], "./x.sh");  // the file's own values

    // The files are the same as before and only the flag differs, so trust is decided when the
    // view is loaded and leaves no mark on disk.
    v = view(true);
    EXPECT_EQ(v.settings["terminal"]["shellPath"], "./x.sh");
    EXPECT_EQ(v.settings["languageServers"]["x"]["command"], "./x.sh");
    EXPECT_EQ(v.settings["externalTools"][0]["program"], "./t.sh");
    EXPECT_TRUE(v.withheld.empty());
    EXPECT_EQ(user_language_servers(v).at("x").command, "./x.sh");
}

TEST_F(SettingsLayers, KeyPathsAndTheirChecks) {
    EXPECT_EQ(first_global_only_path("keymap", 1), "keymap");
    // Paths are matched by whole segments: keymapsExtra begins with keymap but is a different key.
    EXPECT_EQ(first_global_only_path("keymapsExtra", 1), std::nullopt);
    // The key editor is itself allowed in a project layer, but the value brings a global-only
    // member with it. The result names that member by its full path, not the key that was passed
    // in.
    EXPECT_EQ(first_global_only_path("editor", json::parse(R"({"customSchemes": {}})")),
              "editor.customSchemes");
    EXPECT_EQ(first_global_only_path("editor", json::parse(R"({"fontSize": 14})")), std::nullopt);
    // The string under editor is there to show that stripping copes with a value that is no object
    // and leaves it as it is.
    json plain = json::parse(R"({"files": {}, "editor": "x"})");
    EXPECT_TRUE(strip_global_only(plain).empty());
    EXPECT_EQ(plain, json::parse(R"({"files": {}, "editor": "x"})"));

    EXPECT_EQ(key_status({"files", "exclude"}), KeyStatus::known);
    // The names under languageServers are chosen by the user, so an unseen name is a new entry,
    // not an unknown key. The members inside such an entry are fixed again, which makes command
    // known.
    EXPECT_EQ(key_status({"languageServers", "mine"}), KeyStatus::new_entry);
    EXPECT_EQ(key_status({"languageServers", "mine", "command"}), KeyStatus::known);
    EXPECT_EQ(key_status({"files", "nothing"}), KeyStatus::unknown);
    // keymap holds a plain value, so no path can lead through it.
    EXPECT_EQ(key_status({"keymap", "x"}), KeyStatus::unknown);
    // An empty object and a list both count as leaves. Here b gives a.b, the empty c gives a.c,
    // and d is listed once without going into its elements.
    EXPECT_EQ(leaf_key_paths(json::parse(R"({"a": {"b": 1, "c": {}}, "d": [1]})")),
              (std::vector<std::string>{"a.b", "a.c", "d"}));
    EXPECT_TRUE(leaf_key_paths(json::object()).empty());
    EXPECT_TRUE(leaf_key_paths(3).empty());
    // An empty member name is still joined with its dot, so files and the empty name give a path
    // that ends in a dot.
    EXPECT_EQ(first_unknown_key(json::parse(R"({"files": {"": 1}})")), "files.");
    EXPECT_EQ(first_unknown_key(json::parse(R"({"files": {"exclude": []}, "zz": 1})")), "zz");
    // autoSave fits its type and is passed over; the text in localHistoryDays is the first value
    // that does not.
    EXPECT_EQ(first_invalid_key(json::parse(R"({"files": {"autoSave": true, "localHistoryDays": "x"}})")),
              "files.localHistoryDays");

    json base = json::parse(R"({"a": {"b": 1, "c": [1, 2]}, "d": {"e": 1}})");
    // Objects merge by member, so a.b survives. The list [1, 2] is replaced by [3] as a whole, and
    // the number 2 replaces the object under d.
    merge_json(base, json::parse(R"({"a": {"c": [3]}, "d": 2})"));
    EXPECT_EQ(base, json::parse(R"({"a": {"b": 1, "c": [3]}, "d": 2})"));
}

TEST_F(SettingsLayers, ErrorsRenderAndBecomeTheirApplicationErrors) {
    // An empty cause leaves the separator standing at the end of the message.
    EXPECT_EQ(errors::settings_layer_unreadable("/p", "").message(),
              "/p cannot be used as a settings layer: ");
    EXPECT_EQ(errors::settings_key_invalid("files.exclude", "m").message(), "files.exclude: m");
    EXPECT_EQ(errors::settings_write_failed("/p", "full").kind_name(), "editorIo");
    EXPECT_EQ(errors::settings_layer_unreadable("/p", "x").kind_name(), "editorSettingsUnreadable");
    EXPECT_EQ(errors::settings_key_invalid("k", "x").kind_name(), "editorSettingsInvalid");
    EXPECT_EQ(errors::settings_bundle_invalid("/b", "why").kind_name(), "settingsBundleInvalid");
}

TEST_F(SettingsLayers, AWriteChangesOneKeyAndKeepsTheRestOfTheFile) {
    const std::string before =
        "# mine\n[files]\n# the ones I skip\nexclude = [\"a\"]  # keep\n\n[vcs.git]\nexecutable = \"g\"\n";
    write_file(global(), before);
    // Only the value's own text changes: the comment above the key, the one behind it and the
    // section after it stay byte for byte.
    ASSERT_TRUE(set(std::nullopt, "files.exclude", json::array({"b"})));
    EXPECT_EQ(
        read_file(global()),
        "# mine\n[files]\n# the ones I skip\nexclude = [\"b\"]  # keep\n\n[vcs.git]\nexecutable = \"g\"\n");
    // An object under a new name becomes a section of its own with one line for each member, set
    // off from the text before it by a blank line.
    ASSERT_TRUE(set(std::nullopt, "languageServers.mine", json{{"command", "m"}, {"languages", {"ini"}}}));
    EXPECT_NE(read_file(global()).find("\n[languageServers.mine]\ncommand = \"m\"\nlanguages = [\"ini\"]\n"),
              std::string::npos);
    ASSERT_TRUE(set(std::nullopt, "languageServers.mine", nullptr));
    ASSERT_TRUE(set(std::nullopt, "files.exclude", json::array({"a"})));
    EXPECT_EQ(read_file(global()), before + "\n");  // the blank line that parted the section stays

    // Removing from a layer without a file makes the folder and an empty file.
    ASSERT_TRUE(set(repo(), "files.exclude", nullptr));
    EXPECT_EQ(read_file(project()), "");
    // Writing into an empty file puts the section header on the first line, with no blank line in
    // front of it.
    ASSERT_TRUE(set(repo(), "files.exclude", json::array({"x"})));
    EXPECT_EQ(read_file(project()), "[files]\nexclude = [\"x\"]\n");
}

// An editor that saves the file in place leaves it empty for a moment: a write of the program's
// own key meanwhile takes the file as it was, never as emptied, and never drops the editor's key.
TEST_F(SettingsLayers, AnOutsideSaveCaughtHalfWayKeepsItsKey) {
    const std::string outside = "[editor]\nfontSize = 31\n";
    write_file(global(), outside);
    view();  // the program reads its settings when it starts
    // The two threads pace each other: the editor waits for writes to rise before each save, and
    // the loop below runs on until outside_done is set.
    std::atomic<bool> outside_done{false};
    std::atomic<int> writes{0};
    std::vector<std::string> lost;
    std::thread editor([&] {
        for (int round = 0; round < 15; ++round) {
            // The next save once the program has written twice over this one.
            for (const int seen = writes.load(); writes.load() < seen + 2;) std::this_thread::yield();
            // This read comes before the next truncation, so it judges how the previous save fared
            // under the program's writes since then.
            const auto seen = read_file(global());
            if (seen.find("fontSize = 31") == std::string::npos) lost.push_back(seen);
            // Without O_CREAT the open fails if the file is gone. With O_TRUNC it empties the
            // existing file in place, which opens the gap the test is about.
            const int fd = ::open(global().c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            // The editor's save: truncated, then written through the same descriptor once the
            // program has read the file twice while it was empty.
            for (const auto reads = layer_file_reads(); layer_file_reads() < reads + 2;)
                std::this_thread::yield();
            ASSERT_EQ(::write(fd, outside.data(), outside.size()), static_cast<ssize_t>(outside.size()));
            ::close(fd);
        }
        outside_done = true;
    });
    // At least 200 writes are made, and more if the editor is not done, since its waits depend on
    // this loop's reads and writes. The value runs from 2 to 7 and starts again, so each write
    // differs from the one before: 5 writes give 7, 6 writes give 2.
    for (; writes < 200 || !outside_done; ++writes) {
        auto set_key = set(std::nullopt, "editor.tabSize", 2 + writes % 6);
        ASSERT_TRUE(set_key) << set_key.error().message();
    }
    // The list of lost saves is a plain vector filled by the thread, so it may be read only after
    // the join.
    editor.join();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lost.empty()) << lost.size() << " of 15 saves lost the editor's key, as in: " << lost.front();
    EXPECT_NE(read_file(global()).find("fontSize = 31"), std::string::npos);
}

TEST_F(SettingsLayers, RefusedWritesLeaveTheFileAsItWas) {
    const std::string text = "[files]\nexclude = [\"a\"]\n";
    write_file(global(), text);
    write_file(project(), text);
    struct Case {
        std::optional<fs::path> root;
        std::string key;
        json value;
        std::string message;
    };
    const std::string p = project().string();
    // The first four cases are refused for the project layer only: a global-only key, its removal,
    // a path below one, and a permitted key whose value contains one. The others are refused for
    // their form: an empty path segment, an unknown key, and a null inside a list. Only a null as
    // the whole value means removal.
    for (const auto& c : std::vector<Case>{
             {repo(), "keymap", "x", "keymap: keymap belongs to the global layer, not the project's"},
             {repo(), "keymap", nullptr, "keymap: keymap belongs to the global layer, not the project's"},
             {repo(), "editor.customSchemes.mine", json::object(),
              "editor.customSchemes.mine: editor.customSchemes.mine belongs to the global layer, not the "
              "project's"},
             {repo(), "editor", json{{"customSchemes", json::object()}},
              "editor: editor.customSchemes belongs to the global layer, not the project's"},
             {std::nullopt, "files..exclude", 1, "files..exclude: not a settings key"},
             {std::nullopt, "files.nothing", 1, "files.nothing: not a key of the settings"},
             {std::nullopt, "files.exclude", json::array({"a", nullptr}),
              "files.exclude: null is not allowed inside a settings value"},
         }) {
        auto refused = set(c.root, c.key, c.value);
        ASSERT_FALSE(refused) << c.key;
        EXPECT_EQ(refused.error().message(), c.message);
    }
    // The reason after the prefix is left out of the comparison, which pins only the key and the
    // kind of refusal.
    auto wrong = set(std::nullopt, "files.localHistoryDays", "many");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().message().starts_with("files.localHistoryDays: invalid value: "))
        << wrong.error().message();
    // The texts are compared only after all the refusals, so a single one that touched either file
    // would show here.
    EXPECT_EQ(read_file(global()), text);
    EXPECT_EQ(read_file(project()), text);
    // The global layer takes what a project layer may not.
    EXPECT_TRUE(set(std::nullopt, "keymap", "emacs"));
    EXPECT_TRUE(set(std::nullopt, "editor.customSchemes.mine",
                    json{{"name", "Mine"}, {"parent", "dark"}, {"attributes", json::object()}}));
    // JSON objects are sorted by name, so attributes is written before name although it was given
    // last. An empty object becomes an inline {} and not a section of its own.
    EXPECT_NE(read_file(global()).find("[editor.customSchemes.mine]\nattributes = {}\nname = \"Mine\"\n"),
              std::string::npos)
        << read_file(global());

    write_file(global(), "[files\n");
    // The second round shows that the first refusal leaves no state behind that would let a later
    // write replace the broken file.
    for (int i = 0; i < 2; ++i) {
        auto unreadable = set(std::nullopt, "files.autoSave", false);
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error().kind(), ErrorKind::settings_layer_unreadable);
        EXPECT_EQ(read_file(global()), "[files\n");
    }
}

TEST_F(SettingsLayers, AProjectLayerKeepsItsGlobalOnlyKeysThroughOtherWrites) {
    write_file(project(), "keymap = \"emacs\"\n");
    ASSERT_TRUE(set(repo(), "files.autoSave", false));
    // The key is ignored on reading but not erased, because a write works on the file's text and
    // not on the stripped values. It also has to stay above the new header, since below it TOML
    // would read it as files.keymap.
    EXPECT_EQ(read_file(project()), "keymap = \"emacs\"\n\n[files]\nautoSave = false\n");
}

TEST_F(SettingsLayers, ConcurrentWritesToOneFileBothLand) {
    // The threads write different keys, a0 to a19 and b0 to b19, so no write may replace another's
    // entry. If two writes started from the same old text, one entry would be lost and the count
    // would fall below 40.
    constexpr int kEach = 20;
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(set(std::nullopt, "languageServers.a" + std::to_string(i), json{{"command", "a"}}));
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(set(std::nullopt, "languageServers.b" + std::to_string(i), json{{"command", "b"}}));
    });
    a.join();
    b.join();
    const auto servers = view().settings["languageServers"];
    EXPECT_EQ(servers.size(), 2u * kEach);
}

TEST_F(SettingsLayers, TheInterimJsonLayersAreCarriedOverOnce) {
    const fs::path old_global = data_dir() / "editor" / "settings.json";
    const fs::path old_project = repo() / ".tarnwick" / "settings.json";
    write_file(global(),
               "# my own\n[vcs.git]\nexecutable = \"/usr/bin/git\"\nprotectedBranches = \"main\"\n");
    // This layer overlaps the TOML one only in vcs.git.executable. The server name contains a dot,
    // so carrying it over must treat my.server as one name and not as two levels.
    write_file(old_global, R"({"vcs": {"git": {"executable": "/opt/git"}, "commit": {"analyzeCode": false}},
                               "files": {"autoSave": false}, "languageServers": {"my.server": {"command": "m"}}})");
    write_file(old_project, R"({"files": {"exclude": ["**/out"]}})");
    // Loading the view is what carries the old layers over, so this call also changes files on
    // disk.
    const auto v = view();
    // Where both files set a key the JSON value wins. protectedBranches is set in the TOML file
    // alone and survives.
    EXPECT_EQ(v.settings["vcs"]["git"]["executable"], "/opt/git");
    EXPECT_EQ(v.settings["vcs"]["git"]["protectedBranches"], "main");
    EXPECT_EQ(v.settings["vcs"]["commit"]["analyzeCode"], false);
    EXPECT_EQ(v.settings["files"]["autoSave"], false);
    EXPECT_EQ(v.settings["languageServers"]["my.server"]["command"], "m");
    EXPECT_EQ(v.settings["files"]["exclude"], json::array({"**/out"}));
    // The values are written into the existing text, so the user's comment stays and the
    // executable changes in place.
    EXPECT_TRUE(read_file(global()).starts_with("# my own\n[vcs.git]\nexecutable = \"/opt/git\"\n"));
    EXPECT_FALSE(fs::exists(old_global));
    EXPECT_TRUE(fs::exists(fs::path(old_global.string() + ".migrated")));
    EXPECT_TRUE(fs::exists(fs::path(old_project.string() + ".migrated")));
    const std::string carried = read_file(global());
    // The second load finds no JSON file under the old name, so it gives the same settings and
    // leaves the TOML text alone.
    EXPECT_EQ(view().settings, v.settings);
    EXPECT_EQ(read_file(global()), carried);

    // A TOML layer that does not read is never overwritten: the JSON stays for later.
    write_file(project(), "[files\n");
    // The project's JSON file is put back after its first one was renamed, so there is again
    // something to carry over, this time against a TOML file that does not parse.
    write_file(old_project, R"({"files": {"autoSave": false}})");
    const auto log = logged([&] { view(); });
    EXPECT_EQ(read_file(project()), "[files\n");
    EXPECT_TRUE(fs::exists(old_project));
    EXPECT_NE(log.find("[settings] " + old_project.string() + " is not carried over: " + project().string() +
                       " cannot be used as a settings layer: "),
              std::string::npos)
        << log;
}

// A repository that commits a link to /dev/zero, a FIFO or a huge file as its settings (and a user
// whose global layer is one) gets the layer refused, promptly and in bounded memory, through what
// the page calls: the view and a write. The keymaps live in the global layer.
TEST_F(SettingsLayers, AHostileLayerIsRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        for (const bool project_layer : {true, false}) {
            SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)) +
                         (project_layer ? " as the project layer" : " as the global layer"));
            const fs::path layer = project_layer ? project() : global();
            // Both layers are cleared on each pass, because the previous pass planted its file in
            // one of them and the view reads both.
            fs::remove_all(repo());
            fs::remove_all(global().parent_path());
            tarnwick::testing::plant_hostile(layer, kind);
            auto run = tarnwick::testing::run_bounded([&] {
                const auto v = view();
                const SettingsLayer& read = project_layer ? *v.project : v.global;
                // The local variable is already in scope in its own initializer and hides the
                // fixture's method, hence this->.
                auto set = this->set(project_layer ? std::optional<fs::path>(repo()) : std::nullopt,
                                     "editor.tabSize", 3);
                // The answer joins two results with a line break: first why the layer was not
                // read, then what the write said. The checks below look for the same cause in both
                // parts.
                return (read.readable ? std::string("readable") : read.error.value_or("")) + "\n" +
                       (set ? std::string("written") : set.error().message());
            });
            ASSERT_TRUE(run.finished) << run.answer;
            EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
            // The size limit is 8 * 1024 * 1024 bytes. The device is reached through a link, so
            // the two layers differ: the project layer is refused because the link leaves the
            // repository, while the global link is followed and the device at its end is refused.
            const std::string cause = kind == Hostile::huge_file ? "the file is larger than 8388608 bytes"
                                      : kind == Hostile::fifo    ? "it is a FIFO, not a regular file"
                                      : project_layer            ? "a link leads out of " + repo().string()
                                                                 : "it is a device, not a regular file";
            EXPECT_TRUE(run.answer.starts_with(cause)) << run.answer;
            EXPECT_NE(
                run.answer.find("\n" + layer.string() + " cannot be used as a settings layer: " + cause),
                std::string::npos)
                << run.answer;
        }
    }
}

TEST_F(SettingsLayers, AProjectLayerLinkedOutOfItsRepositoryIsRefusedAndOneInsideIsRead) {
    write_file(home() / "elsewhere.toml", "[editor]\ntabSize = 7\n");
    write_file(repo() / "config" / "settings.toml", "[editor]\ntabSize = 5\n");
    fs::create_directories(project().parent_path());
    fs::create_symlink(home() / "elsewhere.toml", project());
    auto v = view();
    EXPECT_FALSE(v.project->readable);
    EXPECT_EQ(v.project->error, "a link leads out of " + repo().string() + ", so it is not read");
    EXPECT_EQ(v.settings["editor"]["tabSize"], v.defaults["editor"]["tabSize"]);
    // The write is refused as well as the read, and the file at the other end of the link keeps
    // its text.
    EXPECT_FALSE(set(repo(), "editor.tabSize", 3));
    EXPECT_EQ(read_file(home() / "elsewhere.toml"), "[editor]\ntabSize = 7\n");

    fs::remove(project());
    // A relative target is resolved from the folder that holds the link, so from .tarnwick this
    // leads to config inside the repository. The remove before it took away the link and not its
    // target.
    fs::create_symlink("../config/settings.toml", project());
    v = view();
    EXPECT_TRUE(v.project->readable) << v.project->error.value_or("");
    EXPECT_EQ(v.settings["editor"]["tabSize"], 5);
    // The global layer is the user's own: a link to wherever they keep it is followed.
    fs::create_directories(global().parent_path());
    fs::create_symlink(home() / "elsewhere.toml", global());
    EXPECT_TRUE(load_settings_view(global(), std::nullopt, false).global.readable);
}

// A repository whose .tarnwick is a link out of it, with no settings file at the other end, reads as
// having no project layer; a write there is refused and lands nowhere outside. A link that stays in
// the repository is followed, and the write lands at its target.
TEST_F(SettingsLayers, AProjectWriteThroughALinkOutOfTheRepositoryIsRefusedAndLandsNowhere) {
    const fs::path outside = home() / "outside";
    struct Case {
        std::string_view name;
        fs::path tarnwick_target;  // what .tarnwick links to
        fs::path layer_target;     // else what .tarnwick/settings.toml links to
    };
    // An empty tarnwick_target selects the second form, in which .tarnwick is a real folder and
    // the layer file is the link. The relative targets differ in depth because one starts from the
    // repository and the other from .tarnwick.
    const std::vector<Case> cases{
        {"an absolute link", outside, {}},
        {"a relative link", "../outside", {}},
        {"a link to a folder outside", outside / "deeper", {}},
        {"the layer itself an absolute link", {}, outside / "settings.toml"},
        {"the layer itself a relative link", {}, "../../outside/settings.toml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        fs::remove_all(repo());
        fs::remove_all(outside);
        fs::create_directories(outside / "deeper");
        fs::create_directories(repo());
        if (!c.tarnwick_target.empty()) {
            fs::create_directory_symlink(c.tarnwick_target, repo() / ".tarnwick");
        } else {
            fs::create_directories(project().parent_path());
            fs::create_symlink(c.layer_target, project());
        }
        const auto v = view();
        // None of the targets holds a settings file, so the layer counts as missing and stays
        // readable. Only the write has to refuse.
        EXPECT_TRUE(v.project->readable) << v.project->error.value_or("");
        auto set = this->set(repo(), "editor.tabSize", 3);
        ASSERT_FALSE(set);
        EXPECT_NE(set.error().message().find(project().string() + " could not be written: "),
                  std::string::npos)
            << set.error().message();
        // The two forms fail for different causes. A linked .tarnwick leads to a folder that
        // exists outside, while a linked layer file points at a name that does not exist.
        const bool dangling = c.tarnwick_target.empty();
        EXPECT_NE(set.error().message().find(dangling ? "it is a link to nothing"
                                                      : "a link leads out of " + repo().string() +
                                                            ", so it is not written"),
                  std::string::npos)
            << set.error().message();
        EXPECT_FALSE(fs::exists(outside / "settings.toml"));
        EXPECT_TRUE(fs::is_empty(outside / "deeper"));
        // The only entry may be the deeper folder made above, so a temporary file left behind by
        // the refused write would be noticed too.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
    // Inside the repository: followed, the link kept.
    fs::remove_all(repo());
    fs::create_directories(repo() / "config");
    fs::create_directory_symlink("config", repo() / ".tarnwick");
    ASSERT_TRUE(set(repo(), "editor.tabSize", 3));
    // The write must not replace the link with a real folder; the file appears in config, where
    // the link leads.
    EXPECT_TRUE(fs::is_symlink(repo() / ".tarnwick"));
    EXPECT_EQ(read_file(repo() / "config" / "settings.toml"), "[editor]\ntabSize = 3\n");
    fs::remove(repo() / ".tarnwick");
    fs::create_directories(repo() / ".tarnwick");
    fs::create_symlink(repo() / "config" / "settings.toml", project());
    ASSERT_TRUE(set(repo(), "editor.tabSize", 4));
    // Here the layer file is the link. It has to remain one while its target goes from 3 to 4.
    EXPECT_TRUE(fs::is_symlink(project()));
    EXPECT_EQ(read_file(repo() / "config" / "settings.toml"), "[editor]\ntabSize = 4\n");
    EXPECT_TRUE(fs::is_empty(outside / "deeper"));
}

// A write before any read carries the interim layer over first: its value of the same key does not
// come back over the one written.
TEST_F(SettingsLayers, AWriteBeforeAnyReadOverAnInterimLayerReadsBackAsWritten) {
    for (const bool project_layer : {true, false}) {
        SCOPED_TRACE(project_layer ? "project layer" : "global layer");
        const fs::path layer = project_layer ? project() : global();
        const fs::path interim = layer.parent_path() / "settings.json";
        // tabSize clashes with the write below and insertSpaces does not. The first must read back
        // as 3 and not 2, the second must still arrive as false.
        write_file(interim, R"({"editor": {"tabSize": 2, "insertSpaces": false}})");
        const std::optional<fs::path> root = project_layer ? std::optional<fs::path>(repo()) : std::nullopt;
        ASSERT_TRUE(set(root, "editor.tabSize", 3));
        // The same root is used for the write and the load, so the global pass has no project
        // layer at all. v.project is dereferenced only in the other pass.
        const auto v = load_settings_view(global(), root, false);
        const SettingsLayer& read = project_layer ? *v.project : v.global;
        EXPECT_EQ(read.values["editor"]["tabSize"], 3);
        EXPECT_EQ(read.values["editor"]["insertSpaces"], false);
        EXPECT_EQ(v.settings["editor"]["tabSize"], 3);
        // The rename shows that the carry-over is finished, so a later load has no old tabSize to
        // bring back.
        EXPECT_FALSE(fs::exists(interim));
        EXPECT_TRUE(fs::exists(fs::path(interim.string() + ".migrated")));
    }
}

}  // namespace
}  // namespace tarnwick::editor::settings::layers
