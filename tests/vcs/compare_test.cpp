#include "vcs/diff/compare.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/request_registry.h"
#include "git/git_fixture.h"
#include "support/build_paths.h"
#include "vcs/diff/diff_commands.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::write_file;
using K = FileStatusKind;

class CompareTest : public testing::GitTest {
protected:
    ~CompareTest() override { set_git_executable(std::nullopt); }

    void on_project(const fs::path& project) {
        state.host.window_project_root = [project](std::string_view) {
            return std::optional<fs::path>(project);
        };
    }
    static std::vector<std::string> texts(const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.string());
        return out;
    }

    VcsState state;
};

TEST_F(CompareTest, ScopeOfAFolderAboveRepositoriesWithLooseEntries) {
    auto top = work() / "top";
    init_repo(top / "a");
    init_repo(top / "b");
    init_repo(top / "mixed/c");
    init_repo(top / "only/d");
    write_file(top / "loose.txt", "x\n");
    write_file(top / "mixed/loose2.txt", "x\n");
    fs::create_directories(top / ".tarnwick");
    write_file(top / ".git", "gitdir: elsewhere\n");
    on_project(top);
    auto set = state.window_repositories("main");
    ASSERT_TRUE(set) << set.error().message();
    auto scope = window_compare_scope(state, "main", {top.string()});
    ASSERT_TRUE(scope) << scope.error().message();
    std::vector<std::string> roots = texts(scope->repositories);
    std::ranges::sort(roots);
    EXPECT_EQ(roots, (std::vector<std::string>{(top / "a").string(), (top / "b").string(),
                                               (top / "mixed/c").string(), (top / "only/d").string()}));
    EXPECT_EQ(std::vector<fs::path>(scope->skipped.begin(), scope->skipped.end()),
              (std::vector<fs::path>{top / "loose.txt", top / "mixed"}));
    EXPECT_FALSE(scope->single_file);

    auto one = window_compare_scope(state, "main", {(top / "a/README.md").string()});
    ASSERT_TRUE(one);
    EXPECT_EQ(texts(one->repositories), (std::vector<std::string>{(top / "a").string()}));
    EXPECT_TRUE(one->skipped.empty());
    EXPECT_TRUE(one->single_file);
    auto twice =
        window_compare_scope(state, "main", {(top / "a/README.md").string(), (top / "a/README.md").string()});
    EXPECT_FALSE(twice->single_file);
    auto missing = window_compare_scope(state, "main", {(top / "a/not-yet.txt").string()});
    EXPECT_TRUE(missing->single_file);
    auto empty = window_compare_scope(state, "main", {});
    EXPECT_EQ(to_json(*empty).dump(), R"({"repositories":[],"skippedPaths":[],"singleFile":false})");
    auto relative = window_compare_scope(state, "main", {"a/README.md"});
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "a/README.md is not in the working repositories of this window");
    // Above the repositories counts (a folder holding them); beside them does not.
    EXPECT_TRUE(window_compare_scope(state, "main", {work().string()}));
    auto beyond = window_compare_scope(state, "main", {(home() / "elsewhere").string()});
    ASSERT_FALSE(beyond);
}

TEST_F(CompareTest, RenamesIntoAndOutOfTheSelectionAndAMissingRevision) {
    auto top = work() / "top";
    auto a = top / "a";
    auto b = top / "b";
    init_repo(a);
    init_repo(b);
    commit_file(a, "sel/kept.txt", "1\n2\n3\n");
    commit_file(a, "sel/leaving.txt", "l1\nl2\n");
    commit_file(a, "other/coming.txt", "c1\nc2\nc3\nc4\n");
    commit_file(a, "sel/renamed.txt", "r1\nr2\nr3\nr4\nr5\n");
    git_ok(a, {"tag", "v1"});
    write_file(a / "sel/kept.txt", "1\nTWO\n3\n4\n");
    git_ok(a, {"mv", "sel/leaving.txt", "other/leaving.txt"});
    git_ok(a, {"mv", "other/coming.txt", "sel/coming.txt"});
    git_ok(a, {"mv", "sel/renamed.txt", "sel/renamed2.txt"});
    write_file(a / "sel/untracked.txt", "u1\r\nu2");
    write_file(a / "other/untracked.txt", "x\n");
    on_project(top);
    auto answer =
        window_compare_paths(state, "main", {(a / "sel").string(), b.string()}, "v1", std::nullopt, 41);
    ASSERT_TRUE(answer) << answer.error().message();
    const auto& repos = (*answer)["repositories"];
    ASSERT_EQ(repos.size(), 2u) << answer->dump();
    const auto& ra = repos[0]["root"] == a.string() ? repos[0] : repos[1];
    const auto& rb = repos[0]["root"] == a.string() ? repos[1] : repos[0];
    EXPECT_EQ(rb["missingRevision"], true);
    EXPECT_TRUE(rb["revision"].is_null());
    EXPECT_TRUE(rb["error"].is_null());
    EXPECT_EQ(ra["revision"], git_ok(a, {"rev-parse", "v1^{commit}"}).substr(0, 40));
    auto file = [](const nlohmann::ordered_json& f) {
        return f["path"].get<std::string>() + " " + f["kind"].get<std::string>() + " " +
               (f["oldPath"].is_null() ? "-" : f["oldPath"].get<std::string>()) + " " + f["added"].dump() +
               " " + f["removed"].dump();
    };
    std::vector<std::string> files;
    for (const auto& f : ra["files"]) files.push_back(file(f));
    EXPECT_EQ(files, (std::vector<std::string>{
                         "sel/coming.txt added - 4 0",
                         "sel/kept.txt modified - 2 1",
                         "sel/leaving.txt deleted - 0 2",
                         "sel/renamed2.txt renamed sel/renamed.txt 0 0",
                         "sel/untracked.txt untracked - 2 0",
                     }));
    EXPECT_EQ(app::registered_requests(), 0u);

    // Only the named repository; a revision git could read as an option runs no git at all.
    auto only = window_compare_paths(state, "main", {(a / "sel").string(), b.string()}, "v1",
                                     std::vector<std::string>{b.string()}, 42);
    ASSERT_TRUE(only);
    EXPECT_EQ((*only)["repositories"].size(), 1u);
    auto outside = window_compare_paths(state, "main", {b.string()}, "v1",
                                        std::vector<std::string>{work().string()}, 43);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(),
              work().string() + " is not in the working repositories of this window");
    for (std::string bad : {"", "   ", "--output=x", " -x"}) {
        auto refused = window_compare_paths(state, "main", {}, bad, std::nullopt, 44);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "git error: invalid revision");
    }
    EXPECT_FALSE(fs::exists(a / "x"));
}

