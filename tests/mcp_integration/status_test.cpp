// The integration status and test of a launch profile, and its global registration, on temporary
// homes with the real server program.
#include <gtest/gtest.h>

#include "core/error.h"
#include "mcp_integration/global.h"
#include "mcp_integration/status.h"
#include "profiles/mcp_wiring.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::mcp_integration {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Status and response checks run this program from the build tree, so it has to be built first.
fs::path server_program() { return fs::path(TARNWICK_BINARY_DIR) / "programs" / "tarnwick-mcp"; }

// The extra text goes in just before the closing brace, so it is either empty or starts with a
// comma, as in ,"mcp":{...}.
profiles::AgentProfile profile(std::string_view id, std::string_view more = "") {
    auto parsed = profiles::agent_profile_from_json_text(
        R"({"id":")" + std::string(id) + R"(","name":"A","command":"agent","resume":{"kind":"none"})" +
        std::string(more) + "}");
    // An ASSERT cannot be used in a function that returns a value, so a parse error is reported
    // with EXPECT.
    EXPECT_TRUE(parsed) << parsed.error().message();
    return *parsed;
}

// The error's kind, message and data as the front end gets them.
json error_json(const AppError& error) {
    json out = app_error_to_json_value(error);
    // Without this member the whole object can be compared with an expected one of three members.
    out.erase("leftBehind");
    return out;
}

// Thread ids shaped as the program makes them: an id as short as "t1" turns up in the paths of the
// checkout, where the check for a thread's identity in a configuration rightly finds it.
const std::string kT1 = "7c3e2a10-5b4d-4f6e-9a81-0d2c3b4a5e61";
// kT1 and kT4 belong to profile p and kT2 to profile q in the fixture's world. kT3 is in no part
// of it, and kT9 is only a live session.
const std::string kT2 = "1f0b9c8d-2e3a-4b5c-8d6e-7f8091a2b3c4";
const std::string kT3 = "a4b5c6d7-e8f9-4a0b-9c1d-2e3f4a5b6c7d";
const std::string kT4 = "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9";
const std::string kT9 = "c0d1e2f3-a4b5-4c6d-8e7f-90a1b2c3d4e5";

// Each test gets its own home with the same world, and may copy that world to vary it. The global
// registration tests build on this fixture too.
class McpStatusAndTest : public TempHome {
protected:
    void TearDown() override { reset_mcp_switch(); }
    // The file is named after the thread, so a second footprint of the same thread replaces the
    // first.
    void footprint(std::string_view thread, std::string_view at) {
        write_file(data_dir() / "mcp" / "footprints" / (std::string(thread) + ".json"),
                   json{{"at", at}, {"thread", thread}}.dump());
    }
    // The two sessions of p lie on either side of 10:00, the time at which the first test marks
    // the profile as changed.
    McpWorld world_{.threads = {{kT1, "p"}, {kT4, "p"}, {kT2, "q"}},
                    .live_sessions = {kT1, kT4, kT9},
                    .session_starts = {{kT1, "2025-01-01T09:00:00Z"}, {kT4, "2025-01-01T10:30:00Z"}},
                    .server = server_program()};
};

