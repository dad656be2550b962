// The engine's answers through the real dispatcher, with the engine's stand-in on PATH: the state
// view of a registered run, the last run of a thread's governed worktree, the profile listing with
// every way the call can end, and profile checks.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_fixture.h"
#include "core/digest.h"
#include "runs/runs_fixture.h"
#include "support/kept_reply.h"
#include "threads/catalog.h"

namespace tarnwick::runs::testing {
namespace {

using tarnwick::testing::KeptReply;

class EngineAnswers : public RunsFixtureBase {
protected:
    EngineAnswers() : app_{shell_, runtime_, state_, {}} {
        // A thread with two governed roots: nowhere to look for its run.
        write_thread("t2", {{repo_, worktree_, "governed"}, {repo_, worktree_, "governed"}});
        threads::load_catalog_at_start(state_.threads);
    }
    ~EngineAnswers() override { runtime_.shutdown(); }

    KeptReply::Answer call(std::string cmd, json args = json::object()) {
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_, app::CommandCall(shell::Invocation{std::move(cmd), "main", json::parse(args.dump()), reply})));
        return reply->wait(std::chrono::seconds(120));
    }
    json ok(std::string cmd, json args = json::object()) {
        auto got = call(cmd, std::move(args));
        EXPECT_TRUE(got.ok) << cmd << ": " << got.json_text;
        return json::parse(got.json_text, nullptr, false);
    }
    json failure(std::string cmd, json args = json::object()) {
        auto got = call(cmd, std::move(args));
        EXPECT_FALSE(got.ok) << got.json_text;
        return json::parse(got.json_text, nullptr, false);
    }
    fs::path stand_in() const { return fs::path(TARNWICK_SOURCE_DIR) / "tests/runs/stand_ins/drovik"; }

    static std::string profile(const std::string& model) {
        json phase = {{"adapter", "claude"}, {"model", model}};
        return json({{"architect", phase}, {"transcriber", phase}, {"developer", phase}, {"reviewer", phase}}).dump();
    }

