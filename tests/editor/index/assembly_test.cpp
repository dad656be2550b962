// The index hub as the workbench wires it, on real repositories: git_watch hands the hub its roots
// and its change batches, the deletion of a thread or a development releases what it used, and the
// exclude matcher comes from the editor settings.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lifecycle.h"
#include "core/shared_ops.h"
#include "editor/index/commands.h"
#include "fake_index.h"
#include "git/git_fixture.h"
#include "projects/development_records.h"
#include "projects/state_store.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using editor::index::testing::counting;
using editor::index::testing::CountingIndexes;
using nlohmann::json;

// Runs application commands such as git_watch, thread_delete and development_delete on real
// repositories in a temporary home, then checks what reached the editor's index hub. The fixture
// replaces the hub's index opener with one that makes counting indexes, so a test can see
// refreshes, change batches and closings for each root. Indexes are fetched under a thread id, and
// that id is what a deletion releases. File changes and deletions finish on their own time, so
// tests poll with a deadline, and a marker file written last shows that earlier changes have had
// their turn.
template <class Condition>
bool holds_within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class IndexAssembly : public AppFixture {
protected:
    // The opener has to be in place before the hub is made, and the hub is made on first use, so
    // the constructor is early enough for each test body.
    IndexAssembly() { state_.editor_index.makers.open_index = indexes_.opener(); }

    fs::path work() const { return home_.path() / "src"; }
    // Initialises the repository on every call, so a test calls it once per name and keeps the
    // path. The path is normalized because the tests compare it for equality with the paths the
    // hub and the watcher report.
    fs::path repo(const std::string& name) const {
        init_repo(work() / name);
        return app::normalize_path(work() / name);
    }
    // Makes the hub if there is none yet. A test that checks whether a hub exists must ask
    // state_.editor_index.hub() instead, which reports null without making one.
    std::shared_ptr<editor::index::IndexHub> hub() {
        auto made = editor::index::index_hub(state_.editor_index);
        EXPECT_TRUE(made) << made.error().message();
        return made.value_or(nullptr);
    }
    // Fetching also records the thread as a holder of the root, so a call whose result is dropped
    // still matters to the deletion tests.
    std::shared_ptr<editor::index::RootIndex> fetched(std::string_view thread_id, const fs::path& root) {
        auto index = hub()->fetch(thread_id, editor::index::RootKey(root));
        EXPECT_TRUE(index) << index.error().message();
        return index.value_or(nullptr);
    }
    // Runs the one startup step the deletion tests need and leaves the others out. The step is
    // found by its name, and if none matches the loop does nothing and reports nothing.
    void start_deletion_worker() {
        for (const auto& step : app::startup_steps())
            if (step.name == "[deletion]") step.run(app_);
    }
    // A thread on the repository, with its worktree.
    json create_thread(const std::string& name, const fs::path& repo) {
        // The three opening braces after "repos" are an array holding one object made of two
        // pairs, so the thread gets a single root.
        return answer_value(answer("thread_create", "main",
                                   {{"name", name},
                                    {"description", ""},
                                    {"agentProfileId", "claude"},
                                    {"repos", {{{"repo", repo.string()}, {"role", "governed"}}}}}));
    }
    static fs::path worktree_of(const json& thread) {
        return app::normalize_path(thread["roots"][0]["worktree"].get<std::string>());
    }
    void delete_thread(const std::string& id) {
        EXPECT_EQ(answer_value(answer("thread_delete", "main",
                                      {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}})),
                  json());
        // Waits for both the record to be gone and the count of running deletions to reach zero,
        // so that the closings and open indexes read next belong to a finished deletion.
        EXPECT_TRUE(holds_within(
            std::chrono::seconds(30),
            [&] { return !state_.threads.get_thread(id) && state_.threads.threads_being_deleted() == 0; }))
            << id << " was not deleted";
    }
    // Needs a hub that already exists; it reads the current one and does not make one.
    std::vector<std::pair<fs::path, std::vector<std::string>>> open_indexes() {
        return state_.editor_index.hub()->open_indexes();
    }

    // Declared before the two environment overrides because their values are built from its path.
    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv quorrel_env_{"QUORREL_HOME", (home_.path() / "quorrel").string()};
    // Destroyed before the inherited state_, whose hub may still hold indexes. Their closing can
    // still be counted because the record is shared with them.
    CountingIndexes indexes_;
};

TEST_F(IndexAssembly, GitWatchReplacesTheWatchedRootsAndItsBatchesReachTheRightIndex) {
    const fs::path a = repo("a"), b = repo("b");
    auto index_a = fetched("t1", a);
    auto index_b = fetched("t1", b);

    EXPECT_EQ(answer_value(answer("git_watch", "main", {{"roots", {a.string()}}})), json());
    EXPECT_EQ(hub()->watched_roots(), std::vector<fs::path>{a});
    // A root that becomes watched gets one rescan. The index of b is open too but is not among the
    // roots, so it stays at zero.
    EXPECT_EQ(counting(index_a).refreshes(), 1);
    EXPECT_EQ(counting(index_b).refreshes(), 0);

    write_file(a / "new.txt", "new\n");
    EXPECT_TRUE(counting(index_a).wait_for_change(a / "new.txt", std::chrono::seconds(20)));
    EXPECT_TRUE(counting(index_b).batches().empty());

    EXPECT_EQ(answer_value(answer("git_watch", "main", {{"roots", {b.string()}}})), json());
    EXPECT_EQ(hub()->watched_roots(), std::vector<fs::path>{b});
    // Dropping a from the roots does not rescan it, so its count stays at 1 while the newly
    // watched b goes from 0 to 1.
    EXPECT_EQ(counting(index_a).refreshes(), 1);
    EXPECT_EQ(counting(index_b).refreshes(), 1);
}

