// What a thread's agent is handed as its session starts, in a real pseudo terminal: the graph server's
// arguments and variables as the agent process itself holds them, and the derivation of its
// development's launchable set, which runs beside the start and at the kill without holding either up.
#include <sys/stat.h>

#include <fstream>

#include "governance/launchable_identifiers.h"
#include "mcp_integration/graph_server.h"
#include "session_fixture.h"
#include "support/held_quorrel.h"
#include "support/quorrel_stand_in.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::sessions::testing {
namespace {

// Both tests start a real agent through session_start and look at it from outside. The first has a
// script record its process id, then reads that process's arguments and environment from /proc and
// compares them with the profile's filled-in placeholders. The second blocks the tool behind the
// derivation of identifiers, so it can show that the agent's output arrives while the derivation
// is unfinished, and then counts the tool's calls over a start, a kill and a refused kill.
const std::string kStartId(kThreadId);

// A file's bytes cut at each NUL, as /proc keeps a command line and an environment.
std::vector<std::string> nul_separated(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> parts;
    // The NUL after the last entry adds no empty part, since getline fails when nothing is left:
    // "a", NUL, "b", NUL gives two parts. An empty argument in the middle is kept as an empty
    // string.
    for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
    return parts;
}

TEST_F(SessionTest, TheAgentProcessHoldsTheGraphServersArgumentsAndVariables) {
    write_file(folder() / "project-model.yaml", "name: P\n");
    // The script writes its id before it prints "started", so the file is complete once that word
    // is seen. It adds no line feed, which lets the id serve directly as a folder name under
    // /proc. The read loop keeps the process alive while the test inspects it.
    write_file(
        bin_ / "agent-pid",
        "#!/bin/sh\nprintf '%s' $$ > \"$PID_FILE\"\necho started\nwhile IFS= read -r line; do :; done\n");
    ::chmod((bin_ / "agent-pid").c_str(), 0755);
    const fs::path pid_file = root() / "agent.pid";
    const std::string tools = tarnwick::testing::QuorrelStandIn::stand_in_folder().string();
    // PATH needs three parts: bin_ for agent-pid, the tools folder from which {engineCommand} is
    // resolved, and the system folders. {engineArgs} stands inside the brackets of a JSON array,
    // so it has to expand to quoted strings separated by commas.
    profile(
        "graph",
        {{"command", "agent-pid"},
         {"args", {"--own"}},
         {"env", {{"PATH", bin_.string() + ":" + tools + ":/usr/bin:/bin"}, {"PID_FILE", pid_file.string()}}},
         {"graphServer",
          {{"args", {"--graph={graphConfig}"}},
           {"env", {{"GRAPH_TOOL", "{engineCommand}"}}},
           {"file", R"({"args":[{engineArgs}]})"}}}});
    thread("graph");
    // The hook must be in place before session_start. Where there is no graph server to launch it
    // returns nothing, and the agent gets no additions.
    ctx_.graph_server = [this](std::string_view thread_id, const profiles::AgentProfile& p,
                               const profiles::EnvList& env) -> std::optional<profiles::VehicleAdditions> {
        auto launch = mcp_integration::session_graph_server(registry_, thread_id, p, env);
        if (!launch) return std::nullopt;
        return profiles::VehicleAdditions{.args = launch->args, .env = launch->env};
    };
    ASSERT_TRUE(session_start(ctx_, kStartId, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("started") != std::string::npos; })) << output();
    const std::string pid = read_file(pid_file);
    ASSERT_FALSE(pid.empty());

