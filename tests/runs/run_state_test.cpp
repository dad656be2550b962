// The state view of an engine run read from real run folders: the run folder chosen, phase folders
// in order, verdicts, spend from state.json or the log's result lines, findings marked blocking, what
// a live phase last did, and the launch.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "runs/run_state.h"
#include "support/temp_home.h"

namespace tarnwick::runs::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::write_file;

using namespace std::chrono_literals;

// 2026-03-01T10:00:00Z
const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 10h;

// Each test builds run folders under a temporary home and reads them back through state(). The
// clock is passed in as kNow, so readAt and silentForMs can be compared as exact values.
class RunState : public ::testing::Test {
protected:
    // The empty state.json is there because a folder under runs without one is passed over. A
    // second call with the same name writes "{}" again, so a test that wants its own state must
    // write it after calling run().
    fs::path run(const std::string& name = "r1") {
        const fs::path folder = dir_.path() / ".drovik/runs" / name;
        fs::create_directories(folder);
        write_file(folder / "state.json", "{}");
        return folder;
    }
    // A phase folder; finished phases get their role's output file.
    fs::path phase(const fs::path& run, const std::string& name, bool finished, const std::string& log = {}) {
        const fs::path folder = run / name;
        fs::create_directories(folder);
        if (!log.empty()) write_file(folder / "stdout.log", log);
        if (finished) {
            // The role is the text between the first '-' and the first '.': "3-reviewer.1" has
            // them at 1 and 10, which gives 8 characters from position 2, "reviewer". Without a
            // dot, find() returns npos, the count stays huge and substr() runs to the end of the
            // name.
            const std::string role = name.substr(name.find('-') + 1, name.find('.') - name.find('-') - 1);
            const char* out = role == "architect"   ? "spec.json"
                              : role == "developer" ? "report.json"
                                                    : "verdict.json";
            // An output file already in the folder is kept, so calling phase() again does not
            // blank findings a test has written.
            if (!fs::exists(folder / out)) write_file(folder / out, "{}");
        }
        return folder;
    }
    // File times run on file_clock, whose epoch may differ from the system clock's, so the time
    // must be converted before it is set.
    static void written_at(const fs::path& file, std::chrono::system_clock::time_point at) {
        fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
    }
    // Reads the disk anew on each call, so a test can change a file and call it again to see the
    // effect.
    json state() const { return run_state_view_json(read_drovik_run_state(dir_.path(), kNow)); }

    tarnwick::testing::TempDir dir_;
};

// The findings are compared as serialized text, which checks key order and left-out keys as well
// as values.
TEST(ReviewerFindings, EachElementGivesOneFindingAndOnlyExactCriteriaBlock) {
    // A line number counts only as a non-negative whole number. 0 is kept and so is
    // 18446744073709551615, the largest 64-bit value; one more no longer fits and the parser turns
    // it into a floating-point number, as it does 1e2. Those, -1, 2.5 and the string "12" all lose
    // their line but not their finding.
    const auto findings = json::parse(R"([
        {"criterion": "tests", "severity": "high", "file": "a.cpp", "line": 0, "summary": "s"},
        {"criterion": "Tests", "line": -1}, {"criterion": "testsx", "line": 2.5}, {"criterion": "", "line": "12"},
        {"line": 18446744073709551615, "severity": ""}, {"line": 18446744073709551616}, {"line": 1e2},
        "text", 5, null])");
    std::vector<std::string> written;
    for (const auto& finding : read_reviewer_findings(findings, {"style", "tests"}))
        written.push_back(to_json(finding).dump());
    // Ten elements go in and ten findings come out: the text, the 5 and the null each become a
    // bare non-blocking finding, so positions still match the reviewer's list. "Tests" and
    // "testsx" do not block, because criteria match by exact case and full length.
    EXPECT_EQ(
        written,
        (std::vector<std::string>{
            R"({"blocking":true,"severity":"high","criterion":"tests","file":"a.cpp","line":0,"summary":"s"})",
            R"({"blocking":false,"criterion":"Tests"})",
            R"({"blocking":false,"criterion":"testsx"})",
            R"({"blocking":false})",
            R"({"blocking":false,"line":18446744073709551615})",
            R"({"blocking":false})",
            R"({"blocking":false})",
            R"({"blocking":false})",
            R"({"blocking":false})",
            R"({"blocking":false})",
        }));
    EXPECT_FALSE(read_reviewer_findings(findings, {})[0].blocking) << "an iteration without criteria";
    // An object where an array is expected yields no findings instead of an error.
    EXPECT_TRUE(read_reviewer_findings(json::object(), {"tests"}).empty());
}

