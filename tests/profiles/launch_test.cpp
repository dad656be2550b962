/*
 * Checks how what a profile declares becomes the arguments, environment values and files of a
 * launch. Most tests build a profile from a small JSON text, pass it to one function and compare
 * the whole result, so a change of order or quoting shows up. The placeholder tests also fix what
 * must stay as it is: object keys, unknown names and text that a replacement brought in. The tests
 * that touch the disk use a temporary home and check as well that refused input leaves no file
 * behind.
 */
#include <gtest/gtest.h>

#include "profiles/launch.h"
#include "profiles/mcp_wiring.h"
#include "profiles/store.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Puts the given members into the smallest profile used here; an empty text adds no comma, so the
// JSON stays valid. The id can be chosen because it names the file written for the session.
AgentProfile launch_profile_with(std::string_view members, std::string_view id = "p") {
    const std::string text = R"({"id":")" + std::string(id) +
                             R"(","name":"P","command":"c","resume":{"kind":"none"})" +
                             (members.empty() ? std::string() : "," + std::string(members)) + "}";
    return agent_profile_from_json_text(text).value();
}

class ProfileLaunch : public testing::TempHome {};

TEST_F(ProfileLaunch, ASessionIdIsReadOnlyFromASmallTextFileInsideTheRoot) {
    const fs::path session = root() / "session";
    write_file(session / ".agent" / "id", "abc-123\n");
    write_file(session / "empty", "");
    // "big" is 3 + 4094 = 4097 bytes and "max" is 4096. Both would trim to three letters, so the
    // size limit applies to the file as it lies on disk and includes 4096.
    write_file(session / "big", "big" + std::string(4094, ' '));
    write_file(session / "max", "max" + std::string(4093, ' '));
    // The id itself may have up to 128 characters; one more gives no id.
    write_file(session / "long", std::string(128, 'y'));
    write_file(session / "longer", std::string(129, 'y'));
    // Text with shell characters must never become an id, as an id ends up among the arguments of
    // a command.
    write_file(session / "shell", "$(touch x)");
    write_file(session / "spaced", "a b");
    write_file(session / "token", "Ab0.9_x:y-z\n");
    write_file(session / "latin", "\xE9");
    write_file(session / "blank", " \n\t");
    // Lies next to the session folder, so that the paths leading out of it have a real file to
    // find.
    write_file(root() / "outside", "secret");
    struct Case {
        std::string file;
        std::optional<std::string> id;
    };
    // "." parts are dropped and a backslash counts as a separator. A path with "..", an absolute
    // one or one with a drive prefix gives no id, and neither does a path that names the folder
    // itself. All refusals look the same: no value and no error.
    const std::vector<Case> cases{
        {".agent/id", "abc-123"},
        {"./.agent/./id", "abc-123"},
        {".agent\\id", "abc-123"},
        {"max", "max"},
        {"long", std::string(128, 'y')},
        {"longer", std::nullopt},
        {"shell", std::nullopt},
        {"spaced", std::nullopt},
        {"token", "Ab0.9_x:y-z"},
        {"empty", std::nullopt},
        {"big", std::nullopt},
        {"latin", std::nullopt},
        {"blank", std::nullopt},
        {"missing", std::nullopt},
        {"../outside", std::nullopt},
        {(root() / "outside").string(), std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"C:outside", std::nullopt},
    };
    // dump() quotes and escapes the path, which the case with a backslash needs to be valid JSON.
    for (const auto& c : cases)
        EXPECT_EQ(read_session_id(launch_profile_with(R"("sessionIdFile":)" + json(c.file).dump()), session),
                  c.id)
            << c.file;
    EXPECT_EQ(read_session_id(launch_profile_with(""), session), std::nullopt);
    // The text "$(touch x)" was only read: had a shell run it, a file x would be in one of these
    // folders.
    EXPECT_FALSE(fs::exists(session / "x"));
    EXPECT_FALSE(fs::exists(root() / "x"));
}

