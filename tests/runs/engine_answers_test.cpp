// The engine's answers through the real dispatcher, with the engine's stand-in on PATH: the state
// view of a registered run, the last run of a thread's governed worktree, the profile listing with
// every way the call can end, and profile checks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/app_fixture.h"
#include "core/digest.h"
#include "runs/runs_fixture.h"
#include "support/dispatcher.h"
#include "support/kept_reply.h"
#include "threads/catalog.h"
#include "vcs/profiles_watch.h"

namespace tarnwick::runs::testing {
namespace {

using tarnwick::testing::KeptReply;

class EngineAnswers : public tarnwick::testing::Dispatching<RunsFixtureBase> {
protected:
    EngineAnswers() {
        // A thread with two governed roots: nowhere to look for its run.
        write_thread("t2", {{repo_, worktree_, "governed"}, {repo_, worktree_, "governed"}});
        threads::load_catalog_at_start(state_.threads);
    }
    ~EngineAnswers() override { runtime_.shutdown(); }

    KeptReply::Answer call(std::string cmd, json args = json::object()) {
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_,
            app::CommandCall(shell::Invocation{std::move(cmd), "main", json::parse(args.dump()), reply})));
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
        return json({{"architect", phase}, {"transcriber", phase}, {"developer", phase}, {"reviewer", phase}})
            .dump();
    }
};

