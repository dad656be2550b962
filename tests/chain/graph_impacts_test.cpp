#include "chain/graph_impacts.h"

#include <sstream>

#include <gtest/gtest.h>

#include "chain/briefing.h"
#include "chain_test_support.h"
#include "git/git_fixture.h"

namespace tarnwick::chain {
namespace {

using testing::read_file;
using Kind = NeighbourhoodSelection::Kind;

TEST(OwnedResources, GlobsAreMatchedByHand) {
    struct Case {
        std::string pattern, path;
        bool matches;
    };
    for (const auto& c : std::vector<Case>{{"src/*.txt", "src/x.txt", true},
                                           {"src/*.txt", "src/a/b.txt", true},  // "*" crosses "/"
                                           {"src/?.txt", "src/ñ.txt", true},
                                           {"src/[ab].txt", "src/b.txt", true},
                                           {"src/[!ab].txt", "src/b.txt", false},
                                           {"src/[a-c]*", "src/cat", true},
                                           {"a\\*", "a\\b", true},  // "\" is a character like any other
                                           {"a[", "a[", true},
                                           {"docs/**", "docs", true},
                                           {"docs/**", "docs/a/b.md", true},
                                           {"docs/**", "docsx/a", false},
                                           {"docs/a.md", "docs/a.md", true},
                                           {"docs/a.md", "docs/a.mdx", false},
                                           {"*.md", "x.txt", false}})
        EXPECT_EQ(resource_matches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

// Literal resources come first and the glob matches follow in the order of the listing. At most 16
// are asked for while total keeps the full count, 16 of 20. The qualifier goes on the expanded
// paths only, so docs/a.md stays bare beside api:src/x.txt.
TEST(OwnedResources, TheAskedEntries) {
    struct Case {
        std::string name;
        std::vector<std::string> resources;
        std::optional<std::vector<std::string>> tracked;
        std::optional<std::string> qualifier;
        std::vector<std::string> entries;
        NeighbourhoodSelection selection;
    };
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back("src/f" + std::to_string(i) + ".txt");
    std::vector<std::string> sixteen(twenty.begin(), twenty.begin() + 16);
    // Literals alone go out as declared, even gone.md, which is not tracked. Once a glob is
    // present the listing counts: in the nothing tracked case the glob matches no file and
    // docs/a.md is not listed, so nothing is asked, though total is 1 for docs/a.md.
    const std::vector<Case> cases{
        {"literal and glob",
         {"src/*.txt", "docs/a.md"},
         std::vector<std::string>{"src/x.txt", "README", "src/y.txt"},
         std::nullopt,
         {"docs/a.md", "src/x.txt", "src/y.txt"},
         {Kind::files, 3, 3, 0}},
        {"with the qualifier",
         {"src/*.txt", "docs/a.md"},
         std::vector<std::string>{"src/x.txt"},
         "api",
         {"docs/a.md", "api:src/x.txt"},
         {Kind::files, 2, 2, 0}},
        {"twenty matches", {"src/*.txt"}, twenty, std::nullopt, sixteen, {Kind::files, 16, 20, 0}},
        {"a glob that matches nothing",
         {"lib/*.c", "README"},
         std::vector<std::string>{"README"},
         std::nullopt,
         {"README"},
         {Kind::files, 1, 1, 1}},
        {"nothing tracked",
         {"docs/a.md", "lib/*.txt"},
         std::vector<std::string>{"README"},
         std::nullopt,
         {},
         {Kind::files, 0, 1, 1}},
        {"literals only",
         {"README", "gone.md"},
         std::vector<std::string>{"README"},
         std::nullopt,
         {"README", "gone.md"},
         {Kind::as_declared, 0, 0, 0}},
        {"no listing",
         {"src/*.txt"},
         std::nullopt,
         std::nullopt,
         {"src/*.txt"},
         {Kind::globs_not_expanded, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto asked = neighbourhood_entries(c.resources, c.tracked, c.qualifier);
        EXPECT_EQ(asked.entries, c.entries) << c.name;
        EXPECT_EQ(asked.selection.kind, c.selection.kind) << c.name;
        EXPECT_EQ(asked.selection.selected, c.selection.selected) << c.name;
        EXPECT_EQ(asked.selection.total, c.selection.total) << c.name;
        EXPECT_EQ(asked.selection.unmatched_globs, c.selection.unmatched_globs) << c.name;
    }
}

TEST(GraphSummary, TheLineNamesBothHalves) {
    GraphImpacts impacts;
    // Only the neighbourhood's miss is set, yet the impact half names the same reason.
    impacts.neighbourhood_miss = GraphMiss::no_resources;
    EXPECT_EQ(graph_summary_line(impacts),
              "[chain] graph: neighbourhood none (noResources) \u00B7 impact none (noResources)");
    impacts.neighbourhood_miss.reset();
    impacts.selection = {Kind::files, 16, 20, 2};
    // 3 + 1 + 2 leaves one of the 7 fragments in none of the counts, and the line does not mention
    // it.
    impacts.impact = ImpactCounts{.carried = 3, .fragments = 7, .repeated = 1, .declared_only = 2};
    EXPECT_EQ(graph_summary_line(impacts),
              "[chain] graph: neighbourhood carried, files 16/20, 2 globs matched nothing \u00B7 impact 3/7 "
              "(1 repeated, 2 "
              "declared only)");
    // Globs that were not expanded have no file counts to show, and with nothing repeated or
    // declared only the bracket goes too.
    impacts.selection = {Kind::globs_not_expanded, 0, 0, 0};
    impacts.impact = ImpactCounts{.carried = 1, .fragments = 1, .repeated = 0, .declared_only = 0};
    EXPECT_EQ(graph_summary_line(impacts),
              "[chain] graph: neighbourhood carried, globs not expanded \u00B7 impact 1/1");
    // Each replaced character becomes one underscore: two for the colons, one for the space and
    // one for the ñ, although that is two bytes.
    EXPECT_EQ(fragment_file_name("src/a.rs::parse ñ"), "src_a.rs__parse__.json");
}

class GraphStep : public testing::ChainHome {
protected:
    // The files are committed because globs are matched against what git tracks, and 20 of them
    // exceed the limit of 16 entries.
    GraphStep() {
        testing::init_repo(repo_);
        for (int i = 0; i < 20; ++i)
            testing::write_file(repo_ / ("src/f" + std::to_string(i) + ".txt"), "x\n");
        testing::git_ok(repo_, {"add", "src"});
        testing::git_ok(repo_, {"commit", "-q", "-m", "sources"});
    }
    GraphStepInput input(std::vector<std::string> resources) {
        TaskRequirement requirement;
        requirement.owns_resources = std::move(resources);
        return {.requirement = requirement,
                .governed_repository = repo_,
                .run_folder_name = "run-1",
                .governed_root = root() / "gov"};
    }
    fs::path graph() const { return data_dir() / "runs" / "run-1" / "graph"; }
    std::vector<std::string> index_calls() const {
        std::vector<std::string> lines;
        std::string text = read_file(tool_.folder() / "index-calls");
        for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
        }
        return lines;
    }
    testing::ScopedTrust trust_;
    fs::path repo_ = root() / "repo";
};

TEST_F(GraphStep, TwentyMatchesAskSixteenAndTheImpactsOfTheirFragments) {
    // Fragments sit directly in an element and under its symbols, and a is named twice. Four
    // different ones remain, so 5 calls are expected: one for the neighbourhood and one for each
    // fragment.
    tool_.put(
        "neighbourhood.out",
        R"({"neighbourhood":[{"fragments":[{"fragment":"a"},{"fragment":"b"}],"symbols":[{"fragments":[{"fragment":"c"},{"fragment":"a"}]}]},{"fragments":[{"fragment":"d"}]}]})");
    // b has the same files as a and counts as repeated; c has no graph and just a declared file,
    // so it is declared only; d has no files but is carried all the same. That makes 2 of 4.
    tool_.put("impact-a.out", R"({"impact":{"fragment":"a","graph":true,"files":[{"path":"x"}]}})");
    tool_.put("impact-b.out",
              R"({"impact":{"fragment":"b","graph":true,"files":[{"path":"x"}]}})");  // a's again
    tool_.put("impact-c.out", R"({"impact":{"fragment":"c","graph":false,"files":[{"via":["declared"]}]}})");
    tool_.put("impact-d.out", R"({"impact":{"fragment":"d","graph":true,"files":[]}})");
    GraphImpacts impacts;
    auto lines = testing::logged_lines([&] { impacts = graph_impacts(input({"src/*.txt"})); });
    const auto calls = index_calls();
    ASSERT_FALSE(calls.empty());
    // The first 16 files in the order git lists them.
    std::vector<std::string> listed;
    // Git sorts by bytes, so f10 to f19 follow f1. The 16 files asked for are f0, f1, f10 to f19
    // and f2 to f5; f6 to f9 are left out.
    std::istringstream git_order(testing::git_ok(repo_, {"ls-files", "src"}));
    for (std::string line; std::getline(git_order, line) && listed.size() < 16;) listed.push_back(line);
    std::string asked;
    for (const auto& file : listed) asked += (asked.empty() ? "" : ",") + file;
    EXPECT_EQ(calls.front(), "index --neighbourhood " + asked + " -d " + (root() / "gov").string() +
                                 " --json --max-bytes 65536");
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(impacts.neighbourhood_document, graph() / "neighbourhood.json");
    // The document is the tool's answer byte for byte, not JSON written out again.
    EXPECT_EQ(read_file(graph() / "neighbourhood.json"), read_file(tool_.folder() / "neighbourhood.out"));
    EXPECT_EQ(impacts.impact_documents,
              (std::vector<fs::path>{graph() / "impact" / "a.json", graph() / "impact" / "d.json"}));
    EXPECT_EQ(
        graph_summary_line(impacts),
        "[chain] graph: neighbourhood carried, files 16/20 \u00B7 impact 2/4 (1 repeated, 1 declared only)");
}

TEST_F(GraphStep, MissesOfTheNeighbourhood) {
    struct Case {
        std::string name;
        std::function<void(testing::QuorrelStandIn&)> set;
        std::vector<std::string> resources;
        std::string line;
    };
    // The two halves share a reason in all cases but the last: there the padded answer is past
    // 65,536 bytes and does not fit, while the impact half reports noFragments.
    const std::vector<Case> cases{
        {"no resources",
         [](auto&) {},
         {},
         "[chain] graph: neighbourhood none (noResources) \u00B7 impact none (noResources)"},
        {"nothing tracked",
         [](auto&) {},
         {"docs/a.md", "lib/*.txt"},
         "[chain] graph: neighbourhood none (noTrackedFiles), files 0/1, 1 glob matched nothing \u00B7 "
         "impact none (noTrackedFiles)"},
        {"old tool",
         [](auto& tool) { tool.version("0.31.4"); },
         {"README.md"},
         "[chain] graph: neighbourhood none (engineUnavailable) \u00B7 impact none (engineUnavailable)"},
        {"no index",
         [](auto& tool) { tool.put("neighbourhood.out", R"({"index":null,"neighbourhood":[]})"); },
         {"README.md"},
         "[chain] graph: neighbourhood none (noIndex) \u00B7 impact none (noIndex)"},
        {"too big",
         [](auto& tool) {
             tool.put("neighbourhood.out",
                      R"({"neighbourhood":[],"pad":")" + std::string(70'000, 'p') + "\"}");
         },
         {"README.md"},
         "[chain] graph: neighbourhood none (doesNotFit) \u00B7 impact none (noFragments)"},
    };
    for (const auto& c : cases) {
        tool_.version("0.36.0");
        tool_.put("neighbourhood.out", R"({"neighbourhood":[]})");
        c.set(tool_);
        fs::remove(tool_.folder() / "index-calls");
        auto impacts = graph_impacts(input(c.resources));
        EXPECT_EQ(graph_summary_line(impacts), c.line) << c.name;
        // With no resources, or none that are tracked, there is nothing to ask, and the tool must
        // get no index call.
        if (c.name == "no resources" || c.name == "nothing tracked") {
            EXPECT_TRUE(index_calls().empty()) << c.name;
        }
    }
}

TEST_F(GraphStep, ImpactsGoToTheReviewerThroughWhatTheEngineTakes) {
    const std::vector<fs::path> impacts{"/r/a.json", "/r/b.json"};
    // This help text has --with but not --with-for, so the impacts go out as instruction documents
    // for the reviewer and with_for stays empty.
    auto plain = engine("usage: drovik duo [--with F]\n");
    std::vector<std::string> lines;
    ImpactRouting routed;
    lines = testing::logged_lines([&] { routed = route_impact_documents(plain, impacts); });
    EXPECT_EQ(routed.instruct,
              (std::vector<RoleDocument>{{"/r/a.json", "reviewer"}, {"/r/b.json", "reviewer"}}));
    EXPECT_TRUE(routed.with_for.empty());
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "[graph] impacts via --instruct (drovik without --with-for)"),
        1);
    // An empty list routes nothing, and over both calls the engine's help is run just once.
    EXPECT_TRUE(route_impact_documents(plain, {}).instruct.empty());
    EXPECT_EQ(engine_help_runs(), 1u);
}

}  // namespace
}  // namespace tarnwick::chain
