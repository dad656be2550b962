/*
 * Checks how an agent session gets the arguments, environment and configuration file of its graph
 * server, from single functions up to a whole start. The first tests pass values and temporary
 * folders straight to the functions that fill the templates and choose the model root;
 * session_graph_server then has to find such inputs from a thread, a profile and a PATH, and logs
 * the reason when it gives none. The last fixture starts a shell script as the agent and compares
 * the arguments it got with the files on disk. There the order of starts matters, because a start
 * reads the engine record of an earlier one before its own replaces it.
 */
#include "mcp_integration/graph_server.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "engine/engine_record.h"
#include "git/git_fixture.h"
#include "support/log_test_support.h"
#include "support/quorrel_stand_in.h"
#include "threads/record.h"
#include "threads/registry.h"

namespace tarnwick::mcp_integration {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

profiles::GraphServerVehicle vehicle(std::vector<std::string> args, std::optional<profiles::EnvMap> env,
                                     std::optional<std::string> file) {
    return {.args = std::move(args), .env = std::move(env), .file = std::move(file)};
}

class GraphServer : public tarnwick::testing::TempHome {
protected:
    // No test makes the mcp and t1 folders itself, so a successful write has to create them.
    fs::path config() const { return root() / "mcp" / "t1" / "p.graph.json"; }
};

TEST_F(GraphServer, GivesNoServerForEachGapInItsOrder) {
    const auto v = vehicle({"--graph={graphConfig}"}, std::nullopt, "[{engineArgs}]");
    const fs::path engine = "/opt/bin/quorrel";
    // This folder is not created, yet the last two cases launch: configure_graph_server takes the
    // governance path as given.
    const fs::path governance = root() / "gov";
    // A file where the configuration's folder would go: the folder cannot be made, even as root.
    write_file(root() / "blocked", "");
    struct Case {
        std::optional<fs::path> engine;
        std::optional<std::string> version;
        std::optional<fs::path> governance;
        fs::path config;
        std::string gap;  // empty: a launch
    };
    // Gaps are reported in a fixed order: no engine, engine too old, no governance, file not
    // written. The third case lacks governance too, yet only the version is named. 0.29.9 is
    // refused while 0.30.0 and the shorter 0.30 pass, and an unknown version does not count as too
    // old. The bare name p.graph.json has no parent folder and is refused for that.
    const std::vector<Case> cases{
        {std::nullopt, "0.1.0", governance, config(), "noEngine"},
        {engine, "0.29.9", governance, config(), "engineTooOld 0.29.9"},
        {engine, "0.29.9", std::nullopt, config(), "engineTooOld 0.29.9"},
        {engine, "0.30.0", std::nullopt, config(), "noGovernance"},
        {engine, std::nullopt, governance, root() / "blocked" / "p.graph.json", "notWritten "},
        {engine, std::nullopt, governance, "p.graph.json", "notWritten p.graph.json: sin carpeta"},
        {engine, "0.30", governance, config(), ""},
        {engine, std::nullopt, governance, config(), ""},
    };
    for (const auto& c : cases) {
        auto got = configure_graph_server(v, c.engine, {}, c.version, c.governance, c.config);
        if (c.gap.empty()) {
            // gtest evaluates the streamed text only when the expectation fails, so error() is not
            // read from a result that holds a launch.
            EXPECT_TRUE(got) << to_text(got.error());
            continue;
        }
        ASSERT_FALSE(got) << c.gap;
        EXPECT_TRUE(to_text(got.error()).starts_with(c.gap)) << to_text(got.error());
    }
    EXPECT_FALSE(fs::exists("p.graph.json"));
}

TEST_F(GraphServer, FillsTheTemplatesAndWritesTheFileExactly) {
    const auto v = vehicle({"{engineCommand}", "--config={graphConfig}"},
                           profiles::EnvMap{{"Z_CONFIG", "{graphConfig}"}, {"A_TOOL", "{engineCommand}"}},
                           R"({"command":"{engineCommand}","args":[{engineArgs}]})");
    // The command and the governance path come out with forward slashes, but the engine's own
    // arguments are passed on as they are: C:\x keeps its backslash and is only escaped for JSON,
    // giving C:\\x in the file.
    auto got = configure_graph_server(v, fs::path("C:\\tools\\quorrel.cmd"), {"/C", "C:\\x"}, "0.31.0",
                                      fs::path("C:\\gov\\root"), config());
    ASSERT_TRUE(got) << to_text(got.error());
    const std::string slashed = (root() / "mcp/t1/p.graph.json").string();
    EXPECT_EQ(got->args, (std::vector<std::string>{"C:/tools/quorrel.cmd", "--config=" + slashed}));
    EXPECT_EQ(got->env, (profiles::EnvList{{"A_TOOL", "C:/tools/quorrel.cmd"}, {"Z_CONFIG", slashed}}));
    EXPECT_EQ(read_file(config()),
              R"({"command":"C:/tools/quorrel.cmd","args":["/C","C:\\x","mcp","-d","C:/gov/root"]})");
    auto parsed = nlohmann::json::parse(read_file(config()));
    EXPECT_EQ(parsed["args"].back(), "C:/gov/root");
    // The same text again leaves the file as it is; another text replaces it.
    struct stat before {
    }, after{};
    // The same inode afterwards means that no new file was renamed over the old one.
    ASSERT_EQ(::stat(config().c_str(), &before), 0);
    ASSERT_TRUE(configure_graph_server(v, fs::path("C:\\tools\\quorrel.cmd"), {"/C", "C:\\x"}, "0.31.0",
                                       fs::path("C:\\gov\\root"), config()));
    ASSERT_EQ(::stat(config().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_TRUE(configure_graph_server(v, fs::path("/q"), {}, "0.31.0", fs::path("/gov"), config()));
    EXPECT_EQ(read_file(config()), R"({"command":"/q","args":["mcp","-d","/gov"]})");

    // Without `file` nothing is written, and {graphConfig} is still the path.
    fs::remove(config());
    // The removal just before gives the last check its meaning: a file left from the calls above
    // would exist without this call having written it.
    auto plain = configure_graph_server(vehicle({"{graphConfig}"}, std::nullopt, std::nullopt),
                                        fs::path("/q"), {}, std::nullopt, root(), config());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->args, std::vector<std::string>{slashed});
    EXPECT_FALSE(fs::exists(config()));
}

TEST_F(GraphServer, KnowsAGovernanceRepositoryByItsModelFiles) {
    // Empty files are enough, since only their presence as files counts: c has a directory by that
    // name and is refused, while d has the same directory but qualifies through its second file.
    write_file(root() / "a" / "project-model.yaml", "");
    write_file(root() / "b" / "model" / "repositories.yaml", "");
    fs::create_directories(root() / "c" / "project-model.yaml");
    fs::create_directories(root() / "d" / "project-model.yaml");
    write_file(root() / "d" / "model" / "repositories.yaml", "");
    EXPECT_TRUE(is_governance_repository(root() / "a"));
    EXPECT_TRUE(is_governance_repository(root() / "b"));
    EXPECT_FALSE(is_governance_repository(root() / "c"));
    EXPECT_TRUE(is_governance_repository(root() / "d"));
    EXPECT_FALSE(is_governance_repository(root() / "none"));
}

TEST_F(GraphServer, PicksTheModelRootFromTheFoldersInTheirOrder) {
    const fs::path worktree = root() / "worktree";  // a git work tree without a model
    tarnwick::testing::init_repo(worktree);
    write_file(root() / "first" / "project-model.yaml", "");
    write_file(root() / "second" / "model" / "repositories.yaml", "");
    write_file(root() / "plain-file", "");
    fs::create_directories(root() / "empty");
    struct Case {
        std::optional<fs::path> preferred;
        std::vector<fs::path> candidates;
        std::optional<fs::path> fallback;
        std::optional<fs::path> picked;
    };
    // The preferred folder is judged as a git work tree: worktree is taken without a model file,
    // while first has one but is no work tree and is passed over. Candidates and the fallback are
    // judged by their model files instead. So second wins because it stands before first, and
    // worktree as the fallback gives no result.
    const std::vector<Case> cases{
        {worktree, {root() / "first"}, root() / "second", worktree},
        {root() / "first", {root() / "second"}, std::nullopt, root() / "second"},
        {std::nullopt,
         {root() / "plain-file", root() / "empty", root() / "second", root() / "first"},
         std::nullopt,
         root() / "second"},
        {root() / "missing", {root() / "empty"}, root() / "first", root() / "first"},
        {std::nullopt, {root() / "empty"}, worktree, std::nullopt},
        {std::nullopt, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick_model_root(c.preferred, c.candidates, c.fallback), c.picked)
            << (c.preferred ? c.preferred->string() : "-") << " " << c.candidates.size();
}

TEST_F(GraphServer, ASessionWithoutAServerSaysWhyOnceAndOneWithoutGraphServerSaysNothing) {
    threads::ThreadRegistry threads;
    ASSERT_TRUE(threads.replace_or_append_thread(
        {.id = "t1", .name = "t", .roots = {{root().string(), root().string(), threads::Role::governed}}}));
    profiles::AgentProfile profile{.id = "plain", .name = "plain", .command = "agent"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(session_graph_server(threads, "t1", profile, {}), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    profile.graph_server = vehicle({"--graph={graphConfig}"}, std::nullopt, std::nullopt);
    const std::string mcp = (data_dir() / "mcp").string();
    struct Case {
        std::string profile_id;
        std::string reason;
    };
    // An id with a slash or a backslash is reported ahead of the missing engine: PATH leads to no
    // engine in all three cases, yet only the id "ok" gets as far as noEngine. The outer text
    // shows the id with a forward slash while the inner one keeps it as given.
    for (const auto& c : std::vector<Case>{
             {"a/b",
              "notWritten a/b: io error: 't1' / 'a/b' no pueden nombrar un fichero del Servidor del grafo: "
              "la ruta saldría de " +
                  mcp},
             {"a\\b",
              "notWritten a/b: io error: 't1' / 'a\\b' no pueden nombrar un fichero del Servidor del "
              "grafo: la ruta saldría de " +
                  mcp},
             {"ok", "noEngine"},
         }) {
        profile.id = c.profile_id;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(session_graph_server(threads, "t1", profile, {{"PATH", "/nowhere"}}), std::nullopt);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[graph server] thread 't1': none (" + c.reason + ")\n");
    }
    EXPECT_FALSE(fs::exists(data_dir() / "mcp"));

    // An engine record that cannot be read counts as none: the server is given all the same.
    write_file(data_dir() / "engines" / "t1.json", "not a record");
    // The thread's only root now passes as a governance repository, so there is a model root to
    // serve.
    write_file(root() / "project-model.yaml", "");
    profile.id = "ok";
    const std::string tools = tarnwick::testing::QuorrelStandIn::stand_in_folder().string();
    auto launch = session_graph_server(threads, "t1", profile, {{"PATH", tools}});
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args,
              std::vector<std::string>{"--graph=" + (data_dir() / "mcp" / "t1" / "ok.graph.json").string()});
}

// A thread on a governance repository whose agent writes down the arguments it got, started through
// the dispatcher as the page starts it.
class GraphServerSession : public tarnwick::testing::AppFixture {
protected:
    // The thread goes both to disk and into the registry in memory. The checks use EXPECT because
    // gtest's fatal assertions cannot be used in a constructor.
    GraphServerSession() {
        write_file(governance() / "project-model.yaml", "project: {}\n");
        // The script writes one argument per line, then reads its input until that ends, which
        // keeps the session alive until it is killed. Without arguments the file is created empty.
        write_file(agent(),
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_FILE\"\n"
                   "while IFS= read -r line; do :; done\n");
        ::chmod(agent().c_str(), 0755);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "work";
        thread.roots.push_back({governance().string(), governance().string(), threads::Role::governance});
        thread.agent_profile_id = "graph";
        thread.created_at = "2026-01-01T00:00:00Z";
        EXPECT_TRUE(threads::write_thread_record(home_.path() / "quorrel" / "threads", thread.id, thread));
        EXPECT_TRUE(state_.threads.replace_or_append_thread(thread));
    }
    fs::path governance() const { return home_.path() / "gov"; }
    fs::path agent() const { return home_.path() / "bin" / "agent"; }
    fs::path args_file() const { return home_.path() / "args.txt"; }
    fs::path record() const { return home_.path() / "quorrel" / "ui-state" / "engines" / "t1.json"; }
    // Overwrites the stored profile, so the next start uses the new PATH. ARGS_FILE tells the
    // agent script where to write.
    void profile(const std::string& path) {
        nlohmann::json p = {
            {"id", "graph"},
            {"name", "graph"},
            {"command", agent().string()},
            {"resume", {{"kind", "none"}}},
            {"env", {{"PATH", path}, {"ARGS_FILE", args_file().string()}}},
            {"graphServer", {{"args", {"--graph={graphConfig}"}}, {"file", "[{engineArgs}]"}}}};
        write_file(home_.path() / "quorrel" / "agents" / "graph.json", p.dump());
    }
    // Starts the session, waits for the agent's arguments and this start's engine record, and ends
    // it. With `earlier_version`, the start finds a record of an earlier start saying so.
    std::vector<std::string> start_and_end(std::optional<std::string> earlier_version = std::nullopt) {
        // Serves as a mark: a record containing this time is the one planted here and not the one
        // the start wrote.
        constexpr std::string_view kEarlier = "2000-01-01T00:00:00Z";
        // Files left from the start before would satisfy the wait at once and give the arguments
        // of the wrong session.
        fs::remove(args_file());
        fs::remove(record());
        if (earlier_version) {
            EXPECT_TRUE(governance::write_engine_record({.thread_id = "t1",
                                                         .resolved_at = std::string(kEarlier),
                                                         .profile = "graph",
                                                         .resolved = true,
                                                         .path = "/q",
                                                         .version = earlier_version}));
        }
        auto this_start = [&] {
            auto text = read_file(record());
            return !text.empty() && text.find(kEarlier) == std::string::npos;
        };
        auto started = answer("session_start", "main", {{"threadId", "t1"}});
        EXPECT_TRUE(started.ok) << started.json_text;
        // The arguments are written by the agent and the record by the application, so seeing one
        // says nothing about the other. Killing the session before both are there could lose
        // either.
        EXPECT_TRUE(tarnwick::testing::wait_until([&] { return fs::exists(args_file()) && this_start(); }));
        EXPECT_TRUE(answer("session_kill", "main", {{"threadId", "t1"}}).ok);
        std::vector<std::string> args;
        std::string text = read_file(args_file());
        // Takes only lines that end in a newline, so an empty file gives an empty vector, which is
        // how a session without a graph server looks to the test.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            args.push_back(text.substr(at, end - at));
        return args;
    }

    // home_ is declared first because the members after it build on its path. Destruction runs in
    // reverse, so ended_ goes before the environment settings and the folder.
    tarnwick::testing::TempDir home_;
    tarnwick::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
    tarnwick::testing::ScopedEnv quorrel_env_{"QUORREL_HOME", (home_.path() / "quorrel").string()};
    tarnwick::testing::QuorrelStandIn tool_{home_.path() / "answers"};
    tarnwick::testing::SessionsEndedAtExit ended_{state_};
};

TEST_F(GraphServerSession, TheAgentGetsTheServerOfItsOwnPathAndTheNextStartReadsTheRecordedVersion) {
    const std::string path = tarnwick::testing::QuorrelStandIn::stand_in_folder().string() + ":/usr/bin:/bin";
    profile(path);
    tool_.version("0.29.9");
    const fs::path config = home_.path() / "quorrel" / "ui-state" / "mcp" / "t1" / "graph.graph.json";
    // No record yet: the version is not known, and the server is given.
    EXPECT_EQ(start_and_end(), std::vector<std::string>{"--graph=" + config.string()});
    auto members = nlohmann::json::parse(read_file(config));
    // Other arguments may come before these three, so only the end is compared, and the size check
    // keeps end() - 3 within the array.
    ASSERT_GE(members.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(members.end() - 3, members.end()),
              (std::vector<std::string>{"mcp", "-d", governance().string()}));
    auto written = nlohmann::json::parse(read_file(record()));
    EXPECT_EQ(written["environment"]["pathSource"], "profile");
    EXPECT_EQ(written["version"], "0.29.9");

    // A record of an earlier start that says the engine is too old for a graph server.
    EXPECT_EQ(start_and_end("0.29.9"), std::vector<std::string>{});
    // 0.30.0 comes from the planted record, while the tool still says 0.29.9. The server is given,
    // so the decision uses the recorded version and not a fresh one.
    EXPECT_EQ(start_and_end("0.30.0"), std::vector<std::string>{"--graph=" + config.string()});

    // A PATH of the profile without the tool: no server, and the record says what was searched.
    profile("/usr/bin:/bin");
    // The recorded 0.31.0 would be new enough, but an engine that cannot be found is a gap of its
    // own that no recorded version makes up for.
    EXPECT_EQ(start_and_end("0.31.0"), std::vector<std::string>{});
    written = nlohmann::json::parse(read_file(record()));
    EXPECT_EQ(written["outcome"], "unresolved");
    EXPECT_EQ(written["searched"], "/usr/bin:/bin");
}

}  // namespace
}  // namespace tarnwick::mcp_integration