TEST_F(McpStatusAndTest, AProfileServedThroughTheSwitchIsVerifiedByItsFootprint) {
    const auto p = profile("p", R"(,"mcp":{"args":["--mcp-config","{mcpConfig}"],"passesThread":true})");
    set_switch_enabled(true, [] { return probe_local_mcp_server(server_program()); });
    // The time of the change is given by hand, so that footprints and session starts can be placed
    // exactly before, at and after it.
    ASSERT_TRUE(profiles::write_mcp_changes(data_dir() / "mcp", {"p"}, "2025-01-01T10:00:00Z"));
    footprint(kT1, "2025-01-01T10:00:00Z");  // the same second: not later
    footprint(kT2, "2025-01-01T11:00:00Z");  // another profile's thread
    footprint(kT3, "2025-01-01T11:00:00Z");  // no such thread

    // None of the three footprints counts yet, so identity stays unverified while the other three
    // checks pass on their own evidence.
    auto test = run_mcp_integration_test(p, world_);
    ASSERT_TRUE(test);
    EXPECT_EQ(to_json(test->registry).dump(), R"({"result":"verified"})");
    EXPECT_EQ(to_json(test->executable).dump(), R"({"result":"verified"})");
    EXPECT_EQ(to_json(test->response).dump(), R"({"result":"verified"})");
    // The texts are what the user reads, so they are compared word for word; a change of wording
    // has to be made here too.
    EXPECT_EQ(
        to_json(test->identity).dump(),
        R"({"result":"unverified","cause":"ninguna sesión de este perfil ha arrancado el servidor desde el último cambio de su configuración","action":"abrir o reabrir una sesión con este perfil y volver a probar"})");

    // This replaces the footprint of 10:00:00. Five seconds after the mark is late enough to
    // count.
    footprint(kT1, "2025-01-01T10:00:05Z");
    footprint(kT4, "2025-01-01T10:00:09Z");
    // Both footprints of p now count. The later one is reported: 10:00:09 from kT4 over 10:00:05
    // from kT1.
    test = run_mcp_integration_test(p, world_);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->identity.result, McpCheckResult::verified);
    ASSERT_TRUE(test->footprint);
    EXPECT_EQ(test->footprint->thread, kT4);

    const auto status = compute_mcp_status(p, world_);
    ASSERT_TRUE(status);
    // kT9 is live as well, but no thread of the world ties it to p, so it adds nothing.
    EXPECT_EQ((*status)["liveSessions"], 1);  // t1 started before the mark, t4 after it
    EXPECT_EQ((*status)["session"].dump(),
              R"({"declared":true,"passesThread":true,"switch":{"state":"active","server":")" +
                  server_program().string() + R"("}})");
    EXPECT_EQ((*status)["global"].dump(), R"({"declared":false})");
    EXPECT_EQ((*status)["server"]["exists"], true);
    // The status repeats the result of the latest test run, the second one, whose identity check
    // differs from the first.
    EXPECT_EQ((*status)["lastTest"], to_json(*test));
}

TEST_F(McpStatusAndTest, NothingDeclaredAndNoServer) {
    // The change is made to a copy, so the fixture's world keeps the real server.
    auto world = world_;
    // Nothing creates this file, so every check that needs the program has to fail.
    world.server = root() / "bin" / "tarnwick-mcp";
    // The profile has neither a session route nor a global registration, which leaves the registry
    // check without any route.
    const auto test = run_mcp_integration_test(profile("bare"), world);
    ASSERT_TRUE(test);
    const std::string path = world.server->string();
    EXPECT_EQ(
        to_json(*test)["registry"].dump(),
        R"({"result":"failed","cause":"ningún camino registra el servidor: la vía `mcp` del perfil no está declarada, y el perfil no declara un registro global","action":"activar el interruptor de MCP con una vía por sesión declarada, o registrar el servidor globalmente"})");
    // A failed registry check does not end the test run: the executable, the response and the
    // identity each still report a cause of their own.
    EXPECT_EQ(test->executable.cause, "no existe " + path);
    EXPECT_EQ(test->response.cause, "el servidor no contestó a `initialize` como `tarnwick` (NotFound)");
    EXPECT_TRUE(test->identity.cause->starts_with("ningún camino de este perfil declara que transmita"));
    const auto status = compute_mcp_status(profile("bare"), world);
    ASSERT_TRUE(status);
    // The world's threads belong to p and q, so this profile has no live sessions.
    EXPECT_EQ((*status)["liveSessions"], 0);
    EXPECT_EQ((*status)["server"].dump(), R"({"path":")" + path + R"(","exists":false,"executable":false})");
}

// The global registration's three kinds of step on a temporary home.
class McpGlobalRegistration : public McpStatusAndTest {
protected:
    // The argument is the text of a whole JSON array, put unchanged into the profile.
    profiles::AgentProfile registering(std::string_view steps) {
        return profile("p", R"(,"mcpGlobal":{"steps":)" + std::string(steps) + "}");
    }
    // The home is passed in, so "~" in a step means the temporary one. The server must be the same
    // as in world_, or apply would plan other contents and refuse the hash.
    Result<McpGlobalPreview> preview(const profiles::AgentProfile& p) {
        return preview_mcp_global(p, server_program(), home());
    }