    const fs::path config = data_dir() / "mcp" / kStartId / "graph.graph.json";
    const auto argv = nul_separated(fs::path("/proc") / pid / "cmdline");
    ASSERT_GE(argv.size(), 2u);
    // Only the tail is compared, because for a "#!" script the kernel puts the interpreter and the
    // script's path in front. The profile's own arguments come before those of the graph server.
    EXPECT_EQ(std::vector<std::string>(argv.end() - 2, argv.end()),
              (std::vector<std::string>{"--own", "--graph=" + config.string()}));
    const auto env = nul_separated(fs::path("/proc") / pid / "environ");
    EXPECT_NE(std::ranges::find(env, "GRAPH_TOOL=" + tools + "/quorrel"), env.end());
    EXPECT_EQ(read_file(config), R"({"args":["mcp","-d",")" + folder().string() + R"("]})");
    ASSERT_TRUE(session_kill(ctx_, kStartId));
}

// The tool holds the start's derivation until the test releases it.
TEST_F(SessionTest, TheLaunchableSetIsDerivedAtStartAndKillWhileTheAgentRuns) {
    tarnwick::testing::HeldQuorrel tool(bin_, root() / "held", {"W"}, {"W"});
    profile("standin");
    thread("standin");
    auto record = registry_.get_thread(kStartId).value();
    record.development_id = "d";
    ASSERT_TRUE(threads::write_thread_record(quorrel_home() / "threads", record.id, record));
    // The link to the development is put both in the thread's file and in the registry, which the
    // derivation is given.
    ASSERT_TRUE(registry_.replace_or_append_thread(record));
    write_file(quorrel_home() / "developments" / "d.json",
               nlohmann::json{{"id", "d"},
                              {"name", "D"},
                              {"artifact", "ART"},
                              {"roots",
                               {{{"repo", folder().string()},
                                 {"worktree", folder().string()},
                                 {"role", "governance"},
                                 {"branch", "dev/d"}}}},
                              {"threads", {{{"id", kStartId}, {"role", "writer"}}}}}
                   .dump());
    const fs::path list = tasks::app_task_register_path().value();
    // The position add_task returns is turned into the number of line feeds before it, and the
    // calls below name the task by that number.
    const auto task =
        tasks::count_line_feeds_before(list, tasks::add_task(list, {.text = "work"}).value()).value();
    ASSERT_TRUE(tasks::set_task_realized(list, task, "d"));
    // Each call reads the register again, so it sees what the derivation has written in the
    // meantime.
    auto identifiers = [&] { return tasks::find_registered_task(list, task)->identifiers; };

    // Declared before derivations, whose callback refers to it, so it is destroyed after it.
    projects::Cache cache;
    governance::IdentifierDerivations derivations(
        [&](const std::string& id) { governance::derive_identifiers(cache, registry_, id); });
    ctx_.derive_identifiers = [&](std::string_view id) { derivations.spawn(id); };
    // A limit of 60 seconds counted from each call, so every wait gets its full time.
    const auto forever = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(60); };

    ASSERT_TRUE(session_start(ctx_, kStartId, std::nullopt, std::nullopt));
    // The agent's output streams while the tool still holds the derivation of this start.
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; })) << output();
    // Once the tool is held the derivation has really begun, so the missing identifiers checked
    // next mean unfinished, not unstarted.
    ASSERT_TRUE(eventually([&] { return tool.held(); }));
    EXPECT_EQ(identifiers(), std::nullopt);
    tool.release();
    ASSERT_TRUE(derivations.wait_idle(forever()));
    EXPECT_EQ(identifiers(), std::vector<std::string>{"W"});

    ASSERT_TRUE(session_kill(ctx_, kStartId));
    ASSERT_TRUE(derivations.wait_idle(forever()));
    // One call from the start and one from the kill.
    EXPECT_EQ(tool.calls(), "2\n");
    // Killing a thread that has no session derives nothing.
    EXPECT_FALSE(session_kill(ctx_, kStartId));
    // Waiting first gives a derivation wrongly begun by the refused kill time to reach the tool
    // and raise the count.
    ASSERT_TRUE(derivations.wait_idle(forever()));
    EXPECT_EQ(tool.calls(), "2\n");
}

}  // namespace
}  // namespace tarnwick::sessions::testing
