/*
 * Runs the steps that install a profile's waiting set-up against real files in a temporary home.
 * The step tests build a WaitingSetupStep, ask setup_step_status what is there, run
 * apply_setup_step on the absolute target, then compare the file's bytes and ask again. Later
 * tests go through check_waiting_setup and repair_waiting_setup, which start from a whole profile,
 * and run_waiting_verify, which starts a real process. The closing tests touch no files and fix
 * the JSON form of set-ups and statuses. User-facing texts are compared word for word in Spanish,
 * so rewording one means changing it here too.
 */
#include "profiles/setup_steps.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

// What a step may write goes under home(); what must count as outside it goes under root(), so
// root() must not lie within home().
class SetupSteps : public testing::TempHome {};

// The marker is the same for every step built here, so an item counts as ours only if its text
// contains "tarnwick-hook". Leaving out `keep` means no foreign value can block the merge.
WaitingSetupStep json_step(std::string path, json value, std::optional<std::vector<std::string>> keep = {}) {
    WaitingSetupStep step;
    step.kind = WaitingSetupStep::Kind::json_merge;
    step.path = std::move(path);
    step.marker = "tarnwick-hook";
    step.value = std::move(value);
    step.keep_foreign = std::move(keep);
    return step;
}

WaitingSetupStep toml_step(std::string path, json value) {
    WaitingSetupStep step;
    step.kind = WaitingSetupStep::Kind::toml_merge;
    step.path = std::move(path);
    step.marker = "tarnwick-hook";
    step.value = std::move(value);
    return step;
}

// Leaves `kind` at its default, which has to be the whole-file kind: the "Escribir ..."
// description and the byte comparisons below depend on it. No marker is set, as a file step
// replaces the target instead of merging into it.
WaitingSetupStep file_step(std::string path, std::string content) {
    WaitingSetupStep step;
    step.path = std::move(path);
    step.content = std::move(content);
    return step;
}

// One list, at /hooks/Stop, whose single item carries the marker in its command. nlohmann turns a
// brace list of string-led pairs into an object, so json::array says where a list is meant.
const json kHooks = {{"hooks", {{"Stop", json::array({{{"command", "tarnwick-hook stop"}}})}}}};

TEST_F(SetupSteps, JsonMergeIntoMissingFileWritesOurValueAndIsIdempotent) {
    const auto step = json_step("~/.agent/settings.json", kHooks);
    const fs::path target = home() / ".agent" / "settings.json";
    // Asking for the status of an absent file is no error: it comes back unsatisfied, with `~`
    // already expanded in `path` but kept as written in `describe`.
    auto before = setup_step_status(step, home());
    EXPECT_EQ(before.describe, "Añadir lo nuestro a ~/.agent/settings.json, conservando el resto");
    EXPECT_FALSE(before.satisfied);
    EXPECT_EQ(before.path, target.string());

    ASSERT_TRUE(apply_setup_step(step, target));
    const std::string once = read_file(target);
    // A missing target counts as an empty object, so our value is the whole document, indented by
    // two and closed with a line feed.
    EXPECT_EQ(once, kHooks.dump(2) + "\n");
    EXPECT_TRUE(setup_step_status(step, home()).satisfied);
    // The second merge finds our Stop item by its marker and puts the new one in its place, so the
    // list stays at one entry and the bytes do not change.
    ASSERT_TRUE(apply_setup_step(step, target));
    EXPECT_EQ(read_file(target), once);
}

