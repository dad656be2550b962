#include "vcs/roots.h"

#include <sys/stat.h>

#include <git2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/folders.h"
#include "git/git_fixture.h"
#include "support/hostile_files.h"
#include "support/log_test_support.h"
#include "vcs/settings.h"
#include "vcs/state.h"
#include "vcs/status/commands.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;
using K = FileStatusKind;

struct Expected {
    std::string rel;
    std::optional<K> staged;
    std::optional<K> unstaged;
    std::optional<std::string> from;
};

class RootsTest : public testing::GitTest {
protected:
    ~RootsTest() override { set_git_executable(std::nullopt); }

    Repo open(const fs::path& folder) {
        auto repo = open_repo_handle(folder);
        EXPECT_TRUE(repo) << (repo ? "" : failure_text(repo.error()));
        return repo ? *repo : nullptr;
    }

    static std::vector<Expected> brief(const std::vector<StatusEntry>& entries) {
        std::vector<Expected> out;
        for (const auto& e : entries) out.push_back({e.rel_path, e.staged, e.unstaged, e.renamed_from});
        return out;
    }

    // The state of one window whose project is `project`.
    static void on_project(VcsState& state, std::optional<fs::path> project) {
        state.host.window_project_root = [project](std::string_view) { return project; };
    }
};

bool operator==(const Expected& a, const Expected& b) {
    return a.rel == b.rel && a.staged == b.staged && a.unstaged == b.unstaged && a.from == b.from;
}
void PrintTo(const Expected& e, std::ostream* os) {
    auto kind = [](const std::optional<K>& k) {
        return k ? std::string(file_status_name(*k)) : std::string("-");
    };
    *os << e.rel << " " << kind(e.staged) << " " << kind(e.unstaged) << " " << e.from.value_or("-");
}

TEST_F(RootsTest, StatusAgreesWithGitOnEachCase) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"rename plus edit",
         [](const fs::path& r) {
             commit_file(r, "old.txt", "one\ntwo\nthree\nfour\n");
             git_ok(r, {"mv", "old.txt", "new.txt"});
             write_file(r / "new.txt", "one\ntwo\nthree\nfour\nfive\n");
         },
         {{"new.txt", K::renamed, K::modified, "old.txt"}}},
        {"conflict",
         [](const fs::path& r) {
             commit_file(r, "c.txt", "base\n");
             git_ok(r, {"switch", "-q", "-c", "side"});
             commit_file(r, "c.txt", "side\n");
             git_ok(r, {"switch", "-q", "main"});
             commit_file(r, "c.txt", "main\n");
             platform::SpawnOptions merge;
             merge.argv = {"git", "-C", r.string(), "merge", "-q", "side"};
             (void)platform::run_and_capture(merge);
         },
         {{"c.txt", std::nullopt, K::conflicted, std::nullopt}}},
        {"intent to add",
         [](const fs::path& r) {
             write_file(r / "n.txt", "new\n");
             git_ok(r, {"add", "-N", "n.txt"});
         },
         {{"n.txt", std::nullopt, K::added, std::nullopt}}},
        {"untracked folder, normal",
         [](const fs::path& r) {
             write_file(r / "dir" / "a", "a");
             write_file(r / "dir" / "b", "b");
         },
         {{"dir/", std::nullopt, K::untracked, std::nullopt}}},
        {"untracked folder, all",
         [](const fs::path& r) {
             git_ok(r, {"config", "status.showUntrackedFiles", "all"});
             write_file(r / "dir" / "a", "a");
             write_file(r / "dir" / "b", "b");
         },
         {{"dir/a", std::nullopt, K::untracked, std::nullopt},
          {"dir/b", std::nullopt, K::untracked, std::nullopt}}},
        {"odd names, staged and modified",
         [](const fs::path& r) {
             write_file(r / "with space.txt", "s");
             write_file(r / "new\nline.txt", "n");
             write_file(r / "ñandú.txt", "ñ");
             git_ok(r, {"add", "--", "ñandú.txt"});
             write_file(r / "README.md", "changed\n");
             write_file(r / "B.txt", "b");
         },
         {{"B.txt", std::nullopt, K::untracked, std::nullopt},
          {"README.md", std::nullopt, K::modified, std::nullopt},
          {"new\nline.txt", std::nullopt, K::untracked, std::nullopt},
          {"with space.txt", std::nullopt, K::untracked, std::nullopt},
          {"ñandú.txt", K::added, std::nullopt, std::nullopt}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path repo_dir = work() / ("case" + std::to_string(n++));
        init_repo(repo_dir);
        c.make(repo_dir);
        auto repo = open(repo_dir);
        ASSERT_TRUE(repo);
        auto entries = repo_status(*repo);
        ASSERT_TRUE(entries) << c.name << ": " << failure_text(entries.error());
        EXPECT_EQ(brief(*entries), c.expected) << c.name;
        // Every path git's own porcelain names is listed, and no other.
        std::string porcelain = git_ok(repo_dir, {"status", "--porcelain=v1", "-z"});
        std::size_t named = std::count(porcelain.begin(), porcelain.end(), '\0') -
                            std::count_if(c.expected.begin(), c.expected.end(),
                                          [](const Expected& e) { return e.from.has_value(); });
        EXPECT_EQ(entries->size(), named) << c.name;
        for (const auto& entry : *entries) EXPECT_EQ(entry.path, repo_join(*repo, entry.rel_path).string());
    }
}

