// The run registry as a real start of the program rebuilds it from runs.json: runs listed through
// the dispatcher, the counter the next run is numbered from, keys given once, and a damaged file kept.
#include <regex>

#include <gtest/gtest.h>

#include "runs/runs_fixture.h"
#include "runs/served_program.h"

namespace tarnwick::runs::testing {
namespace {

// An ended run as the file keeps it. All rows share one well-formed key of 32 letters, so a test
// that looks at new keys has to erase this one first.
json stored_run(std::uint64_t ordinal, const std::string& thread = "t1") {
    return {{"ordinal", ordinal},
            {"threadId", thread},
            {"kind", "drovik"},
            {"root", ""},
            {"startedAt", "2026-01-01T00:00:00Z"},
            {"exitCode", 0},
            {"runKey", std::string(32, 'a')}};
}

class RunStartup : public RunsFixtureBase {
protected:
    fs::path err_file() const { return root() / "program.err"; }

    // The ordinal the next run gets; the program ends once that run has ended.
    std::uint64_t next_ordinal(ServedProgram& program) {
        // With this answer the engine ends by itself with code 0, so the wait below can finish
        // without an interrupt.
        drovik_answer("run.exit", "0");
        auto [started, run] = program.invoke(
            "run_start", {{"threadId", "t1"}, {"kind", "drovik"}, {"root", ""}, {"profile", "fast"}});
        EXPECT_TRUE(started) << run.dump();
        // 0 stands for a reply without an ordinal. No case expects it, since the lowest ordinal is
        // 1.
        const std::uint64_t ordinal = run.value("ordinal", 0u);
        // Waits for exitCode to appear in the run's entry, so callers can kill the program or read
        // the file without a live run in the way.
        EXPECT_TRUE(eventually([&] {
            auto [ok, runs] = program.invoke("runs_list", json::object());
            for (const auto& r : runs)
                if (r["ordinal"] == ordinal) return ok && r.contains("exitCode");
            return false;
        }));
        return ordinal;
    }
    std::string program_log() const { return read_file(err_file()); }
};

TEST_F(RunStartup, TheCounterAndTheTableComeFromTheFile) {
    // A case without a file starts with no runs.json. The member next is the ordinal expected for
    // the next run, not the "next" stored in the file.
    struct Case {
        const char* name;
        std::optional<json> file;
        std::vector<std::uint64_t> listed;
        std::uint64_t next;
    };
    // The stored "next" is the last number given, and the new ordinal is one above the larger of
    // it and the highest stored run: 4 with runs 2 and 7 gives 8, 9 with the same runs gives 10,
    // and 5 without runs gives 6. The array form holds the same two values by position, so 3 gives
    // 4.
    const std::vector<Case> cases{
        {"no file", std::nullopt, {}, 1},
        {"next below the highest ordinal",
         json{{"next", 4}, {"runs", {stored_run(2), stored_run(7)}}},
         {2, 7},
         8},
        {"next above it", json{{"next", 9}, {"runs", {stored_run(2), stored_run(7)}}}, {2, 7}, 10},
        {"no runs", json{{"next", 5}}, {}, 6},
        {"the array form", json::array({3, json::array()}), {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the runs.json of the case before, which the case without a file depends on.
        fs::remove_all(data_dir());
        if (c.file) write_file(runs_file(), c.file->dump());
        ServedProgram program(err_file());
        auto [ok, runs] = program.invoke("runs_list", json::object());
        ASSERT_TRUE(ok) << runs.dump();
        std::vector<std::uint64_t> listed;
        for (const auto& run : runs) listed.push_back(run["ordinal"]);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(next_ordinal(program), c.next);
        program.kill();
        // Neither a missing file nor the array form counts as damage, so nothing may be logged for
        // them.
        EXPECT_EQ(program_log().find("unreadable"), std::string::npos) << program_log();
    }
}

TEST_F(RunStartup, StoredRunsAreEndedKeyedOnceAndTheLaterOfOneOrdinalKept) {
    json open = stored_run(1);
    // Without exitCode the row looks like a run that was alive when the program went away.
    open.erase("exitCode");
    // Two rows lack a key, so that the test can tell keys made one by one from a single key given
    // to both.
    json unkeyed_a = stored_run(2), unkeyed_b = stored_run(3);
    unkeyed_a.erase("runKey");
    unkeyed_b.erase("runKey");
    json twice = stored_run(4, "first"), later = stored_run(4, "second");
    write_file(runs_file(), json{{"next", 4}, {"runs", {open, unkeyed_a, unkeyed_b, twice, later}}}.dump());

    ServedProgram program(err_file());
    auto [ok, runs] = program.invoke("runs_list", json::object());
    ASSERT_TRUE(ok) << runs.dump();
    // Five rows were written and four are listed, as the two with ordinal 4 become one.
    ASSERT_EQ(runs.size(), 4u) << runs.dump();
    EXPECT_TRUE(runs[0].contains("exitCode") && runs[0]["exitCode"].is_null()) << runs[0].dump();
    EXPECT_EQ(runs[3]["threadId"], "second");

    // Both keys given in the one rewrite made before the load.
    const json repaired = json::parse(read_file(runs_file()));
    std::set<std::string> keys;
    static const std::regex key(R"([0-9a-f]{32})");
    // Only the rows that lacked a key are collected; the set then has size 2 only if their new
    // keys differ.
    for (const auto& run : repaired["runs"])
        if (run["ordinal"] == 2 || run["ordinal"] == 3) {
            const std::string k = run.value("runKey", "");
            EXPECT_TRUE(std::regex_match(k, key)) << k;
            keys.insert(k);
        }
    EXPECT_EQ(keys.size(), 2u);

    // The next save writes the open run's end as null.
    EXPECT_EQ(next_ordinal(program), 5u);
    const json saved = json::parse(read_file(runs_file()));
    ASSERT_EQ(saved["runs"][0]["ordinal"], 1);
    ASSERT_TRUE(saved["runs"][0].contains("exitCode")) << saved["runs"][0].dump();
    EXPECT_TRUE(saved["runs"][0]["exitCode"].is_null());
}

TEST_F(RunStartup, AFileCutInTheMiddleIsLoggedOnceAndKeptBeside) {
    // The first half still holds "next" in full, yet the new run below is numbered 1: nothing is
    // salvaged from a file that does not parse.
    const std::string whole = json{{"next", 2}, {"runs", {stored_run(1), stored_run(2)}}}.dump();
    write_file(runs_file(), whole.substr(0, whole.size() / 2));
    ServedProgram program(err_file());
    auto [ok, runs] = program.invoke("runs_list", json::object());
    ASSERT_TRUE(ok) << runs.dump();
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(next_ordinal(program), 1u);
    program.kill();

    const std::string log = program_log();
    const std::string line = "[runs] " + runs_file().string() + " is unreadable, starting fresh: ";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The search goes on one character after the first match, so npos means that there is no
    // second line.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
    std::vector<fs::path> aside;
    // Matched by its beginning only, because the rest of the name is not fixed.
    for (const auto& entry : fs::directory_iterator(data_dir()))
        if (entry.path().filename().string().starts_with("runs.json.unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    // The set-aside copy still has the damaged text unchanged, even though a run has been started
    // and saved since.
    EXPECT_EQ(read_file(aside[0]), whole.substr(0, whole.size() / 2));
}

}  // namespace
}  // namespace tarnwick::runs::testing