// A step is installed once what it writes is there, though it may have been damaged since; never
// applied, it is only missing. Each kind: never applied, applied, then damaged by hand.
TEST_F(SetupSteps, AStepIsInstalledOnceAppliedAndStaysSoWhenDamaged) {
    // Two lists, so that the damage below can remove Start and still leave a marked entry under
    // Stop.
    const json two_hooks = {{"hooks",
                             {{"Stop", json::array({{{"command", "tarnwick-hook stop"}}})},
                              {"Start", json::array({{{"command", "tarnwick-hook start"}}})}}}};
    // The damage differs by kind. The JSON loses one of two entries; the TOML loses its list value
    // and keeps the marker in a mere comment; the file gets other text altogether, so for a file
    // step `installed` cannot depend on the content.
    const struct {
        WaitingSetupStep step;
        fs::path target;
        std::string damaged;
    } cases[] = {
        {json_step("~/s.json", two_hooks), home() / "s.json",
         R"({"hooks": {"Stop": [{"command": "tarnwick-hook stop"}]}})"},
        {toml_step("~/c.toml", {{"notify", json::array({"tarnwick-hook"})}}), home() / "c.toml",
         "notify = []\n# tarnwick-hook was here\n"},
        {file_step("~/hook.js", "// tarnwick-marks\n"), home() / "hook.js", "// edited\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.path);
        const auto never = setup_step_status(c.step, home());
        EXPECT_FALSE(never.satisfied);
        EXPECT_FALSE(never.installed);
        ASSERT_TRUE(apply_setup_step(c.step, c.target));
        const auto applied = setup_step_status(c.step, home());
        EXPECT_TRUE(applied.satisfied);
        EXPECT_TRUE(applied.installed);
        // Replaces the whole target behind the step's back, so the last status is worked out from
        // what is on disk and not from the earlier apply.
        write_file(c.target, c.damaged);
        const auto damaged = setup_step_status(c.step, home());
        EXPECT_FALSE(damaged.satisfied);
        EXPECT_TRUE(damaged.installed);
    }
}

TEST_F(SetupSteps, JsonMergeKeepsForeignItemsInFrontAndDropsOurOldOnes) {
    const fs::path target = home() / "s.json";
    // Of the two Stop items only "tarnwick-hook old" carries the marker. It goes, "theirs" stays,
    // and ours is appended: [theirs, old] becomes [theirs, stop]. The unrelated member `b` is
    // untouched.
    write_file(target, R"({"b":1,"hooks":{"Stop":[{"command":"theirs"},{"command":"tarnwick-hook old"}]}})");
    ASSERT_TRUE(apply_setup_step(json_step("~/s.json", kHooks), target));
    // Compared as parsed values: the order of the list counts, the spacing and the order of
    // members do not.
    EXPECT_EQ(
        json::parse(read_file(target)),
        json::parse(R"({"b":1,"hooks":{"Stop":[{"command":"theirs"},{"command":"tarnwick-hook stop"}]}})"));

    // An item of ours without the marker reads as someone else's next time, and so appears twice.
    const auto unmarked = json_step("~/u.json", {{"list", json::array({"plain"})}});
    // For repeated applies to settle, each list item in a step's value therefore needs the marker
    // in it.
    ASSERT_TRUE(apply_setup_step(unmarked, home() / "u.json"));
    ASSERT_TRUE(apply_setup_step(unmarked, home() / "u.json"));
    EXPECT_EQ(json::parse(read_file(home() / "u.json"))["list"], json::array({"plain", "plain"}));
}

TEST_F(SetupSteps, JsonMergeBlankTargetIsEmptyObjectAndBadJsonIsLeftAlone) {
    // White space alone is not valid JSON, yet it holds nothing that could be lost, so it is
    // treated like a missing file and not refused like the broken one below.
    write_file(home() / "blank.json", " \n\t");
    ASSERT_TRUE(apply_setup_step(json_step("~/blank.json", {{"a", 1}}), home() / "blank.json"));
    EXPECT_EQ(read_file(home() / "blank.json"), "{\n  \"a\": 1\n}\n");

    write_file(home() / "bad.json", "{oops");
    // The status does not report why a file cannot be parsed; it only says unsatisfied. The reason
    // comes from applying the step.
    EXPECT_FALSE(setup_step_status(json_step("~/bad.json", {{"a", 1}}), home()).satisfied);
    auto applied = apply_setup_step(json_step("~/bad.json", {{"a", 1}}), home() / "bad.json");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind_name(), "ioError");
    // The parser's own detail stands between the parentheses, so the message is checked in two
    // halves around it.
    EXPECT_NE(applied.error().message().find((home() / "bad.json").string() + " no es JSON válido ("),
              std::string::npos);
    EXPECT_NE(applied.error().message().find("). No se ha tocado: la única copia de lo que haya ahí es ésa."),
              std::string::npos);
    EXPECT_EQ(read_file(home() / "bad.json"), "{oops");
}

