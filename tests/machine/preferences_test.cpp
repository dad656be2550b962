/*
 * Writes small preference files into a temporary home, loads them, changes them and compares both
 * the values in memory and the exact stored text. Loading falls back to defaults when the file is
 * missing or bad, and the captured standard error tells which of the two it was. Saving leaves out
 * derived and empty members but carries unknown ones along. Secret rows and trusted folders live
 * in the same file yet have their own commands, so a save from the settings form must not change
 * them. Two tests run writers side by side to show that each read, change and write is done as one
 * step.
 */
#include "machine/preferences.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "machine/commands.h"
#include "support/temp_home.h"

namespace tarnwick::machine {
namespace {

using namespace tarnwick::testing;
using nlohmann::json;

class Prefs : public TempHome {
protected:
    fs::path file() const { return data_dir() / "preferences.json"; }

    // load_preferences with what it wrote to standard error (where the error log's lines go too).
    std::pair<Preferences, std::string> load_capturing_log() {
        ::testing::internal::CaptureStderr();
        // The load has to finish before the captured text is taken, because taking it also ends
        // the capture.
        Preferences p = load_preferences();
        return {std::move(p), ::testing::internal::GetCapturedStderr()};
    }
};

TEST_F(Prefs, RoundTripKeepsUnknownMembersAfterTheKnownOnesInByteOrder) {
    write_file(file(), R"({
        "zeta": [1, {"b": 1, "a": 2}],
        "proposalTools": {"b.example": {"command": "yb"},
                          "a.example": {"command": "ya", "args": [], "secrets": ["TOKEN"]}},
        "drovikarExeFound": "/found/drovik",
        "stellwortUrl": "https://coord.example",
        "alpha": "kept",
        "keepAwakeDuringRuns": false,
        "delegateInstructionsFile": "   "
    })");
    auto [p, log] = load_capturing_log();
    EXPECT_EQ(log, "");
    EXPECT_EQ(p.stellwort_url, "https://coord.example");
    EXPECT_EQ(p.drovikar_exe_found, "/found/drovik");
    EXPECT_EQ(p.keep_awake_during_runs, false);
    // Only "zeta" and "alpha" count as unknown. The derived "drovikarExeFound" has a field of its
    // own, so it is read here even though it is not saved.
    ASSERT_EQ(p.other.size(), 2u);
    EXPECT_EQ(p.other.at("zeta"), json::parse(R"([1, {"a": 2, "b": 1}])"));
    // What is written is not simply what was read: the empty "args" of a.example disappears while
    // its non-empty "secrets" stays, and the tools come out sorted by host.
    ASSERT_TRUE(save_preferences(p));

    // Known keys in their order, derived ones and the blank delegate file gone, unknown ones last.
    EXPECT_EQ(read_file(file()), R"({
  "stellwortUrl": "https://coord.example",
  "proposalTools": {
    "a.example": {
      "command": "ya",
      "secrets": [
        "TOKEN"
      ]
    },
    "b.example": {
      "command": "yb"
    }
  },
  "keepAwakeDuringRuns": false,
  "alpha": "kept",
  "zeta": [
    1,
    {
      "a": 2,
      "b": 1
    }
  ]
})");
    Preferences again = load_preferences();
    // Compared in the stored form, since p still holds the derived path from the first file and
    // the reloaded record does not.
    EXPECT_EQ(to_stored_json(again), to_stored_json(p));
    EXPECT_FALSE(again.keep_awake());
}

TEST_F(Prefs, MissingFileGivesDefaultsSilentlyAndKeepingAwakeOn) {
    auto [p, log] = load_capturing_log();
    EXPECT_EQ(log, "");
    // An empty object means that no member was set. keep_awake() is still true, so its default is
    // applied when asked and is not stored in the record.
    EXPECT_EQ(to_json(p), json::object());
    EXPECT_TRUE(p.keep_awake());
    EXPECT_TRUE(p.secrets.empty());
}

TEST_F(Prefs, NullReadsAsAbsentForOptionalMembers) {
    write_file(file(), R"({"keepAwakeDuringRuns": null, "stellwortUrl": null, "drovikarExeSearched": null,
                           "proposalTools": {"h": {"command": "c", "secrets": null}}})");
    auto [p, log] = load_capturing_log();
    EXPECT_EQ(log, "");
    // This looks at the optional itself, which is empty; keep_awake() on the next line turns that
    // absence into true. A stored false, as in the round trip, is what turns it off.
    EXPECT_FALSE(p.keep_awake_during_runs);
    EXPECT_TRUE(p.keep_awake());
    EXPECT_FALSE(p.stellwort_url);
    EXPECT_FALSE(p.proposal_tools.at("h").secrets);
    ASSERT_TRUE(save_preferences(p));
    // The nulls are not written back: a member that was null is simply absent after a save.
    EXPECT_EQ(json::parse(read_file(file())), json::parse(R"({"proposalTools": {"h": {"command": "c"}}})"));
}

