#include "engine/driver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "engine/model.h"
#include "engine/spec_levels.h"
#include "engine/upgrade.h"
#include "support/quorrel_stand_in.h"

namespace tarnwick::governance {
namespace {

using tarnwick::testing::QuorrelStandIn;
using tarnwick::testing::read_file;

// The suites of one program share the process: every test starts with no version and no level
// catalogue remembered.
class ForgetEngineAnswers : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        forget_engine_versions();
        forget_spec_levels();
    }
};
// Initialising this constant registers the listener, so it is in place before any test runs and
// `main` needs no change.
const bool kForgetting = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetEngineAnswers);
    // The value carries nothing; the lambda returns something only so that it can initialise a
    // constant. `Append` takes ownership of the listener, so nothing here deletes it.
    return true;
}();

// Counts occurrences anywhere in the text, not whole lines, so callers pass the line end as part
// of `line`. The search resumes one character after each hit, so overlapping hits count too: "aa"
// occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// For tests that call the engine functions directly, without the application.
class EngineDriver : public tarnwick::testing::TempHome {
protected:
    // Its initialiser calls `root()`, which works because the base fixture is constructed before
    // this member.
    QuorrelStandIn tool_{root() / "answers"};
    std::string argv() const { return read_file(tool_.folder() / "argv"); }
};

// Parts compare as numbers: 0.10.0 passes because 10 is more than 3, though as text it would sort
// before 0.3.0. A leading `v`, surrounding white space and a missing last part are accepted, while
// text that does not start as a version fails whatever number follows. A pre-release suffix does
// not lower the version, unlike in semantic versioning, so 0.3.0-beta satisfies 0.3.0.
TEST(EngineVersions, ComparedPartByPart) {
    struct Case {
        std::string_view version;
        bool enough;
    };
    for (auto [version, enough] : std::initializer_list<Case>{{"0.3.0", true},
                                                              {"0.3", true},
                                                              {"0.10.0", true},
                                                              {"v1.0.0", true},
                                                              {" 0.3.1\n", true},
                                                              {"0.2.9", false},
                                                              {"0.2.99", false},
                                                              {"quorrel 9.0", false},
                                                              {"0.3.0-beta", true}}) {
        EXPECT_EQ(version_at_least(version, "0.3.0"), enough) << version;
    }
}

TEST_F(EngineDriver, TheProbeRatesWhatTheToolPrints) {
    struct Case {
        std::string printed;
        int exit;
        std::string state;
        std::optional<std::string> version;
        bool test_available;
    };
    for (const auto& c : std::vector<Case>{{"0.2.9", 0, "outdated", "0.2.9", false},
                                           {"0.13.2", 0, "usable", "0.13.2", false},
                                           {"v0.36.1\n  ", 0, "usable", "v0.36.1", true},
                                           {"0.3", 0, "usable", "0.3", false},
                                           {"quorrel 1.0", 0, "outdated", std::nullopt, false},
                                           {"0.20.0", 1, "outdated", std::nullopt, false}}) {
        // Each case uses the same program file, whose version is remembered after the first
        // question. Without this, every later case would be rated on the first answer.
        forget_engine_versions();
        tool_.put("version", c.printed);
        tool_.put("version.exit", std::to_string(c.exit));
        const auto probe = probe_engine();
        EXPECT_EQ(probe.state, c.state) << c.printed;
        EXPECT_EQ(probe.version, c.version) << c.printed;
        EXPECT_EQ(probe.test_available, c.test_available) << c.printed;
        EXPECT_EQ(probe.path, (QuorrelStandIn::stand_in_folder() / "quorrel").string());
    }
    // The last case, 0.20.0 with exit 1, is still in force, which is why the version is null here.
    // The path is reported all the same.
    EXPECT_EQ(to_json(probe_engine()).dump(),
              R"({"available":false,"state":"outdated","version":null,"minimum":"0.3.0","path":")" +
                  (QuorrelStandIn::stand_in_folder() / "quorrel").string() +
                  R"(","testAvailable":false,"testMinimum":"0.14.0"})");
}