TEST_F(SetupSteps, ATargetThatIsThereButCannotBeReadIsNotMergedOver) {
    // Read as empty, our part alone would be written over whatever it holds.
    fs::create_directories(home() / "taken.json" / "inside");
    // A directory in the target's place exists but has no text to read. The inner directory is
    // there to show afterwards that it was not removed or replaced.
    fs::create_directories(home() / "taken.toml" / "inside");
    for (const auto& step : {json_step("~/taken.json", {{"a", 1}}), toml_step("~/taken.toml", {{"a", 1}})}) {
        // Drops the leading "~/" to get the path below home().
        const fs::path target = home() / step.path.substr(2);
        EXPECT_FALSE(setup_step_status(step, home()).satisfied) << step.path;
        auto applied = apply_setup_step(step, target);
        ASSERT_FALSE(applied) << step.path;
        EXPECT_EQ(applied.error().kind_name(), "ioError");
        EXPECT_TRUE(fs::is_directory(target / "inside"));
    }
    // 17 << 20 is 17,825,792 filler bytes, and the JSON around them adds 11. The text is
    // well-formed JSON, so in the JSON case it is the size that gets it refused.
    const std::string large = R"({"keep":")" + std::string(17u << 20, 'x') + R"("})";
    for (const auto& step : {json_step("~/large.json", {{"a", 1}}), toml_step("~/large.toml", {{"a", 1}})}) {
        const fs::path target = home() / step.path.substr(2);
        write_file(target, large);
        auto applied = apply_setup_step(step, target);
        ASSERT_FALSE(applied) << step.path;
        EXPECT_EQ(applied.error().kind_name(), "ioError");
        // The size is enough to show that nothing was written, since a merged file would be a few
        // bytes long or longer than before.
        EXPECT_EQ(fs::file_size(target), large.size());
    }
}

TEST_F(SetupSteps, ForeignValueBlocksTheMergeAndIsReported) {
    const fs::path target = home() / "f.json";
    // The 500-character string is longer than what a report shows, and the number and the object
    // show how values that are not strings are reported.
    const std::string text = R"({"statusLine":")" + std::string(500, 'x') + R"(","n":5,"o":{"k":[1]}})";
    write_file(target, text);
    struct Case {
        std::vector<std::string> keep;
        std::optional<ForeignValue> foreign;
    };
    // Pointers are tried in order and the first that finds a foreign value is reported: "/missing"
    // is passed over and "/n" gives 5. A string is shown without quotes and cut to 200 characters,
    // other values as compact JSON. Text that is not a pointer is ignored.
    const Case cases[] = {
        {{"/statusLine"}, ForeignValue{"/statusLine", std::string(200, 'x')}},
        {{"/missing", "/n"}, ForeignValue{"/n", "5"}},
        {{"/o"}, ForeignValue{"/o", R"({"k":[1]})"}},
        {{"/missing", "not a pointer"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The step writes only statusLine, so the "/n" and "/o" cases show that a foreign value at
        // a listed place holds back the whole step, even where the step would not touch it.
        const auto step = json_step("~/f.json", {{"statusLine", "tarnwick-hook line"}}, c.keep);
        const auto status = setup_step_status(step, home());
        EXPECT_EQ(status.foreign, c.foreign) << c.keep.back();
        // Only blocked cases are applied. They leave the file as it was, so the one text written
        // before the loop serves them all.
        if (c.foreign) {
            EXPECT_FALSE(status.satisfied);
            // A blocked step still returns success although it wrote nothing. Whoever needs to
            // know must look at `foreign` in the status, not at this result.
            ASSERT_TRUE(apply_setup_step(step, target));
            EXPECT_EQ(read_file(target), text);
        }
    }
    // A value that already carries the marker is ours and does not block.
    write_file(target, R"({"statusLine":"tarnwick-hook old"})");
    const auto step = json_step("~/f.json", {{"statusLine", "tarnwick-hook line"}}, {{"/statusLine"}});
    EXPECT_FALSE(setup_step_status(step, home()).foreign);
    ASSERT_TRUE(apply_setup_step(step, target));
    EXPECT_EQ(json::parse(read_file(target))["statusLine"], "tarnwick-hook line");
}

TEST_F(SetupSteps, TomlMergeKeepsTheFileAroundTheChange) {
    const fs::path target = home() / ".codex" / "config.toml";
    // Comments, a trailing remark, an indented key and single quotes are all lost when TOML is
    // parsed and written out afresh, so this text shows whether the merge edits in place.
    const std::string text =
        "# Codex settings\n"
        "model = \"o3\"   # mine\n"
        "\n"
        "notify = [\"my-notifier\"]\n"
        "\n"
        "[tui]\n"
        "  theme = 'dark'\n";
    write_file(target, text);
    const auto step = toml_step("~/.codex/config.toml", {{"notify", json::array({"tarnwick-hook"})}});
    EXPECT_FALSE(setup_step_status(step, home()).satisfied);
    ASSERT_TRUE(apply_setup_step(step, target));
    // Only the notify line differs. As in JSON, the foreign entry keeps its place in front and
    // ours is appended.
    EXPECT_EQ(read_file(target),
              "# Codex settings\n"
              "model = \"o3\"   # mine\n"
              "\n"
              "notify = [\"my-notifier\", \"tarnwick-hook\"]\n"
              "\n"
              "[tui]\n"
              "  theme = 'dark'\n");
    EXPECT_TRUE(setup_step_status(step, home()).satisfied);
    const std::string once = read_file(target);
    ASSERT_TRUE(apply_setup_step(step, target));
    EXPECT_EQ(read_file(target), once);
}

TEST_F(SetupSteps, TomlMergeFaultsLeaveTheFile) {
    const fs::path target = home() / "c.toml";
    write_file(target, "a = 1\n");
    struct Case {
        json value;
        std::string message;
    };
    // The top of the value must be an object, because a TOML document is a table. A null is
    // refused at any depth, here at b.c, and the messages are compared whole, prefix included.
    const Case cases[] = {
        {"text", "io error: el valor de un paso `tomlMerge` tiene que ser un objeto"},
        {json::array({1}), "io error: el valor de un paso `tomlMerge` tiene que ser un objeto"},
        {{{"b", {{"c", nullptr}}}},
         "io error: TOML no tiene `null`: un paso `tomlMerge` no puede escribirlo"},
    };
    for (const auto& c : cases) {
        auto applied = apply_setup_step(toml_step("~/c.toml", c.value), target);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().message(), c.message);
        // The same impossible value must not make the status fail: it only reads as unsatisfied.
        EXPECT_FALSE(setup_step_status(toml_step("~/c.toml", c.value), home()).satisfied);
    }
    // Now the value is good and the target is broken. The error names the line, and the text has
    // to survive as it was.
    write_file(target, "a = = 1\n");
    auto applied = apply_setup_step(toml_step("~/c.toml", {{"b", 1}}), target);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().message().find(" no es TOML válido (línea 1"), std::string::npos);
    EXPECT_EQ(read_file(target), "a = = 1\n");
    EXPECT_EQ(setup_step_status(toml_step("~/n.toml", {{"a", {{"b", {{"c", 1}}}}}}), home()).satisfied,
              false);
    ASSERT_TRUE(apply_setup_step(toml_step("~/n.toml", {{"a", {{"b", {{"c", 1}}}}}}), home() / "n.toml"));
    // Nested objects become one dotted header; the outer table `a` gets no header of its own, as
    // it holds nothing but `b`.
    EXPECT_EQ(read_file(home() / "n.toml"), "[a.b]\nc = 1\n");
}

