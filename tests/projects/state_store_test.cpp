/*
 * Checks how a project's state is turned into JSON text and back, and how the files holding it are
 * saved, loaded, listed and removed. The first group works on text alone, through parsed_state()
 * and written(); the second uses real files in the fixture's folders. There, loading does more
 * than read: a file that does not parse is renamed and logged, and development records embedded in
 * a state are moved to files of their own, after which the state is rewritten. Tests therefore
 * look at the returned value, the log and the folder together.
 */
#include "projects/state_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "projects/development_records.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// A failed parse is reported together with its text, and an empty state is returned so that the
// test can go on without dereferencing an error.
MachineState parsed_state(std::string_view text) {
    auto state = parse_machine_state(text);
    EXPECT_TRUE(state) << text << ": " << (state ? "" : state.error().message());
    return state ? *state : MachineState{};
}

std::string written(const MachineState& state) { return machine_state_text(state).value(); }

// The input has `root` before `id`, yet the output starts with `id`: the written order is fixed
// and does not follow the file. The four lists and `open` are written even when empty or false,
// while unset optional values leave no key.
TEST(MachineStateText, MinimalFileReadsWithDefaultsAndWritesTheAlwaysKeys) {
    auto state = parsed_state(R"({"root": "/r", "id": "p"})");
    EXPECT_TRUE(state.thread_ids.empty() && state.folders.empty() && state.development_ids.empty());
    EXPECT_FALSE(state.open);
    EXPECT_FALSE(state.view || state.active_thread || state.last_opened_at || state.bootstrap);
    EXPECT_FALSE(state.hidden_from_recents || state.delegate_off);
    EXPECT_EQ(written(state),
              "{\n"
              "  \"id\": \"p\",\n"
              "  \"root\": \"/r\",\n"
              "  \"threadIds\": [],\n"
              "  \"folders\": [],\n"
              "  \"developmentIds\": [],\n"
              "  \"order\": [],\n"
              "  \"open\": false\n"
              "}");
}

TEST(MachineStateText, KnownKeysInTheirOrderThenUnknownKeysSorted) {
    // The keys are shuffled on purpose, so that the expected text proves the writer's own order.
    // Unknown keys survive at the top level, where `alpha` is moved ahead of `zeta`, but inside
    // `zeta` the order b, a stays as read. A folder keeps no unknown keys: its `colour` is gone
    // from the output.
    auto state = parsed_state(R"({
        "zeta": {"b": 1, "a": [true, null]},
        "open": true,
        "delegateOff": true,
        "bootstrap": "tasksAdded",
        "lastOpenedAt": "2024-05-01T10:00:00Z",
        "activeThread": "t1",
        "view": "folders",
        "order": ["x"],
        "alpha": "kept",
        "developmentIds": ["d1"],
        "folders": [{"id": "f", "name": "F", "threadIds": ["t1"], "colour": "red"}],
        "threadIds": ["t1", "t2"],
        "hiddenFromRecents": true,
        "root": "/r",
        "id": "p"})");
    EXPECT_EQ(written(state), R"({
  "id": "p",
  "root": "/r",
  "threadIds": [
    "t1",
    "t2"
  ],
  "folders": [
    {
      "id": "f",
      "name": "F",
      "threadIds": [
        "t1"
      ]
    }
  ],
  "developmentIds": [
    "d1"
  ],
  "order": [
    "x"
  ],
  "view": "folders",
  "activeThread": "t1",
  "open": true,
  "lastOpenedAt": "2024-05-01T10:00:00Z",
  "bootstrap": "tasksAdded",
  "hiddenFromRecents": true,
  "delegateOff": true,
  "alpha": "kept",
  "zeta": {
    "b": 1,
    "a": [
      true,
      null
    ]
  }
})");
    // A second round trip changes nothing.
    EXPECT_EQ(written(parsed_state(written(state))), written(state));
}