// One bad member is enough to refuse the file as a whole, so no half-read record can reach a later
// save. Known members are strict here: a wrong type, a repeat or a null where a list is expected
// is each an error.
TEST_F(Prefs, UnreadableFileIsLoggedLeftInPlaceAndGivesDefaults) {
    struct Case {
        std::string text;
        std::string cause;  // a part of the logged cause
    };
    for (const auto& [text, cause] : std::vector<Case>{
             {"", "parse error"},
             {"{} x", "parse error"},
             {"[]", "expected struct Preferences"},
             {"\xEF\xBB\xBF{}", "byte-order mark"},
             {R"({"stellwortDomains": null})", "field `stellwortDomains`: invalid type: null"},
             {R"({"secrets": null})", "field `secrets`: invalid type: null"},
             {R"({"proposalTools": {"h": {"args": ["x"]}}})", "missing field `command`"},
             {R"({"drovikarExeOrigin": "elsewhere"})", "unknown variant `elsewhere`"},
             {R"({"keepAwakeDuringRuns": "yes"})", "field `keepAwakeDuringRuns`: invalid type: a string"},
             {R"({"stellwortUrl": "a", "stellwortUrl": "b"})", "duplicate field `stellwortUrl`"},
             {R"({"secrets": [{"name": "A", "name": "B", "lastFour": "x"}]})", "duplicate field `name`"},
             {R"({"proposalTools": {"h": {"command": "a", "command": "b"}}})", "duplicate field `command`"},
             {R"({"proposalTools": {"h": []}})", "invalid length 0"},
             {R"({"proposalTools": {"h": ["c", [], null, 1]}})", "invalid length 4"},
             // Of several wrong members, the first in the byte order of the keys is named.
             {R"({"stellwortUrl": 1, "drovikarExe": 2, "keepAwakeDuringRuns": 3})", "field `drovikarExe`"},
         }) {
        write_file(file(), text);
        auto [p, log] = load_capturing_log();
        // The result must be wholly empty, even where the text held a readable value, as with the
        // first of the two "stellwortUrl" members.
        EXPECT_EQ(to_json(p), json::object()) << text;
        EXPECT_TRUE(log.starts_with("[preferences] " + file().string() + " is unreadable, starting fresh: "))
            << log;
        EXPECT_NE(log.find(cause), std::string::npos) << text << " -> " << log;
        // The load must not overwrite what it could not read; the user's text stays there to be
        // repaired.
        EXPECT_EQ(read_file(file()), text);
    }
}

// In the array form the places stand for command, args and secrets in that order. So ["gh"] has a
// command, no arguments and no secrets member, and ["gl", ["mr"], ["T"]] fills all three; a fourth
// element is refused in the test above.
TEST_F(Prefs, AToolMayBeAnArrayAndASecretRowMayLackItsLastFour) {
    write_file(file(),
               R"({"proposalTools": {"a": ["gh"], "b": ["gl", ["mr"], ["T"]]}, "secrets": [{"name": "N"}]})");
    auto [p, log] = load_capturing_log();
    EXPECT_EQ(log, "");
    EXPECT_EQ(p.proposal_tools.at("a").command, "gh");
    EXPECT_TRUE(p.proposal_tools.at("a").args.empty());
    EXPECT_FALSE(p.proposal_tools.at("a").secrets);
    EXPECT_EQ(p.proposal_tools.at("b").args, std::vector<std::string>{"mr"});
    EXPECT_EQ(p.proposal_tools.at("b").secrets, std::vector<std::string>{"T"});
    ASSERT_EQ(p.secrets.size(), 1u);
    EXPECT_EQ(p.secrets[0].last_four, "");
}

// Unknown members are more lenient than known ones, where a repeat refuses the file. The rule
// holds at depth too: "h" ends with y = 3.
TEST_F(Prefs, RepeatedUnknownMembersKeepTheirLastValue) {
    write_file(file(), R"({"x": 1, "x": 2, "h": {"y": 1, "y": 3}})");
    auto [p, log] = load_capturing_log();
    EXPECT_EQ(log, "");
    EXPECT_EQ(p.other.at("x"), 2);
    EXPECT_EQ(p.other.at("h"), json::parse(R"({"y": 3})"));
}