TEST_F(EngineDriver, BelowAGateNothingButTheVersionRuns) {
    tool_.version("0.2.9");
    auto model = engine_model(root());
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().message(),
              "`quorrel` 0.2.9 is older than this version needs (0.3.0 or newer).          Update it with "
              "`npm i -g quorrel`.");
    // The second gate meets the version already remembered from the model call, and reports it as
    // its own error kind.
    auto report = engine_upgrade_report(root());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), ErrorKind::engine_too_old);
    // One line for two refused calls: neither `model` nor the upgrade subcommand was started, and
    // the version was asked once.
    EXPECT_EQ(argv(), "--version\n");
}

TEST_F(EngineDriver, TheVersionIsAskedOncePerProgramFile) {
    tool_.version("0.36.0");
    // The version clears the 0.15.0 gate each time, so all hundred calls go through and only the
    // first needs to start the program.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(require_engine("0.15.0"));
    EXPECT_EQ(count_of(argv(), "--version\n"), 1u);
}

TEST_F(EngineDriver, AHungEngineIsStoppedWithItsChildAtTheLimit) {
    tool_.version("0.36.0");
    tool_.put("model.hang", "");
    // The limit holds for the whole process, not just for this call.
    set_report_limit(std::chrono::milliseconds(1500));
    auto model = engine_model(root());
    // Restored before the first assertion below, because a failing `ASSERT_` returns from the test
    // at once and would leave 1500 ms in force for later tests.
    set_report_limit(kReportLimit);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().kind(), ErrorKind::engine_failed);
    EXPECT_EQ(
        model.error().message(),
        "the quorrel engine failed: could not run `quorrel model`: it did not finish within 1500 ms and "
        "was stopped");
    const auto child = std::stoi(read_file(tool_.folder() / "model.child"));
    // The group got SIGKILL; the child is reaped by init in its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 delivers nothing and only asks whether the process exists. It still succeeds for a
    // killed process that has not been reaped, so a single check straight away could fail by
    // chance.
    while (::kill(child, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(child, 0), 0);
}

// The error output is trimmed and follows a colon; when it is empty, the colon goes too.
TEST_F(EngineDriver, ExitTextsAndSignals) {
    EXPECT_EQ(engine_exit_text("spec-levels", 2, ""), "`quorrel spec-levels` salió con 2");
    EXPECT_EQ(engine_exit_text("spec-levels", 2, "  word\n"), "`quorrel spec-levels` salió con 2: word");
    // A run ended by a signal has no exit code, so the text uses the shell's convention of 128
    // plus the signal number: SIGSEGV is 11, giving 139.
    EXPECT_EQ(engine_exit_text("model", platform::ExitStatus{.code = std::nullopt, .signal = SIGSEGV}, "x"),
              "`quorrel model` salió con 139 (SIGSEGV): x");
    tool_.version("0.36.0");
    tool_.exit_code("model", 1);
    tool_.put("model.err", "  boom\n");
    EXPECT_EQ(engine_model(root()).error().message(),
              "the quorrel engine failed: `quorrel model` salió con 1: boom");
    tool_.exit_code("model", 3);
    // Exit 3 is an answer, not a failure: the call succeeds and holds no model. The error text
    // left from the step above does not matter.
    EXPECT_EQ(engine_model(root()).value(), std::nullopt);
}

// A model document and what the reader makes of it.
struct ReadCase {
    std::string text;
    std::string outcome;  // the fault, or "ok"
};