TEST_F(RunState, NoRunFolderAnswersOnlyTheBareKeys) {
    EXPECT_EQ(state(), json::parse(R"({"hasDossier":false,"phases":[],"readAt":"2026-03-01T10:00:00Z"})"));
    // Five seconds before the epoch is held at the epoch itself; the stamp does not go back into
    // 1969.
    EXPECT_EQ(utc_stamp(std::chrono::system_clock::time_point{} - 5s), "1970-01-01T00:00:00Z");
}

// One comparison covers the whole answer, so an extra key fails it just as a missing one does. Key
// order within objects does not matter here, but the order of phases and findings does.
TEST_F(RunState, GoldenAnswerOfAFinishedAndALiveIteration) {
    const fs::path r = run("run-b");
    // A greater name without state.json is passed over; a smaller one with it loses.
    fs::create_directories(dir_.path() / ".drovik/runs/run-c");
    // Had this folder been chosen, the shape would read "old" instead of "duo".
    write_file(run("run-a") / "state.json", R"({"shape":"old"})");
    // Several entries are incomplete on purpose: a blocking item without a criterion, a history
    // entry without an iteration, a role entry without a role and an empty outcome. None of them
    // shows in the answer. The first spend entry names no attempt and still matches 1-developer,
    // whose attempt is 0.
    write_file(r / "state.json", R"({
      "shape": "duo", "ceiling": 4, "outcome": "",
      "history": [{"iteration": 1, "blocking": [{"criterion": "tests"}, {"x": 1}], "verdict": "changes"},
                  {"verdict": "ignored"}],
      "spend": [{"iteration": 1, "role": "developer", "cost_usd": 0.5, "duration_ms": 1000, "turns": 3},
                {"iteration": 2, "role": "developer", "attempt": 0}],
      "launch": {"profile": {"id": "fast"}, "phases": [], "adapter_id": "claude", "adapter_version": "1.2",
                 "roles": [{"role": "developer", "model": "m1"}, {"model": "no role"}, {"role": "reviewer"}]}})");
    phase(r, "1-developer", true);
    // This phase has no spend entry in state.json, so its figures come from the log's result line:
    // cost 0.25 and 2 turns. The line before it is there to be dropped as the possibly cut first
    // line, and the CRLF ending must not spoil the parse.
    const fs::path reviewer = phase(
        r, "1-reviewer", true, "cut line\n{\"type\":\"result\",\"total_cost_usd\":0.25,\"num_turns\":2}\r\n");
    // Replaces the "{}" that phase() wrote. The first finding blocks because iteration 1 lists
    // "tests" as blocking in the history; "style" is not listed there.
    write_file(reviewer / "verdict.json", R"({"findings": [
        {"criterion": "tests", "severity": "high", "file": "a.cpp", "line": 7, "summary": "no test"},
        {"criterion": "style", "line": -1}, 5]})");
    // Hidden by its empty spend entry.
    phase(r, "2-developer", false,
          "first\n{\"type\":\"result\",\"total_cost_usd\":9}\n"
          "{\"type\":\"system\",\"subtype\":\"task_started\",\"description\":\"look around\"}\n"
          "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"  reading \\n the "
          " code \"},"
          "{\"type\":\"tool_use\",\"name\":\"Grep\",\"input\":{\"file_path\":\"\",\"pattern\":\"TODO\"}}]}}\n"
          "not json\n");
    // Sets the log's age against kNow, from which the expected silentForMs of 1500 follows.
    written_at(r / "2-developer/stdout.log", kNow - 1500ms);
    phase(r, "2-reviewer", false);  // no log: no sign of activity
    // A plain file with a phase-like name and, next, a folder with an unknown role: neither may
    // appear among the phases.
    write_file(r / "3-developer", "a file, not a phase folder");
    fs::create_directories(r / "2-tester");

    // The totals add up the two phases that have spend: 0.5 + 0.25 = 0.75 and 3 + 2 = 5 turns,
    // with the duration from the developer alone. The 9 in the live developer's log is not
    // counted, since its spend entry, though without figures, takes precedence. The empty
    // file_path lets the hint fall to the pattern, and runs of whitespace in the text shrink to
    // one space. As the launch lists no phases, they are built from the roles with the shared
    // adapter.
    EXPECT_EQ(state(), json::parse(R"({
      "hasDossier": true, "shape": "duo", "ceiling": 4,
      "phases": [
        {"dir": "1-developer", "iteration": 1, "role": "developer", "attempt": 0, "live": false,
         "verdict": "changes", "spend": {"costUsd": 0.5, "durationMs": 1000, "turns": 3}, "findings": []},
        {"dir": "1-reviewer", "iteration": 1, "role": "reviewer", "attempt": 0, "live": false,
         "verdict": "changes", "spend": {"costUsd": 0.25, "turns": 2},
         "findings": [{"blocking": true, "severity": "high", "criterion": "tests", "file": "a.cpp", "line": 7,
                       "summary": "no test"},
                      {"blocking": false, "criterion": "style"}, {"blocking": false}]},
        {"dir": "2-developer", "iteration": 2, "role": "developer", "attempt": 0, "live": true, "findings": [],
         "now": {"lastTool": {"name": "Grep", "hint": "TODO"}, "lastText": "reading the code",
                 "lastSubagent": "look around", "silentForMs": 1500, "noSignal": false}},
        {"dir": "2-reviewer", "iteration": 2, "role": "reviewer", "attempt": 0, "live": true, "findings": []}],
      "total": {"costUsd": 0.75, "durationMs": 1000, "turns": 5},
      "readAt": "2026-03-01T10:00:00Z",
      "launch": {"profile": "fast", "phases": [
        {"phase": "developer", "adapter": "claude", "adapterVersion": "1.2", "model": "m1"},
        {"phase": "reviewer", "adapter": "claude", "adapterVersion": "1.2"}]}})"));
}

