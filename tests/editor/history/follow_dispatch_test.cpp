// What makes the local history follow a thread's roots, through the dispatcher with the real start-up
// steps: thread_create, git_watch and session_start follow every thread's roots again, but those of a
// thread being deleted; thread_open also prunes the thread's roots by their settings, and only it
// does; a change of files.exclude reaches the followed roots' watches.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lifecycle.h"
#include "app/local_history.h"
#include "core/shared_ops.h"
#include "editor/history/store.h"
#include "git/git_fixture.h"
#include "settings/layers.h"
#include "support/log_test_support.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
namespace hist = editor::history;
constexpr std::uint64_t kDay = 86'400'000;

class HistoryFollowDispatch : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        repo = work() / "app";
        init_repo(repo);
    }
    json ok(const std::string& cmd, const json& args) {
        auto answer = dispatch_and_wait(served_.app, cmd, "main", args);
        EXPECT_TRUE(answer.ok) << cmd << ": " << answer.json_text;
        return json::parse(answer.json_text);
    }
    // A thread over the repository, made by the command.
    json create_thread(const std::string& name) {
        return ok("thread_create", {{"name", name},
                                    {"description", ""},
                                    {"agentProfileId", "nobody"},
                                    {"repos", {{{"repo", repo.string()}, {"role", "governed"}}}}});
    }
    void start_history() {
        for (const auto& step : app::startup_steps())
            if (step.name == "[history]") step.run(served_.app);
        ASSERT_TRUE(served_.state.history.service());
    }
    hist::RootFollower& follower() { return *served_.state.history.service()->follower; }
    bool followed(const fs::path& root) { return follower().followed().contains(app::normalize_path(root)); }
    // A thread registered without any command, so nothing has followed its root yet.
    fs::path quiet_thread(const std::string& id) {
        const auto root = work() / id;
        init_repo(root);
        threads::ThreadRecord thread;
        thread.id = id;
        thread.name = id;
        thread.agent_profile_id = "nobody";
        thread.roots.push_back({root.string(), root.string(), threads::Role::governed});
        EXPECT_TRUE(served_.state.threads.append_thread(thread));
        return root;
    }
    std::size_t index_lines(const fs::path& root) {
        const auto text =
            read_file(served_.state.history.service()->history->store_folder(root) / "index.jsonl");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    fs::path repo;
    ServedApp served_;
};