// Columns count from 1 and are part of the contract. A missing field is reported at the closing
// brace of its object, a duplicate at the end of the second key. Key names match exactly, so `Id`
// and `default_branch` are unknown keys and are ignored. A repository may also be an array of up
// to 11 values in field order; 12 are refused, and so is an empty one. The projection must fit 32
// unsigned bits, so -1 and 4294967296 fail.
TEST(ModelReading, StrictRulesWithExactFaults) {
    // Left without its closing brace so that each case can add members. It is 53 characters long,
    // so in `head + "} x"` the brace is column 54, the space 55 and the stray `x` 56.
    const std::string head = R"({"projection":1,"engine":"e","root":"/r","project":{})";
    std::string deep = "[";
    // With the bracket already there this makes 129 levels, and the reader gives up on the last
    // one, at column 129.
    for (int i = 0; i < 128; ++i) deep += "[";
    for (const auto& c : std::vector<ReadCase>{
             {head + "}", "ok"},
             {R"({"engine":"e","root":"/r","project":{}})", "missing field `projection` at line 1 column 39"},
             {head + R"(,"repositories":null})",
              "invalid type: null, expected a sequence at line 1 column 73"},
             {head + R"(,"features":[{"id":"f","tasks":[{"summary":"s"}]}]})",
              "missing field `id` at line 1 column 100"},
             {head + R"(,"repositories":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 84"},
             {head + R"(,"repositories":[{"id":"a","Id":"b","default_branch":"x","x":{"y":[1]}}]})", "ok"},
             {head + R"(,"repositories":[[]]})",
              "invalid length 0, expected struct GovernedRepo with 11 elements at line 1 column 72"},
             {head + R"(,"repositories":[["a","b","c","d","e",false,false,[],[],"f","g","h"]]})",
              "invalid length 12, expected fewer elements in array at line 1 column 121"},
             {head + R"(,"repositories":[{"id":"a","exists":"true"}]})",
              "invalid type: string \"true\", expected a boolean at line 1 column 95"},
             {head + "} x", "trailing characters at line 1 column 56"},
             {R"({"projection":-1,"engine":"e","root":"/r","project":{}})",
              "invalid value: integer `-1`, expected u32 at line 1 column 16"},
             {R"({"projection":4294967296,"engine":"e","root":"/r","project":{}})",
              "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
             {head, "EOF while parsing an object at line 1 column 53"},
             {"", "EOF while parsing a value at line 1 column 0"},
             {deep, "recursion limit exceeded at line 1 column 129"},
         }) {
        auto model = read_governance_model(c.text);
        EXPECT_EQ(model ? std::string("ok") : model.error().message(), c.outcome) << c.text;
    }
}

// Members that were not given come back as empty values, and the unknown `extra` is dropped. The
// two-value array fills `id` and `name` and leaves the rest empty, and a domain's `id` may be
// empty as long as it is present. The output order is fixed: domains come before features although
// the input has them the other way round.
TEST(ModelReading, WrittenBackWithEveryMemberInTableOrder) {
    auto model =
        read_governance_model(R"({"projection":1,"engine":"e","root":"/r","project":{"name":"n"},"extra":1,)"
                              R"("repositories":[["a","A"]],"features":[{"id":"f"}],"domains":[{"id":""}]})");
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_EQ(
        to_json(*model).dump(),
        R"({"projection":1,"engine":"e","root":"/r","project":{"name":"n","title":"","version":"",)"
        R"("status":"","language":"","owner":""},"repositories":[{"id":"a","name":"A","role":"",)"
        R"("localPath":"","path":"","exists":false,"isGit":false,"domains":[],"ownerAgents":[],)"
        R"("defaultBranch":"","remote":""}],"domains":[{"id":"","name":"","repository":"","specPath":"",)"
        R"("specPrefix":"","ownerAgent":""}],"features":[{"id":"f","title":"","slug":"","status":"",)"
        R"("workKind":"","milestone":"","ownerAgent":"","dir":"","tasks":[]}],"problems":[]})");
    // The sorted form orders keys by name at every level shown, so `defaultBranch` leads instead
    // of `id`.
    EXPECT_EQ(
        to_sorted_json(*model)["repositories"][0].dump(),
        R"({"defaultBranch":"","domains":[],"exists":false,"id":"a","isGit":false,"localPath":"","name":"A",)"
        R"("ownerAgents":[],"path":"","remote":"","role":""})");
}

// Only the version is remembered between these calls. The model is read afresh each time, so each
// new `model.out` takes effect.
TEST_F(EngineDriver, ModelProjectionAndGovernanceRepository) {
    tool_.version("0.3.0");
    tool_.put("model.out", R"({"projection":2,"engine":"e","root":"/r","project":{}})");
    EXPECT_EQ(engine_model(root()).error().kind(), ErrorKind::projection_unsupported);
    tool_.put("model.out", R"({"projection":2,"engine":"e","project":{}})");
    // The same unsupported projection, but without `root`. The document is read in full before its
    // projection is judged, so the missing field wins and the kind differs.
    EXPECT_EQ(engine_model(root()).error().kind(), ErrorKind::engine_failed);
    tool_.put("model.out", R"({"projection":1,"engine":"e","root":"/r","project":{},"repositories":[)"
                           R"({"id":"g","role":"governance","name":"gov"},)"
                           R"({"id":"h","role":"governance","name":"gov2","remote":"u"}]})");
    // The first repository with the governance role decides. It has no remote, so there is no
    // answer, even though the second one has both a name and a remote.
    EXPECT_EQ(governance_repo_of_root(root()), std::nullopt);
    tool_.put("model.out", R"({"projection":1,"engine":"e","root":"/r","project":{},"repositories":[)"
                           R"({"id":"g","role":"Governance","name":"x","remote":"y"},)"
                           R"({"id":"h","role":"governance","name":"gov","remote":"u"}]})");
    // The role is compared with its case, so "Governance" is passed over and the second entry is
    // taken. The pair holds the remote first, then the name.
    EXPECT_EQ(governance_repo_of_root(root()), (std::pair<std::string, std::string>{"u", "gov"}));
}

// The rank is the largest unsigned 32-bit value, so reading it into a signed or narrower type
// would show in the text written back.
constexpr std::string_view kCatalogue =
    R"({"projection":"spec-levels/1","lang":"es","requested":"","fallback":false,)"
    R"("levels":[{"id":"L1","rank":4294967295,"name":"Uno","sections":["a"],"briefing":"b"}]})";

// The key is the language asked for, not the `lang` the catalogue states: the same answer, marked
// "es", serves both the default and "de".
TEST_F(EngineDriver, TheCatalogueIsReadOncePerLanguage) {
    tool_.put("spec-levels.out", std::string(kCatalogue));
    auto levels = engine_spec_levels(std::nullopt);
    ASSERT_TRUE(levels) << levels.error().message();
    EXPECT_EQ(
        to_json(*levels).dump(),
        R"({"projection":"spec-levels/1","lang":"es","requested":"","fallback":false,"levels":[{"id":"L1",)"
        R"("rank":4294967295,"name":"Uno","sections":["a"],"briefing":"b"}],"problems":[]})");
    EXPECT_EQ(tool_.args("spec-levels"), (std::vector<std::string>{"spec-levels", "--json"}));
    // The empty language shares the entry, and a cached language runs nothing even without the tool.
    fs::remove(tool_.folder() / "calls");
    ASSERT_TRUE(engine_spec_levels(std::string()));
    EXPECT_FALSE(fs::exists(tool_.folder() / "calls"));
    // A language not asked for before misses the memory, so the tool runs again, now with
    // `--lang`.
    ASSERT_TRUE(engine_spec_levels(std::string("de")));
    EXPECT_EQ(tool_.args("spec-levels"), (std::vector<std::string>{"spec-levels", "--json", "--lang", "de"}));

    for (const auto& [text, fault] : std::vector<std::pair<std::string, std::string>>{
             {R"({"projection":"spec-levels/2","lang":"","requested":"","fallback":false,"levels":[]})",
              "the quorrel engine failed: `quorrel spec-levels` habla 'spec-levels/2' y esta versión "
              "entiende "
              "'spec-levels/1'"},
             {R"({"projection":"spec-levels/1","lang":"","requested":"","levels":[]})",
              "the quorrel engine failed: la proyección de `quorrel spec-levels` no se pudo leer: missing "
              "field "
              "`fallback` at line 1 column 67"},
             {R"({"projection":"spec-levels/1","lang":"","requested":"","fallback":false,"levels":[)"
              R"({"id":"x","rank":1.5,"name":"","sections":[],"briefing":""}]})",
              "the quorrel engine failed: la proyección de `quorrel spec-levels` no se pudo leer: invalid "
              "type: "
              "floating point `1.5`, expected u32 at line 1 column 102"},
         }) {
        tool_.put("spec-levels.out", text);
        // All three cases ask for "fr", which works only because a refused catalogue is not
        // remembered. If it were, the later cases would get the first fault again.
        auto refused = engine_spec_levels(std::string("fr"));
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().message(), fault);
    }
}