TEST(MachineStateText, NullsAndFalseSwitches) {
    auto state = parsed_state(
        R"({"id": "p", "root": "/r", "view": null, "activeThread": null, "lastOpenedAt": null,
            "bootstrap": null, "hiddenFromRecents": false, "delegateOff": false, "open": false})");
    // For these four keys null means the same as a missing key, and none of them is written back
    // as null. The two switches are left out when false, whereas `open` is written either way,
    // which the last check confirms.
    EXPECT_FALSE(state.view || state.active_thread || state.last_opened_at || state.bootstrap);
    const auto text = written(state);
    EXPECT_EQ(text.find("hiddenFromRecents"), std::string::npos);
    EXPECT_EQ(text.find("delegateOff"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find("\"open\": false"), std::string::npos);
}

TEST(MachineStateText, FolderGivenAsThreeElementArray) {
    // The positions stand for id, name and threadIds. The array form is accepted for reading only;
    // writing turns it into the usual object with named keys.
    auto state = parsed_state(R"({"id": "p", "root": "/r", "folders": [["f", "F", ["t"]]]})");
    ASSERT_EQ(state.folders.size(), 1u);
    EXPECT_EQ(state.folders[0].name, "F");
    EXPECT_NE(written(state).find("\"id\": \"f\",\n      \"name\": \"F\""), std::string::npos);
}

TEST(MachineStateText, UnreadableTexts) {
    struct Case {
        std::string_view text;
        std::string_view says;
    };
    // A few rules differ from what the tests above accept. Null is fine for `view` but not for
    // `threadIds`, which must be a list if it is present. The array form of a folder needs three
    // elements, so ["f", "F"] fails with length 2. A known key given twice is an error, also
    // inside a folder, while unknown keys may repeat.
    for (auto [text, says] : std::initializer_list<Case>{
             {"", ""},
             {R"({"id": "p", "root": "/r"} x)", ""},
             {"\xEF\xBB\xBF{\"id\": \"p\", \"root\": \"/r\"}", "byte-order mark"},
             {R"({"id": "p"})", "missing field `root`"},
             {R"({"root": "/r"})", "missing field `id`"},
             {R"({"id": "p", "root": "/r", "threadIds": [], "threadIds": []})",
              "duplicate field `threadIds`"},
             {R"({"id": "p", "root": "/r", "view": "grid"})", "unknown variant `grid`"},
             {R"({"id": "p", "root": "/r", "bootstrap": "done"})", "unknown variant `done`"},
             {R"({"id": "p", "root": "/r", "threadIds": null})", "field `threadIds`"},
             {R"({"id": "p", "root": "/r", "open": "yes"})", "field `open`"},
             {R"({"id": "p", "root": "/r", "folders": [{"id": "f"}]})", "missing field `name`"},
             {R"({"id": "p", "root": "/r", "folders": [["f", "F"]]})", "invalid length 2"},
             {R"({"id": "p", "root": "/r", "folders": [{"id": "f", "id": "g", "name": "F"}]})",
              "duplicate field `id`"},
             {R"([1, 2])", "expected struct MachineState"},
         }) {
        auto state = parse_machine_state(text);
        ASSERT_FALSE(state) << text;
        EXPECT_NE(state.error().message().find(says), std::string::npos)
            << text << " -> " << state.error().message();
    }
    // An unknown key given twice keeps the later value; so does a nested duplicate of unknown keys.
    auto state = parsed_state(R"({"id": "p", "root": "/r", "x": 1, "x": 2, "y": {"k": 1, "k": 2}})");
    EXPECT_EQ(state.extra.at("x"), 2);
    EXPECT_EQ(state.extra.at("y").at("k"), 2);
}

using StateStore = ProjectsTest;

TEST_F(StateStore, SaveAndLoadRoundTrip) {
    MachineState state{.id = "p1", .root = "/repo", .thread_ids = {"t"}, .open = true};
    // An unknown key is added so that the comparison of the two texts below also shows that such
    // keys survive the trip through the file.
    state.extra["later"] = "kept";
    ASSERT_TRUE(save_project_state(state));
    EXPECT_TRUE(fs::exists(state_file("p1")));
    auto loaded = load_project_state("p1").value();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(written(*loaded), written(state));
    // Only the state file is left in the folder; no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(projects_dir()), fs::directory_iterator()), 1);
}

// Having no state is a normal answer, not a failure: loading gives a result that holds nothing,
// removing succeeds with nothing to remove, and neither is logged.
TEST_F(StateStore, MissingStateIsNoneAndRemovingItSucceeds) {
    EXPECT_FALSE(load_project_state("nobody").value());
    EXPECT_TRUE(remove_project_state("nobody"));
    EXPECT_TRUE(log_lines().empty());
}

