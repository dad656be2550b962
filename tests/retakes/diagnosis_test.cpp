// The read-only diagnosis of a stopped run over real repositories, bundles and the engine's stand-in:
// the whole answer against its golden file, and the refusals before anything is read.
#include "retakes/diagnosis.h"

#include <gtest/gtest.h>

#include "core/shared_ops.h"
#include "core/wire.h"
#include "retake_fixture.h"
#include "retakes/commands.h"
#include "support/build_paths.h"
#include "support/kept_reply.h"

namespace tarnwick::retakes::testing {
namespace {

class RetakeDiagnosisTest : public RetakeTest {
protected:
    std::pair<bool, std::string> diagnose(json args) {
        auto ctx = retakes();
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        retake_diagnose(app::CommandCall(app::Invocation{"retake_diagnose", "main", std::move(args), reply}),
                        ctx);
        auto got = reply->wait(std::chrono::seconds(60));
        return {got.ok, std::move(got.json_text)};
    }
};

TEST_F(RetakeDiagnosisTest, ARunWithFindingsAndBundlesGivesTheGoldenAnswer) {
    const json findings =
        json::array({{{"id", "F-1"},
                      {"severity", "blocker"},
                      {"class", "specification_defect"},
                      {"criterion", "AC-3"},
                      {"file", "spec/login.md"},
                      {"summary", "the criterion contradicts AC-1"},
                      {"cause", "spec"}},
                     {{"id", "F-2"}, {"severity", "minor"}, {"criterion", "AC-1"}, {"summary", "unclear"}},
                     {{"id", "F-3"}, {"severity", "major"}, {"class", "product"}, {"file", "src/login.ts"}}});
    const auto ordinal = ended_run(record(findings));
    // The tenth developer phase's bundles are the ones taken; both list the same commit and need a
    // base the repository lacks, so they do not verify.
    const auto tip = bundle(run_folder() / "10-developer" / "a.bundle", "T-7", true);
    fs::copy_file(run_folder() / "10-developer" / "a.bundle", run_folder() / "10-developer" / "b.bundle");
    const auto older = bundle(run_folder() / "2-developer" / "old.bundle", "T-7", false);
    write_file(run_folder() / "10-developer" / "notes.BUNDLE", "not a bundle");

    auto [ok, text] = diagnose({{"ordinal", ordinal}});
    ASSERT_TRUE(ok) << text;
    // Parsed keeping the order the answer writes.
    auto answer = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(answer.size(), 21u);
    EXPECT_EQ(answer["work"]["bundle"]["commit"], tip);
    EXPECT_NE(tip, older);
    std::string shown = app::replace_all(answer.dump(2), tip, "<commit>");
    shown = app::replace_all(shown, root().string(), "<root>");
    const fs::path golden = fs::path(TARNWICK_SOURCE_DIR) / "tests/retakes/golden/diagnosis.json";
    EXPECT_EQ(shown + "\n", read_file(golden)) << shown;
}

TEST_F(RetakeDiagnosisTest, RunsThatCannotBeDiagnosedAreRefusedByKind) {
    // A run of no task, a live run of the same task, a run without a run folder.
    auto other = registry_.register_run({.thread_id = "t1", .root = previous_root(), .started_at = "x"});
    ASSERT_TRUE(other);
    registry_.mark_exited(*other, 0);
    auto bare = registry_.register_run(
        {.thread_id = "t1", .root = work() / "nowhere", .started_at = "x", .identifier = "T-9"});
    ASSERT_TRUE(bare);
    registry_.mark_exited(*bare, 0);
    const auto ended = ended_run(record(json::array()));
    struct Case {
        std::uint64_t ordinal;
        std::string kind;
    };
    for (const auto& c : std::vector<Case>{
             {999, "retakeUnknownRun"}, {*other, "retakeNotATask"}, {*bare, "retakeNoRecord"}}) {
        auto [ok, text] = diagnose({{"ordinal", c.ordinal}});
        EXPECT_FALSE(ok);
        EXPECT_EQ(json::parse(text)["kind"], c.kind) << text;
    }
    auto live = registry_.register_run(
        {.thread_id = "t1", .root = previous_root(), .started_at = "x", .identifier = "T-7"});
    ASSERT_TRUE(live);
    auto [ok, text] = diagnose({{"ordinal", ended}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(json::parse(text)["kind"], "retakeLiveRun");
    EXPECT_EQ(json::parse(text)["data"]["ordinal"], *live) << text;
    registry_.mark_exited(*live, 0);
}

TEST_F(RetakeDiagnosisTest, AThreadWithoutAGovernedRootNamesThatCase) {
    development(false);
    const auto ordinal = ended_run(record(json::array()));
    auto [ok, text] = diagnose({{"ordinal", ordinal}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(json::parse(text)["kind"], "governedRootMissing") << text;
}

TEST_F(RetakeDiagnosisTest, TheRecordAndTheEnginesAccountDecideTheForm) {
    const auto ordinal = ended_run({{"schema_version", 10},
                                    {"outcome", "BLOCKED"},
                                    {"iterations_consumed", 2},
                                    {"uncommitted", false},
                                    {"toolchain", {{{"mismatch", false}}, {{"mismatch", true}}}}});
    struct Case {
        std::string show;
        int exit;
        std::string form;
        json outcome;
        json iterations;
        bool asked;
    };
    for (const auto& c :
         std::vector<Case>{{R"({"outcome":"APPROVED","iterations":3})", 0, "new_run", "APPROVED", 3, true},
                           {R"({"outcome":"APPROVED","iterations":3})", 1, "resume", "BLOCKED", 2, false},
                           {R"({"outcome":"approved","launch":{"profile":{"id":"p1"}}})", 0, "resume",
                            "BLOCKED", 2, true}}) {
        write_file(engine_answers() / "show.out", c.show);
        write_file(engine_answers() / "show.exit", std::to_string(c.exit));
        auto [ok, text] = diagnose({{"ordinal", ordinal}});
        ASSERT_TRUE(ok) << text;
        auto d = json::parse(text);
        EXPECT_EQ(d["form"], c.form) << c.show;
        EXPECT_EQ(d["outcome"], c.outcome) << c.show;
        EXPECT_EQ(d["iterations"], c.iterations) << c.show;
        EXPECT_EQ(d["asked"], c.asked) << c.show;
        EXPECT_EQ(d["uncommitted"], true);
        EXPECT_EQ(d["toolchainMismatch"], true);
        EXPECT_EQ(d["environmentFailure"], nullptr);
    }
    // A record of another schema version counts for nothing.
    write_file(run_folder() / "record.json", R"({"schema_version":9,"outcome":"BLOCKED","cause":"x"})");
    write_file(engine_answers() / "show.exit", "1");
    auto [ok, text] = diagnose({{"ordinal", ordinal}});
    ASSERT_TRUE(ok) << text;
    auto d = json::parse(text);
    EXPECT_EQ(d["declared"], false);
    EXPECT_EQ(d["outcome"], nullptr);
    EXPECT_EQ(d["cause"], nullptr);
    EXPECT_EQ(d["leftover"], nullptr);
    EXPECT_EQ(d["findings"], json::array());
}

TEST_F(RetakeDiagnosisTest, DeveloperFoldersOfOneNumberAreLookedIntoInTheListingsOrder) {
    // Forty folders of the number 5 (its leading zeros told apart), each holding the same bundle: the
    // first the listing gives is the one taken. Enough of them that an unstable sort reorders them.
    const fs::path first = run_folder() / "5-developer";
    (void)bundle(first / "a.bundle", "T-7", false);
    for (int zeros = 1; zeros < 40; ++zeros) {
        const fs::path folder =
            run_folder() / (std::string(static_cast<std::size_t>(zeros), '0') + "5-developer");
        fs::create_directories(folder);
        fs::copy_file(first / "a.bundle", folder / "a.bundle");
    }
    // A lower number that the listing may give first is never taken before them.
    fs::create_directories(run_folder() / "4-developer");
    fs::copy_file(first / "a.bundle", run_folder() / "4-developer" / "a.bundle");
    std::string listed_first;
    for (const auto& entry : fs::directory_iterator(run_folder())) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("5-developer")) {
            listed_first = name;
            break;
        }
    }
    ASSERT_FALSE(listed_first.empty());
    // Asked several times, the answer stays the listing's first.
    for (int round = 0; round < 3; ++round) {
        auto found = find_run_bundle(run_folder(), "T-7");
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ((*found)->phase, listed_first);
    }
}

}  // namespace
}  // namespace tarnwick::retakes::testing
