/*
 * Checks the JSON that describes projects to the front end, and the reading of two command
 * arguments. Summaries are built from a declaration, an optional machine state, the known threads
 * and the stored development records, and are then compared as whole strings. That makes key order
 * and the presence of optional keys part of the contract, so adding or moving a field changes the
 * expected texts. Folder-based tests use the fixture's real directories, while the record and
 * argument tests need no files.
 */
#include "projects/summary.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tarnwick::projects {
namespace {

using nlohmann::json;
using testing::ProjectsTest;
using testing::write_file;

using Summary = ProjectsTest;

TEST_F(Summary, ExternalFoldersAsTheFrontEndSeesThem) {
    const auto root = folder("proj");
    folder("proj/lib");
    folder("sibling");
    std::vector<DeclaredExternal> declared = {
        {"."}, {"lib"}, {"..\\sibling"}, {"missing/x"}, {(root / "lib").string()}, {"C:\\code"}};
    auto folders = external_folders(root, declared);
    struct Expect {
        bool outside, missing, portable;
    };
    // The rows follow `declared` by index, so the two lists must be changed together. Whether a
    // path is outside does not depend on its existence: missing/x is absent but still counts as
    // inside the root. An absolute path is not portable even when it points into the root, as the
    // fifth row shows.
    const std::vector<Expect> expected = {
        {true, false, true},    // the root itself counts as outside
        {false, false, true},   // an existing subfolder
        {true, false, true},    // a sibling written with a backslash
        {false, true, true},    // relative and absent
        {false, false, false},  // absolute, inside the root
        {true, true, false},    // a drive letter is absolute whatever the system
    };
    ASSERT_EQ(folders.size(), expected.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(folders[i].path, declared[i].path);
        EXPECT_EQ(folders[i].outside, expected[i].outside) << declared[i].path;
        EXPECT_EQ(folders[i].missing, expected[i].missing) << declared[i].path;
        EXPECT_EQ(folders[i].portable, expected[i].portable) << declared[i].path;
    }
}

TEST_F(Summary, BuiltFromTheFileTheStateAndTheKnownThreads) {
    const auto root = folder("proj");
    write_file(quorrel_home() / "developments" / "d1.json", R"({"id": "d1", "z": 1, "a": 2})");
    write_file(quorrel_home() / "developments" / "broken.json", "{");
    Declared declared{.id = "p",
                      .name = "P",
                      .description = "d",
                      .agent_profile_id = "claude",
                      .trunk = "dev",
                      .auto_propose = false};
    // The lists contain entries that must drop out. "gone" is not a known thread, so t1, gone, t2,
    // t1 becomes t1, t2, t1, with order and repetition kept. Of the developments only `d1`
    // remains, because broken.json does not parse and `absent` has no file.
    MachineState state{.id = "p",
                       .root = root.string(),
                       .thread_ids = {"t1", "gone", "t2", "t1"},
                       .development_ids = {"broken", "d1", "absent"},
                       .view = ProjectView::flat,
                       .open = true,
                       .bootstrap = BootstrapStage::tasks_added,
                       .delegate_off = true};
    // The stored record has z before a, which tells the two output forms apart: the text form
    // keeps that order, and the JSON value sorts it.
    auto summary = build_project_summary(root, declared, state, {"t1", "t2"}, std::nullopt);
    EXPECT_EQ(
        write_project_json(summary),
        R"({"id":"p","name":"P","description":"d","root":")" + root.string() +
            R"(","externals":[],"agentProfileId":"claude","open":true,"view":"flat","threadIds":["t1","t2","t1"],)"
            R"("developments":[{"id":"d1","z":1,"a":2}],"trunk":"dev","autoPropose":false,)"
            R"("bootstrap":"tasksAdded","delegateOff":true})");
    // The phone's form carries the same values with every object's keys sorted.
    EXPECT_EQ(
        to_json_value(summary).dump(),
        R"({"agentProfileId":"claude","autoPropose":false,"bootstrap":"tasksAdded","delegateOff":true,)"
        R"("description":"d","developments":[{"a":2,"id":"d1","z":1}],"externals":[],"id":"p","name":"P",)"
        R"("open":true,"root":")" +
            root.string() + R"(","threadIds":["t1","t2","t1"],"trunk":"dev","view":"flat"})");

    // Without a state: closed, no lists, none of the state's keys; the duplicate root when given.
    auto bare = build_project_summary(root, Declared{.id = "p", .name = "P"}, std::nullopt, {"t1"}, "/other");
    // An empty description is still written, whereas an unset profile, trunk or autoPropose leaves
    // no key at all.
    EXPECT_EQ(write_project_json(bare),
              R"({"id":"p","name":"P","description":"","root":")" + root.string() +
                  R"(","externals":[],"open":false,"threadIds":[],"developments":[],)"
                  R"("duplicateOf":"/other"})");
}

TEST_F(Summary, RecentEntries) {
    const auto named = folder("named");
    write_file(named / ".tarnwick" / "project.json", R"({"id": "n", "name": "Named project"})");
    struct Case {
        MachineState state;
        std::string json;
    };
    // The name is taken from the project file if there is one, otherwise from the last part of the
    // root, and finally from the id. A trailing slash is ignored for the name but kept in `root`.
    // The path "/" has no last part, so that entry is called "top" after its id.
    const std::vector<Case> cases = {
        {{.id = "n", .root = named.string(), .last_opened_at = "2024-01-01T00:00:00Z"},
         R"({"id":"n","name":"Named project","root":")" + named.string() +
             R"(","missing":false,"lastOpenedAt":"2024-01-01T00:00:00Z"})"},
        {{.id = "g", .root = (work() / "gone-folder").string()},
         R"({"id":"g","name":"gone-folder","root":")" + (work() / "gone-folder").string() +
             R"(","missing":true})"},
        {{.id = "slash", .root = folder("trailing").string() + "/"},
         R"({"id":"slash","name":"trailing","root":")" + folder("trailing").string() +
             R"(/","missing":false})"},
        {{.id = "top", .root = "/"}, R"({"id":"top","name":"top","root":"/","missing":false})"},
    };
    for (const auto& [state, expected] : cases)
        EXPECT_EQ(write_recent_project_json(recent_project_entry(state)), expected);
}

