/*
 * Checks how changelists pass from JSON text through parsing and normalising to the stored
 * `.tarnwick/changelists.json` and back. Malformed input is treated in two ways: as an argument it
 * is refused with an error, while in the stored file it yields the default state and the file is
 * left alone. The fixture gives a project to the window label "main" and to no other, so "other"
 * takes the error path of both load and save. Texts that bypass saving are written straight to the
 * file and read with `read_changelists_file`.
 */
#include "vcs/status/changelists.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "support/hostile_files.h"

namespace tarnwick::vcs {
namespace {

using testing::read_file;
using testing::write_file;

class ChangelistStoreTest : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        project = work() / "project";
        fs::create_directories(project);
        // The lambda holds its own copy of the path, so it does not depend on the fixture member.
        // A label without a project answers `nullopt`.
        state.host.window_project_root = [p = project](std::string_view label) {
            return label == "main" ? std::optional(p) : std::nullopt;
        };
    }
    // Works out the path and creates nothing; tests put a plain file, a folder or a planted
    // special file there.
    fs::path file() const { return project / ".tarnwick" / "changelists.json"; }
    fs::path project;
    VcsState state;
};

// The text must be valid JSON, since `parse` throws otherwise. `ASSERT_TRUE` cannot be used in a
// function that returns a value, so a refusal is recorded as a failure and an empty state is
// returned in place of reading an empty result.
ChangelistState parse_state(const std::string& text) {
    auto state = changelist_state_from_json(nlohmann::json::parse(text));
    EXPECT_TRUE(state) << text;
    return state ? *state : ChangelistState{};
}

TEST_F(ChangelistStoreTest, NormalisationTable) {
    struct Case {
        std::string given;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // repeated ids: the later list is dropped with its name and comment
        {R"({"lists":[{"id":"a","name":"A"},{"id":"a","name":"B","comment":"x"}],"active":"a"})",
         R"({"lists":[{"id":"a","name":"A","comment":""}],"active":"a","files":{}})"},
        // unknown active becomes the first list
        {R"({"lists":[{"id":"b","name":"B"},{"id":"c","name":"C"}],"active":"zz"})",
         R"({"lists":[{"id":"b","name":"B","comment":""},{"id":"c","name":"C","comment":""}],"active":"b","files":{}})"},
        // files of no list are dropped, the others stay in byte order
        {R"({"lists":[{"id":"b","name":"B"}],"active":"b","files":{"z.txt":"b","a.txt":"gone","B.txt":"b"}})",
         R"({"lists":[{"id":"b","name":"B","comment":""}],"active":"b","files":{"B.txt":"b","z.txt":"b"}})"},
        // no usable list: the default state, files dropped
        {R"({"lists":[{"id":"","name":"E"}],"active":"","files":{"a":""}})",
         R"({"lists":[{"id":"default","name":"Changes","comment":""}],"active":"default","files":{}})"},
        {R"({"lists":[],"active":"x"})",
         R"({"lists":[{"id":"default","name":"Changes","comment":""}],"active":"default","files":{}})"},
    };
    // Comparing dumped text makes key order part of the check: `ordered_json` keeps the keys as
    // written in the table, where plain `json` would sort "active" before "lists".
    for (const auto& c : cases)
        EXPECT_EQ(to_json(normalize_changelists(parse_state(c.given))).dump(),
                  nlohmann::ordered_json::parse(c.expected).dump())
            << c.given;
}

TEST_F(ChangelistStoreTest, LoadWithoutFileAnswersDefaultAndCreatesNothing) {
    auto loaded = load_changelists(state, "main");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, default_changelist_state());
    EXPECT_EQ(loaded->lists.front().name, "Changes");
    // Loading must not store the default it answers, so looking at projects leaves no files
    // behind.
    EXPECT_FALSE(fs::exists(file()));
    auto none = load_changelists(state, "other");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "git error: this window has no project");
}

TEST_F(ChangelistStoreTest, UnreadableFilesLoadAsDefault) {
    // The repeated `active` has the same value twice, so repetition alone is enough to reject the
    // text. A list's `comment` may be absent but not null, whereas `name` is required.
    const std::vector<std::string> texts = {
        R"({"lists":[{"id":"a","name":"A"}],"active":"a"} x)",
        R"({"lists":[{"id":"a","name":"A"}],"active":"a","files":{"f":null}})",
        R"({"lists":[{"id":"a","name":"A"}],"active":"a","active":"a"})",
        R"({"lists":[{"id":"a","name":"A","comment":null}],"active":"a"})",
        R"({"lists":[{"id":"a"}],"active":"a"})",
        "not json",
    };
    for (const auto& text : texts) {
        write_file(file(), text);
        // Rejection covers the whole file: list "a" is well formed in several texts, yet nothing
        // of it is kept.
        EXPECT_EQ(read_changelists_file(project, file()), default_changelist_state()) << text;
        EXPECT_EQ(read_file(file()), text);  // left as it was
    }
    // The last text is still stored here, and a folder cannot be created over a plain file.
    fs::remove(file());
    fs::create_directories(file());  // a folder where the file goes
    EXPECT_EQ(read_changelists_file(project, file()), default_changelist_state());
}

