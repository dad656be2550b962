/*
 * Calls the pack functions directly on temporary folders, below the commands. Listing reports a
 * broken pack as an entry with a problem, while loading the same pack fails with an error. In
 * both, a pack's id comes from its file name. The other tests cover the stored choice, the copying
 * of shipped packs and the search for the shipped folder, which all work on plain files and keep
 * no state between calls.
 */
#include "editor/language/packs.h"

#include <gtest/gtest.h>

#include "core/folders.h"
#include "support/temp_home.h"

namespace tarnwick::editor::language {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;

// Goes through text to get plain json values, whose objects compare equal whatever order their
// members were written in.
json entries_json(const std::vector<LanguageEntry>& entries) {
    json out = json::array();
    for (const auto& entry : entries) out.push_back(json::parse(to_json(entry).dump()));
    return out;
}

class Packs : public TempHome {
protected:
    fs::path packs() const { return quorrel_home() / "languages"; }
    // A second temporary folder that plays the shipped packs, apart from packs(), which does not
    // exist until something is written to it.
    TempDir shipped_;
};

TEST_F(Packs, ListsEveryJsonFileByIdWithItsNameOrItsProblem) {
    write_file(packs() / "fr-FR.json", R"({"name": "Français", "strings": {"a.b": "c"}})");
    // Cut off in the middle, so it does not parse. The packs after it parse but lack a name, have
    // a number for a name, or have a number for a text.
    write_file(packs() / "de-DE.json", R"({"name": "Deutsch", "strings": )");
    write_file(packs() / "it-IT.json", R"({"id": "it-IT", "strings": {}})");
    write_file(packs() / "pt-PT.json", R"({"name": 3})");
    write_file(packs() / "nl-NL.json", R"({"name": "Nederlands", "strings": {"a.b": 1}})");
    write_file(packs() / "notes.txt", "not a pack");
    // The ending is compared by case, so this one is passed over. So is a file called just .json,
    // which has no id in front of the ending.
    write_file(packs() / "UPPER.JSON", R"({"name": "Upper"})");
    write_file(packs() / ".json", R"({"name": "Nameless"})");
    // A folder with the right ending is still listed, with a problem, rather than silently
    // skipped.
    fs::create_directories(packs() / "dir.json");
    // Shares its id with the user's fr-FR. That turns on the shipped mark, but the name still
    // comes from the user's file.
    write_file(shipped_.path() / "fr-FR.json", R"({"name": "shipped, and different"})");

    const json listed = entries_json(list_packs(packs(), shipped_.path()));
    // Five .json files and the folder dir.json make six. The test has to stop here on a mismatch,
    // since entries are read by position below.
    ASSERT_EQ(listed.size(), 6u) << listed.dump(2);
    std::vector<std::string> ids;
    for (const auto& entry : listed) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"de-DE", "dir", "fr-FR", "it-IT", "nl-NL", "pt-PT"}));

    EXPECT_EQ(listed[2], (json{{"id", "fr-FR"}, {"name", "Français"}, {"shipped", true}}));
    EXPECT_EQ(
        listed[3],
        (json{{"id", "it-IT"}, {"name", ""}, {"shipped", false}, {"problem", "the pack declares no name"}}));
    // These positions are de-DE, dir, nl-NL and pt-PT. Each has an empty name and some problem
    // text.
    for (std::size_t i : {0u, 1u, 4u, 5u}) {
        EXPECT_EQ(listed[i]["name"], "") << listed[i];
        EXPECT_FALSE(listed[i]["problem"].get<std::string>().empty()) << listed[i];
    }
    EXPECT_EQ(listed[1]["problem"], "Is a directory");
    // The member order of an entry is fixed.
    EXPECT_EQ(to_json(LanguageEntry{"x", "", false, "p"}).dump(),
              R"({"id":"x","name":"","shipped":false,"problem":"p"})");
}

// A missing folder counts as an empty one, and the shipped folder is optional.
TEST_F(Packs, AMissingFolderListsNothing) { EXPECT_TRUE(list_packs(packs(), std::nullopt).empty()); }

TEST_F(Packs, LoadsThePackAskedForWithItsTextsInKeyOrder) {
    write_file(packs() / "es-ES.json",
               R"({"id": "somebody-else", "name": "Español", "extra": [1],
                   "strings": {"zeta.last": "Z", "alpha.first": "A", "Mid.upper": "M"}})");
    auto pack = load_pack(packs(), "es-ES");
    ASSERT_TRUE(pack) << pack.error().message();
    // Compared as text so that the order is checked too. Keys are sorted by byte, which puts the
    // capital M before the small a.
    EXPECT_EQ(
        to_json(*pack).dump(),
        R"({"id":"es-ES","name":"Español","strings":{"Mid.upper":"M","alpha.first":"A","zeta.last":"Z"}})");

    write_file(packs() / "bare.json", R"({"name": "Bare"})");
    // A pack without strings is valid and loads with an empty set of texts; the name is what it
    // cannot do without.
    auto bare = load_pack(packs(), "bare");
    ASSERT_TRUE(bare);
    EXPECT_EQ(to_json(*bare).dump(), R"({"id":"bare","name":"Bare","strings":{}})");
}