TEST(SummaryRecords, AnswerRecordsKeepTheirFieldOrder) {
    // An unset origin or name is written as null, while an unset `reason` is left out, as the next
    // two checks on the import record show.
    EXPECT_EQ(to_json(FolderCheck{}).dump(), R"({"isGit":false,"origin":null,"matches":false})");
    EXPECT_EQ(to_json(ImportProjectCheck{}).dump(), R"({"state":"none","name":null,"alreadyOpen":false})");
    EXPECT_EQ(to_json(ImportProjectCheck{.state = ImportProjectState::unreadable, .reason = "bad"}).dump(),
              R"({"state":"unreadable","name":null,"alreadyOpen":false,"reason":"bad"})");
    EXPECT_EQ(to_json(PlannedBranch{"r", "b", "main", TrunkSource::model}).dump(),
              R"({"repository":"r","branch":"b","trunk":"main","trunkSource":"model"})");
    // `default` is a C++ keyword, hence the underscore in the enumerator; the written text has to
    // be without it.
    EXPECT_EQ(to_json(RepoTrunk{"r", "main", TrunkSource::default_}).dump(),
              R"({"repo":"r","trunk":"main","trunkSource":"default"})");
    // Fields not named here keep their defaults and must still appear: empty strings, false
    // switches, an empty list and a nested `project` in its "none" state.
    ImportProbe probe{.steps = {{.to = "2", .adrs = {"a"}, .title = "t", .changes = {{"f", "w"}}}},
                      .regenerate = {{"g", "why"}}};
    EXPECT_EQ(
        to_json(probe).dump(),
        R"({"from":"","stamped":false,"to":"","behind":false,"steps":[{"to":"2","adrs":["a"],"title":"t",)"
        R"("changes":[{"file":"f","what":"w"}]}],"regenerate":[{"file":"g","why":"why"}],"git":false,)"
        R"("dirty":false,"dirtyEntries":[],"project":{"state":"none","name":null,"alreadyOpen":false}})");
    ImportResult result{.opened = OpenOutcome::already_open,
                        .repositories = {{"i", "p", true, false, "d", "r"}},
                        .problems = {{"f", "w", "m"}}};
    auto written = to_json(result);
    EXPECT_EQ(written["opened"], "alreadyOpen");
    EXPECT_EQ(
        written["repositories"].dump(),
        R"([{"id":"i","path":"p","exists":true,"alreadyExternal":false,"declaredPath":"d","remote":"r"}])");
    EXPECT_EQ(write_clone_path_json("/x"), R"({"path":"/x"})");
    EXPECT_EQ(to_text(InstructionsDegradation::entry_unavailable), "entryUnavailable");
    EXPECT_EQ(to_text(Residence::stellwort), "stellwort");
}

TEST(SummaryArguments, View) {
    // A missing view and a null one both mean that no view was given, which is a success without a
    // value. Anything else must be a known name, or the call fails.
    EXPECT_EQ(read_view_argument(json::object(), "project_update").value(), std::nullopt);
    EXPECT_EQ(read_view_argument(json{{"view", nullptr}}, "project_update").value(), std::nullopt);
    EXPECT_EQ(read_view_argument(json{{"view", "folders"}}, "project_update").value(), ProjectView::folders);
    auto grid = read_view_argument(json{{"view", "grid"}}, "project_update");
    ASSERT_FALSE(grid);
    EXPECT_EQ(grid.error().message(),
              "invalid args `view` for command `project_update`: unknown variant `grid`, expected `flat` or "
              "`folders`");
    // A value that is not a string, and arguments that are not an object, are errors too and do
    // not count as a missing view.
    EXPECT_FALSE(read_view_argument(json{{"view", 1}}, "project_update"));
    EXPECT_FALSE(read_view_argument(json::array(), "project_update"));
}

TEST(SummaryArguments, Residence) {
    EXPECT_EQ(read_residence_argument(json{{"residence", "github"}}, "project_topology_set").value(),
              Residence::github);
    // Besides the plain string, an object with the name as its key and null as its value is
    // accepted. With another value, such as 1 in the last case below, it is refused.
    EXPECT_EQ(read_residence_argument(json{{"residence", {{"stellwort", nullptr}}}}, "project_topology_set")
                  .value(),
              Residence::stellwort);
    // The empty object comes first because it marks the difference from the view argument: a
    // residence is required, so leaving it out is an error.
    for (const json& args : {json::object(), json{{"residence", "gitlab"}}, json{{"residence", 3}},
                             json{{"residence", {{"github", 1}}}}})
        EXPECT_FALSE(read_residence_argument(args, "project_topology_set")) << args.dump();
    EXPECT_NE(read_residence_argument(json{{"residence", "gitlab"}}, "project_topology_set")
                  .error()
                  .message()
                  .find("`github` or `stellwort`"),
              std::string::npos);
}

}  // namespace
}  // namespace tarnwick::projects
