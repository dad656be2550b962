// The listeners told of a change, the section readers other areas use, and the read of a text file
// in the home folder.
#include "settings/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::editor::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::write_file;

TEST(SettingsListenersOrder, RolesDecideTheOrderAndDroppedOnesAreSkipped) {
    SettingsListeners listeners;
    std::vector<std::string> heard;
    auto recorder = [&heard](std::string name) {
        return settings_listener(
            [&heard, name](SettingsScope scope, std::string_view key, const std::optional<fs::path>& root) {
                heard.push_back(name + " " + std::string(to_text(scope)) + " " + std::string(key) +
                                (root ? " " + root->string() : ""));
            });
    };
    // Subscribed in another order than they are told in.
    auto defaults = recorder("file-defaults");
    auto servers = recorder("language-servers");
    auto history = recorder("local-history");
    auto excludes = recorder("excludes");
    listeners.subscribe(ListenerRole::file_defaults, defaults);
    listeners.subscribe(ListenerRole::language_servers, servers);
    listeners.subscribe(ListenerRole::local_history, history);
    listeners.subscribe(ListenerRole::exclude_reloader, excludes);
    listeners.notify(SettingsScope::project, "files.exclude", fs::path("/r"));
    EXPECT_EQ(heard,
              (std::vector<std::string>{
                  "local-history project files.exclude /r", "excludes project files.exclude /r",
                  "language-servers project files.exclude /r", "file-defaults project files.exclude /r"}));
    heard.clear();
    std::weak_ptr<SettingsListener> gone = servers;
    servers.reset();
    EXPECT_TRUE(gone.expired());
    listeners.notify(SettingsScope::global, "", std::nullopt);
    EXPECT_EQ(heard, (std::vector<std::string>{"local-history global ", "excludes global ",
                                               "file-defaults global "}));

    // A listener may subscribe another while it is told: the list's lock is not held.
    SettingsListeners reentrant;
    std::shared_ptr<SettingsListener> late;
    auto first = settings_listener([&](SettingsScope, std::string_view, const std::optional<fs::path>&) {
        late = recorder("late");
        reentrant.subscribe(ListenerRole::file_defaults, late);
    });
    reentrant.subscribe(ListenerRole::local_history, first);
    heard.clear();
    reentrant.notify(SettingsScope::global, "k", std::nullopt);
    reentrant.notify(SettingsScope::global, "k", std::nullopt);
    EXPECT_EQ(heard, std::vector<std::string>{"late global k"});
}

TEST(SettingsHistoryLimits, DaysAndSizeEachOnTheirOwn) {
    struct Case {
        json files;
        std::uint32_t days;
        std::uint64_t bytes;
    };
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Case> cases = {
        {nullptr, 5, 512ull << 20},
        {json::object(), 5, 512ull << 20},
        {{{"localHistoryDays", 0}, {"localHistoryMaxMb", 1}}, 0, 1u << 20},
        {{{"localHistoryDays", 4294967295ull}}, 4294967295u, 512ull << 20},
        {{{"localHistoryDays", 4294967296ull}, {"localHistoryMaxMb", -1}}, 5, 512ull << 20},
        {{{"localHistoryDays", "7"}, {"localHistoryMaxMb", 10.0}}, 5, 512ull << 20},
        {{{"localHistoryMaxMb", 17592186044415ull}}, 5, 17592186044415ull << 20},
        {{{"localHistoryMaxMb", 17592186044416ull}}, 5, kMost},
        {{{"localHistoryMaxMb", kMost}}, 5, kMost},
    };
    for (const auto& [files, days, bytes] : cases) {
        json settings = json::object();
        if (!files.is_null()) settings["files"] = files;
        const auto limits = local_history_limits(settings);
        EXPECT_EQ(limits.days, days) << files.dump();
        EXPECT_EQ(limits.max_bytes, bytes) << files.dump();
    }
}

class SettingsReaders : public tarnwick::testing::TempHome {
protected:
    fs::path global() const { return data_dir() / "editor" / "settings.toml"; }
    fs::path repo() const { return home() / "repo"; }
    // Layer files settle before they are kept: written files are dated back past that.
    void write_settled(const fs::path& file, std::string_view text) {
        write_file(file, text);
        const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    }
    SettingsFiles files_{global()};
};

