/*
 * Checks how the tool servers of a run are prepared, from asking the engine's help to the method
 * text that goes along with them. A request built by the fixture goes through prepare_run_servers,
 * which gives either the written server file with its names and environment, or no value and one
 * log line telling why. What the log says is part of what is checked, so those calls run inside
 * logged_lines. The RunServers value then decides whether chain_method_document has a method to
 * write.
 */
#include "chain/run_servers.h"

#include <gtest/gtest.h>

#include "chain/method.h"
#include "chain_test_support.h"

namespace tarnwick::chain {
namespace {

using testing::read_file;
using testing::write_file;

class RunServersTest : public testing::ChainHome {
protected:
    // The values come back in the expectations: label gives the "[chain]" prefix of the log lines,
    // while thread_id "t1" and ordinal 4 give the file mcp/t1/run-4.json and the variables
    // TARNWICK_THREAD and TARNWICK_RUN.
    RunServersRequest request(const fs::path& engine_file, std::optional<fs::path> program_dir) {
        return {.engine = engine_file,
                .governance_root = root() / "gov",
                .worktree = root() / "work",
                .thread_id = "t1",
                .ordinal = 4,
                .program_dir = std::move(program_dir),
                .label = "chain"};
    }
    // The built programs, copied into a folder of the test's own.
    fs::path programs(bool with_mcp) {
        // A folder of its own lets a test leave tarnwick-mcp out without touching the build.
        // copy_file throws when the target exists, so call this once per test.
        const auto folder = root() / "programs";
        fs::create_directories(folder);
        const fs::path built = fs::path(testing::binary_dir()) / "programs";
        fs::copy_file(built / "tarnwick", folder / "tarnwick");
        if (with_mcp) fs::copy_file(built / "tarnwick-mcp", folder / "tarnwick-mcp");
        return folder;
    }
};

TEST_F(RunServersTest, TheHelpIsAskedOncePerExecutableAndModificationTime) {
    auto engine_file = engine("usage: drovik duo [--mcp-config F] [--with-for R=F]\n");
    EXPECT_TRUE(engine_help_mentions(engine_file, "--mcp-config"));
    EXPECT_TRUE(engine_help_mentions(engine_file, "--with-for"));
    EXPECT_FALSE(engine_help_mentions(engine_file, "--nothing"));
    // Three questions, one run: the help text is kept, whichever flag is asked for. The count is a
    // total, so it has to be zero when the test starts.
    EXPECT_EQ(engine_help_runs(), 1u);
    // A replaced executable is asked again.
    fs::last_write_time(engine_file, fs::last_write_time(engine_file) + std::chrono::seconds(5));
    // The content is the same as before; the modification time, moved by five seconds, is enough
    // to make the remembered help stale.
    EXPECT_TRUE(engine_help_mentions(engine_file, "--mcp-config"));
    EXPECT_EQ(engine_help_runs(), 2u);
    // A help that fails is remembered as none.
    auto failing = root() / "bin" / "drovik-failing";
    // The copy has a new path, so nothing is remembered for it yet.
    fs::copy_file(engine_file, failing);
    write_file(root() / "drovik-answers" / "help.exit", "1");
    EXPECT_FALSE(engine_help_mentions(failing, "--mcp-config"));
    // The help text does contain "duo", but what a failed help printed is not used. The second
    // question does not start the engine again either, hence three runs and not four.
    EXPECT_FALSE(engine_help_mentions(failing, "duo"));
    EXPECT_EQ(engine_help_runs(), 3u);
}

TEST_F(RunServersTest, TheServerFileNamesTheBuiltMcpServerBesideTheProgram) {
    auto engine_file = engine("--mcp-config\n");
    const auto folder = programs(true);
    std::optional<RunServers> servers;
    auto lines = testing::logged_lines([&] { servers = prepare_run_servers(request(engine_file, folder)); });
    // The checks below dereference the optional, so the test has to stop here when it is empty.
    ASSERT_TRUE(servers);
    EXPECT_EQ(servers->file, data_dir() / "mcp" / "t1" / "run-4.json");
    auto config = nlohmann::json::parse(read_file(servers->file));
    // config is not const, so a missing key reads as null and shows up as a failed comparison
    // instead of an exception.
    EXPECT_EQ(config["mcpServers"]["tarnwick"]["command"], (folder / "tarnwick-mcp").string());
    EXPECT_EQ(config["mcpServers"]["quorrel"]["args"][1], "-d");
    EXPECT_EQ(servers->servers, (std::vector<std::string>{"quorrel", "tarnwick"}));
    EXPECT_TRUE(names_quorrel(servers));
    EXPECT_TRUE(testing::has_line(lines, "[chain] servers quorrel, tarnwick"));
    EXPECT_EQ(servers->env, (std::vector<std::pair<std::string, std::string>>{{"TARNWICK_THREAD", "t1"},
                                                                              {"TARNWICK_RUN", "4"}}));
}

TEST_F(RunServersTest, WithoutTheMcpServerTheRunGoesOnWithTheGapsLine) {
    auto engine_file = engine("--mcp-config\n");
    const auto folder = programs(false);
    std::optional<RunServers> servers;
    auto lines = testing::logged_lines([&] { servers = prepare_run_servers(request(engine_file, folder)); });
    ASSERT_TRUE(servers);
    // A missing tarnwick-mcp costs that one server and not the run: the result still holds a
    // value, unlike the misses in the next test.
    EXPECT_EQ(servers->servers, (std::vector<std::string>{"quorrel"}));
    EXPECT_TRUE(testing::has_line(lines, "[chain] run servers: quorrel only (noTarnwickMcp " +
                                             (folder / "tarnwick-mcp").string() + ")"));
}

TEST_F(RunServersTest, MissesAreLoggedWithTheLabel) {
    struct Case {
        std::string name;
        std::string help;
        std::function<void(RunServersRequest&)> change;
        std::string line;
    };
    // The last line is just a beginning, because the message goes on with a path that depends on
    // the test's folder. That is why the lines are matched with starts_with.
    const std::vector<Case> cases{
        {"no --mcp-config", "usage: drovik duo\n", [](auto&) {},
         "[chain] run servers: none (drovikWithoutMcpConfig)"},
        {"no governance root", "--mcp-config", [](auto& r) { r.governance_root.reset(); },
         "[chain] run servers: none (noGovernanceRoot)"},
        {"a thread id that leaves the folder", "--mcp-config", [](auto& r) { r.thread_id = "../t"; },
         "[chain] run servers: none (notWritten ../t: '../t' cannot name a file of the run's servers: the "
         "path "
         "would leave "},
    };
    for (const auto& c : cases) {
        auto engine_file = engine(c.help);
        fs::remove(engine_file);
        engine_file = engine(c.help);
        // No program folder is given; none of the three expected misses is about it.
        auto asked = request(engine_file, std::nullopt);
        c.change(asked);
        std::optional<RunServers> servers;
        auto lines = testing::logged_lines([&] { servers = prepare_run_servers(asked); });
        EXPECT_FALSE(servers) << c.name;
        EXPECT_TRUE(
            std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(c.line); }))
            << c.name << ": " << ::testing::PrintToString(lines);
    }
}

