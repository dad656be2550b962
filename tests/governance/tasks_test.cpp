/*
 * Checks the questions put to the quorrel tool from both sides: the exact command line each one
 * runs and how its output is read. The fixture's tests lay down an answer file, ask, and then
 * compare the recorded arguments with the typed result. The plain tests pass text straight to the
 * readers, or look for the method's section in a document. Throughout, an answer that says nothing
 * is kept apart from one that cannot be read, and a tool that is absent from one that failed.
 */
#include "engine/tasks.h"

#include <gtest/gtest.h>

#include "engine/driver.h"
#include "engine/operations.h"
#include "support/quorrel_stand_in.h"
#include "support/temp_home.h"

namespace tarnwick::governance {
namespace {

using tarnwick::testing::QuorrelStandIn;

class EngineTasks : public ::testing::Test {
protected:
    tarnwick::testing::TempDir dir_;
    QuorrelStandIn tool_{dir_.path() / "answers"};
    fs::path gov_ = "/g";
};

TEST_F(EngineTasks, CommandLinesOfTheTaskQuestions) {
    tool_.put("tasks.out", R"({"root":"/g","tasks":[{"id":"T-1","kind":"","spec":"s"}]})");
    ASSERT_TRUE(engine_pending_report(gov_, "P", PendingKind::governance));
    EXPECT_EQ(tool_.args("tasks"), (std::vector<std::string>{"tasks", "--pending", "--kind", "governance",
                                                             "--id", "P", "--json", "-d", "/g"}));
    // Without --pending and --kind this lists the artifact's tasks in any state, and the same
    // answer file is read into a wider report.
    auto list = engine_pending_tasks_report(gov_, "P");
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(tool_.args("tasks"), (std::vector<std::string>{"tasks", "--id", "P", "--json", "-d", "/g"}));
    // Fields the tool left out get defaults, such as an empty summary and `ready` false. The empty
    // `kind` becomes null, and `artifact` comes from the question, since the answer has none.
    EXPECT_EQ(
        to_json(*list).dump(),
        R"({"artifact":"P","empty":null,"root":"/g","tasks":[{"id":"T-1","summary":"","status":"","kind":null,)"
        R"("spec":"s","dependsOn":[],"ready":false,"blockedBy":[],"pending":false,"ownsResources":[]}],)"
        R"("offBranch":null})");
    // A non-zero exit is an error even though the readable document from before is still there.
    // The error text is trimmed before it goes into the message.
    tool_.exit_code("tasks", 3);
    tool_.put("tasks.err", "  word \n");
    EXPECT_EQ(engine_pending_report(gov_, "P", PendingKind::development).error().message(),
              "the quorrel engine failed: `quorrel tasks` salió con 3: word");
}

TEST_F(EngineTasks, ReadinessWavesAndFeatures) {
    struct Case {
        std::string out;
        std::optional<std::vector<std::string>> waits;
    };
    // An empty list means not ready with no named blocker. Nullopt means nothing can be said:
    // `ready` is null, the id appears twice, or the output is not JSON.
    for (const auto& c : std::vector<Case>{
             {R"({"tasks":[{"id":"T","ready":false}]})", std::vector<std::string>{}},
             {R"({"tasks":[{"id":"T","ready":false,"blockedBy":["A"]}]})", std::vector<std::string>{"A"}},
             {R"({"tasks":[{"id":"T","ready":null}]})", std::nullopt},
             {R"({"tasks":[{"id":"T","ready":false},{"id":"T","ready":false}]})", std::nullopt},
             {"not json", std::nullopt},
         }) {
        tool_.put("tasks.out", c.out);
        EXPECT_EQ(engine_pending_tasks(gov_, "T"), c.waits) << c.out;
    }
    // A wave's entry may be a plain id or an object with an `id`, whose other keys are ignored. C
    // belongs to the second wave and is left out.
    tool_.put("tasks.out", R"({"flow":{"waves":[{"tasks":["A",{"id":"B","x":1}]},{"tasks":["C"]}]}})");
    EXPECT_EQ(engine_first_wave(gov_, "P").value(), (std::vector<std::string>{"A", "B"}));
    tool_.put("tasks.out", R"({"flow":{"waves":[{"tasks":[3]}]}})");
    // Column 29 is the 3 itself, which is neither a text nor an object.
    EXPECT_EQ(
        engine_first_wave(gov_, "P").error().message(),
        "the quorrel engine failed: la proyección de `quorrel tasks` no se pudo leer: data did not match any "
        "variant of untagged enum LaunchableTask at line 1 column 29");
    tool_.put("tasks.out", "{}");
    EXPECT_TRUE(engine_first_wave(gov_, "P").value().empty());

    tool_.put("tasks.out",
              R"({"tasks":[{"id":"T","feature":""},{"id":"T","feature":"F","branch":"b"},)"
              R"({"id":"U","feature":"G","branch":"b"},{"id":"V","feature":"F","branch":"b"}]})");
    // The first entry for T has an empty feature and is passed over, so the second one answers F.
    EXPECT_EQ(engine_task_feature(gov_, "T").value(), std::optional<std::string>("F"));
    // Branch b is declared by tasks of F, G and F again; each feature is answered once.
    EXPECT_EQ(engine_branch_features(gov_, "b").value(), (std::vector<std::string>{"F", "G"}));
    // With the record of calls gone, its absence at the end proves that an empty id or branch is
    // answered without running the tool.
    fs::remove(tool_.folder() / "calls");
    EXPECT_EQ(engine_task_feature(gov_, "").value(), std::nullopt);
    EXPECT_TRUE(engine_branch_features(gov_, "").value().empty());
    EXPECT_FALSE(fs::exists(tool_.folder() / "calls"));
}

TEST(TaskReports, ReadingRules) {
    // A task may also come as an array, read by position: the first element is the id and the
    // missing ones take their defaults.
    EXPECT_EQ(read_pending_report(R"({"tasks":[["T-1"]]})").value().tasks.at(0).id, "T-1");
    EXPECT_EQ(read_pending_report(R"({"tasks":[[]]})").error().message(),
              "invalid length 0, expected struct PendingDevelopmentTask with 6 elements at line 1 column 12");
    // Only `id` is required here. Column 25 is the brace that closes the task, the point where its
    // absence is known.
    EXPECT_EQ(read_pending_tasks_report(R"({"tasks":[{"summary":"s"}]})").error().message(),
              "missing field `id` at line 1 column 25");
    EXPECT_EQ(read_pending_report(R"({"tasks":[{"id":"T","ready":null}]})").error().message(),
              "invalid type: null, expected a boolean at line 1 column 32");
    // A repeated key is refused even with the same value; column 40 is the end of the second
    // `ready`.
    EXPECT_EQ(read_pending_report(R"({"tasks":[{"id":"T","ready":true,"ready":true}]})").error().message(),
              "duplicate field `ready` at line 1 column 40");
    // A line feed after the document is accepted, while any other text is refused at its first
    // character, as the next check shows.
    EXPECT_EQ(read_pending_report("{\"empty\":null}\n").value().empty, std::nullopt);
    EXPECT_EQ(read_pending_report("{} log line").error().message(), "trailing characters at line 1 column 4");
    EXPECT_EQ(read_task_status_document("{}").value(), (TaskStatusDocument{.changed = false, .file = ""}));
}

TEST_F(EngineTasks, IndexQuestionsFollowTheVersion) {
    // This version is too old for the question, so the tool is never asked: no index.args is
    // written.
    tool_.version("0.31.9");
    EXPECT_EQ(engine_index_neighbourhood(gov_, {"a", "b"}).kind,
              GraphReportOutcome::Kind::engine_unavailable);
    EXPECT_FALSE(fs::exists(tool_.folder() / "index.args"));
    tool_.version("0.32.0");
    // Fragments are gathered from the entry itself and from the symbols inside it. The x that
    // appears in both is kept once.
    tool_.put("index.out", R"({"neighbourhood":[{"fragments":[{"fragment":"x"},{"fragment":"y"}]},)"
                           R"({"symbols":[{"fragments":[{"fragment":"x"},{"fragment":"z"}]}]}]})");
    auto near = engine_index_neighbourhood(gov_, {"a", "b"});
    ASSERT_EQ(near.kind, GraphReportOutcome::Kind::report);
    EXPECT_EQ(near.report.fragments, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(tool_.args("index"),
              (std::vector<std::string>{"index", "--neighbourhood", "a,b", "-d", "/g", "--json"}));
    tool_.version("0.36.0");
    tool_.put("index.out", R"({"impact":{"fragment":"f","graph":false,"files":[{"via":["declared"]}]}})");
    auto impact = engine_index_impact(gov_, "f");
    ASSERT_EQ(impact.kind, GraphReportOutcome::Kind::report);
    // True here because there is no graph and the only file was reached through `declared` alone.
    EXPECT_TRUE(impact.report.declared_only);
    // The kept impact no longer holds `fragment`; its other keys come out in alphabetical order.
    EXPECT_EQ(impact.report.impact.dump(), R"({"files":[{"via":["declared"]}],"graph":false})");
    EXPECT_EQ(tool_.args("index"), (std::vector<std::string>{"index", "--impact", "f", "-d", "/g", "--json",
                                                             "--max-bytes", "65536"}));
    // The last argument picks the question: true reads an impact, false a neighbourhood. A null
    // index is an outcome of its own, an empty list of files is still a report, and an impact that
    // is not an object fails.
    for (const auto& [out, kind] : std::vector<std::pair<std::string, GraphReportOutcome::Kind>>{
             {R"({"index":null})", GraphReportOutcome::Kind::no_index},
             {R"({"impact":{"graph":true,"files":[]}})", GraphReportOutcome::Kind::report},
             {R"({"impact":[]})", GraphReportOutcome::Kind::failed},
         })
        EXPECT_EQ(parse_engine_index_report(0, out, true).kind, kind) << out;
    // `via` must be a list; the plain text "declared" does not count, though the report is still
    // read.
    EXPECT_FALSE(
        parse_engine_index_report(0, R"({"impact":{"graph":false,"files":[{"via":"declared"}]}})", true)
            .report.declared_only);
    // The exit code is looked at as well as the document: a readable impact with exit 1 is a
    // failure.
    EXPECT_EQ(parse_engine_index_report(1, R"({"impact":{}})", true).kind, GraphReportOutcome::Kind::failed);
    EXPECT_EQ(parse_engine_index_report(0, R"({"neighbourhood":{}})", false).kind,
              GraphReportOutcome::Kind::failed);
}

TEST_F(EngineTasks, SkillsStatusAndTranscripts) {
    tool_.put("skills.out", "# role\n");
    auto skills = engine_skills_for(gov_, "writer");
    EXPECT_EQ(skills.document, std::optional<std::string>("# role\n"));
    // The tool exits with 0 but its answer cannot be read, so `file` and `changed` stay unset, not
    // false or empty, and the raw output is kept in the log.
    tool_.put("task-status.out", "not json");
    auto done = engine_set_task_done(gov_, "T-1");
    EXPECT_EQ(done.exit_code, 0);
    EXPECT_EQ(done.file, std::nullopt);
    EXPECT_EQ(done.changed, std::nullopt);
    EXPECT_EQ(done.log, "quorrel task-status --id T-1 --set done -d /g --json\nnot json");
    auto logged = run_engine_logged({"a", "b"}, "d");
    EXPECT_TRUE(logged.transcript.starts_with("quorrel a b -d d")) << logged.transcript;
    {
        tarnwick::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
        auto missing = engine_skills_for(gov_, "writer");
        EXPECT_EQ(
            missing.log,
            std::optional<std::string>(
                "quorrel skills --for writer -d /g\nnot installed, so this role travels without a document"));
        EXPECT_EQ(missing.exit_code, std::nullopt);
    }
}

TEST(MethodSection, FromItsHeadingToTheNextOutsideFences) {
    // The ## inside the fence is text, and the deeper #### belongs to the section. The ## outside
    // the fence is of a higher level and ends it.
    EXPECT_EQ(
        method_section("# Top\n### The method\nstep\n```\n## not a heading\n```\n#### deeper\n## Next\nx"),
        std::optional<std::string>("### The method\nstep\n```\n## not a heading\n```\n#### deeper\n"));
    EXPECT_EQ(method_section("### The method\r\nto the end"),
              std::optional<std::string>("### The method\r\nto the end"));
    // The heading must match whole; one more letter makes it another heading.
    EXPECT_EQ(method_section("### The methods\n"), std::nullopt);
    tarnwick::testing::TempDir dir;
    const auto work = dir.path() / "work", source = dir.path() / "source";
    // A lone # is also a heading and ends the section, which is why the written file stops after
    // "do it".
    tarnwick::testing::write_file(source / "quorrel.md", "intro\n### The method\ndo it\n#\n");
    fs::create_directories(work);
    auto written = install_quorrel_md(work, source, dir.path() / "out" / "method.md");
    EXPECT_EQ(written.kind, MethodInstall::Kind::written);
    EXPECT_EQ(tarnwick::testing::read_file(dir.path() / "out" / "method.md"), "### The method\ndo it\n");
    tarnwick::testing::write_file(work / "quorrel.md", "own");
    // The work folder now has a quorrel.md of its own, so nothing is installed and the target is
    // not created.
    EXPECT_EQ(install_quorrel_md(work, source, dir.path() / "other.md").kind, MethodInstall::Kind::present);
    EXPECT_FALSE(fs::exists(dir.path() / "other.md"));
}

}  // namespace
}  // namespace tarnwick::governance