TEST(ProfileLaunchArgs, TheMcpServerPlaceholderIsReplacedInStringsOnly) {
    // Holds the placeholder as a key, alone, twice in a row and deep inside, next to near misses
    // in case and spacing, other placeholders and values that are not strings.
    const json input = json::parse(R"({"{mcpServer}":"{mcpServer} --stdio","args":["{mcpServer}{mcpServer}",
        "{McpServer}","{ mcpServer }","{mcpConfig}","{engineCommand}","{graphConfig}","{instructions}",1,true,null],
        "nested":{"deep":[{"x":"a{mcpServer}b"}]},"n":2.5})");
    const json copy = input;
    EXPECT_EQ(substitute_mcp_server_placeholder(input, "/opt/tw mcp"),
              json::parse(R"({"{mcpServer}":"/opt/tw mcp --stdio",
        "args":["/opt/tw mcp/opt/tw mcp","{McpServer}","{ mcpServer }","{mcpConfig}","{engineCommand}","{graphConfig}",
        "{instructions}",1,true,null],"nested":{"deep":[{"x":"a/opt/tw mcpb"}]},"n":2.5})"));
    // The function works on a copy; the profile's own JSON can be used again for another launch.
    EXPECT_EQ(input, copy);
    // An empty replacement just removes the placeholder, so "x" is all that is left.
    EXPECT_EQ(substitute_mcp_server_placeholder(json("{mcpServer}x{mcpServer}"), ""), json("x"));
    // Text a replacement brings in is not searched again.
    EXPECT_EQ(substitute_mcp_server_placeholder(json("{mcpServer}"), "{mcpServer}"), json("{mcpServer}"));
}