TEST_F(RunState, PhaseFolderNames) {
    struct Case {
        const char* name;
        bool phase;
        std::uint64_t iteration, attempt;
        const char* role;
    };
    // A leading '+' is accepted in both numbers, and a name without an attempt gets 0. A missing
    // or non-numeric iteration, a non-numeric attempt, an unknown role and 18446744073709551616,
    // one past the 64-bit range, each reject the whole name.
    for (const Case& c :
         {Case{"2-developer", true, 2, 0, "developer"}, Case{"3-reviewer.1", true, 3, 1, "reviewer"},
          Case{"+4-architect.+2", true, 4, 2, "architect"}, Case{"2-tester", false, 0, 0, ""},
          Case{"x-developer", false, 0, 0, ""}, Case{"2-developer.x", false, 0, 0, ""},
          Case{"18446744073709551616-developer", false, 0, 0, ""}, Case{"-developer", false, 0, 0, ""}}) {
        auto parsed = parse_phase_folder_name(c.name);
        ASSERT_EQ(parsed.has_value(), c.phase) << c.name;
        // For rejected names the other columns are only fillers, so there is nothing more to
        // compare.
        if (!parsed) continue;
        EXPECT_EQ(parsed->iteration, c.iteration) << c.name;
        EXPECT_EQ(parsed->attempt, c.attempt) << c.name;
        EXPECT_EQ(parsed->role, c.role) << c.name;
    }
    const fs::path r = run();
    // Created out of order on purpose. The listing goes by iteration as a number and then by
    // attempt; sorted as text, "10-reviewer" would come before "2-developer".
    for (const char* name : {"10-reviewer", "2-developer.1", "1-architect", "2-developer"})
        fs::create_directories(r / name);
    std::vector<std::string> order;
    for (const auto& folder : list_phase_folders(r)) order.push_back(folder.name);
    EXPECT_EQ(order,
              (std::vector<std::string>{"1-architect", "2-developer", "2-developer.1", "10-reviewer"}));
}