// The broken files beside the state file, by name.
std::vector<fs::path> set_aside_beside(const fs::path& file) {
    // The text after ".broken-" is not fixed, so the files are found by prefix: p.json matches
    // p.json.broken- followed by anything, but not p.json itself.
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".broken-"))
            out.push_back(entry.path());
    return out;
}

TEST_F(StateStore, UnreadableStateIsNoneLoggedAndSetAside) {
    // This is valid JSON with a value that `view` does not know. The load still succeeds, holding
    // no state, and the file is renamed rather than deleted, so its content can be recovered
    // unchanged.
    write_file(state_file("p"), R"({"id": "p", "root": "/r", "view": "grid"})");
    EXPECT_FALSE(load_project_state("p").value());
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_TRUE(log_lines()[0].starts_with("[projects] " + state_file("p").string() + " could not be read ("))
        << log_lines()[0];
    EXPECT_NE(log_lines()[0].find("; it was set aside as p.json.broken-"), std::string::npos)
        << log_lines()[0];
    EXPECT_FALSE(fs::exists(state_file("p")));
    auto aside = set_aside_beside(state_file("p"));
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), R"({"id": "p", "root": "/r", "view": "grid"})");
}

TEST_F(StateStore, StateThatIsNotUtf8IsAnIoError) {
    // The byte 0xFF cannot occur in UTF-8. Such a file makes the load itself fail, unlike text
    // that can be read but not parsed, which gives an empty result. Callers have to handle both
    // outcomes.
    write_file(state_file("p"), "{\"id\": \"p\", \"root\": \"/r\xff\"}");
    auto loaded = load_project_state("p");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind_name(), "ioError");
}

TEST_F(StateStore, ListingTakesOnlyReadableJsonFiles) {
    write_file(projects_dir() / "a.json", R"({"id": "a", "root": "/a"})");
    write_file(projects_dir() / "b.JSON", R"({"id": "b", "root": "/b"})");
    write_file(projects_dir() / ".project-a.12.0.tmp", R"({"id": "t", "root": "/t"})");
    write_file(projects_dir() / "c.json", "{not json");
    write_file(projects_dir() / "d.json",
               "{\"id\": \"d\", \"root\": \"\xff\"}");  // not text: skipped quietly
    // Five files lead to one state. b.JSON is passed over because the extension is compared by
    // exact case, and the .tmp file because it is not a state file even though its content would
    // parse. c.json is logged and set aside as a single load would do, and d.json adds no log
    // line. One bad file must not make the whole listing fail.
    auto states = list_project_states().value();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].id, "a");
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_TRUE(log_lines()[0].starts_with("[projects] " + (projects_dir() / "c.json").string() +
                                           " could not be read ("))
        << log_lines()[0];
    EXPECT_EQ(set_aside_beside(projects_dir() / "c.json").size(), 1u);
}

TEST_F(StateStore, ListingAMissingFolderIsEmpty) { EXPECT_TRUE(list_project_states().value().empty()); }

TEST_F(StateStore, IdsThatAreNotOneComponentNameNoFile) {
    write_file(data_dir() / "victim.json", R"({"id": "victim", "root": "/v"})");
    // The last id needs its explicit length of 3; built from the literal alone it would end at the
    // zero byte and become the valid id "a". All four operations must refuse these ids, because an
    // id becomes part of a file name and could otherwise lead out of the projects folder.
    for (std::string id :
         std::vector<std::string>{"../victim", "..", "a/b", "/etc/passwd", "", std::string("a\0b", 3)}) {
        EXPECT_FALSE(project_state_path(id)) << id;
        EXPECT_FALSE(load_project_state(id)) << id;
        EXPECT_FALSE(remove_project_state(id)) << id;
        EXPECT_FALSE(save_project_state(MachineState{.id = id, .root = "/x"})) << id;
    }
    EXPECT_TRUE(fs::exists(data_dir() / "victim.json"));
    EXPECT_EQ(read_file(data_dir() / "victim.json"), R"({"id": "victim", "root": "/v"})");
}