    // One step of each kind. {mcpServer} stands for the server's path and is filled in both in
    // plain text and inside the merged values.
    const std::string steps_ =
        R"([{"kind":"file","path":"~/.agent/a.txt","content":"server={mcpServer}"},)"
        R"({"kind":"jsonMerge","path":"~/.agent/b.json","marker":"tarnwick","value":{"mcpServers":{"tarnwick":{"command":"{mcpServer}"}}},"keepForeign":[]},)"
        R"({"kind":"tomlMerge","path":"~/.agent/c.toml","marker":"tarnwick","value":{"mcp_servers":{"tarnwick":{"command":"{mcpServer}"}}}}])";
};

TEST_F(McpGlobalRegistration, PreviewThenApply) {
    // Only the JSON file exists beforehand. It holds an entry under our name with another command,
    // and a theme setting that has to survive the merge.
    write_file(home() / ".agent" / "b.json",
               R"({"mcpServers":{"tarnwick":{"command":"old"}},"theme":"dark"})");
    const auto p = registering(steps_);
    const auto shown = preview(p);
    ASSERT_TRUE(shown) << shown.error().message();
    const std::string server = server_program().string();
    // A step has "before" only where there was something to replace. For merged files the texts
    // show just the tarnwick entry, so the theme does not appear. Lists of string-led pairs become
    // objects here, by the rule of the JSON library.
    const json expected{{"previewHash", shown->preview_hash},
                        {"steps",
                         {{{"file", (home() / ".agent" / "a.txt").string()}, {"after", "server=" + server}},
                          {{"file", (home() / ".agent" / "b.json").string()},
                           {"before", "{\n  \"command\": \"old\"\n}"},
                           {"after", "{\n  \"command\": \"" + server + "\"\n}"},
                           {"foreignEntry", {{"command", "old"}}}},
                          {{"file", (home() / ".agent" / "c.toml").string()},
                           {"after", "[mcp_servers.tarnwick]\ncommand = \"" + server + "\"\n"}}}}};
    // Going through text gives a plain json value on both sides, so the order of the members does
    // not matter.
    EXPECT_EQ(json::parse(to_json(*shown).dump()), expected);
    EXPECT_EQ(shown->preview_hash.size(), 16u);

    // The hash ties the write to what was shown: apply works out the plan again and goes on only
    // if it still hashes the same.
    const auto applied = apply_mcp_global(p, shown->preview_hash, world_);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ((*applied)["global"]["declared"], true);
    // The plan now finds every step in place.
    const auto& plan = (*applied)["global"]["status"];
    EXPECT_EQ(plan["profileReady"], true);
    // Having every step in place does not count as proof that the server works, so this stays
    // unknown.
    EXPECT_EQ(plan["verified"], "unknown");
    ASSERT_EQ(plan["steps"].size(), 3u);
    for (const auto& step : plan["steps"]) EXPECT_EQ(step["satisfied"], true) << step.dump();
    EXPECT_EQ(read_file(home() / ".agent" / "a.txt"), "server=" + server);
    // The old command is replaced and the theme is still there.
    EXPECT_EQ(json::parse(read_file(home() / ".agent" / "b.json")),
              json::parse(R"({"mcpServers":{"tarnwick":{"command":")" + server + R"("}},"theme":"dark"})"));
    EXPECT_NE(read_file(home() / ".agent" / "c.toml").find("command = \"" + server + "\""),
              std::string::npos);
    // A successful apply also marks the profile as changed, which makes footprints older than it
    // stop counting for the identity check.
    EXPECT_EQ(profiles::read_mcp_changes(data_dir() / "mcp").count("p"), 1u);
}

TEST_F(McpGlobalRegistration, StalePreviewsWriteNothing) {
    const auto p = registering(steps_);
    const auto shown = preview(p);
    ASSERT_TRUE(shown);
    std::string upper = shown->preview_hash;
    // toupper is undefined for negative values, hence the cast through unsigned char. The hash is
    // compared as text, so capitals alone make it stale.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto upper_refused = apply_mcp_global(p, upper, world_);
    ASSERT_FALSE(upper_refused);
    EXPECT_EQ(error_json(upper_refused.error())["kind"], "preview_stale");
    // A changed step is as stale as a changed file: the hash covers what will be written.
    const auto edited = registering(R"([{"kind":"file","path":"~/.agent/a.txt","content":"other"}])");
    const auto edited_shown = preview(edited);
    const auto edited_again =
        registering(R"([{"kind":"file","path":"~/.agent/a.txt","content":"edited after the preview"}])");
    // The hash comes from a step with the same kind and path but other content.
    EXPECT_EQ(error_json(apply_mcp_global(edited_again, edited_shown->preview_hash, world_).error())["kind"],
              "preview_stale");
    // The file did not exist at the preview. Its mere appearance, even as an empty object, is a
    // change.
    write_file(home() / ".agent" / "b.json", "{}");
    const auto after_change = apply_mcp_global(p, shown->preview_hash, world_);
    ASSERT_FALSE(after_change);
    EXPECT_EQ(
        error_json(after_change.error()),
        json::parse(
            R"({"kind":"preview_stale","message":"los ficheros cambiaron desde que se enseñó el cambio; no se ha escrito nada","data":{}})"));
    // This file belongs to the first step, so its absence shows that the hash is checked before
    // any step is written.
    EXPECT_FALSE(fs::exists(home() / ".agent" / "a.txt"));
    EXPECT_TRUE(profiles::read_mcp_changes(data_dir() / "mcp").empty());
}

