/*
 * Drives the profile checks with tables of JSON fragments and compares whole messages, so the
 * wording users see is pinned along with the verdict. profile_with turns a fragment into a parsed
 * AgentProfile, and save_refusal runs the save checks on it and reduces the outcome to a string.
 * The save and load tables lean on order: one profile breaks several rules at once, and only the
 * first broken check may speak. The remaining tests cover the logged but tolerated status file,
 * home-relative paths, thread name slugs, and thread identity in the MCP settings. Apart from the
 * log test, the cases need no fixture.
 */
#include <gtest/gtest.h>

#include "profiles/checks.h"
#include "profiles/mcp_wiring.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

using nlohmann::json;

// Splices raw JSON members into the smallest profile these tests use. The fragment carries no
// comma at either end, because one is put in front of it when it isn't empty: `"oneShot":{}`
// becomes `...,"resume":{"kind":"none"},"oneShot":{}}`. It must not repeat id, name, command or
// resume.
AgentProfile profile_with(std::string_view members) {
    const std::string text = R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"})" +
                             (members.empty() ? std::string() : "," + std::string(members)) + "}";
    auto read = agent_profile_from_json_text(text);
    // EXPECT and not ASSERT, since ASSERT only works in functions returning void. A fragment that
    // doesn't parse fails the test here with its text, and the caller goes on with a default
    // profile.
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message());
    return read ? *read : AgentProfile{};
}

// The message of the first save check that refuses, or "" when all pass.
std::string save_refusal(std::string_view members) {
    // The id passed here differs from the `a` inside the profile, so a message naming 'my-agent'
    // shows that the argument is what gets reported.
    auto checked = run_save_checks("my-agent", profile_with(members));
    if (checked) return "";
    // The kind is checked here for each refusal, which lets the table hold messages alone.
    EXPECT_EQ(checked.error().kind_name(), "profileInvalid");
    return checked.error().message();
}

// Must name the same id that save_refusal passes.
constexpr std::string_view kPrefix = "agent profile 'my-agent' is not valid: ";