// The function returns a plain reading instead of a result that can fail, so each trouble ends up
// in `absent`. Exit 3 becomes `notGoverned`; a wrong projection becomes `engine` with a reason.
// Entries in `problems` pass through as they are, even a bare number, and unknown members are
// dropped.
TEST_F(EngineDriver, AFolderLevelIsAlwaysAReading) {
    struct Case {
        std::string out;
        int exit;
        std::string reading;
    };
    for (
        const auto& c : std::vector<Case>{
            {R"({"projection":"spec-levels/1","level":"L2","origin":{"file":"x"},"problems":[1],"extra":2})",
             0, R"({"level":"L2","origin":{"file":"x"},"problems":[1],"absent":null})"},
            {R"({"projection":"spec-levels/1","level":null})", 0,
             R"({"level":null,"origin":null,"problems":[],"absent":null})"},
            {"", 3, R"({"level":null,"origin":null,"problems":[],"absent":{"kind":"notGoverned"}})"},
            {R"({"projection":"spec-levels/9"})", 0,
             R"({"level":null,"origin":null,"problems":[],"absent":{"kind":"engine","reason":"`quorrel spec-level` )"
             R"(habla 'spec-levels/9' y esta versión entiende 'spec-levels/1'"}})"},
        }) {
        tool_.put("spec-level.out", c.out);
        // Set for every case, since the exit code 3 of one case would otherwise carry over into
        // the next.
        tool_.exit_code("spec-level", c.exit);
        EXPECT_EQ(to_json(engine_spec_level("/w")).dump(), c.reading) << c.out;
    }
    EXPECT_EQ(tool_.args("spec-level"), (std::vector<std::string>{"spec-level", "--json", "-d", "/w"}));
    // A folder is passed as the value after `-d`, so one that begins with a dash is turned down
    // before the tool starts.
    EXPECT_EQ(
        to_json(engine_spec_level("-w")).dump(),
        R"({"level":null,"origin":null,"problems":[],"absent":{"kind":"engine","reason":"the quorrel )"
        R"(engine failed: `quorrel spec-level` was not run: the folder '-w' begins with '-' and would be )"
        R"(read as an option"}})");
}