TEST_F(McpGlobalRegistration, RefusalsBeforeAnythingIsWritten) {
    // An empty list of steps is a declared registration and can be applied; a profile without the
    // member is refused further down.
    const auto none = registering("[]");
    const auto empty = preview(none);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->preview_hash, "cbf29ce484222325");
    // Applying nothing still succeeds and still records a change for the profile.
    EXPECT_TRUE(apply_mcp_global(none, "cbf29ce484222325", world_));
    EXPECT_EQ(profiles::read_mcp_changes(data_dir() / "mcp").count("p"), 1u);

    EXPECT_EQ(
        error_json(preview(profile("plain")).error()),
        json::parse(
            R"({"kind":"mcp_global_undeclared","message":"el perfil 'plain' no declara un registro global del servidor","data":{"profile":"plain"}})"));
    // A path outside the home directory is refused already at the preview, so no hash for it is
    // ever handed out.
    const auto outside = preview(registering(R"([{"kind":"file","path":"/etc/x","content":""}])"));
    EXPECT_EQ(
        error_json(outside.error())["data"],
        json::parse(
            R"({"file":"p","reason":"io error: /etc/x cae fuera del directorio personal, así que no se ha aplicado"})"));

    // The first step names the variable but gives no thread, while the second contains the id of a
    // real thread. Only the second is refused.
    const auto carrying = registering(
        R"([{"kind":"file","path":"~/ok.txt","content":"TARNWICK_THREAD="},{"kind":"file","path":"~/t.txt","content":"run )" +
        kT1 + R"("}])");
    // The preview does not object. The refusal comes from apply, which is given the world and so
    // knows the thread ids.
    const auto shown = preview(carrying);
    ASSERT_TRUE(shown);
    const auto refused = apply_mcp_global(carrying, shown->preview_hash, world_);
    EXPECT_EQ(error_json(refused.error())["data"], json::parse(R"({"step":"el paso 2 de `mcpGlobal`"})"));
    // The first step was acceptable by itself, so its missing file shows that all steps are
    // checked before one is written.
    EXPECT_FALSE(fs::exists(home() / "ok.txt"));
}

TEST_F(McpGlobalRegistration, AFailedWriteKeepsEarlierStepsAndRecordsNothing) {
    // A regular file cannot hold two.txt, so the second of the three steps fails at the write
    // itself.
    write_file(home() / "blocker", "a file where a folder would go");
    const auto p = registering(
        R"([{"kind":"file","path":"~/one.txt","content":"1"},{"kind":"file","path":"~/blocker/two.txt","content":"2"},{"kind":"file","path":"~/three.txt","content":"3"}])");
    const auto shown = preview(p);
    ASSERT_TRUE(shown) << shown.error().message();
    const auto failed = apply_mcp_global(p, shown->preview_hash, world_);
    ASSERT_FALSE(failed);
    const json error = error_json(failed.error());
    EXPECT_EQ(error["kind"], "mcp_global_step_failed");
    EXPECT_EQ(error["data"]["file"], (home() / "blocker" / "two.txt").string());
    // Earlier steps are not rolled back, and later ones are not tried.
    EXPECT_EQ(read_file(home() / "one.txt"), "1");
    EXPECT_FALSE(fs::exists(home() / "three.txt"));
    // The change is recorded only after every step has succeeded, so a partly applied registration
    // leaves no mark.
    EXPECT_TRUE(profiles::read_mcp_changes(data_dir() / "mcp").empty());
}

}  // namespace
}  // namespace tarnwick::mcp_integration