    shell::http::LoopbackShell shell_;
    app::AppState state_;
    app::Runtime runtime_{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app_;
};

TEST_F(EngineAnswers, StateOfARegisteredRun) {
    EXPECT_EQ(failure("drovik_state", {{"ordinal", 41}})["kind"], "unknownRun");
    auto ordinal = state_.runs.register_run(
        {.thread_id = "t1", .kind = RunKind::drovik, .root = worktree_, .started_at = "2026-01-01T00:00:00Z",
         .identifier = std::nullopt, .task_id = std::nullopt});
    ASSERT_TRUE(ordinal);
    auto empty = ok("drovik_state", {{"ordinal", *ordinal}});
    EXPECT_EQ(empty["hasDossier"], false);
    write_file(worktree_ / ".drovik/runs/r1/state.json", R"({"outcome": "APPROVED"})");
    fs::create_directories(worktree_ / ".drovik/runs/r1/1-developer");
    auto view = ok("drovik_state", {{"ordinal", *ordinal}});
    EXPECT_EQ(view["outcome"], "APPROVED");
    EXPECT_EQ(view["phases"][0]["dir"], "1-developer");
}

TEST_F(EngineAnswers, LastRunOfTheGovernedWorktree) {
    EXPECT_EQ(ok("drovik_last_run", {{"threadId", "t1"}}), json(nullptr));
    EXPECT_EQ(ok("drovik_run_exists", {{"threadId", "t1"}}), json(false));
    EXPECT_EQ(failure("drovik_run_exists", {{"threadId", "nobody"}})["kind"], "threadNotFound");

    // Only the folder with a state.json counts, whatever the names.
    write_file(worktree_ / ".drovik/runs/a/state.json", "{}");
    fs::create_directories(worktree_ / ".drovik/runs/b");
    EXPECT_EQ(ok("drovik_run_exists", {{"threadId", "t1"}}), json(true));

    struct Case {
        const char* show;
        const char* exit;
        const char* answer;
    };
    for (const Case& c : {
             Case{R"({"outcome": "APPROVED", "iterations": 3, "launch": {"profile": {"id": "fast"}}})", "0",
                  R"({"resumable": false, "outcome": "APPROVED", "iterations": 3})"},
             Case{R"({"outcome": "BLOCKED", "iterations": -1})", "0", R"({"resumable": false, "outcome": "BLOCKED"})"},
             Case{R"({"outcome": "RUNNING", "launch": {"profile": {"id": "fast"}}})", "0",
                  R"({"resumable": true, "recordedProfile": "fast"})"},
             Case{R"({"outcome": "APPROVED"})", "1", R"({"resumable": true})"},
             Case{"not json", "0", R"({"resumable": true})"},
         }) {
        drovik_answer("show.out", c.show);
        drovik_answer("show.exit", c.exit);
        EXPECT_EQ(ok("drovik_last_run", {{"threadId", "t1"}}), json::parse(c.answer)) << c.show;
    }
    EXPECT_EQ(lines_of(drovik_answers() / "show.args"),
              (std::vector<std::string>{"show", (worktree_ / ".drovik/runs/a").string(), "--json"}));

    // No engine at all: resumable, nothing asked.
    {
        ScopedEnv bare("PATH", "/usr/bin:/bin");
        EXPECT_EQ(ok("drovik_last_run", {{"threadId", "t1"}}), json::parse(R"({"resumable": true})"));
        EXPECT_EQ(failure("drovik_profiles")["kind"], "drovikExeUndeclared");
    }
    // Two governed roots: no answer.
    EXPECT_EQ(ok("drovik_last_run", {{"threadId", "t2"}}), json(nullptr));
    EXPECT_EQ(ok("drovik_run_exists", {{"threadId", "t2"}}), json(false));
}

TEST_F(EngineAnswers, OnlyTheFallbackRunFolder) {
    fs::create_directories(worktree_ / ".drovik/run");
    EXPECT_EQ(ok("drovik_run_exists", {{"threadId", "t1"}}), json(true));
    drovik_answer("show.out", R"({"outcome": "ESCALATED"})");
    EXPECT_EQ(ok("drovik_last_run", {{"threadId", "t1"}}), json::parse(R"({"resumable": false, "outcome": "ESCALATED"})"));
    EXPECT_EQ(lines_of(drovik_answers() / "show.args")[1], (worktree_ / ".drovik/run").string());
}

TEST_F(EngineAnswers, ProfilesListedInTheEnginesOrder) {
    // Far more than a pipe holds: the listing must not stall.
    json profiles = json::object();
    std::string padding(1000, 'p');
    std::string text = R"({"extra": 1, "default": "p0", "path": "/etc/drovik/profiles.toml", "profiles": {)";
    for (int i = 0; i < 200; ++i) {
        if (i) text += ",";
        text += "\"p" + std::to_string(i) + "\": " + profile(i == 0 ? "m" : padding);
    }
    text += R"(, "zz": {"invalid": "no adapter", "architect": 1}, "aa": {"architect": {"adapter": "x", "model": "y", "effort": 3},
        "reviewer": {"model": "r", "adapter": "x", "effort": "high"}, "developer": ["x", "d"], "transcriber": ["x", "t", null], "more": 1}}})";
    ASSERT_GT(text.size(), 200u * 1024);
    drovik_answer("profiles.out", text);
    auto listed = ok("drovik_profiles");
    ASSERT_EQ(listed["profiles"].size(), 202u);
    EXPECT_EQ(listed["default"], "p0");
    EXPECT_EQ(listed["path"], "/etc/drovik/profiles.toml");
    EXPECT_EQ(listed["profiles"][0]["id"], "p0");
    EXPECT_EQ(listed["profiles"][200], json::parse(R"({"id": "zz", "invalid": "no adapter", "phases": []})"));
    EXPECT_EQ(listed["profiles"][201], json::parse(R"({"id": "aa", "phases": [
        {"phase": "architect", "adapter": "x", "model": "y"}, {"phase": "transcriber", "adapter": "x", "model": "t"},
        {"phase": "developer", "adapter": "x", "model": "d"},
        {"phase": "reviewer", "adapter": "x", "model": "r", "effort": "high"}]})"));
    EXPECT_EQ(read_file(drovik_answers() / "profiles.calls"), "profiles --json\n");
}