// A change may be given as an array, where the first value is the file. Unknown members are
// ignored, but a null tree is a fault, not an empty tree.
TEST(UpgradeReading, ReportsReadStrictly) {
    auto report = read_upgrade_report(
        R"({"projection":"upgrade/1","behind":true,"steps":[{"to":"0.2","adr":["A1"],"changes":[["f"]]}],)"
        R"("tree":{"dirty":true,"entries":["x"]},"unknown":[1]})");
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->behind);
    EXPECT_EQ(report->steps.at(0).adr, std::vector<std::string>{"A1"});
    EXPECT_EQ(report->steps.at(0).changes.at(0).file, "f");
    EXPECT_EQ(report->tree.entries, std::vector<std::string>{"x"});
    EXPECT_EQ(read_upgrade_report(R"({"projection":"upgrade/1","tree":null})").error().message(),
              "invalid type: null, expected struct UpgradeTree at line 1 column 37");
    EXPECT_EQ(read_upgrade_report(R"({"projection":"upgrade/1","steps":[{"title":"t"}]})").error().message(),
              "missing field `to` at line 1 column 48");
}

class EngineCommands : public tarnwick::testing::AppFixture {
protected:
    tarnwick::testing::TempDir dir_;
    QuorrelStandIn tool_{dir_.path() / "answers"};
};

TEST_F(EngineCommands, LevelsThroughTheCommands) {
    tool_.put("spec-levels.out", std::string(kCatalogue));
    // A null language counts as none given, whereas a number is refused as the wrong type.
    auto listed = answer("spec_levels", "main", {{"lang", nullptr}});
    EXPECT_TRUE(listed.ok) << listed.json_text;
    EXPECT_FALSE(answer("spec_levels", "main", {{"lang", 3}}).ok);

    tool_.put("spec-level.out", R"({"projection":"spec-levels/1","level":"L1"})");
    EXPECT_EQ(answer("spec_level_for", "main", {{"dir", "/w"}}).json_text,
              R"({"level":"L1","origin":null,"problems":[],"absent":null})");
    // The answer has no `from`, and the command still writes it, as null.
    tool_.put("spec-level.out", R"({"branch":"b","to":"L2"})");
    EXPECT_EQ(answer("spec_level_set", "main", {{"dir", "/w"}, {"level", "L2"}, {"dry", true}}).json_text,
              R"({"branch":"b","from":null,"to":"L2"})");
    EXPECT_EQ(tool_.args("spec-level"),
              (std::vector<std::string>{"spec-level", "--set", "L2", "--dry-run", "--json", "-d", "/w"}));
    // `dry` has no default: leaving it out fails the command, so a caller has to say whether the
    // change is real.
    EXPECT_FALSE(answer("spec_level_set", "main", {{"dir", "/w"}, {"level", "L2"}}).ok);
}