TEST_F(RunState, FallbackFolderAndUnreadableStateFiles) {
    // With no runs folder at all, the single .drovik/run folder is used, and it counts as a
    // dossier even without a state.json.
    const fs::path single = dir_.path() / ".drovik/run";
    fs::create_directories(single / "1-architect");
    auto view = state();
    EXPECT_TRUE(view["hasDossier"]);
    EXPECT_EQ(view["phases"].size(), 1u);
    EXPECT_FALSE(view.contains("shape"));
    EXPECT_FALSE(view.contains("launch"));

    // Broken JSON, a fractional ceiling, a negative one and an empty shape all leave the key out;
    // no default value takes its place.
    for (const char* text : {"{not json", R"({"ceiling": 3.5, "shape": ""})", R"({"ceiling": -1})"}) {
        write_file(single / "state.json", text);
        view = state();
        EXPECT_FALSE(view.contains("ceiling")) << text;
        EXPECT_FALSE(view.contains("shape")) << text;
    }
    // Past its limit a state file counts as unreadable.
    EXPECT_TRUE(read_json_file(single / "state.json"));
    // The file now holds the loop's last text, which is valid JSON of 15 bytes. The read just
    // above succeeds, so the limit of 4 is the only reason this one fails.
    EXPECT_FALSE(read_json_file(single / "state.json", 4));
    // The byte 0xff cannot occur in UTF-8, so the file is unreadable although its quotes are
    // balanced.
    write_file(single / "state.json", "\"\xff\"");
    EXPECT_FALSE(read_json_file(single / "state.json"));
}

// The real limit met by real files: a state or verdict file of exactly 16 MiB is read, one byte more
// and it counts as unreadable.
TEST_F(RunState, StateAndVerdictFilesAtTheirSizeLimit) {
    ASSERT_EQ(kRunJsonFileLimit, 16u << 20);
    const fs::path r = run();
    const fs::path reviewer = phase(r, "1-reviewer", true);
    // A JSON object of `size` bytes: the text, padded with spaces before its closing brace.
    const auto sized = [](std::string head, std::uintmax_t size) {
        // Leaves one byte for the brace, so the result has exactly the wanted size. The head must
        // come without its closing brace and be shorter than that size.
        head.resize(static_cast<std::size_t>(size) - 1, ' ');
        return head + "}";
    };
    for (const std::uintmax_t size : {kRunJsonFileLimit, kRunJsonFileLimit + 1}) {
        const bool within = size <= kRunJsonFileLimit;
        write_file(r / "state.json", sized(R"({"shape": "big")", size));
        write_file(reviewer / "verdict.json", sized(R"({"findings": [{"criterion": "c"}])", size));
        // Confirms the size on disk first; otherwise a padding mistake could make the limit checks
        // below pass for the wrong reason.
        ASSERT_EQ(fs::file_size(r / "state.json"), size);
        ASSERT_EQ(fs::file_size(reviewer / "verdict.json"), size);
        const auto view = state();
        EXPECT_EQ(view.contains("shape"), within) << size;
        ASSERT_EQ(view["phases"].size(), 1u);
        // An oversized verdict costs the phase its findings only; the phase itself stays listed.
        EXPECT_EQ(view["phases"][0]["findings"].size(), within ? 1u : 0u) << size;
    }
}

TEST_F(RunState, LiveLogsAndClipping) {
    const fs::path r = run();
    // The second launch entry has a model but no phase name and is left out of the answer.
    write_file(r / "state.json", R"({"launch": {"phases": [{"phase": "developer", "adapter_id": "a",
        "measured_model": "mm"}, {"model": "x"}]}})");
    // Only lines that are not JSON: silent, no signal.
    phase(r, "1-developer", false, "a\nb\nc\n");
    written_at(r / "1-developer/stdout.log", kNow - 2s);
    // The two lengths sit above their limits: text is cut at 400 characters and a hint at 120, so
    // a hint of 121 is one too long.
    const std::string long_text(500, 'w');
    const std::string long_hint(121, 'h');
    phase(r, "2-developer", false,
          "\n{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Bash\","
          "\"input\":"
          "{\"command\":\"" +
              long_hint + "\"}},{\"type\":\"text\",\"text\":\"" + long_text +
              "\"}]}}\n"
              "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"   \"}]}}\n");
    // A log written in the future gives no silence.
    written_at(r / "2-developer/stdout.log", kNow + 1h);
    // The first line is dropped even at the start of a short file.
    phase(r, "3-developer", true, "{\"type\":\"result\",\"total_cost_usd\":1}\n");
    // The blank text in the second phase's last line must not replace the long text before it.
    // That log opens with an empty line, which takes the place of the dropped first line and so
    // saves the tool call.
    auto view = state();
    EXPECT_EQ(view["phases"][0]["now"], json::parse(R"({"silentForMs": 2000, "noSignal": true})"));
    EXPECT_EQ(view["phases"][1]["now"]["lastText"], std::string(400, 'w') + "\u2026");
    EXPECT_EQ(view["phases"][1]["now"]["lastTool"]["hint"], std::string(120, 'h') + "\u2026");
    EXPECT_FALSE(view["phases"][1]["now"].contains("silentForMs"));
    // The third log's only line was its first and is dropped, so no cost is known. With no spend
    // in any phase, the total is left out as well, not given as zeros.
    EXPECT_FALSE(view["phases"][2].contains("spend"));
    EXPECT_FALSE(view["phases"][2].contains("now"));
    EXPECT_FALSE(view.contains("total"));
    EXPECT_EQ(view["launch"],
              json::parse(R"({"phases": [{"phase": "developer", "adapter": "a", "measuredModel": "mm"}]})"));
    // Counts characters, not bytes: each of these letters takes two bytes in UTF-8. The ellipsis
    // comes on top of the limit and is added only when something was cut.
    EXPECT_EQ(clip_chars("äöü", 2), "äö\u2026");
    EXPECT_EQ(clip_chars("äöü", 3), "äöü");
}