TEST_F(RootsTest, ANestedRepositoryIsFilteredAndABrokenOneReported) {
    fs::path outer = work() / "outer";
    init_repo(outer);
    init_repo(outer / "inner");
    write_file(outer / "inner" / "x.txt", "x");
    fs::path broken = work() / "outer" / "zz-broken";
    init_repo(broken);
    write_file(broken / ".git" / "index", "garbage, not an index");

    VcsState state;
    on_project(state, outer);
    auto status = status_of_window(state, "main");
    ASSERT_TRUE(status) << status.error().message();
    std::vector<std::string> rels;
    for (const auto& e : status->entries) rels.push_back(e.rel_path);
    // outer lists neither nested repository; inner lists its file; the broken one is reported.
    EXPECT_EQ(rels, (std::vector<std::string>{"x.txt"}));
    ASSERT_EQ(status->failed.size(), 1u);
    EXPECT_EQ(status->failed[0].root, broken.string());
    EXPECT_FALSE(status->failed[0].message.empty());

    VcsState only_broken;
    on_project(only_broken, broken);
    auto failed = status_of_window(only_broken, "main");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "gitError");
}

TEST_F(RootsTest, AProjectScanFindsRepositoriesDownToFourLevels) {
    fs::path project = work() / "p";
    for (auto sub : {"a", "a/b/c", "node_modules/x", ".hidden", "d1/d2/d3/d4/d5"})
        init_repo(project / sub, true);
    auto set = scan_folder_repos(project);
    ASSERT_TRUE(set);
    std::vector<std::string> roots;
    for (const auto& r : set->repos) roots.push_back(r->root.lexically_relative(project).string());
    EXPECT_EQ(roots, (std::vector<std::string>{"a", "a/b/c"}));
    EXPECT_EQ(set->current, 0u);

    // A project folder inside a repository lists that repository and makes it current.
    auto inside = scan_folder_repos(project / "a" / "sub");
    fs::create_directories(project / "a" / "sub");
    inside = scan_folder_repos(project / "a" / "sub");
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->repos.size(), 1u);
    EXPECT_EQ(inside->current_repo()->root, project / "a");
}

TEST_F(RootsTest, VcsRootsShowsAMergeInProgress) {
    fs::path repo = work() / "m";
    init_repo(repo);
    commit_file(repo, "c.txt", "base\n");
    git_ok(repo, {"switch", "-q", "-c", "side"});
    commit_file(repo, "c.txt", "side\n");
    git_ok(repo, {"switch", "-q", "main"});
    std::string head = commit_file(repo, "c.txt", "main\n");
    platform::SpawnOptions merge;
    merge.argv = {"git", "-C", repo.string(), "merge", "-q", "side"};
    (void)platform::run_and_capture(merge);

    VcsState state;
    on_project(state, repo);
    auto roots = roots_info(state, "main");
    ASSERT_TRUE(roots) << roots.error().message();
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    expected.push_back(
        {{"root", repo.string()}, {"operation", "merge"}, {"head", "main"}, {"headCommit", head}});
    EXPECT_EQ(*roots, expected);

    VcsState empty;
    on_project(empty, std::nullopt);
    EXPECT_EQ(roots_info(empty, "main").value(), nlohmann::ordered_json::array());
}