TEST_F(Packs, RefusesPacksThatAreMissingBrokenOrNotPlainFileNames) {
    write_file(packs() / "broken.json", "{");
    write_file(packs() / "nameless.json", R"({"strings": {}})");
    // The JSON library accepts a repeated key and keeps the last value by default, so refusing
    // this pack takes a check of its own.
    write_file(packs() / "twice.json", R"({"name": "A", "name": "B"})");
    // This file and sub/inner.json really exist and are valid, so "../outside" and "sub/inner" are
    // refused for their form and not because nothing is there.
    write_file(quorrel_home() / "outside.json", R"({"name": "Outside"})");
    write_file(packs() / "sub" / "inner.json", R"({"name": "Inner"})");

    struct Case {
        std::string id;
        std::string kind;
    };
    // Ids that are not plain file names get languageNotFound, the same kind as a missing pack. The
    // backslash and the colon are refused even where the system allows them in file names.
    // languageInvalid is kept for files that were found but cannot be used.
    for (const Case& c : std::vector<Case>{{"missing", "languageNotFound"},
                                           {"../outside", "languageNotFound"},
                                           {"sub/inner", "languageNotFound"},
                                           {"..", "languageNotFound"},
                                           {".", "languageNotFound"},
                                           {"", "languageNotFound"},
                                           {"c:outside", "languageNotFound"},
                                           {"sub\\inner", "languageNotFound"},
                                           {"broken", "languageInvalid"},
                                           {"nameless", "languageInvalid"},
                                           {"twice", "languageInvalid"}}) {
        auto pack = load_pack(packs(), c.id);
        ASSERT_FALSE(pack) << c.id;
        EXPECT_EQ(app_error_kind(pack.error()), c.kind) << c.id;
    }
    auto nameless = load_pack(packs(), "nameless");
    // The data is keyed by position: the id first, then the reason. The reason here is "no name",
    // shorter than the problem text the list gives for the same fault. A missing pack has the id
    // alone.
    EXPECT_EQ(nameless.error().to_json()["data"], (json{{"0", "nameless"}, {"1", "no name"}}));
    EXPECT_EQ(load_pack(packs(), "missing").error().to_json()["data"], (json{{"0", "missing"}}));
}

TEST_F(Packs, TheChoiceIsStoredAsGivenAndReadTrimmed) {
    const fs::path choice = quorrel_home() / "language";
    // No file yet reads as an empty choice, the same as a file that was stored empty.
    EXPECT_EQ(read_choice(choice), "");
    ASSERT_TRUE(write_choice(choice, "  es-ES \n"));
    // Trimming happens on reading, so the file keeps the spaces and the line break exactly as
    // given.
    EXPECT_EQ(read_file(choice), "  es-ES \n");
    EXPECT_EQ(read_choice(choice), "es-ES");
    ASSERT_TRUE(write_choice(choice, ""));
    EXPECT_EQ(read_choice(choice), "");
    // No temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(quorrel_home())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"language"});
}

TEST_F(Packs, StoringTheChoiceWhereNoFolderCanBeMadeFailsAsIoError) {
    // The parent folder's own path is taken by a file, so the folder for the choice cannot be
    // created.
    write_file(quorrel_home(), "a file where the maker's folder should be");
    auto stored = write_choice(quorrel_home() / "language", "es-ES");
    ASSERT_FALSE(stored);
    EXPECT_EQ(app_error_kind(stored.error()), "ioError");
}

TEST_F(Packs, CopiesOnlyTheShippedPacksTheFolderLacks) {
    write_file(shipped_.path() / "es-ES.json", R"({"name": "Español"})");
    write_file(shipped_.path() / "fr-FR.json", R"({"name": "Français"})");
    write_file(shipped_.path() / "README.md", "not a pack");

    // The target folder is not there yet, so the copy has to make it. The result holds the ids of
    // the packs copied, without the ending.
    auto first = copy_json_files(shipped_.path(), packs());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<std::string>{"es-ES", "fr-FR"}));
    EXPECT_FALSE(fs::exists(packs() / "README.md"));

    // An edited pack is kept; a deleted one comes back.
    write_file(packs() / "es-ES.json", R"({"name": "Mine"})");
    fs::remove(packs() / "fr-FR.json");
    auto second = copy_json_files(shipped_.path(), packs());
    ASSERT_TRUE(second);
    // The answer names what this call copied, not what the folder holds: es-ES was already there
    // and is left out.
    EXPECT_EQ(*second, std::vector<std::string>{"fr-FR"});
    EXPECT_EQ(read_file(packs() / "es-ES.json"), R"({"name": "Mine"})");

    auto third = copy_json_files(shipped_.path(), packs());
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->empty());
    for (const auto& entry : fs::directory_iterator(packs()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

// Unlike listing, copying treats a missing source folder as an error.
TEST_F(Packs, CopyingFromAFolderThatIsNotThereFailsAsIoError) {
    auto copied = copy_json_files(shipped_.path() / "nowhere", packs());
    ASSERT_FALSE(copied);
    EXPECT_EQ(app_error_kind(copied.error()), "ioError");
}

TEST_F(Packs, TheShippedFolderIsTheResourceFoldersElseTheProgramsOne) {
    TempDir resource;
    TempDir program;
    // Both folders exist but neither has a languages folder inside, so there is no answer.
    EXPECT_EQ(app::shipped_languages_dir_in(resource.path(), program.path()), std::nullopt);
    fs::create_directories(program.path() / "languages");
    EXPECT_EQ(app::shipped_languages_dir_in(resource.path(), program.path()), program.path() / "languages");
    // A plain file called languages does not count, and the search goes on to the program's
    // folder.
    write_file(resource.path() / "languages", "a file, not a folder");
    EXPECT_EQ(app::shipped_languages_dir_in(resource.path(), program.path()), program.path() / "languages");
    fs::remove(resource.path() / "languages");
    fs::create_directories(resource.path() / "languages");
    // Both now have the folder, and the resource folder's one wins.
    EXPECT_EQ(app::shipped_languages_dir_in(resource.path(), program.path()), resource.path() / "languages");
    EXPECT_EQ(app::shipped_languages_dir_in(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::editor::language