TEST_F(SetupSteps, FileStepsAndPathsOutsideTheHome) {
    const auto step = file_step("~/./hooks/mark.sh", "#!/bin/sh\n");
    const fs::path target = home() / "hooks" / "mark.sh";
    // The description keeps the profile's spelling, "./" included, while `path` is the normalised
    // absolute target.
    EXPECT_EQ(setup_step_status(step, home()).describe, "Escribir ~/./hooks/mark.sh");
    EXPECT_EQ(setup_step_status(step, home()).path, target.string());
    write_file(target, "#!/bin/sh");  // no final line feed
    // A file step is satisfied only by identical bytes, so one missing line feed is enough to have
    // it written again.
    EXPECT_FALSE(setup_step_status(step, home()).satisfied);
    ASSERT_TRUE(apply_setup_step(step, target));
    EXPECT_TRUE(setup_step_status(step, home()).satisfied);
    // Without this the loop below would pass on an empty folder, having looked at nothing.
    EXPECT_TRUE(fs::is_empty(target.parent_path()) == false);
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path().filename(), "mark.sh");  // no temporary file left

    // A climb above the home, a drive letter, an absolute path, a relative one without "~/", and a
    // climb hidden behind a folder: in "~/a/../../x" the first ".." returns to the home and the
    // second leaves it, so dots must be resolved before the path is judged.
    for (const char* outside : {"~/../x", "C:\\x", "/x", "x", "~/a/../../x"}) {
        const auto status = setup_step_status(file_step(outside, "c"), home());
        EXPECT_EQ(status.describe, std::string(outside) + " — fuera del directorio personal, no se aplicará");
        EXPECT_FALSE(status.satisfied);
        // With no target to name, the path is handed back as the profile wrote it.
        EXPECT_EQ(status.path, outside);
        EXPECT_FALSE(status.foreign);
    }
}

TEST_F(SetupSteps, WriteFailureIsIoErrorWithTheSystemText) {
    // A plain file stands where the parent folder is needed. This fails whatever rights the user
    // has, unlike a read-only folder, which would not stop root.
    write_file(home() / "plain", "x");
    auto applied = apply_setup_step(file_step("~/plain/inner", "c"), home() / "plain" / "inner");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind_name(), "ioError");
    // std::filesystem gives "/" itself as the parent of "/", so the root needs a check of its own.
    // The location comes from the second argument; the step's "~" plays no part in it.
    auto rootless = apply_setup_step(file_step("~", "c"), fs::path("/"));
    ASSERT_FALSE(rootless);
    EXPECT_EQ(rootless.error().message(), "io error: / no tiene directorio padre");
}