// Each save check with the profile that breaks it and its exact message; the later rows also break
// every check after theirs, which must not be reported.
TEST(ProfileChecks, SaveChecksRunInOrderWithTheirMessages) {
    // One row of the table. A check that finds several problems reports them in a single message,
    // joined by `; ` or by commas, so a row pins their order too.
    struct Case {
        std::string members;
        std::string message;  // without the prefix; "" passes
    };
    // Misplaces a placeholder in four sections at once: `{engineArgs}` outside graphServer's file,
    // `{mcpConfig}` in mcp with no file declared, `{mcpServer}` in a waitingSetup step and
    // `{mcpConfig}` in an mcpGlobal step. It has no trailing comma, so it has to come last in a
    // row's members.
    const std::string breaks_later =
        R"("graphServer":{"args":["{engineArgs}"]},"mcp":{"args":["{mcpConfig}"]},)"
        R"("waitingSetup":{"file":"w","steps":[{"kind":"file","path":"~/x","content":"{mcpServer}"}]},)"
        R"("mcpGlobal":{"steps":[{"kind":"file","path":"~/y","content":"{mcpConfig}"}]})";
    // The rows follow the order of the checks: instructions, transcript format, transcript dir,
    // oneShot, startupScreen, sessionSettings, graphServer, mcp, waitingSetup, mcpGlobal. For the
    // screen, blanks count as empty (`" "` as pointer, a tab as reject). A frame is measured in
    // characters after trimming: `─` passes although it takes three bytes in UTF-8, and so does `
    // ⠋ `, while `--` is two and refused. A declared edge is judged instead of the frame, so `▀`
    // with a frame beside it is refused.
    const std::vector<Case> cases{
        {R"("instructions":{"kind":"arg","args":["--brief"]},"transcript":{"format":"x","dir":"/"},)" +
             breaks_later,
         "`instructions` declara la vía `arg` pero ninguno de sus argumentos lleva `{instructions}`, así que "
         "el agente "
         "no recibiría nada. Pon el marcador donde vaya la ruta, o elige la vía `none`."},
        {R"("instructions":{"kind":"arg","args":[]})",
         "`instructions` declara la vía `arg` pero ninguno de sus argumentos lleva `{instructions}`, así que "
         "el agente "
         "no recibiría nada. Pon el marcador donde vaya la ruta, o elige la vía `none`."},
        {R"("instructions":{"kind":"arg","args":["--file={instructions}"]},"transcript":{"format":"markdown","dir":"C:/x"},"oneShot":{})",
         "`transcript.format` nombra `markdown`, y esta aplicación no tiene lector para ese formato: la "
         "conversación "
         "no se podría exportar. Usa uno de estos —claude-code-jsonl, codex-rollout-jsonl— o quita "
         "`transcript`."},
        {R"("transcript":{"format":"claude-code-jsonl","dir":"~/../x"},"oneShot":{})",
         "`transcript.dir` tiene que empezar por `~/` y quedarse dentro de la carpeta personal, y `~/../x` "
         "no lo hace."},
        {R"("transcript":{"format":"codex-rollout-jsonl","dir":"C:/sessions"})",
         "`transcript.dir` tiene que empezar por `~/` y quedarse dentro de la carpeta personal, y "
         "`C:/sessions` no lo "
         "hace."},
        {R"("transcript":{"format":"codex-rollout-jsonl","dir":"~/.codex/./sessions"},"oneShot":{"args":["-p"]},"startupScreen":{"pointer":"","ready":{"prompt":"","frame":""}})",
         "`oneShot` declares arguments and none of them carries `{prompt}`, so the agent would never be told "
         "what to "
         "rewrite. Put the marker where the prompt goes, or remove `oneShot`."},
        {R"("oneShot":{"args":["-p","{prompt}"]},"startupScreen":{"pointer":" ","trust":{"question":"q","accept":"","reject":"\t"},"ready":{"prompt":">","frame":"─"}},"sessionSettings":[{"id":"x","name":"X","command":"c"}])",
         "`startupScreen` leaves pointer, trust.accept, trust.reject empty (`ready.frame`, or `ready.edge` "
         "in "
         "its place, must be exactly one character), so the session would start with half a gate. Fill them "
         "in, or remove `startupScreen`."},
        {R"("startupScreen":{"pointer":">","ready":{"prompt":"","frame":"--"}})",
         "`startupScreen` leaves ready.prompt, ready.frame empty (`ready.frame`, or `ready.edge` in its "
         "place, "
         "must be exactly one character), so the session would start with half a gate. Fill them in, or "
         "remove `startupScreen`."},
        {R"("startupScreen":{"pointer":">","ready":{"prompt":">","frame":" "}})",
         "`startupScreen` leaves ready.frame empty (`ready.frame`, or `ready.edge` in its place, must be "
         "exactly one character), so the session would start with half a gate. Fill them in, or remove "
         "`startupScreen`."},
        // A box with a lower edge alone: the edge in place of the frame, one character, and no pointer
        // needed by an agent that asks no trust question.
        {R"("startupScreen":{"ready":{"prompt":"┃","edge":"▀","frame":"─"}})",
         "`startupScreen` leaves ready.edge empty (`ready.frame`, or `ready.edge` in its place, must be "
         "exactly one character), so the session would start with half a gate. Fill them in, or remove "
         "`startupScreen`."},
        {R"("startupScreen":{"ready":{"prompt":"┃","edge":"▀▀"}})",
         "`startupScreen` leaves ready.edge empty (`ready.frame`, or `ready.edge` in its place, must be "
         "exactly one character), so the session would start with half a gate. Fill them in, or remove "
         "`startupScreen`."},
        {R"("startupScreen":{"trust":{"question":"q","accept":"y","reject":"n"},"ready":{"prompt":"┃","edge":"▀"}})",
         "`startupScreen` leaves pointer empty (`ready.frame`, or `ready.edge` in its place, must be "
         "exactly one character), so the session would start with half a gate. Fill them in, or remove "
         "`startupScreen`."},
        {R"("startupScreen":{"pointer":">","ready":{"prompt":">","frame":" ⠋ "}},"sessionSettings":[{"id":"model","name":"M","command":"/model {value}","values":[{"value":"o","label":"O"}]},{"id":"model","name":"M","command":"{value} {value}"},{"id":"speed","name":"S","command":"/s","values":[{"value":"1","label":"1"}]}],)" +
             breaks_later,
         "`sessionSettings`: `model` is declared twice; the `command` of `model` must carry `{value}` "
         "exactly once; "
         "`model` has no `values`; `speed` is not one of model, mode, effort; the `command` of `speed` must "
         "carry "
         "`{value}` exactly once."},
        {R"("graphServer":{"args":["{engineArgs} {graphConfig}","{engineArgs}"],"env":{"G":"{graphConfig}"}},"mcp":{"args":["{mcpConfig}"]})",
         "`graphServer`: `{engineArgs}` sólo vale dentro de `file`; `{graphConfig}` nombra el fichero de "
         "`file`, y "
         "`file` no está declarado; `{engineArgs}` sólo vale dentro de `file`; `{graphConfig}` nombra el "
         "fichero de "
         "`file`, y `file` no está declarado."},
        {R"("graphServer":{"args":["{engineArgs}","{engineArgs}"],"file":"{graphConfig}"})",
         "`graphServer`: `{engineArgs}` sólo vale dentro de `file`; `{graphConfig}` no vale dentro de "
         "`file`."},
        {R"("graphServer":{"args":["{graphConfig}"],"file":"{engineArgs}"},"mcp":{"env":{"C":"{mcpConfig}"}})",
         "`mcp`: `{mcpConfig}` nombra el fichero de `file`, y `file` no está declarado."},
        {R"("mcp":{"args":["{mcpConfig}"],"file":"{\"config\":\"{mcpConfig}\"}"})",
         "`mcp`: `{mcpConfig}` no vale dentro de `file`."},
        {R"("mcp":{"args":["--config","{mcpConfig}"],"file":"{}"},"waitingSetup":{"file":"w","steps":[{"kind":"jsonMerge","path":"~/{mcpServer}","marker":"m","value":{"{mcpServer}":[1,{"deep":["x {mcpServer}"]}]}}]})",
         "`waitingSetup`: `{mcpServer}` sólo vale en los pasos de `mcpGlobal`."},
        {R"("waitingSetup":{"file":"w","steps":[{"kind":"jsonMerge","path":"~/{mcpServer}","marker":"{mcpServer}","value":{"{mcpServer}":1}}]},"mcpGlobal":{"steps":[{"kind":"file","path":"~/a","content":"{mcpServer}"},{"kind":"tomlMerge","path":"~/b","marker":"m","value":{"s":{"c":"{mcpConfig}"}}}]})",
         "`mcpGlobal`: `{mcpConfig}` no vale en los pasos."},
        // A profile that keeps every rule, each placeholder where it belongs.
        {R"("instructions":{"kind":"arg","args":["{instructions}"]},"transcript":{"format":"claude-code-jsonl","dir":"~"},"oneShot":{"args":["{answer}","{prompt}"]},"graphServer":{"args":["{engineCommand}","{graphConfig}"],"file":"[{engineArgs}]"},"mcp":{"args":["{mcpServer}","{mcpConfig}"],"file":"{mcpServer}"},"mcpGlobal":{"steps":[{"kind":"file","path":"~/a","content":"{mcpServer}"}]})",
         ""},
    };
    // Two graphServer rows fix how repeats are told. `{engineArgs} {graphConfig}`, `{engineArgs}`
    // and then `{graphConfig}` in env give four problems, repeats included, because no two
    // neighbours are equal. Two arguments that are both `{engineArgs}` give the same problem twice
    // in a row, and it is told once.
    for (const auto& c : cases) {
        const std::string expected = c.message.empty() ? "" : std::string(kPrefix) + c.message;
        // The waitingSetup rows show where placeholders are looked for in a jsonMerge step.
        // `{mcpServer}` nested inside the value, as in `x {mcpServer}`, is refused. The next row
        // has it only in the path, the marker and a key, and gets past that check to be refused by
        // mcpGlobal instead.
        EXPECT_EQ(save_refusal(c.members), expected) << c.members;
    }
}