TEST_F(RootsTest, TheWatchAnnouncesACommitOnceAndObjectWritesNever) {
    fs::path repo = work() / "w";
    init_repo(repo);
    VcsState state;
    on_project(state, repo);
    std::mutex lock;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> seen;
    std::vector<std::string> weighed;  // the names in the batches the watch has weighed
    state.host.emit_vcs_changed = [&](std::string_view window, const std::string& root) {
        std::lock_guard guard(lock);
        seen.emplace_back(std::string(window) + " " + root, std::chrono::steady_clock::now());
    };
    state.host.vcs_changes_weighed = [&](std::string_view, const std::vector<fs::path>& paths) {
        std::lock_guard guard(lock);
        for (const auto& path : paths) weighed.push_back(path.filename().string());
    };
    ASSERT_TRUE(scope_set(state, "main", std::nullopt));
    ASSERT_TRUE(state.has_watch("main"));
    // A lock file the watch sees but never announces: once its batch is weighed, so is every change
    // made before it.
    int marks = 0;
    auto caught_up = [&] {
        const std::string name = "caught-up-" + std::to_string(++marks) + ".lock";
        write_file(repo / ".git" / name, "");
        return testing::wait_until([&] {
            std::lock_guard guard(lock);
            return std::ranges::find(weighed, name) != weighed.end();
        });
    };

    write_file(repo / "f.txt", "f\n");
    git_ok(repo, {"add", "f.txt"});
    // The add's own announcements are let through first, so none is taken for the commit's.
    ASSERT_TRUE(caught_up());
    {
        std::lock_guard guard(lock);
        seen.clear();
    }
    auto started = std::chrono::steady_clock::now();
    git_ok(repo, {"commit", "-q", "-m", "f"});
    // The bound on the delay only tells a prompt watch from a slow poll: a loaded machine stretches
    // the 100 ms quiet.
    ASSERT_TRUE(caught_up());
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, "main " + repo.string());
        EXPECT_LE(seen[0].second - started, 2s);
        seen.clear();
    }
    git_ok(repo, {"hash-object", "-w", "--stdin"});  // reads nothing: an empty blob
    write_file(repo / ".git" / "objects" / "ab" / "cdef", "x");
    ASSERT_TRUE(caught_up());
    std::lock_guard guard(lock);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RootsTest, ConfigReadsRefuseOptionsRedactAndFollowTheSettings) {
    fs::path repo = work() / "c";
    init_repo(repo);
    git_ok(repo, {"config", "remote.origin.url", "https://user:tok3n@example.com/r.git"});
    fs::path settings = root() / "settings.toml";
    VcsState state;
    on_project(state, repo);
    state.host.configured_git_path = [settings] { return git_path_from_settings(settings); };

    EXPECT_EQ(config_get(state, "main", std::nullopt, "remote.origin.url").value(),
              "https://user:***@example.com/r.git");
    EXPECT_EQ(config_get(state, "main", std::nullopt, "no.such").value(), std::nullopt);

    fs::path log = root() / "ran";
    fs::path fake = root() / "fake-git";
    write_file(fake, "#!/bin/sh\necho \"$@\" >> " + log.string() + "\necho from-fake\n");
    ::chmod(fake.c_str(), 0755);
    write_file(settings, "[vcs.git]\nexecutable = \"  " + fake.string() + "  \"\n");
    auto refused = config_get(state, "main", std::nullopt, "-x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "git error: invalid configuration key '-x'");
    EXPECT_FALSE(fs::exists(log));

    EXPECT_EQ(config_get(state, "main", std::nullopt, "user.name").value(), "from-fake");
    write_file(settings, "[vcs.git]\nexecutable = \"\"\n");
    EXPECT_EQ(config_get(state, "main", std::nullopt, "user.name").value(), "Test Person");
    EXPECT_EQ(config_get(state, "main", repo.string() + "/x/..", "user.name").value(), "Test Person");
    EXPECT_EQ(config_get(state, "main", "/elsewhere", "user.name").error().kind_name(), "vcsNotInScope");
}

TEST_F(RootsTest, GitVersionProbesTheGivenProgram) {
    VcsState state;
    on_project(state, std::nullopt);
    auto found = git_version(state, "main", "   ");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_TRUE((*found)["version"].get<std::string>().starts_with("git version"));
    EXPECT_EQ((*found)["path"], git_on_path()->string());
    fs::path other = root() / "not-git";
    write_file(other, "#!/bin/sh\necho hello\necho oops >&2\n");
    ::chmod(other.c_str(), 0755);
    EXPECT_EQ(git_version(state, "main", other.string()).error().message(),
              "git error: " + other.string() + " is not a git executable: oops");
}

// An interim settings file that is a link to /dev/zero, a FIFO or a huge file names no git, and is
// read promptly and in bounded memory.
TEST_F(RootsTest, AHostileInterimSettingsFileNamesNoGitPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    const fs::path json = root() / "settings.json";
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        fs::remove(json);
        tarnwick::testing::plant_hostile(json, kind);
        auto run = tarnwick::testing::run_bounded([&] {
            auto read = git_path_from_json_settings(json);
            return read ? read->string() : std::string("none");
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        EXPECT_EQ(run.answer, "none");
    }
}

TEST_F(RootsTest, TheGitPathIsReadThroughTheGlobalLayer) {
    struct Case {
        std::string_view content;
        std::optional<std::string> path;
    };
    const fs::path json = root() / "layer.json";
    for (const auto& [content, path] : std::initializer_list<Case>{
             {R"({"vcs":{"git":{"executable":"  /opt/git/bin/git  "}}})", "/opt/git/bin/git"},
             {R"({"vcs":{"git":{"executable":"   "}}})", std::nullopt},
             {R"({"vcs":{"git":{"executable":7}}})", std::nullopt},
             {R"({"vcs":{"git":"x"}})", std::nullopt},
             {R"({"vcs":{}})", std::nullopt},
             {"not json", std::nullopt},
         }) {
        write_file(json, std::string(content));
        auto read = git_path_from_json_settings(json);
        EXPECT_EQ(read ? std::optional<std::string>(read->string()) : std::nullopt, path) << content;
    }
    EXPECT_EQ(git_path_from_json_settings(root() / "absent.json"), std::nullopt);
    const fs::path toml = root() / "layer.toml";
    for (const auto& [content, path] : std::initializer_list<Case>{
             {"[vcs.git]\nexecutable = \"\t/opt/git/bin/git \"\n", "/opt/git/bin/git"},
             {"[vcs.git]\nexecutable = \"   \"\n", std::nullopt},
             {"[vcs.git]\n", std::nullopt},
             {"[vcs.git]\npath = \"/old/key\"\n", std::nullopt},
             {"[vcs]\ngit = 1\n", std::nullopt},
             {"not = toml = at all", std::nullopt},
         }) {
        write_file(toml, std::string(content));
        auto read = git_path_from_settings(toml);
        EXPECT_EQ(read ? std::optional<std::string>(read->string()) : std::nullopt, path) << content;
    }
    EXPECT_EQ(git_path_from_settings(root() / "absent.toml"), std::nullopt);

    // The global layer under the data folder; an interim JSON layer beside it is carried into it.
    const fs::path editor = app::ui_state_dir().value() / "editor";
    write_file(editor / "settings.toml", "[vcs.git]\nexecutable = \"/from/toml\"\n");
    EXPECT_EQ(configured_git_path(), fs::path("/from/toml"));
    write_file(editor / "settings.json", R"({"vcs":{"git":{"executable":"/from/json"}}})");
    EXPECT_EQ(configured_git_path(), fs::path("/from/json"));
    EXPECT_FALSE(fs::exists(editor / "settings.json"));
    write_file(editor / "settings.json", R"({"vcs":{"git":{"executable":""}}})");
    EXPECT_EQ(configured_git_path(), std::nullopt);
    EXPECT_EQ(read_file(editor / "settings.toml"), "[vcs.git]\nexecutable = \"\"\n");
}

TEST(RootsPaths, ComparesAndRelatesPaths) {
    EXPECT_TRUE(path_components_eq("c:\\x\\", "C:/x"));
    EXPECT_FALSE(path_components_eq("C:\\Repo", "C:\\repo"));
    EXPECT_TRUE(path_components_eq("/a//b/./c/", "/a/b/c"));
    EXPECT_TRUE(relevant_git_change("HEAD"));
    EXPECT_FALSE(relevant_git_change("objects/ab/cd"));
    EXPECT_FALSE(relevant_git_change("index.lock"));
    EXPECT_FALSE(relevant_git_change("."));
    EXPECT_EQ(absolute_lexical("/a/./b/../c").value(), fs::path("/a/c"));
}

TEST_F(RootsTest, RelativePathsUnderTheRoot) {
    fs::path repo_dir = work() / "rel";
    init_repo(repo_dir);
    auto repo = open(repo_dir);
    EXPECT_EQ(repo_relative(*repo, repo_dir).value(), "");
    EXPECT_EQ(repo_relative_all(*repo, {repo_dir, repo_dir / "src" / "x.c"}).value(),
              (std::vector<std::string>{".", "src/x.c"}));
    EXPECT_EQ(failure_text(repo_relative(*repo, "a/../../b").error()), "a/../../b is outside the repository");
    EXPECT_EQ(failure_kind(repo_relative(*repo, "/elsewhere/x").error()), VcsErrorKind::InvalidInput);
    fs::create_symlink(repo_dir, work() / "link");
    EXPECT_EQ(repo_relative(*repo, work() / "link" / "new" / "file.txt").value(), "new/file.txt");
    EXPECT_EQ(repo_join(*repo, "src//lib/"), repo_dir / "src" / "lib");
    EXPECT_FALSE(open_repo_handle(root()).value());
    git_ok(work(), {"init", "-q", "--bare", "bare.git"});
    EXPECT_FALSE(open_repo_handle(work() / "bare.git").value());
}

TEST_F(RootsTest, ReferenceNamesAndACommitWalkAsGitHasThem) {
    fs::path repo_dir = work() / "walk";
    init_repo(repo_dir);
    git_ok(repo_dir, {"checkout", "-q", "-b", "side"});
    commit_file(repo_dir, "side.txt", "side\n");
    git_ok(repo_dir, {"checkout", "-q", "main"});
    commit_file(repo_dir, "main.txt", "main\n");
    git_ok(repo_dir, {"merge", "-q", "--no-ff", "-m", "join", "side"});
    git_ok(repo_dir, {"tag", "v1.0"});
    auto repo = open(repo_dir);
    auto reader = repo->open_reader();

    auto names = short_ref_names(reader);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"main", "side", "v1.0"}));

    git_revwalk* walk = nullptr;
    ASSERT_EQ(git_revwalk_new(&walk, reader.get()), 0);
    ASSERT_EQ(git_revwalk_push_head(walk), 0);
    git_revwalk_sorting(walk, GIT_SORT_TOPOLOGICAL);
    std::vector<WalkCommitInfo> seen;
    for (;;) {
        auto step = walk_commit_info(reader, walk);
        ASSERT_TRUE(step) << failure_text(step.error());
        if (!*step) break;
        seen.push_back(**step);
    }
    git_revwalk_free(walk);
    // git's own view of the same history: id, then parents in order.
    std::vector<std::string> expected;
    std::istringstream log(git_ok(repo_dir, {"log", "--topo-order", "--format=%H %P %ct"}));
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) expected.push_back(line);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
        std::string parents;
        for (const auto& parent : seen[k].parents) parents += (parents.empty() ? "" : " ") + parent;
        const std::string line = seen[k].id + " " + parents + " " + std::to_string(seen[k].time.value_or(-1));
        EXPECT_EQ(line, expected[k]);
    }
    EXPECT_EQ(seen.front().parents.size(), 2u);
}

}  // namespace
}  // namespace tarnwick::vcs