// A stand-in command: prints `out` on stdout and `err` on stderr, exits with `code`.
WaitingVerify sh(std::string script, std::string contains) {
    // The script travels as one argument after "-c". A shell runs only because it is named here as
    // the program.
    return WaitingVerify{"sh", {"-c", std::move(script)}, std::move(contains)};
}

TEST_F(SetupSteps, VerifyOutcomes) {
    struct Case {
        std::optional<WaitingVerify> verify;
        VerifyOutcome outcome;
    };
    // `yes` needs exit code 0 and the text on stdout; `no` is exit code 0 without it. Where there
    // is no answer, because nothing is declared, the program cannot be started or it exits with an
    // error, the outcome is `unknown`, even if the text was printed. An empty `contains` is found
    // in any output, including none.
    const Case cases[] = {
        {std::nullopt, VerifyOutcome::unknown},
        {sh("echo hooks installed", "installed"), VerifyOutcome::yes},
        {sh("echo nothing", "installed"), VerifyOutcome::no},
        {sh("echo installed; exit 1", "installed"), VerifyOutcome::unknown},
        {sh("echo installed >&2", "installed"), VerifyOutcome::no},
        {sh("true", ""), VerifyOutcome::yes},
        {WaitingVerify{"no-such-program-tarnwick", {}, ""}, VerifyOutcome::unknown},
        // A shell string is no program: the command runs from its argument vector only.
        {WaitingVerify{"echo installed", {}, "installed"}, VerifyOutcome::unknown},
        {WaitingVerify{"echo", {"a; echo installed"}, "installed"}, VerifyOutcome::yes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_waiting_verify(c.verify), c.outcome) << (c.verify ? c.verify->args.back() : "none");
}

TEST_F(SetupSteps, VerifyThatOutlivesItsTimeOutIsUnknownAndStopped) {
    // The script records its own process id first, then sleeps for 30 seconds, a hundred times the
    // 300 ms it is given.
    const fs::path pid_file = root() / "pid";
    // Its "installed" would make it yes had it been waited for; how soon it is stopped after the
    // time-out is setup_verify_bench's.
    EXPECT_EQ(
        run_waiting_verify(sh("echo $$ > " + pid_file.string() + "; echo installed; sleep 30", "installed"),
                           std::chrono::milliseconds(300)),
        VerifyOutcome::unknown);
    // A busy machine may not reach the script's first line within the time-out; when it did, the
    // shell is gone.
    const std::string pid = fs::exists(pid_file) ? read_file(pid_file) : std::string();
    // The shell creates the file before echo fills it, so only the line feed shows that the id is
    // complete. Without it there is no process to look for, and the outcome has already been
    // checked.
    if (pid.find('\n') == std::string::npos) return;
    struct stat info {};
    // A killed child keeps its /proc entry until its parent has waited for it, so a missing entry
    // means the process was both stopped and reaped.
    EXPECT_NE(::stat(("/proc/" + pid.substr(0, pid.find('\n'))).c_str(), &info), 0);
}

// `setup` is pasted in as raw JSON, so "null" gives a profile without a set-up. A text that cannot
// be read fails the test and yields an empty profile, so the caller still runs on.
AgentProfile setup_profile(std::string_view setup) {
    const std::string text =
        R"({"id":"my-agent","name":"Mine","command":"c","resume":{"kind":"none"},"waitingSetup":)" +
        std::string(setup) + "}";
    auto read = agent_profile_from_json_text(text);
    EXPECT_TRUE(read) << (read ? "" : read.error().message());
    return read ? *read : AgentProfile{};
}

TEST_F(SetupSteps, CheckAndRepairOfAProfile) {
    // Without a set-up a check is still a valid answer, with no steps and verified unknown, while
    // a repair has nothing to do and is refused.
    AgentProfile bare = setup_profile("null");
    const auto none = check_waiting_setup(bare, home());
    EXPECT_FALSE(none.profile_ready);
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(to_json(none).dump(), R"({"profileReady":false,"steps":[],"verified":"unknown"})");
    auto refused = repair_waiting_setup(bare, home());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "io error: este perfil no declara cómo se instala su supervisión");

    // The verify command prints the very file the step writes, so its outcome follows the step:
    // the marker can be found only once the merge has been made.
    AgentProfile profile = setup_profile(R"({"file":".w","workingFile":".k","sessionStatusFile":".s",
        "steps":[{"kind":"jsonMerge","path":"~/s.json","marker":"tarnwick-hook",
                  "value":{"hooks":["tarnwick-hook"]}}],
        "verify":{"command":"cat","args":[")" +
                                         (home() / "s.json").string() + R"("],"contains":"tarnwick-hook"}})");
    // This already equals the set-up's `file`, yet the profile is not ready: working_file and
    // session_status do not yet hold the set-up's .k and .s.
    profile.waiting_file = ".w";
    EXPECT_FALSE(check_waiting_setup(profile, home()).profile_ready);
    const auto before = check_waiting_setup(profile, home());
    EXPECT_EQ(before.verified, VerifyOutcome::unknown);  // cat of a missing file fails
    // The result carries the profile with the set-up's file names filled in and a status taken
    // after the steps have run, which is why `verified` goes from unknown to yes.
    auto repaired = repair_waiting_setup(profile, home());
    ASSERT_TRUE(repaired) << repaired.error().message();
    EXPECT_EQ(repaired->profile.working_file, ".k");
    ASSERT_TRUE(repaired->profile.session_status);
    EXPECT_EQ(repaired->profile.session_status->file, ".s");
    EXPECT_TRUE(repaired->status.profile_ready);
    ASSERT_EQ(repaired->status.steps.size(), 1u);
    EXPECT_TRUE(repaired->status.steps[0].satisfied);
    EXPECT_EQ(repaired->status.verified, VerifyOutcome::yes);
    const auto written = to_json(*repaired);
    EXPECT_EQ(written["profile"]["workingFile"], ".k");
    EXPECT_EQ(written["status"]["verified"], "yes");
}