// On load only the start-up screen and the session settings are looked at, in that order; a file
// with every other placeholder misplaced still loads.
TEST(ProfileChecks, LoadChecksLookAtTheScreenAndTheSettingsOnly) {
    // Four sections are broken, yet none of them is the screen or the settings. The same object
    // goes to both runs, so the different verdicts come from the choice of checks and not from the
    // profile.
    const AgentProfile misplaced = profile_with(
        R"("instructions":{"kind":"arg","args":[]},"transcript":{"format":"x","dir":"/"},"oneShot":{},)"
        R"("mcp":{"args":["{mcpConfig}"]},"graphServer":{"args":["{engineArgs}"]})");
    EXPECT_TRUE(run_load_checks("a", misplaced));
    EXPECT_FALSE(run_save_checks("a", misplaced));

    // Breaks both load checks: the trust question needs a pointer and has none, and the setting
    // has an unknown id and no values. The message must open with the screen's problem, which
    // proves the order.
    const AgentProfile both = profile_with(
        R"("startupScreen":{"trust":{"question":"q","accept":"y","reject":"n"},"pointer":"","ready":{"prompt":">","frame":"-"}},"sessionSettings":[{"id":"x","name":"X","command":"{value}","values":[]}])");
    auto refused = run_load_checks("a", both);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with(
        "agent profile 'a' is not valid: `startupScreen` leaves pointer"));
}