TEST_F(Prefs, TextThatIsNotUtf8GivesDefaultsWithoutALogLine) {
    // The byte 0xff cannot occur in UTF-8, so the text fails before it is parsed as JSON. Unlike a
    // parse error, this gives defaults with nothing logged.
    write_file(file(), "{\"stellwortUrl\": \"\xff\"}");
    auto [p, log] = load_capturing_log();
    EXPECT_EQ(log, "");
    EXPECT_FALSE(p.stellwort_url);
}

TEST_F(Prefs, SaveFailsWithIoErrorWhenTheFolderCannotBeMade) {
    // A plain file takes the place of the folder, so creating the folder fails whatever rights the
    // user has.
    write_file(quorrel_home() / "ui-state", "a file where the folder should be");
    auto saved = save_preferences(Preferences{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::io_error);
}

TEST_F(Prefs, SecretRowsUpsertTheFirstOfANameAndRemoveEveryOne) {
    write_file(file(), R"({"secrets": [{"name": "A", "lastFour": "1111"}, {"name": "B", "lastFour": "2222"},
                                      {"name": "A", "lastFour": "3333"}]})");
    ASSERT_TRUE(upsert_secret_row("A", "9999"));
    ASSERT_TRUE(upsert_secret_row("C", "4444"));
    auto names = [] {
        std::vector<std::string> out;
        for (const auto& row : load_secret_rows()) out.push_back(row.name + "=" + row.last_four);
        return out;
    };
    // Only the first "A" took the new value and it kept its place; the second still reads 3333,
    // and "C" was added at the end.
    EXPECT_EQ(names(), (std::vector<std::string>{"A=9999", "B=2222", "A=3333", "C=4444"}));
    ASSERT_TRUE(remove_secret_row("A"));
    EXPECT_EQ(names(), (std::vector<std::string>{"B=2222", "C=4444"}));
    // Removing a name that has no row counts as success and changes nothing.
    ASSERT_TRUE(remove_secret_row("nobody"));
    EXPECT_EQ(names(), (std::vector<std::string>{"B=2222", "C=4444"}));
}

// Each upsert loads the file, changes it and saves it. If two of them overlapped, the later save
// would write back a list without the other's row, and fewer than 200 rows would remain.
TEST_F(Prefs, ConcurrentSecretUpsertsLoseNoRow) {
    constexpr int kPerThread = 100;
    auto writer = [](char prefix) {
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_TRUE(upsert_secret_row(std::string(1, prefix) + "_" + std::to_string(i), kSecretMask));
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();

    auto parsed = json::parse(read_file(file()));  // a whole, valid file
    ASSERT_EQ(parsed["secrets"].size(), 2u * kPerThread);
    std::set<std::string> names;
    for (const auto& row : load_secret_rows()) names.insert(row.name);
    // The row count alone could hide a repeated name; 200 different names show that each upsert
    // landed exactly once.
    EXPECT_EQ(names.size(), 2u * kPerThread);
    // No temporary file is left beside the store.
    for (const auto& entry : fs::directory_iterator(data_dir()))
        EXPECT_EQ(entry.path().filename(), "preferences.json");
}

TEST_F(Prefs, FrontEndSavesBesideSecretUpsertsLoseNoRow) {
    constexpr int kRows = 100;
    // Carries no secret rows, so a form save that wrote this record as it stands would wipe the
    // list. It has to take the rows from the file in the same step as its write.
    Preferences edited;
    edited.stellwort_url = "https://coord.example";
    std::thread secrets([] {
        for (int i = 0; i < kRows; ++i) EXPECT_TRUE(upsert_secret_row("S_" + std::to_string(i), kSecretMask));
    });
    std::thread form([&edited] {
        for (int i = 0; i < kRows; ++i) EXPECT_TRUE(save_preferences_from_front_end(edited));
    });
    secrets.join();
    form.join();
    Preferences p = load_preferences();
    EXPECT_EQ(p.secrets.size(), std::size_t{kRows});
    // The other direction: an upsert running beside the form must not put back a record from
    // before the address was set.
    EXPECT_EQ(p.stellwort_url, "https://coord.example");
}

TEST_F(Prefs, FrontEndSaveKeepsTheStoredSecretsAndDropsDerivedMembers) {
    ASSERT_TRUE(upsert_secret_row("KEPT", kSecretMask));
    auto edited = preferences_from_json(json::parse(R"({
        "drovikarExeMissing": true, "drovikarExeSearched": ["/a"], "stellwortClientTokenPathMissing": false,
        "delegateInstructionsFile": "/d.md", "delegateInstructionsFileState": "missing",
        "secrets": [{"name": "SENT", "lastFour": "abcd"}], "newerFrontEnd": {"k": true}
    })"));
    ASSERT_TRUE(edited) << edited.error().message();
    ASSERT_TRUE(save_preferences_from_front_end(*edited));
    // "SENT" came from the form and is ignored, while "KEPT" came from its own command and stays.
    // The four bullets are the stored form of kSecretMask.
    EXPECT_EQ(json::parse(read_file(file())), json::parse(R"({
        "secrets": [{"name": "KEPT", "lastFour": "\u2022\u2022\u2022\u2022"}],
        "delegateInstructionsFile": "/d.md", "newerFrontEnd": {"k": true}
    })"));
}

TEST(SecretLastFour, ShowsTheEndOnlyOfLongSecrets) {
    struct Case {
        std::string secret;
        std::string hint;
    };
    // Below twelve characters the hint is a fixed mask that does not give away the length, not
    // even of an empty secret. From twelve on, the last four characters are shown.
    for (const auto& [secret, hint] : std::vector<Case>{
             {"abc", "\u2022\u2022\u2022\u2022"},
             {"abcd", "\u2022\u2022\u2022\u2022"},
             {"abcdefghijk", "\u2022\u2022\u2022\u2022"},  // 11
             {"abcdefghijkl", "ijkl"},                     // 12
             {"abcdefghijklmnopqrst", "qrst"},             // 20
             // Characters, not bytes: 11 characters in 22 bytes stay masked; 12 show four whole ones.
             {"ñññññññññññ", "\u2022\u2022\u2022\u2022"},
             {"ñññññññññ€😀é", "ñ€😀é"},
             {"", "\u2022\u2022\u2022\u2022"},
         }) {
        EXPECT_EQ(secret_last_four(secret), hint) << secret;
    }
}

}  // namespace
}  // namespace tarnwick::machine