TEST_F(SetupSteps, RepairStopsAtAStepOutsideTheHomeAndRefusesTheServerPlaceholder) {
    // Steps run in order and nothing is rolled back: the first file is written and stays when the
    // second step is refused.
    AgentProfile climbing = setup_profile(R"({"file":".w","steps":[
        {"kind":"file","path":"~/first","content":"1"},{"kind":"file","path":"~/../second","content":"2"}]})");
    auto failed = repair_waiting_setup(climbing, home());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "io error: ~/../second cae fuera del directorio personal, así que no se ha aplicado");
    EXPECT_EQ(read_file(home() / "first"), "1");

    // This refusal is of another kind, profileInvalid, and comes before the step has written its
    // file.
    AgentProfile placeholder =
        setup_profile(R"({"file":".w","steps":[{"kind":"file","path":"~/p","content":"run {mcpServer}"}]})");
    auto refused = repair_waiting_setup(placeholder, home());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "profileInvalid");
    EXPECT_FALSE(fs::exists(home() / "p"));
}

TEST_F(SetupSteps, MergesIntoExistingFilesAndLeavesWhatItCannotReadOrReach) {
    // Three links: a folder leading out of the home, a folder leading to another one inside it,
    // and a file whose link points outside. The first is refused when the path is resolved, the
    // second is followed, the third is refused when the step is applied.
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, home() / "link-out");
    fs::create_directories(home() / "real");
    fs::create_directory_symlink(home() / "real", home() / "link-in");
    fs::create_symlink(outside / "target.json", home() / "linked.json");
    write_file(outside / "target.json", "{}");
    // The byte 0xff occurs nowhere in valid UTF-8. Apart from it the line is well-formed TOML, so
    // in the TOML case that byte is the only fault.
    const std::string not_text = std::string("a = \"") + char(0xff) + "\"\n";
    // An empty `after` skips the comparison in the loop. The linked target uses that and is
    // checked after the loop instead.
    struct Case {
        const char* name;
        WaitingSetupStep step;
        std::string before;  // empty: no file written first
        bool applies;
        std::string after;  // the target's text after the step (unchanged when it is refused)
    } cases[] = {
        {"json into an existing file", json_step("~/a.json", {{"ours", "tarnwick-hook"}}), R"({"theirs": 1})",
         true, "{\n  \"ours\": \"tarnwick-hook\",\n  \"theirs\": 1\n}\n"},
        {"toml into an existing file", toml_step("~/a.toml", {{"notify", json::array({"tarnwick-hook"})}}),
         "# mine\nmodel = \"m\"\n", true, "# mine\nmodel = \"m\"\nnotify = [\"tarnwick-hook\"]\n"},
        {"json that is not UTF-8", json_step("~/bad.json", {{"a", 1}}), not_text, false, not_text},
        {"toml that is not UTF-8", toml_step("~/bad.toml", {{"a", 1}}), not_text, false, not_text},
        {"a file through a link inside the home", file_step("~/link-in/x", "in"), "", true, "in"},
        {"a target that is a link", json_step("~/linked.json", {{"a", 1}}), "", false, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resolving succeeds for linked.json as well; a link as the last part of the path is left
        // for apply_setup_step to refuse.
        auto target = setup_target_path(home(), c.step.path);
        ASSERT_TRUE(target);
        if (!c.before.empty()) write_file(*target, c.before);
        auto applied = apply_setup_step(c.step, *target);
        EXPECT_EQ(applied.has_value(), c.applies) << (applied ? "" : applied.error().message());
        if (!applied) {
            EXPECT_EQ(applied.error().kind_name(), "ioError");
        }
        if (!c.after.empty()) {
            EXPECT_EQ(read_file(*target), c.after);
        }
    }
    // Both ends must survive: writing through the link would change the outside file, and renaming
    // a new file over it would turn the link into a plain file.
    EXPECT_EQ(read_file(outside / "target.json"), "{}");
    EXPECT_TRUE(fs::is_symlink(home() / "linked.json"));

    // A folder linked out of the home is not followed, nor is a missing folder below it.
    for (const char* out : {"~/link-out/x", "~/link-out/deeper/x"}) {
        // "deeper" does not exist, so the check has to resolve the part of the path that does, and
        // there it meets the link.
        EXPECT_FALSE(setup_target_path(home(), out)) << out;
        EXPECT_EQ(setup_step_status(file_step(out, "c"), home()).describe,
                  std::string(out) + " — fuera del directorio personal, no se aplicará");
    }
    AgentProfile profile =
        setup_profile(R"({"file":".w","steps":[{"kind":"file","path":"~/link-out/x","content":"2"}]})");
    auto refused = repair_waiting_setup(profile, home());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "io error: ~/link-out/x cae fuera del directorio personal, así que no se ha aplicado");
    // The outside folder still holds only its first file: no x, no "deeper" and no temporary file.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), fs::directory_iterator()),
              std::vector<fs::path>{outside / "target.json"});
}

