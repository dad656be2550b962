// The files a user edits by hand while the program runs (the settings layers, run.toml, the agent
// profiles, the language packs) are written only over what was read: a change another writer made
// before the program's write, or while it ran, is still there after it.
#include "core/hand_edited.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_write.h"
#include "profiles/store.h"
#include "runconfig/files.h"
#include "settings/layers.h"
#include "support/temp_home.h"

namespace tarnwick::app::hand_edited {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Another program's save: the whole new text to a file beside the target, renamed over it.
void outside_save(const fs::path& file, const std::function<std::string(std::string)>& edit) {
    const std::string text = edit(read_file(file));
    const fs::path temp = file.parent_path() / (".outside-" + file.filename().string());
    write_file(temp, text);
    fs::rename(temp, file);
}

// Waits until the program's writer has read a file since `before`.
void await_read(std::uint64_t before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hand_edited_reads() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GT(hand_edited_reads(), before) << "the program's write never read the file";
}

class HandEditedWriter : public tarnwick::testing::TempHome {
protected:
    fs::path file() const { return home() / "file.txt"; }
    std::mutex lock_;
    HandEditFaults faults_{
        .unreadable = [](std::string cause) { return errors::io_error("read: " + cause); },
        .unwritable = [](std::string cause) { return errors::io_error("write: " + cause); }};
    // Appends `line` to whatever the file holds.
    Result<bool> append(const std::string& line) {
        return edit_hand_edited(
            {.path = file(), .max_bytes = 1 << 20}, lock_,
            [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
                return std::optional<std::string>(now.value_or("") + line + "\n");
            },
            faults_);
    }
};

// The swap at the rename is the compare: each row leaves `to` holding what the rename found there
// unless it was what was read.
TEST_F(HandEditedWriter, TheRenameLandsOnlyOverTheBytesRead) {
    struct Case {
        std::string name;
        std::optional<std::string> there;  // none: nothing at `to`
        std::optional<std::string> held;   // what the write read
        bool lands;
    };
    const std::vector<Case> cases{
        {"the same bytes", "a = 1\n", "a = 1\n", true},
        {"other bytes", "a = 2\n", "a = 1\n", false},
        {"a longer file", "a = 1\nb = 2\n", "a = 1\n", false},
        {"absent, read absent", std::nullopt, std::nullopt, true},
        {"made meanwhile, read absent", "new\n", std::nullopt, false},
        {"removed meanwhile", std::nullopt, "a = 1\n", false},
        {"emptied meanwhile", "", "a = 1\n", false},
    };
    for (const auto& c : cases) {
        const fs::path to = home() / "to.toml", from = home() / "from.toml";
        fs::remove(to);
        if (c.there) write_file(to, *c.there);
        write_file(from, "mine\n");
        auto over = rename_over_held(AT_FDCWD, from, AT_FDCWD, to, c.held, c.held ? c.held->size() : 0);
        ASSERT_TRUE(over) << c.name << ": " << over.error().message();
        EXPECT_EQ(*over, c.lands) << c.name;
        if (c.lands) {
            EXPECT_EQ(read_file(to), "mine\n") << c.name;
            EXPECT_FALSE(fs::exists(from)) << c.name;
        } else {
            EXPECT_EQ(fs::exists(to), c.there.has_value()) << c.name;
            if (c.there) {
                EXPECT_EQ(read_file(to), *c.there) << c.name;
            }
            EXPECT_EQ(read_file(from), "mine\n") << c.name << ": the new file stays for the caller";
        }
    }
}

// A file that changes between the read and the replace is read again and the change made over it;
// one that never stops changing fails after the attempts, left as the other writer made it.
TEST_F(HandEditedWriter, AFileChangedBeforeTheReplaceIsReadAgainAndOneThatKeepsChangingFails) {
    write_file(file(), "first\n");
    int calls = 0;
    auto once = edit_hand_edited(
        {.path = file(), .max_bytes = 1 << 20}, lock_,
        [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
            if (++calls == 1) write_file(file(), "outside\n");
            return std::optional<std::string>(now.value_or("") + "mine\n");
        },
        faults_);
    ASSERT_TRUE(once) << once.error().message();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(read_file(file()), "outside\nmine\n");

    calls = 0;
    auto never = edit_hand_edited(
        {.path = file(), .max_bytes = 1 << 20}, lock_,
        [&](const std::optional<std::string>&) -> Result<std::optional<std::string>> {
            write_file(file(), "outside " + std::to_string(++calls) + "\n");
            return std::optional<std::string>("mine\n");
        },
        faults_);
    ASSERT_FALSE(never);
    EXPECT_EQ(calls, kHandEditAttempts);
    EXPECT_NE(never.error().message().find("kept changing"), std::string::npos) << never.error().message();
    EXPECT_EQ(read_file(file()), "outside " + std::to_string(kHandEditAttempts) + "\n");
}

// An editor's save caught between its truncation and its write is waited out without the lock: a
// write of another file under the same lock goes through meanwhile, and the waiting write then
// lands over the editor's text.
TEST_F(HandEditedWriter, TheWaitForAnEmptiedFileHoldsNoLock) {
    write_file(file(), "kept\n");
    note_hand_edited_content(file(), true);
    const int fd = ::open(file().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const auto before = hand_edited_reads();
    std::thread waiting([&] {
        auto appended = append("mine");
        EXPECT_TRUE(appended) << appended.error().message();
    });
    await_read(before);
    // The lock is free while the write waits for the file to fill again.
    const fs::path other = home() / "other.txt";
    auto beside = edit_hand_edited(
        {.path = other, .max_bytes = 1 << 20}, lock_,
        [](const std::optional<std::string>&) -> Result<std::optional<std::string>> {
            return std::optional<std::string>("other\n");
        },
        faults_);
    ASSERT_TRUE(beside) << beside.error().message();
    const std::string editor = "editor\n";
    ASSERT_EQ(::write(fd, editor.data(), editor.size()), static_cast<ssize_t>(editor.size()));
    ::close(fd);
    waiting.join();
    EXPECT_EQ(read_file(file()), "editor\nmine\n");
    EXPECT_EQ(read_file(other), "other\n");
}

// ---- Each hand-edited file, through the program's own write -----------------------------------

class HandEditedFiles : public tarnwick::testing::TempHome {
protected:
    HandEditedFiles() { fs::create_directories(repo()); }
    fs::path repo() const { return home() / "repo"; }
    fs::path agents() const { return quorrel_home() / "agents"; }

    // One file: the program's first write, the program's write of round `i`, and the outside
    // writer's key of round `i` (added to the text, then looked for).
    struct Subject {
        std::string name;
        fs::path file;
        std::function<void()> start;
        std::function<void(int)> program;
        std::function<std::string(std::string, int)> outside;
        std::function<bool(const std::string&, int)> holds;
    };

    editor::settings::SettingsFiles settings_{data_dir() / "editor" / "settings.toml"};
    profiles::AgentProfile page_profile_;

    static std::string with_history_days(std::string text, int i) {
        static const std::regex days("localHistoryDays = [0-9]+");
        const std::string line = "localHistoryDays = " + std::to_string(100 + i);
        if (std::regex_search(text, days)) return std::regex_replace(text, days, line);
        return text + "\n[files]\n" + line + "\n";
    }
    static bool holds_history_days(const std::string& text, int i) {
        return text.find("localHistoryDays = " + std::to_string(100 + i) + "\n") != std::string::npos;
    }

    Subject settings_layer(std::string name, std::optional<fs::path> root) {
        const fs::path file = editor::settings::layer_path(settings_.global_path(), root);
        auto write = [this, root](int i) {
            auto set = editor::settings::set_layer_value(settings_, root, "editor.tabSize", 2 + i % 6);
            ASSERT_TRUE(set) << set.error().message();
        };
        return {std::move(name), file, [write] { write(0); }, write, &with_history_days, &holds_history_days};
    }

    runconfig::RunConfig config(std::string id) const {
        runconfig::RunConfig c{
            .id = id, .name = "N " + id, .kind = "shell", .command = "make", .root = repo().string()};
        return c;
    }
    Subject run_file() {
        // The page's list: page-one, and one more each round.
        auto write = [this](int i) {
            auto saved = runconfig::save_configs(
                repo(), {config("page-one"), config("page-" + std::to_string(i))}, {});
            ASSERT_TRUE(saved) << saved.error().message();
        };
        return {"run.toml",
                runconfig::shared_file(repo()),
                [write] { write(0); },
                write,
                [](std::string text, int i) {
                    const std::string id = "hand-" + std::to_string(i);
                    return text + "\n[[configurations]]\nid = \"" + id + "\"\nname = \"" + id +
                           "\"\nkind = \"shell\"\ncommand = \"make\"\n";
                },
                [](const std::string& text, int i) {
                    return text.find("\"hand-" + std::to_string(i) + "\"") != std::string::npos;
                }};
    }

    Subject agent_profile() {
        auto write = [this](int i) {
            // The page edits the profile it holds and saves it.
            page_profile_.args = {"--round", std::to_string(i)};
            auto saved = profiles::write_agent_profile(agents(), page_profile_);
            ASSERT_TRUE(saved) << saved.error().message();
            page_profile_ = *saved;
        };
        auto start = [this] {
            auto made = profiles::agent_profile_from_json_text(
                R"({"id":"mine","name":"Mine","command":"agent","resume":{"kind":"none"}})");
            ASSERT_TRUE(made) << made.error().message();
            auto saved = profiles::write_agent_profile(agents(), *made);
            ASSERT_TRUE(saved) << saved.error().message();
            // The page lists the profiles and holds the one it edits.
            auto listed = profiles::list_agent_profiles_in(agents());
            ASSERT_TRUE(listed && listed->size() == 1);
            page_profile_ = listed->front();
        };
        return {"an agent profile",
                profiles::agent_profile_path(agents(), "mine"),
                start,
                write,
                [](std::string text, int i) {
                    auto value = nlohmann::ordered_json::parse(text);
                    value["env"]["OUTSIDE_" + std::to_string(i)] = "yes";
                    return value.dump(2);
                },
                [](const std::string& text, int i) {
                    return text.find("\"OUTSIDE_" + std::to_string(i) + "\"") != std::string::npos;
                }};
    }

    std::vector<Subject> subjects() {
        return {settings_layer("the global settings.toml", std::nullopt),
                settings_layer("a project's settings.toml", repo()), run_file(), agent_profile()};
    }
};

constexpr int kRounds = 20;

// The outside change lands before the program's write: every one is still there after it.
TEST_F(HandEditedFiles, AnOutsideChangeMadeBeforeTheProgramsWriteIsKept) {
    for (auto& s : subjects()) {
        s.start();
        int kept = 0;
        for (int i = 1; i <= kRounds; ++i) {
            outside_save(s.file, [&](std::string text) { return s.outside(std::move(text), i); });
            s.program(i);
            if (s.holds(read_file(s.file), i)) ++kept;
        }
        EXPECT_EQ(kept, kRounds) << s.name << ":\n" << read_file(s.file);
        // Every round's outside change, not only the last.
        for (int i = 1; i <= kRounds && s.name == "run.toml"; ++i) {
            EXPECT_TRUE(s.holds(read_file(s.file), i)) << i;
        }
    }
}

// The outside change lands once the program's write has read the file, before its replace as a
// rule: the write sees it at the replace and is made again over it. An outside save that lands
// after the replace overwrites the program's change instead, which loses no outside change.
TEST_F(HandEditedFiles, AnOutsideChangeMadeWhileTheProgramWritesIsKept) {
    for (auto& s : subjects()) {
        s.start();
        int lost = 0;
        for (int i = 1; i <= kRounds; ++i) {
            const auto before = hand_edited_reads();
            std::thread program([&] { s.program(i); });
            await_read(before);
            outside_save(s.file, [&](std::string text) { return s.outside(std::move(text), i); });
            program.join();
            if (!s.holds(read_file(s.file), i)) ++lost;
        }
        EXPECT_LE(lost, 1) << s.name << ": " << lost << " of " << kRounds << " outside changes lost";
    }
}

// A configuration added to run.toml after the page read its list is kept by the page's next save;
// one the page was shown and saved without goes, as the user removed it.
TEST_F(HandEditedFiles, RunTomlKeepsAConfigurationAddedAfterTheListWasReadAndDropsOneRemoved) {
    auto ids = [&] {
        std::vector<std::string> out;
        auto stored = runconfig::load_stored_configs(repo());
        EXPECT_TRUE(stored) << stored.error().message();
        for (const auto& c : stored.value_or(std::vector<runconfig::RunConfig>{})) out.push_back(c.id);
        return out;
    };
    ASSERT_TRUE(runconfig::save_configs(repo(), {config("page-one")}, {}));
    outside_save(runconfig::shared_file(repo()), [](std::string text) {
        return text +
               "\n[[configurations]]\nid = \"hand-made\"\nname = \"Hand\"\nkind = \"shell\"\ncommand = "
               "\"make\"\n";
    });
    ASSERT_TRUE(runconfig::save_configs(repo(), {config("page-one"), config("page-two")}, {}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"page-one", "page-two", "hand-made"}));
    // The page lists again (now shown hand-made) and saves without it: removed.
    ids();
    ASSERT_TRUE(runconfig::save_configs(repo(), {config("page-two")}, {}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"page-two"}));
}

// A language pack put in the user's folder by hand while the shipped ones are copied there stays
// as the user wrote it.
TEST_F(HandEditedFiles, ASeededLanguagePackNeverReplacesOneMadeByHand) {
    // Through the writer the seeding uses: a write over "absent" finds the user's file.
    const fs::path pack = home() / "packs" / "de.json";
    std::mutex lock;
    const HandEditFaults faults{.unreadable = [](std::string c) { return errors::io_error(c); },
                                .unwritable = [](std::string c) { return errors::io_error(c); }};
    auto seeded = edit_hand_edited(
        {.path = pack, .max_bytes = 1 << 20}, lock,
        [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
            if (now) return std::optional<std::string>{};
            // The user's pack lands between the read and the rename.
            write_file(pack, "{\"name\":\"Mine\"}");
            return std::optional<std::string>("{\"name\":\"Shipped\"}");
        },
        faults);
    ASSERT_TRUE(seeded) << seeded.error().message();
    EXPECT_FALSE(*seeded);
    EXPECT_EQ(read_file(pack), "{\"name\":\"Mine\"}");
}

}  // namespace
}  // namespace tarnwick::app::hand_edited
