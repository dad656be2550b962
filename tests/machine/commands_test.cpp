/*
 * The preferences commands are called by name with JSON arguments, and the tests check the answer
 * text, the stored file and the effect on the vigil. The environment is the base of the
 * dispatching fixture, so its variables are in place for the application made on top of it. The
 * vigil is reached through a global function and keeps its inputs between calls, so a test that
 * uses it sets them first and releases them at the end.
 */
#include "machine/commands.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/dispatch.h"
#include "machine/keep_awake.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::machine {
namespace {

using nlohmann::json;
using namespace tarnwick::testing;

// The environment the application is made in.
class PreferencesEnvironment : public TempHome {
protected:
    // A folder that does not exist keeps an engine installed on this machine from being found
    // through PATH, and makes the list of searched folders predictable.
    ScopedEnv path_{"PATH", "/nonexistent-for-the-engine-search"};
    // No system bus: the keep-awake request is the logged no-op, whatever this machine runs.
    ScopedEnv bus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent-system-bus"};
};

// The preferences commands through the real dispatcher, on a temporary home.
class PreferencesCommands : public Dispatching<PreferencesEnvironment> {
protected:
    fs::path file() const { return data_dir() / "preferences.json"; }
};

TEST_F(PreferencesCommands, SaveThenLoadKeepsStoredSecretsAndAnswersDerivedMembers) {
    // This stored row is the secret that the load must answer, whatever list the front end sends
    // with its save.
    ASSERT_TRUE(upsert_secret_row("GH_TOKEN", kSecretMask));
    // The record mixes what a save keeps with what it must not take over: the secret X and the
    // true drovikarExeMissing do not come back from the load, while the unknown member
    // newerFrontEnd does.
    auto saved =
        answer("preferences_save", {{"preferences",
                                     {{"stellwortUrl", "https://coord.example"},
                                      {"secrets", json::array({{{"name", "X"}, {"lastFour", "1234"}}})},
                                      {"drovikarExeMissing", true},
                                      {"newerFrontEnd", 1}}}});
    ASSERT_TRUE(saved.ok) << saved.json_text;
    EXPECT_EQ(saved.json_text, "null");

    auto loaded = answer("preferences_load");
    ASSERT_TRUE(loaded.ok) << loaded.json_text;
    // Member order as the front end gets it: known members in their order, unknown ones last.
    EXPECT_EQ(loaded.json_text,
              R"({"drovikarExeMissing":false,"drovikarExeSearched":["/nonexistent-for-the-engine-search",")" +
                  (home() / ".local/bin").string() + R"(",")" + (home() / ".cargo/bin").string() +
                  R"("],"stellwortUrl":"https://coord.example","stellwortClientTokenPathMissing":false,)"
                  R"("secrets":[{"name":"GH_TOKEN","lastFour":")" +
                  std::string(kSecretMask) + R"("}],"newerFrontEnd":1})");
}

TEST_F(PreferencesCommands, SaveAppliesTheKeepAwakeSwitch) {
    // Both inputs start as off, so what is held later depends on the switch and on the pilot
    // alone.
    vigil().set_pilot(false);
    vigil().set_runs(false);
    ASSERT_TRUE(answer("preferences_save", {{"preferences", {{"keepAwakeDuringRuns", false}}}}).ok);
    vigil().set_pilot(true);
    EXPECT_FALSE(vigil().holds_request());
    // Left out means on.
    ASSERT_TRUE(answer("preferences_save", {{"preferences", json::object()}}).ok);
    // The pilot input is still on from above, so the save itself takes the request; no further
    // change of input is needed.
    EXPECT_TRUE(vigil().holds_request());
    vigil().set_pilot(false);
    EXPECT_FALSE(vigil().holds_request());
}

TEST_F(PreferencesCommands, ARecordOfTheWrongShapeIsRefusedBeforeTheCommandRuns) {
    // The three cases are a missing argument, an argument that is not an object, and an object
    // with one member of the wrong type.
    for (const json& args :
         {json::object(), json{{"preferences", "x"}}, json{{"preferences", {{"stellwortDomains", "one"}}}}}) {
        auto got = answer("preferences_save", args);
        EXPECT_FALSE(got.ok) << args;
        EXPECT_NE(got.json_text.find("preferences"), std::string::npos) << got.json_text;
    }
    // No file at all shows that nothing was stored on the way to the refusal.
    EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace tarnwick::machine