TEST_F(IndexAssembly, GitWatchTwiceKeepsOneWatchAndAMissingRootIsNamedBesideTheOthers) {
    const fs::path a = repo("a"), b = repo("b"), gone = repo("gone");
    auto index_a = fetched("t1", a);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(answer_value(answer("git_watch", "main", {{"roots", {a.string()}}})), json());
    write_file(a / "once.txt", "x");
    ASSERT_TRUE(counting(index_a).wait_for_change(a / "once.txt", std::chrono::seconds(30)));
    // The marker is written after once.txt was seen. A second watch on the same root would have
    // had time to report once.txt again before the marker arrives.
    write_file(a / "marker.txt", "x");
    ASSERT_TRUE(counting(index_a).wait_for_change(a / "marker.txt", std::chrono::seconds(30)));
    // Counts over all batches, since a repeat could come in a batch of its own. One watch gives 1,
    // two would give 2.
    int seen = 0;
    for (const auto& batch : counting(index_a).batches())
        seen += std::ranges::count(batch.paths, a / "once.txt");
    EXPECT_EQ(seen, 1);

    // The repository is made first and then removed, so its path is normalized like the others and
    // is missing when git_watch runs.
    fs::remove_all(gone);
    auto answered = answer("git_watch", "main", {{"roots", {a.string(), gone.string(), b.string()}}});
    EXPECT_FALSE(answered.ok);
    EXPECT_NE(answered.json_text.find("could not watch " + gone.string()), std::string::npos)
        << answered.json_text;
    // The command fails as a whole, yet the roots that could be watched are kept, in the order
    // given and without the missing one.
    EXPECT_EQ(state_.watched_roots.watched(), (std::vector<fs::path>{a, b}));
    EXPECT_EQ(hub()->watched_roots(), (std::vector<fs::path>{a, b}));
    write_file(a / "still.txt", "x");
    EXPECT_TRUE(counting(index_a).wait_for_change(a / "still.txt", std::chrono::seconds(30)));
}

TEST_F(IndexAssembly, ChangingFilesExcludeFiltersTheRunningWatchAtOnce) {
    const fs::path a = repo("a");
    auto index_a = fetched("t1", a);
    EXPECT_EQ(answer_value(answer("git_watch", "main", {{"roots", {a.string()}}})), json());
    auto set_exclude = [&](const json& patterns) {
        EXPECT_EQ(answer_value(answer("editor_settings_set", "main",
                                      {{"scope", "global"}, {"key", "files.exclude"}, {"value", patterns}})),
                  json());
    };
    // The braces make a JSON array with one string, not a bare string.
    set_exclude({"dist"});
    write_file(a / "dist" / "before.js", "x");
    // Written after dist/before.js, so once the marker has arrived the excluded file would have
    // been reported too if the filter had let it through.
    write_file(a / "marker.txt", "x");
    ASSERT_TRUE(counting(index_a).wait_for_change(a / "marker.txt", std::chrono::seconds(30)));
    for (const auto& batch : counting(index_a).batches())
        for (const auto& path : batch.paths) EXPECT_NE(path.parent_path().filename(), "dist") << path;

    // An explicit empty array is needed here, since empty braces would make a JSON null. No second
    // git_watch follows: the running watch must take the new patterns by itself.
    set_exclude(json::array());
    write_file(a / "dist" / "after.js", "x");
    EXPECT_TRUE(counting(index_a).wait_for_change(a / "dist" / "after.js", std::chrono::seconds(30)));
}

TEST_F(IndexAssembly, GitWatchMakesTheHubWhenNoIndexCommandHasYet) {
    const fs::path a = repo("a");
    // Asks the state directly, because the fixture's hub() would make the hub whose absence is
    // being checked.
    ASSERT_EQ(state_.editor_index.hub(), nullptr);
    EXPECT_EQ(answer_value(answer("git_watch", "main", {{"roots", {a.string()}}})), json());
    ASSERT_NE(state_.editor_index.hub(), nullptr);
    EXPECT_EQ(state_.editor_index.hub()->watched_roots(), std::vector<fs::path>{a});
    EXPECT_EQ(state_.editor_index.hub()->data_folder(), home_.path() / "quorrel" / "ui-state");
}