TEST(ProfileLaunchArgs, ResumeInstructionsAndOneShot) {
    // Reads a strategy through the real profile parser, so the JSON form is covered together with
    // its use.
    auto resume_of = [](std::string_view resume) {
        return agent_profile_from_json_text(R"({"id":"p","name":"P","command":"c","resume":)" +
                                            std::string(resume) + "}")
            .value()
            .resume;
    };
    // For kind "cwd" the flag decides and an id has no effect: without the flag there are no
    // arguments, even though an id is given.
    const auto cwd = resume_of(R"({"kind":"cwd","args":["--continue"]})");
    EXPECT_EQ(resume_arguments(cwd, false, "id"), std::vector<std::string>{});
    EXPECT_EQ(resume_arguments(cwd, true, std::nullopt), std::vector<std::string>{"--continue"});
    // For kind "id" it is the other way round: the id is required and the flag has no effect. Each
    // occurrence is replaced, so "{sessionId}{sessionId}" becomes "s1s1".
    const auto id = resume_of(R"({"kind":"id","args":["--resume={sessionId}","{sessionId}{sessionId}"]})");
    EXPECT_EQ(resume_arguments(id, true, std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(resume_arguments(id, false, "s1"), (std::vector<std::string>{"--resume=s1", "s1s1"}));
    EXPECT_EQ(resume_arguments(ResumeStrategy{}, true, "s1"), std::vector<std::string>{});

    const fs::path brief = "/work/session/quorrel.md";
    const auto arg =
        launch_profile_with(R"("instructions":{"kind":"arg","args":["--flag","--file={instructions}"]})");
    // A fixed argument such as --flag goes along only when there is a file to point to; without
    // one the whole list is empty, so no flag is left without its value.
    EXPECT_EQ(instruction_arguments(arg, brief),
              (std::vector<std::string>{"--flag", "--file=/work/session/quorrel.md"}));
    EXPECT_EQ(instruction_arguments(arg, std::nullopt), std::vector<std::string>{});
    // A profile uses one way or the other: kind "arg" sets no variable, and kind "env" sets one
    // only when there is a file.
    EXPECT_EQ(instruction_variable(arg, brief), std::nullopt);
    const auto env = launch_profile_with(R"("instructions":{"kind":"env","name":"X"})");
    EXPECT_EQ(instruction_variable(env, brief), (std::pair<std::string, std::string>{"X", brief.string()}));
    EXPECT_EQ(instruction_variable(env, std::nullopt), std::nullopt);

    const std::string pointer = "Follow the instructions in this file: /run/prompt.md";
    // No {answer} in any argument means that the answer is read from stdout.
    const std::vector<std::string> stdout_answer{"-p", "{prompt}", "plain"};
    EXPECT_EQ(expand_one_shot_args(stdout_answer, pointer, "/run/answer.md"),
              (std::vector<std::string>{"-p", pointer, "plain"}));
    EXPECT_FALSE(one_shot_answers_in_file(stdout_answer));
    // {answer} first, then {prompt} in the result.
    const std::vector<std::string> file_answer{"--out={answer}", "{prompt} {answer}"};
    // The order shows when the answer path itself contains {prompt}: "--out={answer}" first
    // becomes "--out=/run/{prompt}", and then the pointer line takes the place of {prompt}. In the
    // other order that text would stay as it is.
    EXPECT_EQ(expand_one_shot_args(file_answer, pointer, "/run/{prompt}"),
              (std::vector<std::string>{"--out=/run/" + pointer, pointer + " /run/" + pointer}));
    EXPECT_TRUE(one_shot_answers_in_file(file_answer));
}

TEST(ProfileLaunchArgs, OnlyAnAgentThatKeepsAConversationOrShowsAPromptTakesAHandOver) {
    // The plain profile takes none; the two copies add one property each, so either is shown to be
    // enough by itself.
    AgentProfile shell = launch_profile_with("");
    EXPECT_FALSE(takes_handover(shell));
    AgentProfile keeps = shell;
    keeps.transcript = TranscriptSource{"claude-code-jsonl", "~/.claude/projects"};
    EXPECT_TRUE(takes_handover(keeps));
    AgentProfile prompts = shell;
    prompts.startup_screen = StartupScreen{};
    EXPECT_TRUE(takes_handover(prompts));

    EXPECT_EQ(
        missing_program_text(shell),
        "its program `c` is not installed here: no executable of that name is on the PATH. Install it, or "
        "give the profile the program's full path");
    // A command with a path is not searched on PATH, so its message speaks of that one file and
    // not of an executable name.
    shell.command = "/opt/x/c";
    EXPECT_EQ(missing_program_text(shell),
              "its program `/opt/x/c` is not an executable file. Install it there, or change the profile's "
              "command");
}

TEST(ProfileLaunchArgs, VehiclesFillTheirPlaceholders) {
    const auto mcp = launch_profile_with(
        R"("mcp":{"args":["--mcp-config","{mcpConfig}","{mcpServer}"],"env":{"B":"{mcpServer}","A":"x {mcpConfig}"},"file":"{\"command\": \"{mcpServer}\", \"config\": \"{mcpConfig}\"}"})");
    // Backslashes in the server path become slashes everywhere. Quotes are escaped only in the
    // file text, where the path stands inside a JSON string; arguments and variables get them
    // bare. {mcpConfig} is filled in arguments and variables but stays as written in the file,
    // which is the very file it names.
    EXPECT_EQ(fill_mcp_vehicle(*mcp.mcp, "C:\\Tools\\srv \"x\".exe", "/data/mcp/p.json"),
              (VehicleAdditions{{"--mcp-config", "/data/mcp/p.json", "C:/Tools/srv \"x\".exe"},
                                {{"A", "x /data/mcp/p.json"}, {"B", "C:/Tools/srv \"x\".exe"}},
                                R"({"command": "C:/Tools/srv \"x\".exe", "config": "{mcpConfig}"})"}));
    EXPECT_EQ(fill_mcp_vehicle(McpVehicle{}, "/srv", "/cfg"), VehicleAdditions{});

    // {engineArgs} stands inside an array and grows into several quoted items: the given
    // arguments, then "mcp", "-d" and the folder with its slashes turned.
    const auto graph = launch_profile_with(
        R"("graphServer":{"args":["{engineCommand}","--config={graphConfig}"],"env":{"G":"{graphConfig}"},"file":"{\"command\":\"{engineCommand}\",\"args\":[{engineArgs}]}"})");
    EXPECT_EQ(
        fill_graph_server_vehicle(*graph.graph_server, "C:\\bin\\quorrel.cmd", {"--quiet"}, "C:\\repo",
                                  "/data/mcp/t/p.graph.json"),
        (VehicleAdditions{{"C:/bin/quorrel.cmd", "--config=/data/mcp/t/p.graph.json"},
                          {{"G", "/data/mcp/t/p.graph.json"}},
                          R"({"command":"C:/bin/quorrel.cmd","args":["--quiet","mcp","-d","C:/repo"]})"}));

    // In a step of kind file only the content is filled; the path keeps its placeholder.
    WaitingSetupStep file{
        WaitingSetupStep::Kind::file, "~/{mcpServer}", "run {mcpServer}", "", nullptr, std::nullopt};
    // In a merge step the strings inside the value are filled at any depth, while its keys, the
    // marker and the foreign entries to keep stay as they are.
    WaitingSetupStep merge{WaitingSetupStep::Kind::json_merge,
                           "~/a.json",
                           "",
                           "{mcpServer}",
                           json::parse(R"({"{mcpServer}":["{mcpServer}",1,{"k":"x{mcpServer}"}]})"),
                           std::vector<std::string>{"/{mcpServer}"}};
    const auto steps = fill_mcp_server_in_steps({file, merge}, "/srv");
    EXPECT_EQ(steps[0].content, "run /srv");
    EXPECT_EQ(steps[0].path, "~/{mcpServer}");
    EXPECT_EQ(steps[1].value, json::parse(R"({"{mcpServer}":["/srv",1,{"k":"x/srv"}]})"));
    EXPECT_EQ(steps[1].marker, "{mcpServer}");
    EXPECT_EQ(steps[1].keep_foreign, std::vector<std::string>{"/{mcpServer}"});
}

TEST_F(ProfileLaunch, TheSessionsMcpFileIsWrittenBeforeItsAdditionsAreGiven) {
    const auto p = launch_profile_with(
        R"("mcp":{"args":["--mcp-config","{mcpConfig}"],"file":"{\"command\": \"{mcpServer}\"}"})");
    // The arguments name a file that the agent opens as it starts, so by the time they are
    // returned the file has to be on disk with the server's path filled in.
    const auto added = session_mcp_additions(p, "/opt/tarnwick-mcp", data_dir());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->args,
              (std::vector<std::string>{"--mcp-config", (data_dir() / "mcp" / "p.json").string()}));
    EXPECT_EQ(read_file(data_dir() / "mcp" / "p.json"), R"({"command": "/opt/tarnwick-mcp"})");
    // {} adds nothing and writes nothing; no `mcp` is no additions at all.
    EXPECT_EQ(session_mcp_additions(launch_profile_with(R"("mcp":{})", "empty"), "/srv", data_dir()),
              VehicleAdditions{});
    // An empty vehicle has no file text, so there is nothing to write, though it still counts as
    // declared and gives empty additions.
    EXPECT_FALSE(fs::exists(data_dir() / "mcp" / "empty.json"));
    EXPECT_EQ(session_mcp_additions(launch_profile_with(""), "/srv", data_dir()), std::nullopt);

    // An id that cannot name the file, or names the change marks: no additions, and why is logged.
    for (std::string id : {"a/b", "changed"}) {
        // The id is changed on a copy of a profile that worked above, so the id alone is the cause
        // of the refusal. The launch goes on without the server; the reason appears only on
        // stderr.
        AgentProfile named = p;
        named.id = id;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(session_mcp_additions(named, "/srv", data_dir()), std::nullopt);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.starts_with("[mcp] profile '" + id +
                                    "': launched without the MCP server: io error: '" + id +
                                    "' no puede nombrar un fichero del servidor MCP: "))
            << log;
    }
    EXPECT_FALSE(fs::exists(data_dir() / "mcp" / "changed.json"));

    // The thread's folder lies between "mcp" and the file, so one profile can have a graph file
    // for each thread.
    auto graph = graph_config_path(data_dir(), "t1", "p");
    EXPECT_EQ(graph.value(), data_dir() / "mcp" / "t1" / "p.graph.json");
    // ".." would lead out of the mcp folder, so the caller gets an error here and not an empty
    // value with a log line.
    auto refused = graph_config_path(data_dir(), "..", "p");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "io error: '..' / 'p' no pueden nombrar un fichero del Servidor del grafo: la "
              "ruta saldría de " +
                  (data_dir() / "mcp").string());
}