namespace tarnwick::machine {
namespace {

using namespace tarnwick::testing;

class TrustedFolders : public TempHome {};

// Trust is kept as the resolved path and asked about by resolved path, so one folder reached by
// different routes is one entry.
TEST_F(TrustedFolders, KeptResolvedCoverTheirInsidesAndOnlyTheirOwnCommandChangesThem) {
    const fs::path real = home() / "real";
    fs::create_directories(real / "inside");
    fs::create_symlink(real, home() / "link");
    EXPECT_FALSE(folder_is_trusted(real));

    // The path goes through a symlink and ends in a dot; both are resolved away before it is
    // stored.
    auto kept = set_folder_trust(home() / "link" / ".", true);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(*kept, real);
    ASSERT_TRUE(set_folder_trust(real, true));  // trusted once
    EXPECT_EQ(load_trusted_folders(), std::vector<std::string>{real.string()});
    EXPECT_TRUE(folder_is_trusted(real / "inside"));
    EXPECT_TRUE(folder_is_trusted(home() / "link" / "inside"));
    // The name begins with the same letters as "real" but is another folder, so a plain string
    // prefix test would wrongly accept it. The parent on the next line is not covered either.
    EXPECT_FALSE(folder_is_trusted(home() / "real-not"));
    EXPECT_FALSE(folder_is_trusted(home()));

    // The settings form sends the record without the list: it stays.
    ASSERT_TRUE(save_preferences_from_front_end(Preferences{}));
    EXPECT_EQ(load_trusted_folders(), std::vector<std::string>{real.string()});

    // Taken away through the link although it was last given through the real path: removal
    // resolves its argument as well.
    ASSERT_TRUE(set_folder_trust(home() / "link", false));
    EXPECT_TRUE(load_trusted_folders().empty());
    EXPECT_FALSE(folder_is_trusted(real / "inside"));
}

TEST_F(TrustedFolders, RelativeMissingAndNulPathsAreRefused) {
    using namespace std::string_literals;
    // The NUL case is an absolute path by its first character and is still refused with that
    // message. The s suffix is what keeps the NUL and the "x" in the string; a plain literal would
    // end at "/tmp".
    for (const auto& [path, why] :
         std::vector<std::pair<fs::path, std::string>>{{"relative/folder", "must be an absolute path"},
                                                       {home() / "missing", "there is no folder"},
                                                       {fs::path("/tmp\0x"s), "must be an absolute path"}}) {
        auto refused = set_folder_trust(path, true);
        ASSERT_FALSE(refused) << path;
        EXPECT_NE(refused.error().message().find(why), std::string::npos) << refused.error().message();
    }
    EXPECT_TRUE(load_trusted_folders().empty());
    // A refusal comes before any write, so it does not even create the file.
    EXPECT_FALSE(fs::exists(data_dir() / "preferences.json"));
}

}  // namespace
}  // namespace tarnwick::machine