TEST_F(RunServersTest, TheMethodTravelsWithTheGraphServer) {
    using Kind = governance::MethodInstall::Kind;
    EXPECT_EQ(method_install_message({.kind = Kind::no_method_section, .path = {}, .error = {}}),
              "method none (noMethodSection)");
    // Backslashes of the path come out as forward slashes in the message.
    EXPECT_EQ(method_install_message(
                  {.kind = Kind::not_written, .path = "C:\\x\\the-method.md", .error = "denied"}),
              "method none (notWritten C:/x/the-method.md: denied)");
    // A method that is already present is nothing to report, so there is no message.
    EXPECT_EQ(method_install_message({.kind = Kind::present, .path = {}, .error = {}}), std::nullopt);
    EXPECT_EQ(the_method_path("run-1"), data_dir() / "runs" / "run-1" / "the-method.md");
    // The run id becomes a folder name, so one that would climb out of the runs folder gets no
    // path.
    EXPECT_EQ(the_method_path(".."), std::nullopt);

    write_file(root() / "gov" / "quorrel.md", "# Q\n### The method\nstep one\n#### detail\n## After\n");
    RunServers servers{.file = "/f", .servers = {"quorrel"}, .left_out = {}, .env = {}};
    auto document = chain_method_document("run-1", root() / "work", root() / "gov", servers);
    ASSERT_EQ(document, data_dir() / "runs" / "run-1" / "the-method.md");
    // The section starts at its heading and ends at "## After", a heading of a higher level. The
    // deeper "#### detail" belongs to it and stays.
    EXPECT_EQ(read_file(*document), "### The method\nstep one\n#### detail\n");
    // Without quorrel among the servers there is no method document, even though run-1 already has
    // one on disk from the call above.
    EXPECT_EQ(
        chain_method_document("run-1", root() / "work", root() / "gov",
                              RunServers{.file = "/f", .servers = {"tarnwick"}, .left_out = {}, .env = {}}),
        std::nullopt);
    // Inside a code fence the heading is plain text, so the file counts as having no method
    // section.
    write_file(root() / "gov" / "quorrel.md", "```\n### The method\n```\n");
    auto lines = testing::logged_lines(
        [&] { document = chain_method_document("run-2", root() / "work", root() / "gov", servers); });
    EXPECT_EQ(document, std::nullopt);
    EXPECT_TRUE(testing::has_line(lines, "[chain] method none (noMethodSection)"));
    // A quorrel.md in the worktree ends the matter silently. The governance file still has just
    // the fenced heading, so using it would have logged noMethodSection as for run-2; the empty
    // log shows it was not used.
    write_file(root() / "work" / "quorrel.md", "own");
    lines = testing::logged_lines(
        [&] { document = chain_method_document("run-3", root() / "work", root() / "gov", servers); });
    EXPECT_EQ(document, std::nullopt);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tarnwick::chain