TEST_F(ProfileLaunch, ASupersededCopyMatchesOnlyWithTheSameWaitingSetup) {
    const std::string setup = R"({"file":"w","steps":[],"verify":{"command":"c","contains":"ok"}})";
    // The sought setup goes through the parser, while the copies below are raw files.
    const WaitingSetup sought = launch_profile_with(R"("waitingSetup":)" + setup).waiting_setup.value();
    const fs::path folder = root() / "_superseded" / "p";
    // Has another id and lacks a name and a command, yet it matches: only the waiting setup is
    // compared.
    write_file(folder / "same.json", R"({"id":"old","waitingSetup":)" + setup + "}");
    // Same content as the matching file, so it is the extension in capitals that rules it out.
    write_file(folder / "caps.JSON", R"({"waitingSetup":)" + setup + "}");
    write_file(folder / "broken.json", R"({"waitingSetup":)");
    write_file(folder / "none.json", R"({"id":"old"})");
    // Parses well but expects another text from the verify command, and that is enough to make it
    // a different setup.
    write_file(folder / "verify.json",
               R"({"waitingSetup":{"file":"w","verify":{"command":"c","contains":"no"}}})");
    struct Case {
        std::string file;
        bool matches;
    };
    for (const auto& c : std::vector<Case>{{"same.json", true},
                                           {"caps.JSON", false},
                                           {"broken.json", false},
                                           {"none.json", false},
                                           {"verify.json", false}})
        EXPECT_EQ(superseded_waiting_setup_matches(folder / c.file, sought), c.matches) << c.file;
    // The argument may also be an error in place of a path; that counts as no match and is not
    // passed on.
    EXPECT_FALSE(
        superseded_waiting_setup_matches(std::unexpected(std::make_error_code(std::errc::io_error)), sought));
}

}  // namespace
}  // namespace tarnwick::profiles