// Unlike a repeated `active`, a repeated path inside `files` is accepted: "f" is given "a", then
// "b", and ends in "b". The unknown key `extra` does not spoil the file either.
TEST_F(ChangelistStoreTest, RepeatedPathKeepsLastValueAndTrailingWhiteSpaceIsFine) {
    write_file(file(),
               "{\"lists\":[{\"id\":\"a\",\"name\":\"A\"},{\"id\":\"b\",\"name\":\"B\"}],\"active\":\"b\","
               "\"extra\":1,\"files\":{\"f\":\"a\",\"f\":\"b\"}}\n \t\r\n");
    auto loaded = read_changelists_file(project, file());
    EXPECT_EQ(loaded.active, "b");
    EXPECT_EQ(loaded.files, (std::map<std::string, std::string>{{"f", "b"}}));
}

TEST_F(ChangelistStoreTest, SaveStoresNormalisedFormAndGitignoreLines) {
    // `active` names no list and the list carries an unknown key, so the stored text shows both
    // repairs: "nope" becomes "x" and `unknown` is gone.
    auto given =
        parse_state(R"({"lists":[{"id":"x","name":"X","unknown":1}],"active":"nope","files":{"a":"x"}})");
    ASSERT_TRUE(save_changelists(state, "main", given));
    EXPECT_EQ(
        read_file(file()),
        "{\n  \"lists\": [\n    {\n      \"id\": \"x\",\n      \"name\": \"X\",\n      \"comment\": \"\"\n"
        "    }\n  ],\n  \"active\": \"x\",\n  \"files\": {\n    \"a\": \"x\"\n  }\n}");
    auto loaded = load_changelists(state, "main");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->active, "x");
    // An empty state is not refused on saving; normalising turns it into the default one.
    ASSERT_TRUE(save_changelists(state, "main", ChangelistState{}));
    EXPECT_EQ(read_changelists_file(project, file()), default_changelist_state());
    // Two saves have run by now, so this also shows that the second does not append the lines
    // again.
    EXPECT_EQ(read_file(project / ".tarnwick" / ".gitignore"), "/shelf/\n/changelists.json\n");
    auto failed = save_changelists(state, "other", given);
    ASSERT_FALSE(failed);
}

// A project whose changelists.json is a link to /dev/zero, a FIFO or a huge file loads the default
// state, promptly and in bounded memory; one whose .tarnwick links out of it has its save refused,
// and nothing lands outside.
TEST_F(ChangelistStoreTest, AHostileFileLoadsTheDefaultAndASaveDoesNotLeaveTheProject) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        // Clears what the previous kind left, so that the next one can be planted under the same
        // name.
        fs::remove_all(project / ".tarnwick");
        tarnwick::testing::plant_hostile(file(), kind);
        auto run = tarnwick::testing::run_bounded([&] {
            auto loaded = load_changelists(state, "main");
            // State and error both become text, so a load that fails shows its message in the
            // comparison below.
            return loaded ? to_json(*loaded).dump() : loaded.error().message();
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        EXPECT_EQ(run.answer, to_json(default_changelist_state()).dump());
    }
    const fs::path outside = work() / "outside";
    // A relative link is resolved from the folder that holds it, here the project, so both targets
    // reach the same outside folder.
    for (const fs::path& target : {outside, fs::path("../outside")}) {
        SCOPED_TRACE(target.string());
        // `remove_all` deletes a link itself and not what it points to, so the outside folder
        // survives into the second round.
        fs::remove_all(project / ".tarnwick");
        fs::create_directories(outside);
        fs::create_directory_symlink(target, project / ".tarnwick");
        auto saved = save_changelists(state, "main", default_changelist_state());
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().message().find("a link leads out of " + project.string() +
                                               ", so it is not written"),
                  std::string::npos)
            << saved.error().message();
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

TEST_F(ChangelistStoreTest, ArgumentMissingFieldsIsRefused) {
    // Normalising accepts an empty `lists` when `active` is a string, so the last text is refused
    // for the number 3 and not for having no lists.
    for (const auto* text : {R"({"active":"a"})", R"({"lists":[]})",
                             R"({"lists":[{"name":"A"}],"active":"a"})", R"({"lists":[],"active":3})"})
        EXPECT_FALSE(changelist_state_from_json(nlohmann::json::parse(text))) << text;
}

}  // namespace
}  // namespace tarnwick::vcs