TEST_F(SetupSteps, OutdatedSetupOfShippedProfiles) {
    // Current profiles lie directly in this folder as <id>.json, their earlier forms under
    // _superseded/<id>/ with any file name.
    const fs::path shipped = root() / "shipped";
    const std::string a = R"({"file":".a","steps":[]})";
    const std::string b = R"({"file":".b","steps":[]})";
    // `name` is a whole member with its comma, so "" leaves the name out. Each profile has the id
    // "x", so the ids that are compared come from the file names.
    auto profile_text = [](std::string_view name, std::string_view setup) {
        return R"({"id":"x",)" + std::string(name) +
               R"("command":"c","resume":{"kind":"none"},"waitingSetup":)" + std::string(setup) + "}";
    };
    write_file(shipped / "zeta.json", profile_text(R"("name":"Zeta",)", b));
    write_file(shipped / "_superseded" / "zeta" / "1.json", profile_text(R"("name":"Zeta",)", a));
    write_file(shipped / "alpha.json", profile_text("", b));
    write_file(shipped / "_superseded" / "alpha" / "old.json", profile_text("", a));
    // A shipped file that cannot be parsed must not spoil the search among the others.
    write_file(shipped / "broken.json", "{");

    const WaitingSetup setup_a = setup_profile(a).waiting_setup.value();
    const WaitingSetup setup_b = setup_profile(b).waiting_setup.value();
    // Both alpha and zeta once shipped set-up a and now ship b. They agree, so there is one
    // answer.
    auto outdated = find_outdated_waiting_setup(setup_a, shipped);
    ASSERT_TRUE(outdated);
    EXPECT_EQ(outdated->profile_name, "alpha");  // the smaller id, named by its file without a name
    EXPECT_EQ(outdated->current, setup_b);
    // Set-up b is the current one and was superseded by nothing. A missing folder, or none given,
    // likewise means nothing is outdated and is no error.
    EXPECT_FALSE(find_outdated_waiting_setup(setup_b, shipped));
    EXPECT_FALSE(find_outdated_waiting_setup(setup_a, root() / "missing"));
    EXPECT_FALSE(find_outdated_waiting_setup(setup_a, std::nullopt));

    // Shipped profiles that superseded the same set-up but now disagree name none.
    write_file(shipped / "zeta.json", profile_text(R"("name":"Zeta",)", R"({"file":".c","steps":[]})"));
    // alpha now leads to .b and zeta to .c, so set-up a has two possible successors and neither is
    // offered.
    EXPECT_FALSE(find_outdated_waiting_setup(setup_a, shipped));
}

}  // namespace
}  // namespace tarnwick::profiles