TEST_F(IndexAssembly, ARootFetchedByTwoThreadsStaysOpenUntilBothAreDeleted) {
    const fs::path shared = repo("app");
    start_deletion_worker();
    const json first = create_thread("Fix login", shared), second = create_thread("Add logout", shared);
    const std::string t1 = first["id"], t2 = second["id"];
    const auto& roots = hub()->roots_provider();
    EXPECT_EQ(roots.roots_of_thread(t1),
              std::vector<fs::path>{first["roots"][0]["worktree"].get<std::string>()});
    // An unknown thread gives an empty list, not an error.
    EXPECT_EQ(roots.roots_of_thread("unknown"), std::vector<fs::path>{});
    // A path below a worktree is enough to find the thread; it need not be the root itself.
    EXPECT_EQ(roots.threads_of_path(worktree_of(second) / "src"), std::vector<std::string>{t2});
    // The shared root now has two holders, t1 and t2, and each worktree has one.
    fetched(t1, shared);
    fetched(t2, shared);
    fetched(t1, worktree_of(first));
    fetched(t2, worktree_of(second));

    delete_thread(t1);
    EXPECT_EQ(indexes_.closed(worktree_of(first)), 1);
    // Deleting t1 closed its worktree and took t1 off the shared root, which stays open for t2.
    // The comparison covers the order of the roots as well as their holders.
    EXPECT_EQ(open_indexes(), (std::vector<std::pair<fs::path, std::vector<std::string>>>{
                                  {worktree_of(second), {t2}}, {shared, {t2}}}));

    delete_thread(t2);
    EXPECT_EQ(indexes_.closed(shared), 1);
    EXPECT_EQ(indexes_.closed(worktree_of(second)), 1);
    EXPECT_TRUE(open_indexes().empty());
}

TEST_F(IndexAssembly, DeletingAThreadBeforeAnyHubMakesNone) {
    start_deletion_worker();
    const json thread = create_thread("Fix login", repo("app"));
    delete_thread(thread["id"]);
    // A deletion with nothing to release must not make a hub just to tell it so.
    EXPECT_EQ(state_.editor_index.hub(), nullptr);
}

TEST_F(IndexAssembly, DeletingADevelopmentReleasesItsThreadsIndexes) {
    const fs::path project = repo("p");
    ASSERT_TRUE(projects::save_project_state(
        {.id = "p", .root = project.string(), .development_ids = {"dev-alpha"}, .open = true}));
    ASSERT_TRUE(projects::register_project_root(state_.projects, "p", project));
    start_deletion_worker();
    const json thread = create_thread("alpha", project);
    const std::string id = thread["id"];
    const fs::path worktree = worktree_of(thread);
    // Ties the thread to the development by hand, with the thread's real worktree and the branch
    // taken from its record, so that deleting the development deletes this thread as well.
    ASSERT_TRUE(projects::write_development(
        home_.path() / "quorrel" / "developments", "dev-alpha",
        json{{"id", "dev-alpha"},
             {"name", "alpha"},
             {"description", ""},
             {"createdAt", "2024-01-01T00:00:00Z"},
             {"roots",
              {{{"repo", project.string()},
                {"worktree", worktree.string()},
                {"role", "governed"},
                {"branch", threads::thread_branch(state_.threads.get_thread(id).value())}}}},
             {"threads", {{{"id", id}, {"role", "writer"}}}}}));
    fetched(id, worktree);
    // No thread has this id; it stands as a second holder whose index must survive the deletion.
    fetched("elsewhere", project);

    EXPECT_EQ(answer_value(answer("development_delete", "main",
                                  {{"projectId", "p"},
                                   {"developmentId", "dev-alpha"},
                                   {"confirmDirty", true},
                                   {"confirmUnmerged", true}})),
              json());
    EXPECT_TRUE(holds_within(std::chrono::seconds(30), [&] { return !state_.threads.get_thread(id); }));
    EXPECT_EQ(indexes_.closed(worktree), 1);
    EXPECT_EQ(open_indexes(),
              (std::vector<std::pair<fs::path, std::vector<std::string>>>{{project, {"elsewhere"}}}));
}

TEST_F(IndexAssembly, TheExcludeMatcherFollowsTheFilesExcludeInForceForTheRoot) {
    const fs::path plain = repo("plain"), own = repo("own");
    write_file(own / ".tarnwick" / "settings.json", R"({"files": {"exclude": ["**/*.log"]}})");
    struct Case {
        fs::path root;
        std::string relative;
        bool is_dir;
        bool excluded;
    };
    const auto& exclude = hub()->exclude_provider();
    // The plain root falls under the default patterns, which also cover files below an excluded
    // folder, as target/debug/x shows. The other root's own list replaces the defaults instead of
    // adding to them: src/a.log is excluded there, while node_modules no longer is.
    for (const auto& c : {Case{plain, ".git", true, true}, Case{plain, "web/node_modules", true, true},
                          Case{plain, "target/debug/x", false, true}, Case{plain, "src/a.log", false, false},
                          Case{own, "src/a.log", false, true}, Case{own, "node_modules", true, false}}) {
        auto matcher = exclude(c.root);
        ASSERT_TRUE(matcher);
        EXPECT_EQ((*matcher)(c.relative, c.is_dir), c.excluded) << c.root << " " << c.relative;
    }
}

}  // namespace
}  // namespace tarnwick::testing