TEST_F(CompareTest, CancelledBeforeItStartsRunsNoGit) {
    auto top = work() / "top";
    init_repo(top / "a");
    on_project(top);
    auto stand_in = home() / "git";
    write_file(stand_in, "#!/bin/sh\ntouch \"" + (home() / "git-ran").string() + "\"\nexec git \"$@\"\n");
    ::chmod(stand_in.c_str(), 0755);
    state.host.configured_git_path = [stand_in] { return std::optional<fs::path>(stand_in); };
    app::cancel_request(77);
    auto answer = window_compare_paths(state, "main", {(top / "a").string()}, "HEAD", std::nullopt, 77);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "the request was cancelled");
    EXPECT_EQ(answer.error().to_json()["kind"], "editorCancelled");
    EXPECT_FALSE(fs::exists(home() / "git-ran"));
    EXPECT_EQ(app::registered_requests(), 0u);
    auto ran = window_compare_paths(state, "main", {(top / "a").string()}, "HEAD", std::nullopt, 77);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(fs::exists(home() / "git-ran"));
}

class CompareReading : public testing::TempHome {};

TEST_F(CompareReading, NameStatusNumstatAndLineCounts) {
    std::string names("M\0b.txt\0R087\0old.txt\0a.txt\0\0D\0gone\0A\0", 37);
    EXPECT_EQ(parse_name_status(names), (std::vector<ChangedFile>{{"a.txt", K::renamed, "old.txt"},
                                                                  {"b.txt", K::modified, std::nullopt},
                                                                  {"gone", K::deleted, std::nullopt}}));
    EXPECT_EQ(parse_numstat_record("+3\t4\tp\tq")->path, "p\tq");
    EXPECT_EQ(parse_numstat_record("-\t-\tbin")->added, 0u);
    EXPECT_EQ(parse_numstat_record("4294967296\t1\tbig")->added, 0u);
    EXPECT_FALSE(parse_numstat_record("1\t2\t"));
    auto file = home() / "f";
    struct Case {
        std::string bytes;
        std::uint32_t lines;
    };
    for (const auto& c : std::vector<Case>{
             {"a\nb", 2}, {"a\nb\n", 2}, {"", 0}, {std::string("a\0\n", 3), 0}, {"a\r\nb\r\n", 2}}) {
        write_file(file, c.bytes);
        EXPECT_EQ(untracked_line_count(file), c.lines);
    }
    std::string big(10 * 1024 * 1024, 'x');
    big.back() = '\n';
    write_file(file, big);
    EXPECT_EQ(untracked_line_count(file), 1u);
    write_file(file, big + "y");
    EXPECT_EQ(untracked_line_count(file), 0u);
}

TEST_F(CompareReading, PathComparisonAnswerMatchesTheGoldenFile) {
    PathsComparison comparison;
    comparison.repositories.push_back({"/work/a",
                                       "0123456789abcdef0123456789abcdef01234567",
                                       {{"docs/new name.md", K::renamed, "docs/old.md", 0, 0},
                                        {"src/main.c", K::modified, std::nullopt, 12, 3},
                                        {"tmp.txt", K::untracked, std::nullopt, 2, 0}},
                                       std::nullopt,
                                       false});
    comparison.repositories.push_back({"/work/b", std::nullopt, {}, std::nullopt, true});
    comparison.repositories.push_back({"/work/c\xFF", std::nullopt, {}, "fatal: bad object", false});
    comparison.skipped_paths = {"/work/loose.txt"};
    std::ifstream in(fs::path(testing::source_dir()) / "tests/vcs/golden/path_comparison.json");
    std::stringstream golden;
    golden << in.rdbuf();
    std::string expected = golden.str();
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(path_comparison_to_json(comparison), expected);
}

}  // namespace
}  // namespace tarnwick::vcs