TEST_F(StateStore, EmbeddedDevelopmentsMoveToTheStoreOnLoad) {
    const fs::path developments = quorrel_home() / "developments";
    write_file(developments / "d1.json",
               R"({"id": "d1", "createdAt": "2024-01-01T00:00:00Z", "name": "old"})");
    // `d1` is both listed and embedded, and a record for it is already stored; `d2` is only
    // embedded and has an empty creation time. After the move the ids are d1, d2: the new one is
    // appended, and the known one is not repeated.
    write_file(state_file("p"), R"({"id": "p", "root": "/r", "developmentIds": ["d1"], "developments": [
        {"id": "d1", "createdAt": "2024-01-01T00:00:00Z", "name": "embedded"},
        {"id": "d2", "createdAt": "", "name": "second"}]})");
    auto state = load_project_state("p").value();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->developments.empty());
    EXPECT_EQ(state->development_ids, (std::vector<std::string>{"d1", "d2"}));
    // The record already in the store stays as it was; the other is written with a creation time.
    EXPECT_EQ(read_development(developments, "d1")->at("name"), "old");
    auto moved = read_development(developments, "d2");
    ASSERT_TRUE(moved);
    // A time such as 2024-01-01T00:00:00Z has 20 characters, so the empty value was replaced
    // without the test depending on the clock.
    EXPECT_EQ(moved->at("createdAt").get<std::string>().size(), 20u);
    // The file was rewritten in the new form.
    auto stored = parse_machine_state(read_file(state_file("p"))).value();
    EXPECT_TRUE(stored.developments.empty());
    EXPECT_EQ(stored.development_ids, (std::vector<std::string>{"d1", "d2"}));
}

TEST_F(StateStore, AStoredDevelopmentThatCannotBeReadIsSetAsideBeforeTheEmbeddedOneIsMoved) {
    const fs::path developments = quorrel_home() / "developments";
    // The text breaks off inside a string, so the stored record does not parse. It must be renamed
    // before the embedded record takes its file name, or the damaged bytes would be overwritten
    // and lost.
    const std::string cut = R"({"id": "d1", "createdAt": "2024-01-01T00:00:00Z", "name": "st)";
    write_file(developments / "d1.json", cut);
    write_file(state_file("p"), R"({"id": "p", "root": "/r", "developments": [
        {"id": "d1", "createdAt": "2024-01-01T00:00:00Z", "name": "embedded"}]})");
    ASSERT_TRUE(load_project_state("p").value());
    auto aside = set_aside_beside(developments / "d1.json");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), cut);
    EXPECT_EQ(read_development(developments, "d1")->at("name"), "embedded");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("; it was set aside as d1.json.broken-"), std::string::npos) << lines[0];
}

TEST_F(StateStore, AnEmbeddedDevelopmentThatCannotBeWrittenStaysInTheState) {
    const fs::path developments = quorrel_home() / "developments";
    write_file(developments / "d1.json", R"({"id": "d1", "createdAt": "2024-01-01T00:00:00Z"})");
    // A folder named like the second record's file makes its write fail.
    fs::create_directories(developments / "d2.json");
    // `d1` already has a stored record, so its move needs no write, while the write of `d2` fails.
    // The load still succeeds: `d1` ends up in the id list, and `d2` stays embedded and out of
    // that list, so no id points to a record that was not stored.
    write_file(state_file("p"), R"({"id": "p", "root": "/r", "developments": [
        {"id": "d1", "createdAt": "2024-01-01T00:00:00Z"}, {"id": "d2", "createdAt": "x"}]})");
    auto state = load_project_state("p").value();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->development_ids, (std::vector<std::string>{"d1"}));
    ASSERT_EQ(state->developments.size(), 1u);
    EXPECT_EQ(state->developments[0]["id"], "d2");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(
        "[developments] 'd2' could not be moved to the catalog and stays in the project: "));
    // Rewritten once, with the record that stayed.
    auto stored = parse_machine_state(read_file(state_file("p"))).value();
    // The file must agree with the returned state. Had `d2` been dropped from the rewritten text,
    // its last copy would be gone.
    EXPECT_EQ(stored.development_ids, (std::vector<std::string>{"d1"}));
    EXPECT_EQ(stored.developments.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::projects