TEST_F(EngineCommands, WithoutTheToolALevelIsStillAReading) {
    tarnwick::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(
        answer("spec_level_for", "main", {{"dir", "/w"}}).json_text,
        R"({"level":null,"origin":null,"problems":[],"absent":{"kind":"engine","reason":"`quorrel` was )"
        R"(not found on the PATH; the level of the branch is unknown"}})");
    // Reading a level degrades to an answer with a reason, but setting one must fail, or the
    // caller would take the change as made.
    auto set = answer("spec_level_set", "main", {{"dir", "/w"}, {"level", "L2"}, {"dry", false}});
    EXPECT_FALSE(set.ok);
    EXPECT_NE(set.json_text.find("engineUnavailable"), std::string::npos);
}

TEST_F(EngineCommands, HungLevelRunsLeaveTheWorkersFree) {
    tool_.put("spec-level.hang", "");
    tool_.put("spec-levels.out", std::string(kCatalogue));
    // Fills the catalogue's memory before the runs hang. Without it, the request below would need
    // the tool, and so a blocking thread that is taken.
    ASSERT_TRUE(answer("spec_levels", "main").ok);
    set_report_limit(std::chrono::milliseconds(3000));
    std::vector<std::shared_ptr<tarnwick::testing::KeptReply>> hung;
    for (int i = 0; i < 2; ++i) hung.push_back(call("spec_level_for", "main", {{"dir", "/w"}}).second);
    // The fixture's runtime has two workers and two blocking threads: both runs hold the blocking
    // ones, and a cached catalogue still answers from a worker at once.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(answer("spec_levels", "main").ok);
    // The bound lies below the 3000 ms limit on purpose: an answer that had to wait for a hung run
    // to end would come after about 3 seconds and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    for (auto& reply : hung) {
        auto got = reply->wait(std::chrono::seconds(30));
        EXPECT_NE(got.json_text.find("did not finish within 3000 ms"), std::string::npos) << got.json_text;
    }
    // Restoring at the end is enough here, since only `EXPECT_` checks follow the change and those
    // do not leave the test early.
    set_report_limit(kReportLimit);
}

TEST_F(EngineCommands, EightHungLevelRunsDoNotHoldTheGuide) {
    tool_.put("spec-level.hang", "");
    tool_.put("spec-levels.out", std::string(kCatalogue));
    ASSERT_TRUE(answer("spec_levels", "main").ok);
    // Each run is ended at the limit; two blocking threads take eight runs in four rounds, so the
    // last stays unanswered long after the guide and a worker's command must have answered.
    set_report_limit(std::chrono::milliseconds(3000));
    std::vector<std::shared_ptr<tarnwick::testing::KeptReply>> hung;
    for (int i = 0; i < 8; ++i) hung.push_back(call("spec_level_for", "main", {{"dir", "/w"}}).second);
    const auto guide = answer("tarnwick_guide", "main");
    EXPECT_TRUE(guide.ok) << guide.json_text;
    EXPECT_TRUE(answer("spec_levels", "main").ok);
    // Four rounds of 3 seconds put the last reply at about 12 seconds. That it is still open shows
    // that the two answers above did not queue behind the hung runs.
    EXPECT_FALSE(hung.back()->now()) << "the guide or the catalogue waited for the hung runs";
    // Every reply is awaited before the limit is put back, so no run is still queued or hanging
    // when the setting changes or the fixture goes away.
    for (auto& reply : hung) {
        auto got = reply->wait(std::chrono::seconds(60));
        EXPECT_NE(got.json_text.find("did not finish within 3000 ms"), std::string::npos) << got.json_text;
    }
    set_report_limit(kReportLimit);
}

}  // namespace
}  // namespace tarnwick::governance