TEST_F(EngineAnswers, StateOfARegisteredRun) {
    EXPECT_EQ(failure("drovik_state", {{"ordinal", 41}})["kind"], "unknownRun");
    auto ordinal = state_.runs.register_run({.thread_id = "t1",
                                             .kind = RunKind::drovik,
                                             .root = worktree_,
                                             .started_at = "2026-01-01T00:00:00Z",
                                             .identifier = std::nullopt,
                                             .task_id = std::nullopt});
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
             Case{R"({"outcome": "BLOCKED", "iterations": -1})", "0",
                  R"({"resumable": false, "outcome": "BLOCKED"})"},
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
    EXPECT_EQ(ok("drovik_last_run", {{"threadId", "t1"}}),
              json::parse(R"({"resumable": false, "outcome": "ESCALATED"})"));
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
    text +=
        R"(, "zz": {"invalid": "no adapter", "architect": 1}, "aa": {"architect": {"adapter": "x", "model": "y", "effort": 3},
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
    const std::string two = R"({"default": "a", "path": "/p", "profiles": {"b": )" + profile("m") +
                            R"(, "c": )" + profile("m") + "}}";
    for (
        const Case& c : {
            Case{two, "2", "profilesIncompatible"},
            Case{two, "1", "profilesExitCode"},
            Case{two, "0", "profilesDefaultMissing"},
            Case{R"({"default": "a", "path": "/p", "profiles": {}})", "0", "profilesEmpty"},
            Case{
                R"({"default": "a", "path": "/p", "profiles": {"a": {"invalid": "x"}, "a": {"invalid": "y"}}})",
                "0", "profilesNotADocument"},
            Case{R"({"default": "a", "default": "a", "path": "/p", "profiles": {"a": {"invalid": "x"}}})",
                 "0", "profilesNotADocument"},
            Case{R"({"default": "a", "path": "/p", "profiles": {"a": {"invalid": null}}})", "0",
                 "profilesNotADocument"},
            Case{R"({"default": "a", "path": "/p", "profiles": {"a": "fast"}}) x)", "0",
                 "profilesNotADocument"},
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
    EXPECT_NE(failure("drovik_profiles")["data"]["reason"].get<std::string>().find("struct PhasesDoc"),
              std::string::npos);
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
    EXPECT_EQ(read_file(drovik_answers() / "profiles.calls"),
              "profiles --check fast\nprofiles --check slow\n");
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

// The engine declares `file` and lists the candidate with these profiles; a save's arguments for
// edits made on `text`.
class ProfilesSave : public EngineAnswers {
protected:
    ProfilesSave() {
        drovik_answer("profiles.out", json({{"path", file_.string()}}).dump());
        accept_candidate({});
    }
    void accept_candidate(const std::vector<std::string>& ids) {
        json profiles = json::object();
        for (const auto& id : ids) profiles[id] = json::object();
        drovik_answer("candidate.out", json({{"profiles", profiles}}).dump());
    }
    json save_args(const std::string& text, json edits, bool overwrite = false) const {
        return {{"basePath", file_.string()},
                {"baseText", text},
                {"baseSha256", app::sha256_hex(text)},
                {"edits", std::move(edits)},
                {"overwrite", overwrite}};
    }
    // The folder's file names: a candidate left behind shows here.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    static json set(json table, std::string key, json value) {
        return {
            {"op", "set"}, {"table", std::move(table)}, {"key", std::move(key)}, {"value", std::move(value)}};
    }
    fs::path file_ = work() / "profiles" / "drovik.toml";
};

TEST_F(ProfilesSave, EditsKeepTheRestOfTheText) {
    const std::string base = "# engine profiles\n[fast]\nmodel = \"m\" # quick\nturns = 3 # cap\n";
    const json text_x = {{"kind", "string"}, {"value", "x"}};
    struct Case {
        const char* name;
        std::string base;
        std::vector<json> edits;
        std::string saved;
    } cases[] = {
        {"nothing",
         "\xEF\xBB\xBF"
         "a = 1 # one\r\nb=2",
         {},
         "\xEF\xBB\xBF"
         "a = 1 # one\r\nb=2"},
        {"set",
         base,
         {set({"fast"}, "turns", text_x)},
         "# engine profiles\n[fast]\nmodel = \"m\" # quick\nturns = \"x\" # cap\n"},
        {"set new",
         base,
         {set({"fast"}, "hex", {{"kind", "integer"}, {"value", "0x1F"}})},
         "# engine profiles\n[fast]\nmodel = \"m\" # quick\nturns = 3 # cap\nhex = 0x1F\n"},
        {"literal",
         base,
         {set(json::array(), "list", {{"kind", "literal"}, {"text", "[1,  2]"}})},
         "list = [1,  2]\n\n# engine profiles\n[fast]\nmodel = \"m\" # quick\nturns = 3 # cap\n"},
        {"removed field",
         base,
         {{{"op", "removeField"}, {"table", {"fast"}}, {"key", "model"}}},
         "# engine profiles\n[fast]\nturns = 3 # cap\n"},
        {"added table",
         base,
         {{{"op", "addTable"}, {"table", json::array()}, {"key", "slow"}}},
         base + "\n[slow]\n"},
        {"removed table",
         "top = 1\n\n[fast]\nturns = 3\n\n[slow]\nturns = 9\n",
         {{{"op", "removeTable"}, {"table", {"fast"}}}},
         "top = 1\n\n\n[slow]\nturns = 9\n"},
        {"crlf",
         "[fast]\r\nturns = 3 # cap\r\n",
         {set({"fast"}, "turns", text_x), set({"fast"}, "more", {{"kind", "boolean"}, {"value", true}})},
         "[fast]\r\nturns = \"x\" # cap\r\nmore = true\r\n"},
        {"no final newline",
         "[fast]\nturns = 3",
         {set({"fast"}, "turns", {{"kind", "float"}, {"value", "1e3"}})},
         "[fast]\nturns = 1e3"},
        {"bom",
         "\xEF\xBB\xBF[fast]\nturns = 3\n",
         {{{"op", "addTable"}, {"table", {"fast"}}, {"key", "deep.er"}}},
         "\xEF\xBB\xBF[fast]\nturns = 3\n\n[fast.\"deep.er\"]\n"},
        {"added table, then set into it",
         "# top\nport = 1 # kept\n",
         {{{"op", "addTable"}, {"table", json::array()}, {"key", "new"}},
          set({"new"}, "port", {{"kind", "integer"}, {"value", "0x1F"}})},
         "# top\nport = 1 # kept\n\n[new]\nport = 0x1F\n"},
        {"hex into the root, before the first table",
         base,
         {set(json::array(), "port", {{"kind", "integer"}, {"value", "0x1F"}})},
         "port = 0x1F\n\n# engine profiles\n[fast]\nmodel = \"m\" # quick\nturns = 3 # cap\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file_, c.base);
        auto view = ok("drovik_profiles_file_save", save_args(c.base, json(c.edits)));
        EXPECT_EQ(read_file(file_), c.saved);
        EXPECT_EQ(view["text"], c.saved);
        EXPECT_EQ(view["sha256"], app::sha256_hex(c.saved));
        EXPECT_EQ(folder(), std::vector<std::string>{"drovik.toml"});
    }
}

TEST_F(ProfilesSave, EditsThatDoNotApplyWriteNothing) {
    const std::string base = "top = 1\ninline = { a = 1 }\n[[many]]\nx = 1\n[fast]\nturns = 3\n[fast.deep]\n";
    write_file(file_, base);
    const json one = {{"kind", "integer"}, {"value", "1"}};
    struct Case {
        std::vector<json> edits;
        std::optional<std::uint64_t> index;
        std::string reason;
    } cases[] = {
        {{set({"fast"}, "turns", one), set({"gone", "x"}, "k", one)}, 1, "there is no table `gone` there"},
        {{set({"top"}, "k", one)}, 0, "`top` is not a table"},
        {{set({"inline"}, "k", one)}, 0, "`inline` is not a table"},
        {{set(json::array(), "many", one)}, 0, "`many` is a table, and a value does not replace one"},
        {{set(json::array(), "inline", one)}, 0, "`inline` is a table, and a value does not replace one"},
        {{set(json::array(), "x", {{"kind", "integer"}, {"value", "1.5"}})}, 0, "`1.5` is not an integer"},
        {{set(json::array(), "x", {{"kind", "literal"}, {"text", "1 # c"}})},
         0,
         "that is not a TOML value: se esperaba un solo valor"},
        {{{{"op", "removeField"}, {"table", {"fast"}}, {"key", "nope"}}}, 0, "there is no `nope` there"},
        {{{{"op", "removeField"}, {"table", {"fast"}}, {"key", "deep"}}},
         0,
         "`deep` is a table, not a field"},
        {{{{"op", "addTable"}, {"table", json::array()}, {"key", "top"}}}, 0, "`top` is already there"},
        {{{{"op", "removeTable"}, {"table", json::array()}}}, 0, "the root table is not removable"},
        {{{{"op", "removeTable"}, {"table", {"top"}}}}, 0, "`top` is a field, not a table"},
        {{{{"op", "removeTable"}, {"table", {"many"}}}}, 0, "`many` is an array of tables, not a table"},
        {{{{"op", "removeTable"}, {"table", {"fast", "nope"}}}}, 0, "there is no table `nope` there"},
        {{set({"new"}, "k", one), {{"op", "addTable"}, {"table", json::array()}, {"key", "new"}}},
         0,
         "there is no table `new` there"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json(c.edits).dump());
        auto error = failure("drovik_profiles_file_save", save_args(base, json(c.edits)));
        EXPECT_EQ(error["kind"], "profilesEditInvalid");
        EXPECT_EQ(error["data"]["index"], c.index ? json(*c.index) : json(nullptr));
        EXPECT_EQ(error["data"]["reason"], c.reason);
    }
    auto args = save_args(base, json::array());
    args["baseSha256"] = app::sha256_hex(base).substr(0, 10) + "X";
    EXPECT_EQ(failure("drovik_profiles_file_save", args)["data"]["reason"],
              "the text the changes were made on is not the one its fingerprint names");
    args = save_args(base, json::array({{{"op", "rename"}, {"table", json::array()}}}));
    EXPECT_FALSE(call("drovik_profiles_file_save", args).ok);
    args = save_args(base, json::array({set(json::array(), "x", {{"kind", "integer"}, {"value", "12abc"}})}));
    EXPECT_TRUE(failure("drovik_profiles_file_save", args)["data"]["reason"].get<std::string>().starts_with(
        "that is not an integer: "));
    // A value of no known form, or a number where text is due, makes the whole list unreadable.
    args = save_args(base, json::array({set({"fast"}, "turns", one),
                                        set(json::array(), "k", {{"kind", "integer"}, {"value", 5}})}));
    EXPECT_NE(call("drovik_profiles_file_save", args).json_text.find("untagged enum EditValue"),
              std::string::npos);
    args = save_args(base, json::array({set(json::array(), "k", {{"kind", "nothing"}})}));
    EXPECT_NE(call("drovik_profiles_file_save", args).json_text.find("untagged enum EditValue"),
              std::string::npos);
    // Nothing was written and the engine was never asked.
    EXPECT_EQ(read_file(file_), base);
    EXPECT_FALSE(fs::exists(drovik_answers() / "profiles.calls"));
    EXPECT_EQ(folder(), std::vector<std::string>{"drovik.toml"});
    // The removal of an inline table is a table's removal.
    ok("drovik_profiles_file_save",
       save_args(base, json::array({{{"op", "removeTable"}, {"table", {"inline"}}}})));
    EXPECT_EQ(read_file(file_), "top = 1\n[[many]]\nx = 1\n[fast]\nturns = 3\n[fast.deep]\n");
}

TEST_F(ProfilesSave, ARefusedCandidateLeavesTheFileAsItWas) {
    const std::string base = "[a]\nm = 1\n[b]\nm = 2\n[c]\nm = 3\n";
    write_file(file_, base);
    accept_candidate({"a", "b", "c"});
    drovik_answer("check-b.exit", "3");
    drovik_answer("check-b.err", "b has no model\n");
    const auto edits = json::array({set({"b"}, "m", {{"kind", "integer"}, {"value", "5"}})});
    auto error = failure("drovik_profiles_file_save", save_args(base, edits));
    EXPECT_EQ(error["kind"], "profilesFileRejected");
    EXPECT_EQ(error["message"], "Drovikar refused the profiles file: b. It was not replaced.");
    EXPECT_EQ(error["data"]["failures"],
              json::parse(R"([{"profile": "b", "code": "3", "stderr": "b has no model\n"}])"));
    EXPECT_EQ(read_file(file_), base);
    EXPECT_EQ(folder(), std::vector<std::string>{"drovik.toml"});
    // Every profile was checked in the candidate, not in the file.
    const auto calls = read_file(drovik_answers() / "profiles.calls");
    for (const char* id : {"a", "b", "c"})
        EXPECT_NE(calls.find(std::string("profiles --check ") + id + " --profiles " +
                             file_.parent_path().string() + "/.drovik.toml.tarnwick-"),
                  std::string::npos)
            << calls;

    drovik_answer("check-c.exit", "2");
    error = failure("drovik_profiles_file_save", save_args(base, edits));
    EXPECT_EQ(error["message"], "Drovikar refused the profiles file: b; c. It was not replaced.");
    EXPECT_EQ(read_file(file_), base);
    EXPECT_EQ(folder(), std::vector<std::string>{"drovik.toml"});
}

TEST_F(ProfilesSave, AnOutsideChangeSinceTheReadIsRefused) {
    const std::string base = "[a]\nm = 1\n";
    write_file(file_, base);
    const auto read = ok("drovik_profiles_file_read");
    write_file(file_, "[a]\nm = 7\n");
    const auto edits = json::array({set({"a"}, "m", {{"kind", "integer"}, {"value", "2"}})});
    auto error = failure("drovik_profiles_file_save", save_args(read["text"], edits));
    EXPECT_EQ(error["kind"], "profilesFileChanged");
    EXPECT_EQ(error["data"], json({{"sha256", app::sha256_hex("[a]\nm = 7\n")}}));
    EXPECT_EQ(read_file(file_), "[a]\nm = 7\n");
    EXPECT_EQ(folder(), std::vector<std::string>{"drovik.toml"});
    // Told to overwrite, the edits made on the text read replace the outside change.
    ok("drovik_profiles_file_save", save_args(read["text"], edits, true));
    EXPECT_EQ(read_file(file_), "[a]\nm = 2\n");
    // A file gone since the read is missing, unless told to overwrite: then the rename makes it again.
    fs::remove(file_);
    EXPECT_EQ(failure("drovik_profiles_file_save", save_args(read["text"], edits))["kind"],
              "profilesFileMissing");
    ok("drovik_profiles_file_save", save_args(read["text"], edits, true));
    EXPECT_EQ(read_file(file_), "[a]\nm = 2\n");
    EXPECT_EQ(folder(), std::vector<std::string>{"drovik.toml"});

    // The engine now declares another file: refused even when told to overwrite.
    const fs::path other = work() / "other.toml";
    write_file(other, "x = 1\n");
    drovik_answer("profiles.out", json({{"path", other.string()}}).dump());
    error = failure("drovik_profiles_file_save", save_args("[a]\nm = 2\n", edits, true));
    EXPECT_EQ(error["data"], json({{"path", other.string()}, {"sha256", app::sha256_hex("x = 1\n")}}));
    EXPECT_EQ(read_file(file_), "[a]\nm = 2\n");
}

TEST_F(ProfilesSave, TheWatchAnnouncesTheSavedDigest) {
    const std::string base = "[a]\nm = 1\n";
    write_file(file_, base);
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<json> events;
    vcs::WatchedProfilesFile watch;
    ASSERT_TRUE(watch.watch(
        file_, [&](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
            EXPECT_EQ(name, "drovik-profiles-file-changed");
            std::lock_guard guard(lock);
            events.push_back(json::parse(payload));
            arrived.notify_all();
            return {};
        }));
    auto view = ok("drovik_profiles_file_save",
                   save_args(base, json::array({set({"a"}, "m", {{"kind", "integer"}, {"value", "2"}})})));
    std::unique_lock guard(lock);
    ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(60), [&] { return !events.empty(); }));
    EXPECT_EQ(events.front()["sha256"], view["sha256"]);
    EXPECT_EQ(events.front()["path"], file_.string());
    guard.unlock();
    watch.unwatch();
    for (const auto& event : events) EXPECT_EQ(event["sha256"], view["sha256"]);
}

}  // namespace
}  // namespace tarnwick::runs::testing