TEST_F(SettingsReaders, SpellingIsAllOrNothing) {
    write_settled(global(), "[spelling]\nideWords = [\"tarnwick\"]\n");
    write_settled(repo() / ".tarnwick" / "settings.toml", "[spelling]\nprojectWords = [\"quorrel\"]\n");
    const auto words = spelling_words(files_.load(repo()));
    EXPECT_EQ(words.ide_words, std::vector<std::string>{"tarnwick"});
    EXPECT_EQ(words.project_words, std::vector<std::string>{"quorrel"});

    // Unchanged layers are answered without reading a file again.
    const auto reads = layer_file_reads();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(spelling_words(files_.load(repo())).ide_words, std::vector<std::string>{"tarnwick"});
        (void)file_type_table(files_.load(repo()), repo());
    }
    EXPECT_EQ(layer_file_reads(), reads);
    // A layer that does not fit is left out whole; the other still counts.
    write_settled(global(), "[spelling]\nideWords = [1]\n");
    const auto left_out = spelling_words(files_.load(repo()));
    EXPECT_GT(layer_file_reads(), reads);
    EXPECT_TRUE(left_out.ide_words.empty());
    EXPECT_EQ(left_out.project_words, std::vector<std::string>{"quorrel"});
    // Settings that hold a section that does not fit give no partial answer.
    SettingsView view;
    view.settings = json::parse(R"({"spelling":{"ideWords":[1],"projectWords":["quorrel"]}})");
    const auto broken = spelling_words(view);
    EXPECT_TRUE(broken.ide_words.empty());
    EXPECT_TRUE(broken.project_words.empty());
    EXPECT_TRUE(broken.custom_dictionaries.empty());
}

TEST_F(SettingsReaders, FileTypeOverridesAreFullPathsWithTrimmedIds) {
    write_settled(global(),
                  "[files.fileTypeOverrides]\n\"build/gen.inc\" = \"  cpp \"\n\"/etc/odd.conf\" = \"ini\"\n"
                  "\"blank.txt\" = \"   \"\n");
    const auto table = file_type_table(files_.load(repo()), repo());
    EXPECT_EQ(table.overrides,
              (TextMap<std::string>{{(repo() / "build/gen.inc").string(), "cpp"}, {"/etc/odd.conf", "ini"}}));
    EXPECT_TRUE(table.file_types.empty());
    // A global layer that does not read leaves the defaults.
    write_settled(global(), "[files\n");
    EXPECT_TRUE(file_type_table(files_.load(repo()), repo()).overrides.empty());
}

class SettingsHomeRead : public tarnwick::testing::TempHome {};

TEST_F(SettingsHomeRead, ReadsTextBelowHomeAndRefusesTheRest) {
    write_file(home() / ".vimrc", "set number\n");
    write_file(home() / "a" / "b", "deep");
    write_file(home() / ".ssh" / "config", "Host *\n");
    write_file(home() / ".config" / "gh" / "hosts.yml", "token");
    write_file(home() / "work" / ".netrc", "machine x");
    write_file(home() / "exact", std::string(kHomeReadLimit, 'x'));
    write_file(home() / "large", std::string(kHomeReadLimit + 1, 'x'));
    write_file(home() / "latin", "caf\xe9");
    fs::create_directories(home() / "folder");
    fs::create_symlink("/etc/passwd", home() / "passwd-link");
    fs::create_symlink(home() / ".ssh" / "config", home() / "innocent");
    fs::create_symlink(home() / ".vimrc", home() / "vimrc-link");
    fs::create_symlink(home() / "nowhere", home() / "dangling");

    struct Case {
        std::string path;
        std::string kind;  // empty: read; "null": nothing there
        std::string text = {};
    };
    const std::string full = home().string();
    const std::vector<Case> cases = {
        {"~/.vimrc", "", "set number\n"},
        {full + "/.vimrc", "", "set number\n"},
        {"~/./a/b", "", "deep"},
        {"~/vimrc-link", "", "set number\n"},
        {"~/exact", "", std::string(kHomeReadLimit, 'x')},
        {"~/absent", "null"},
        {"~/folder", "null"},
        {"~/dangling", "null"},
        {"~/large", "fileTooLarge"},
        {"~/latin", "fileNotText"},
        {"~/../x", "pathOutsideRoot"},
        {"~\\x", "pathOutsideRoot"},
        {"relative", "pathOutsideRoot"},
        {"/etc/passwd", "pathOutsideRoot"},
        {"~/passwd-link", "pathOutsideRoot"},
        {"~/.ssh/config", "notAllowed"},
        {"~/innocent", "notAllowed"},
        {"~/.config/gh/hosts.yml", "notAllowed"},
        {"~/work/.netrc", "notAllowed"},
    };
    for (const auto& c : cases) {
        auto read = read_home_file(home(), c.path);
        if (c.kind.empty()) {
            ASSERT_TRUE(read) << c.path << ": " << read.error().message();
            ASSERT_TRUE(read->has_value()) << c.path;
            EXPECT_EQ(**read, c.text) << c.path;
        } else if (c.kind == "null") {
            ASSERT_TRUE(read) << c.path << ": " << read.error().message();
            EXPECT_FALSE(read->has_value()) << c.path;
        } else {
            ASSERT_FALSE(read) << c.path;
            EXPECT_EQ(read.error().kind_name(), c.kind) << c.path << ": " << read.error().message();
        }
    }
    EXPECT_EQ(read_home_file(home(), "~/large").error().message(),
              "'~/large' is 2097153 bytes; the limit for a file tab is 2097152");
    EXPECT_EQ(read_home_file(home(), "~/../x").error().message(),
              "'../x' is outside the root '" + full + "' and will not be touched");
    EXPECT_EQ(read_home_file(home(), "~/.ssh/config").error().message(),
              "'~/.ssh/config' holds keys or credentials, so the settings window does not read it");
}

}  // namespace
}  // namespace tarnwick::editor::settings