namespace tarnwick::profiles {
namespace {

// The waiting set-up as a profile's JSON holds it: object and array forms, what is refused, and how
// it is written back.
TEST(WaitingSetupRecord, ReadsAndWrites) {
    struct Case {
        const char* setup;
        const char* written;  // "" when the profile must be refused
    };
    // Null stands for an absent optional member but is refused for the lists `steps` and `args`.
    // The array form takes one to seven positions, with `steps` sixth and `verify` seventh; none
    // or eight is refused. A merge step's null value is real data and is written back, as is a
    // file step's empty content.
    const Case cases[] = {
        {R"({"file":"w"})", R"({"file":"w","steps":[]})"},
        {R"({"file":"w","verify":null,"workingFile":null,"other":1})", R"({"file":"w","steps":[]})"},
        {R"({"file":"w","steps":null})", ""},
        {R"({"file":"w","steps":{}})", ""},
        {R"({"steps":[]})", ""},
        {R"({"file":3})", ""},
        {R"({"file":"w","verify":{"command":"c","contains":"x","args":null}})", ""},
        {R"({"file":"w","verify":{"command":"c","contains":"x"}})",
         R"({"file":"w","steps":[],"verify":{"command":"c","args":[],"contains":"x"}})"},
        {R"(["w"])", R"({"file":"w","steps":[]})"},
        {R"(["w",null,"e",null,"s",[],["c",["a"],"x"]])",
         R"({"file":"w","errorFile":"e","sessionStatusFile":"s","steps":[],"verify":{"command":"c","args":["a"],"contains":"x"}})"},
        {R"([])", ""},
        {R"(["w",null,null,null,null,[],null,null])", ""},
        {R"({"file":"w","steps":[{"kind":"jsonMerge","path":"~/a","marker":"m","value":null,"keepForeign":["/x"]},
            {"kind":"file","path":"~/f","content":""},{"kind":"tomlMerge","path":"~/t","marker":"m","value":{"k":1}}]})",
         R"({"file":"w","steps":[{"kind":"jsonMerge","path":"~/a","marker":"m","value":null,"keepForeign":["/x"]},{"kind":"file","path":"~/f","content":""},{"kind":"tomlMerge","path":"~/t","marker":"m","value":{"k":1}}]})"},
        {R"({"file":"w","steps":[{"path":"~/f","content":""}]})", ""},
    };
    for (const auto& c : cases) {
        const std::string text =
            R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"},"waitingSetup":)" +
            std::string(c.setup) + "}";
        auto profile = agent_profile_from_json_text(text);
        if (std::string_view(c.written).empty()) {
            EXPECT_FALSE(profile) << c.setup;
            continue;
        }
        ASSERT_TRUE(profile) << c.setup << ": " << profile.error().message();
        ASSERT_TRUE(profile->waiting_setup) << c.setup;
        // Compared as text, so the order of the members counts: errorFile comes after file and
        // before steps, which sorting by key would not give.
        EXPECT_EQ(to_json(*profile->waiting_setup).dump(), c.written) << c.setup;
    }
    auto missing = agent_profile_from_json_text(
        R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"},"waitingSetup":{"steps":[]}})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("`file`"), std::string::npos) << missing.error().message();
}

TEST(WaitingSetupRecord, StatusWritesOnlyWhatIsThere) {
    WaitingSetupStatus status;
    // The fields are filled by position: describe, satisfied, path, foreign, installed. An absent
    // `foreign` is left out of the JSON, while `installed`, not given for the second step, is
    // still written as false.
    status.steps.push_back({"Escribir ~/x", true, "/h/x", std::nullopt, true});
    status.steps.push_back(
        {"Añadir lo nuestro a ~/j, conservando el resto", false, "/h/j", ForeignValue{"/p", "v"}});
    status.verified = VerifyOutcome::no;
    EXPECT_EQ(
        to_json(status).dump(),
        R"({"profileReady":false,"steps":[{"describe":"Escribir ~/x","satisfied":true,"path":"/h/x",)"
        R"("installed":true},{"describe":"Añadir lo nuestro a ~/j, conservando el resto","satisfied":false,)"
        R"("path":"/h/j","foreign":{"pointer":"/p","value":"v"},"installed":false}],"verified":"no"})");
    // Set only now, so the text compared above also shows that an absent `outdated` leaves no
    // member behind.
    status.outdated = OutdatedSetup{"Shipped", WaitingSetup{.file = "w"}};
    EXPECT_EQ(to_json(status)["outdated"].dump(),
              R"({"profileName":"Shipped","current":{"file":"w","steps":[]}})");
}

}  // namespace
}  // namespace tarnwick::profiles