TEST_F(RunState, OnlyTheLogsTailIsRead) {
    const fs::path r = run();
    const fs::path folder = phase(r, "1-developer", true);
    // A result line far before the last 256 KiB is not seen; one inside it is.
    std::string log = "{\"type\":\"result\",\"num_turns\":1}\n" + std::string(300000, ' ') + "\n";
    // The 300000 spaces push the first result line out of the tail, as 256 KiB is 262144 bytes.
    // The tail then starts inside the spaces, so the dropped first line is only padding and the
    // line appended below survives.
    write_file(folder / "stdout.log", log);
    ASSERT_EQ(state()["phases"].size(), 1u);
    EXPECT_FALSE(state()["phases"][0].contains("spend"));
    log += "{\"type\":\"result\",\"num_turns\":7}\n";
    write_file(folder / "stdout.log", log);
    EXPECT_EQ(state()["phases"][0]["spend"], json::parse(R"({"turns": 7})"));
}

TEST_F(RunState, SixtyPhasesInOrderWithTheirTotals) {
    const fs::path r = run();
    json spend = json::array();
    for (int i = 1; i <= 20; ++i)
        spend.push_back({{"iteration", i}, {"role", "architect"}, {"cost_usd", 0.5}, {"turns", 1}});
    // Only architects have spend entries, so both sources of spend meet in one total.
    write_file(r / "state.json", json({{"spend", spend}}).dump());
    for (int i = 1; i <= 20; ++i)
        for (const char* role : {"architect", "developer", "reviewer"})
            phase(r, std::to_string(i) + "-" + role, true, "x\n{\"type\":\"result\",\"duration_ms\":10}\n");
    auto view = state();
    ASSERT_EQ(view["phases"].size(), 60u);
    EXPECT_EQ(view["phases"][3]["dir"], "2-architect");
    EXPECT_EQ(view["phases"][59]["dir"], "20-reviewer");
    // The 20 entries give 20 * 0.5 = 10.0 and 20 turns. The duration comes from the 40 developer
    // and reviewer logs at 10 ms each, 400 in all; counting the architects' logs too would give
    // 600.
    EXPECT_EQ(view["total"], json::parse(R"({"costUsd": 10.0, "durationMs": 400, "turns": 20})"));
}

TEST(InstructionEntries, KeptOnlyWithARole) {
    // A role must be a non-empty string: the number 1, the empty text and the bare "x" are
    // dropped. In a kept entry, an empty name and a null sha256 read as absent, and the unknown
    // key is ignored.
    const auto list = json::parse(R"([{"role": 1, "name": "a"}, {"role": "developer"},
        {"role": "reviewer", "name": "", "sha256": null, "mechanism": "with", "other": 2}, {"role": ""}, "x"])");
    std::vector<InstructionEntry> kept;
    for (const auto& element : list)
        if (auto entry = read_instruction_entry(element)) kept.push_back(std::move(*entry));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].role, "developer");
    EXPECT_FALSE(kept[0].name || kept[0].sha256 || kept[0].mechanism);
    EXPECT_EQ(kept[1].role, "reviewer");
    EXPECT_FALSE(kept[1].name);
    EXPECT_FALSE(kept[1].sha256);
    EXPECT_EQ(kept[1].mechanism, "with");
}

}  // namespace
}  // namespace tarnwick::runs::testing