TEST_F(EngineAnswers, ProfileListingRefusals) {
    const std::string engine = stand_in().string();
    struct Case {
        std::string out;
        std::string exit;
        std::string kind;
    };
    const std::string two = R"({"default": "a", "path": "/p", "profiles": {"b": )" + profile("m") + R"(, "c": )" +
                            profile("m") + "}}";
    for (const Case& c : {
             Case{two, "2", "profilesIncompatible"},
             Case{two, "1", "profilesExitCode"},
             Case{two, "0", "profilesDefaultMissing"},
             Case{R"({"default": "a", "path": "/p", "profiles": {}})", "0", "profilesEmpty"},
             Case{R"({"default": "a", "path": "/p", "profiles": {"a": {"invalid": "x"}, "a": {"invalid": "y"}}})", "0",
                  "profilesNotADocument"},
             Case{R"({"default": "a", "default": "a", "path": "/p", "profiles": {"a": {"invalid": "x"}}})", "0",
                  "profilesNotADocument"},
             Case{R"({"default": "a", "path": "/p", "profiles": {"a": {"invalid": null}}})", "0", "profilesNotADocument"},
             Case{R"({"default": "a", "path": "/p", "profiles": {"a": "fast"}}) x)", "0", "profilesNotADocument"},
         }) {
        drovik_answer("profiles.out", c.out);
        drovik_answer("profiles.exit", c.exit);
        drovik_answer("profiles.err", "why not\n");
        auto error = failure("drovik_profiles");
        EXPECT_EQ(error["kind"], c.kind) << c.out << " exit " << c.exit;
        EXPECT_EQ(error["data"].value("path", engine), engine);
        if (c.kind == "profilesDefaultMissing") {
            EXPECT_EQ(error["data"]["ids"], "b, c");
            EXPECT_EQ(error["data"]["default"], "a");
        }
        if (c.kind == "profilesIncompatible") {
            EXPECT_EQ(error["data"]["stderr"], "why not\n");
        }
        if (c.kind == "profilesExitCode") {
            EXPECT_EQ(error["data"]["code"], "1");
            EXPECT_EQ(error["data"]["stdout"], two);
        }
    }
    drovik_answer("profiles.out", R"({"default": "a", "path": "/p", "profiles": {"a": "fast"}})");
    EXPECT_NE(failure("drovik_profiles")["data"]["reason"].get<std::string>().find("struct PhasesDoc"), std::string::npos);
    drovik_answer("profiles.out", R"({"default": "a", "path": "/p", "profiles": {"a": {"invalid": "bad"}}})");
    EXPECT_EQ(ok("drovik_profiles")["profiles"][0]["invalid"], "bad");
    drovik_answer("profiles.out", std::string(5000, 'x'));
    EXPECT_EQ(failure("drovik_profiles")["data"]["stdout"], std::string(2000, 'x') + "\u2026");
}

TEST_F(EngineAnswers, AHangingEngineIsEndedAfterTenSeconds) {
    drovik_answer("profiles.hang", "");
    const auto started = std::chrono::steady_clock::now();
    auto error = failure("drovik_profiles");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(error["kind"], "profilesNotExecutable");
    EXPECT_EQ(error["data"]["reason"], "it did not answer in 10 seconds");
}

TEST_F(EngineAnswers, ProfileChecks) {
    EXPECT_EQ(ok("drovik_profile_check", {{"profile", "fast"}}), json(nullptr));
    drovik_answer("check-slow.exit", "2");
    drovik_answer("check-slow.err", std::string(2990, 'e') + "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4");
    auto error = failure("drovik_profile_check", {{"profile", "slow"}});
    EXPECT_EQ(error["kind"], "profileCheckFailed");
    EXPECT_EQ(error["data"]["code"], "2");
    EXPECT_EQ(error["data"]["stderr"], std::string(2000, 'e') + "\u2026");
    EXPECT_EQ(read_file(drovik_answers() / "profiles.calls"), "profiles --check fast\nprofiles --check slow\n");
}

TEST_F(EngineAnswers, ProfilesFileAsTheEngineDeclaresIt) {
    const fs::path file = work() / "profiles.toml";
    auto declare = [&](const std::string& document) { drovik_answer("profiles.out", document); };
    declare(R"({"path": ""})");
    auto error = failure("drovik_profiles_file_read");
    EXPECT_EQ(error["kind"], "profilesNotADocument");
    EXPECT_EQ(error["data"]["reason"], "`path` is empty");
    declare(json({{"other", 1}, {"path", file.string()}}).dump() + " x");
    EXPECT_EQ(failure("drovik_profiles_file_read")["kind"], "profilesNotADocument");

    declare(json({{"other", 1}, {"path", file.string()}}).dump());
    EXPECT_EQ(failure("drovik_profiles_file_read")["kind"], "profilesFileMissing");
    fs::create_directories(file);
    EXPECT_EQ(failure("drovik_profiles_file_read")["kind"], "profilesFileUnreadable");
    fs::remove(file);
    write_file(file, std::string("a = \"") + char(0xff) + "\"\n");
    EXPECT_EQ(failure("drovik_profiles_file_read")["kind"], "profilesFileUnreadable");
    write_file(file, "a = = 1\n");
    EXPECT_EQ(failure("drovik_profiles_file_read")["kind"], "profilesFileNotToml");

    const std::string text = "\xEF\xBB\xBF# engine profiles\r\n[fast]\r\nmodel = \"m\" # quick\r\n";
    write_file(file, text);
    auto view = ok("drovik_profiles_file_read");
    EXPECT_EQ(view["path"], file.string());
    EXPECT_EQ(view["sha256"], app::sha256_hex(text));
    EXPECT_EQ(view["text"], text);
    EXPECT_EQ(view["root"], json::parse(R"({"key": "", "fields": [], "tables": [
        {"key": "fast", "fields": [{"key": "model", "value": {"kind": "string", "value": "m"}}], "tables": []}]})"));
    fs::remove(file);
    EXPECT_EQ(failure("drovik_profiles_file_read")["kind"], "profilesFileMissing");
}

}  // namespace
}  // namespace tarnwick::runs::testing
