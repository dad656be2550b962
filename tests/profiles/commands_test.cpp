/*
 * Calls the profile commands by name with JSON arguments and checks both the reply and the files
 * left under the temporary home. The tests use value where a command should succeed, failure where
 * it should answer an error object, and answer where the ok flag or the exact reply text matters.
 * Steps within a test build on each other: a save is followed by a list and a delete, and a setup
 * check by its repair.
 */
#include "profiles/commands.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "profiles/mcp_wiring.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::KeptReply;
using testing::TempHome;

// The six commands through the real dispatcher on a temporary maker's folder. The test program has
// no shipped profiles beside it.
class ProfileCommands : public tarnwick::testing::Dispatching<TempHome> {};

// The steps share one home and depend on their order, from an empty list to a second delete that
// must fail.
TEST_F(ProfileCommands, SaveListAndDelete) {
    EXPECT_EQ(value("profiles_list"), json::array());

    // The id is not yet a slug, the env keys are out of order and args is left out, so the stored
    // form differs from the input in each of these points.
    const json mine = json::parse(
        R"({"id":"My Agent","name":"Mine","command":"agent","resume":{"kind":"cwd"},"env":{"B":"2","A":"1"}})");
    // The raw text is compared because parsed JSON objects are equal whatever their key order or
    // spacing, which would hide a change in the stored layout.
    const auto saved = answer("profile_save", {{"profile", mine}});
    ASSERT_TRUE(saved.ok) << saved.json_text;
    // The stored profile, compact, under the slug of its id.
    EXPECT_EQ(
        saved.json_text,
        R"({"id":"my-agent","name":"Mine","command":"agent","args":[],"env":{"A":"1","B":"2"},"resume":{"kind":"cwd"}})");
    EXPECT_TRUE(fs::exists(quorrel_home() / "agents" / "my-agent.json"));
    EXPECT_EQ(value("profiles_list"), json::array({json::parse(saved.json_text)}));

    // No thread uses the profile, so the list of affected ones is empty.
    EXPECT_EQ(value("profile_delete", {{"id", "my-agent"}}), json::parse(R"({"affectedThreadIds":[]})"));
    // Deleting again shows that the first call really removed it, and that a missing profile is an
    // error and not a silent success.
    const json gone = failure("profile_delete", {{"id", "my-agent"}});
    EXPECT_EQ(gone["kind"], "profileNotFound");
    EXPECT_EQ(gone["message"], "agent profile 'my-agent' was not found");
}

TEST_F(ProfileCommands, ARefusedSaveAnswersTheErrorAndAnUnreadableProfileTheShellsText) {
    // A blank command still parses as a profile and is refused only by the save itself, so the
    // answer is an error object with a kind. The cases below fail earlier, while the arguments are
    // read, and answer a bare string.
    const json invalid = failure(
        "profile_save",
        {{"profile", json::parse(R"({"id":"x","name":"X","command":"  ","resume":{"kind":"none"}})")}});
    EXPECT_EQ(invalid["kind"], "profileInvalid");
    EXPECT_EQ(invalid["message"],
              "agent profile 'x' is not valid: a profile without an executable is not a profile");

    struct Case {
        json args;
        std::string text;
    };
    const std::vector<Case> cases{
        {json{{"profile", json::parse(R"({"id":"x","name":"X","resume":{"kind":"none"}})")}},
         "invalid args `profile` for command `profile_save`: missing field `command`"},
        {json{{"profile", json::parse(R"({"id":"x","name":"X","command":"c","resume":{"kind":"later"}})")}},
         "invalid args `profile` for command `profile_save`: unknown variant `later`, expected one of "
         "`none`, `cwd`, `id`"},
        {json::object(),
         "invalid args `profile` for command `profile_save`: command profile_save missing required key "
         "profile"},
    };
    for (const auto& c : cases) {
        const auto got = answer("profile_save", c.args);
        EXPECT_FALSE(got.ok);
        // json(c.text) is a JSON string, so an error object with the same message inside would not
        // match.
        EXPECT_EQ(json::parse(got.json_text), json(c.text)) << c.args.dump();
    }
    // Covers the refusals above together: none of them may even create the folder.
    EXPECT_FALSE(fs::exists(quorrel_home() / "agents"));
}

TEST_F(ProfileCommands, ChoicesDefaultsAndTheDefaultVia) {
    EXPECT_EQ(value("launch_profile_choices", {{"roles", json::array()}}),
              json::parse(R"({"installed":{},"preselected":{}})"));
    // A string in place of the array is refused and not treated as a list of one.
    EXPECT_FALSE(answer("launch_profile_choices", {{"roles", "dev"}}).ok);

    // Restoring needs a shipped profile directory, and without one it must report an error.
    const json restore = failure("profiles_restore_defaults");
    EXPECT_EQ(restore["kind"], "notImplemented");
    EXPECT_EQ(restore["message"], "not implemented yet: no shipped profile directory was found");

    // An unknown profile has no default, which is an empty object and not an error.
    EXPECT_EQ(value("mcp_integration_default_via", {{"profile", "unknown"}}), json::object());
}

// Goes from a profile without a waiting setup, which can't be repaired, to one with a single TOML
// step, checked before and after its repair.
TEST_F(ProfileCommands, WaitingSetupCheckAndRepair) {
    const json bare = json::parse(R"({"id":"w","name":"W","command":"agent","resume":{"kind":"none"}})");
    // Having no steps doesn't count as ready.
    EXPECT_EQ(value("waiting_setup_check", {{"profile", bare}}),
              json::parse(R"({"profileReady":false,"steps":[],"verified":"unknown"})"));
    const json refused = failure("waiting_setup_repair", {{"profile", bare}});
    EXPECT_EQ(refused["kind"], "ioError");
    // The refused repair must not leave the profile saved.
    EXPECT_FALSE(fs::exists(quorrel_home() / "agents" / "w.json"));

    json profile = bare;
    profile["waitingSetup"] = json::parse(R"({"file":".agent/waiting","steps":[
        {"kind":"tomlMerge","path":"~/.agent/config.toml","marker":"tarnwick","value":{"notify":["tarnwick-mark"]}}]})");
    // The check runs before anything is written, so the step is unsatisfied, and its path is
    // reported with `~` already resolved.
    const json before = value("waiting_setup_check", {{"profile", profile}});
    EXPECT_EQ(before["steps"][0]["satisfied"], false);
    EXPECT_EQ(before["steps"][0]["path"], (home() / ".agent" / "config.toml").string());
    EXPECT_FALSE(before.contains("outdated"));

    const json repaired = value("waiting_setup_repair", {{"profile", profile}});
    // Repair copies `waitingSetup.file` into the profile's waitingFile.
    EXPECT_EQ(repaired["profile"]["waitingFile"], ".agent/waiting");
    EXPECT_EQ(repaired["status"]["profileReady"], true);
    EXPECT_EQ(repaired["status"]["steps"][0]["satisfied"], true);
    // The file didn't exist, so it holds the step's value and nothing else; the marker is not
    // written into it.
    EXPECT_EQ(testing::read_file(home() / ".agent" / "config.toml"), "notify = [\"tarnwick-mark\"]\n");
    EXPECT_TRUE(fs::exists(quorrel_home() / "agents" / "w.json"));
    // The repair also records its change under the profile's id, apart from the saved profile.
    EXPECT_TRUE(read_mcp_changes(data_dir() / "mcp").contains("w"));
}

}  // namespace
}  // namespace tarnwick::profiles