class ProfileChecksLog : public testing::TempHome {};

TEST_F(ProfileChecksLog, AStatusFileOutsideTheRootIsLoggedNotRefused) {
    // The ways out of the root: no path at all, an absolute path, a drive prefix, a climb that
    // nets one level above the root (`a/../../b`), and a backslash used as separator.
    for (std::string file : {"", "/abs", "C:x", "a/../../b", "..\\b"}) {
        ::testing::internal::CaptureStderr();
        // dump() quotes and escapes the name. Pasted in raw, the backslash and `b` of the last
        // case would be read by JSON as a backspace character.
        EXPECT_TRUE(
            run_load_checks("p", profile_with(R"("sessionStatus":{"file":)" + json(file).dump() + "}")));
        // Reading the captured text also ends the capture, and GoogleTest allows one stderr
        // capture at a time, so each turn has to start its own and finish it here.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[profile] 'p': `sessionStatus.file` escapes the thread's root, so no session status will "
                  "be read\n")
            << file;
    }
    ::testing::internal::CaptureStderr();
    // A leading `./` and a hidden folder stay inside the root, so nothing may be logged.
    EXPECT_TRUE(run_load_checks("p", profile_with(R"("sessionStatus":{"file":"./.agent/status.json"})")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Accepts `~` alone or followed by a slash or backslash, and resolves the rest under the given
// home.
TEST(ProfileChecks, HomeRelativePaths) {
    const fs::path home = "/home/u";
    struct Case {
        std::string text;
        // Empty when the text is refused.
        std::optional<fs::path> place;
    };
    // `..` is refused even where the result would stay inside home, as in `~/a/../b`. A doubled
    // slash is harmless between names, but right after `~/` it leaves `/abs`, an absolute path,
    // which is refused. `~user` is not expanded, and `~` counts only at the start.
    const std::vector<Case> cases{
        {"~", home},
        {"~/", home},
        {"~/a/./b", home / "a" / "b"},
        {"~\\a\\b", home / "a" / "b"},
        {"~/a//b", home / "a" / "b"},
        {"~/a/../b", std::nullopt},
        {"~//abs", std::nullopt},
        {"~/C:/x", std::nullopt},
        {"~user/a", std::nullopt},
        {"a/~/b", std::nullopt},
        {"/home/u/a", std::nullopt},
        {"", std::nullopt},
    };
    // fs::path equality compares elements, and a trailing separator adds an empty one. `~/` must
    // therefore yield home itself and not home with a slash at the end.
    for (const auto& c : cases) EXPECT_EQ(home_relative_path(home, c.text), c.place) << c.text;
}

// A slug keeps ASCII letters and digits in lower case, turns each run of other characters into one
// hyphen, and has no hyphen at either end.
TEST(ProfileChecks, ThreadNameSlugs) {
    struct Case {
        std::string name;
        std::string slug;  // "" when refused
        std::string reason;
    };
    const std::string no_letters = "it has no letters or digits to build a branch name from";
    // The cut to 100 characters comes before the final trim: 99 `b` plus ` cd` becomes 99 `b`,
    // `-cd`, is cut right after the hyphen, and then loses it. Accented letters act as separators,
    // so `Ünïcode café` gives `n-code-caf`. Reserved names are matched against the whole slug,
    // which lets `con.txt` through as `con-txt`, and `com0` and `com10` are not among them.
    const std::vector<Case> cases{
        {"Fix login form", "fix-login-form", ""},
        {"Release 2.0", "release-2-0", ""},
        {"  --Hello__World--  ", "hello-world", ""},
        {"Ünïcode café", "n-code-caf", ""},
        {"My Agent", "my-agent", ""},
        {std::string(150, 'A'), std::string(100, 'a'), ""},
        {std::string(99, 'b') + " cd", std::string(99, 'b'), ""},
        {"com10", "com10", ""},
        {"con.txt", "con-txt", ""},
        {"com0", "com0", ""},
        {"", "", no_letters},
        {"?!.", "", no_letters},
        {"日本語", "", no_letters},
        {"CON", "", "'con' is a name Windows reserves and cannot be used as a directory"},
        {"Lpt9", "", "'lpt9' is a name Windows reserves and cannot be used as a directory"},
    };
    for (const auto& c : cases) {
        auto slug = thread_name_slug(c.name);
        if (c.slug.empty()) {
            // Has to stop the test, because the next statement reads the error, which exists only
            // on a refusal.
            ASSERT_FALSE(slug) << c.name;
            EXPECT_EQ(slug.error().message(),
                      "'" + c.name + "' cannot be used as a thread name: " + c.reason);
        } else {
            // value_or keeps an unexpected refusal readable in the failure output instead of
            // reading a value that isn't there.
            EXPECT_EQ(slug.value_or("<refused>"), c.slug) << c.name;
        }
    }
}

// The settings may mention the variable by name or give it an empty value; a non-empty value or a
// known thread id is refused, and the error names the section at fault.
TEST(ProfileChecks, TheMcpVehicleMayNameTheThreadVariableButNeverCarryAThread) {
    const std::vector<std::string> threads{"t1", "thread-2"};
    struct Case {
        std::string mcp;
        std::string step;  // "" passes
    };
    // Ids match as whole words, so `t1x` and `at1` pass, but `ü` is no word character here and
    // `üt1ü` is refused. Args are judged before file, as the row with `t1` in both shows. The two
    // rows that differ by a closing brace show the fallback: parsed, the string ends after
    // `TARNWICK_THREAD=` and the value is empty; unparsable, the raw text is searched and the
    // quote that follows counts as a value.
    const std::vector<Case> cases{
        {R"({"env":{"TARNWICK_THREAD":""}})", ""},
        {R"({"env":{"TARNWICK_THREAD":"${TARNWICK_THREAD}"}})", "`mcp.env`"},
        {R"({"env":{"X":"t1"}})", "`mcp.env`"},
        {R"({"args":["--pass","TARNWICK_THREAD"]})", ""},
        {R"({"args":["TARNWICK_THREAD="]})", ""},
        {R"({"args":["TARNWICK_THREAD=x"]})", "`mcp.args`"},
        {R"({"args":["--thread=t1"],"file":"t1"})", "`mcp.args`"},
        {R"({"args":["t1x","thread-2b","at1"]})", ""},
        {R"({"args":["üt1ü"]})", "`mcp.args`"},
        {R"({"file":"not json t1"})", "`mcp.file`"},
        {R"({"file":"not json t1x"})", ""},
        // Parsed as JSON: each string judged alone, names never.
        {R"({"file":"{\"a\":\"TARNWICK_THREAD=\",\"b\":\"x\"}"})", ""},
        {R"({"file":"{\"a\":\"TARNWICK_THREAD=\",\"b\":\"x\""})", "`mcp.file`"},
        {R"({"file":"{\"env\":{\"TARNWICK_THREAD\":\"\"},\"t1\":1}"})", ""},
        {R"({"file":"{\"env\":{\"TARNWICK_THREAD\":\"v\"}}"})", "`mcp.file`"},
        {R"({"file":"[1,true,null,[\"thread-2\"]]"})", "`mcp.file`"},
    };
    for (const auto& c : cases) {
        // The row's text is the whole value of the `mcp` member, braces included.
        auto checked = check_profile_mcp_identity(profile_with(R"("mcp":)" + c.mcp), threads);
        if (c.step.empty()) {
            EXPECT_TRUE(checked) << c.mcp;
            continue;
        }
        ASSERT_FALSE(checked) << c.mcp;
        // Compared in its JSON form, which carries kind, message and data side by side.
        const json error = app_error_to_json_value(checked.error());
        EXPECT_EQ(error["kind"], "mcp_identity_in_config");
        EXPECT_EQ(error["message"],
                  c.step +
                      " llevaría la identidad de un hilo; la configuración sólo puede nombrar la "
                      "variable TARNWICK_THREAD, nunca su valor");
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        EXPECT_EQ(error["data"], (json{{"step", c.step}})) << c.mcp;
    }
    // With no threads only the variable can refuse.
    EXPECT_TRUE(check_profile_mcp_identity(profile_with(R"("mcp":{"args":["t1"]})"), {}));
}

}  // namespace
}  // namespace tarnwick::profiles