TEST_F(HistoryFollowDispatch, ThreadOpenPrunesByTheSettingsAndEveryTriggerFollows) {
    const auto created = create_thread("Fix login");
    const std::string id = created["id"];
    const fs::path worktree = created["roots"][0]["worktree"].get<std::string>();
    // Versions of two recording days, kept before the history starts.
    const auto now = hist::system_clock_ms();
    {
        std::uint64_t at = now - 10 * kDay;
        hist::LocalHistory earlier(data_dir() / "history", [&at] { return at; });
        ASSERT_TRUE(earlier.record_content(worktree, worktree / "a.txt", "one\n"));
        at = now - 5 * kDay;
        ASSERT_TRUE(earlier.record_content(worktree, worktree / "a.txt", "two\n"));
    }
    start_history();
    ASSERT_TRUE(wait_until([&] { return followed(worktree); }));
    create_thread("Other");
    ASSERT_TRUE(wait_until([&] { return follower().followed().size() == 2; }));
    EXPECT_EQ(index_lines(worktree), 2u) << "only thread_open prunes";

    ok("editor_settings_set", {{"scope", "global"}, {"key", "files.localHistoryDays"}, {"value", 1}});
    EXPECT_EQ(ok("thread_open", {{"id", id}})["id"], id);
    ASSERT_TRUE(wait_until([&] { return index_lines(worktree) == 1; }));
    const auto kept = served_.state.history.service()->history->list_versions(
        worktree, hist::KeyFilter{hist::KeyFilter::Kind::file, "a.txt"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(served_.state.history.service()->history->read_version(worktree, kept[0].id).value(), "two\n");

    // The other triggers: each takes up a thread that nothing has followed yet.
    const auto watched = quiet_thread("watched");
    ok("git_watch", {{"roots", {watched.string()}}});
    EXPECT_TRUE(wait_until([&] { return followed(watched); }));
    const auto session = quiet_thread("session");
    // The launch fails (no such profile), after the thread's roots were followed again.
    EXPECT_FALSE(dispatch_and_wait(served_.app, "session_start", "main", {{"threadId", "session"}}).ok);
    EXPECT_TRUE(wait_until([&] { return followed(session); }));
}

TEST_F(HistoryFollowDispatch, FilesExcludeReachesTheWatchOfAFollowedRoot) {
    const auto root = quiet_thread("t1");
    start_history();
    ASSERT_TRUE(wait_until([&] { return followed(root); }));
    EXPECT_EQ(follower().excludes_of(root),
              (std::vector<std::string>{"**/.git", "**/node_modules", "**/target"}));

    ok("editor_settings_set", {{"scope", "global"}, {"key", "files.exclude"}, {"value", {"**/generated"}}});
    ASSERT_TRUE(
        wait_until([&] { return follower().excludes_of(root) == std::vector<std::string>{"**/generated"}; }));
    write_file(root / "generated" / "out.txt", "made\n");
    write_file(root / "kept.txt", "written\n");
    auto& history = *served_.state.history.service()->history;
    ASSERT_TRUE(wait_until([&] {
        return !history.list_versions(root, hist::KeyFilter{hist::KeyFilter::Kind::file, "kept.txt"}).empty();
    }));
    EXPECT_TRUE(history.list_versions(root, hist::KeyFilter{hist::KeyFilter::Kind::file, "generated/out.txt"})
                    .empty());
}

// A thread being deleted may lose its worktrees at any moment: the history lets it go and does not
// take it up, whether its deletion was asked in this run or is one an earlier run marked in its
// record and this start finishes.
TEST_F(HistoryFollowDispatch, AThreadBeingDeletedIsLetGoAndNotTakenUp) {
    const auto kept = quiet_thread("kept");
    const auto doomed = quiet_thread("doomed");
    start_history();
    ASSERT_TRUE(wait_until([&] { return followed(kept) && followed(doomed); }));

    ASSERT_TRUE(served_.state.threads.mark_thread_deleting("doomed"));
    const auto marked = quiet_thread("marked");
    auto record = served_.state.threads.get_thread("marked").value();
    record.deleting = threads::DeletionMark{true, true};
    ASSERT_TRUE(served_.state.threads.replace_thread(record));
    // Listed after the others: once it is followed, the others have been decided.
    const auto late = quiet_thread("late");
    ok("git_watch", {{"roots", {late.string()}}});
    ASSERT_TRUE(wait_until([&] { return followed(late) && !followed(doomed); }));
    EXPECT_TRUE(followed(kept));
    EXPECT_FALSE(followed(marked));
}

// The deletion stops the watches of the thread's worktrees before it removes them.
TEST_F(HistoryFollowDispatch, TheDeletionOfAThreadLetsGoOfItsWorktreesBeforeTheyGo) {
    const auto created = create_thread("Doomed");
    const std::string id = created["id"];
    const fs::path worktree = created["roots"][0]["worktree"].get<std::string>();
    start_history();
    ASSERT_TRUE(wait_until([&] { return followed(worktree); }));
    for (const auto& step : app::startup_steps())
        if (step.name == "[deletion]") step.run(served_.app);

    ok("thread_delete", {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}});
    ASSERT_TRUE(wait_until([&] { return !served_.state.threads.get_thread(id); }));
    EXPECT_FALSE(fs::exists(worktree));
    EXPECT_FALSE(followed(worktree));
}

// The settings in force: the project layer over the global one.
TEST_F(HistoryFollowDispatch, RetentionAndExclusionsComeFromTheSettingsInForce) {
    const auto root = work() / "root";
    fs::create_directories(root);
    const std::vector<std::string> defaults{"**/.git", "**/node_modules", "**/target"};
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Case {
        json global;
        json project;
        hist::RootHistorySettings expected;
    };
    for (const auto& c : std::vector<Case>{
             {json::object(), json::object(), {5, 512 * kMiB, defaults}},
             {{{"files", {{"localHistoryDays", 2}, {"localHistoryMaxMb", 1}}}},
              json::object(),
              {2, kMiB, defaults}},
             // A layer that does not fit the settings is left out whole.
             {{{"files", {{"localHistoryDays", "x"}, {"localHistoryMaxMb", 3}}}},
              json::object(),
              {5, 512 * kMiB, defaults}},
             {{{"files", {{"localHistoryMaxMb", 3}}}},
              {{"files", {{"localHistoryDays", -1}}}},
              {5, 3 * kMiB, defaults}},
             {{{"files", {{"exclude", json::array()}}}}, json::object(), {5, 512 * kMiB, {}}},
             {{{"files", {{"localHistoryMaxMb", 4294967295ull}}}},
              json::object(),
              {5, 4294967295ull * kMiB, defaults}},
             {{{"files", {{"localHistoryMaxMb", 4294967296ull}}}}, json::object(), {5, 512 * kMiB, defaults}},
             {{{"files", {{"localHistoryDays", 2}, {"exclude", {"**/out"}}}}},
              {{"files", {{"localHistoryDays", 0}}}},
              {0, 512 * kMiB, {"**/out"}}},
         }) {
        write_file(data_dir() / "editor" / "settings.toml", editor::settings::layer_text(c.global).value());
        write_file(root / ".tarnwick" / "settings.toml", editor::settings::layer_text(c.project).value());
        EXPECT_EQ(app::history_settings_of(served_.state, served_.app.areas.windows, root), c.expected)
            << c.global.dump() << " " << c.project.dump();
    }
}

}  // namespace
}  // namespace tarnwick::testing
