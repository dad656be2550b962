// The search commands through the dispatcher on a thread's real worktree: files and symbols found
// by a few letters once the root is indexed, completions and references inside the roots, their
// refusals, and a large search that leaves indexing to go on.
#include "editor/search/commands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/shared_ops.h"
#include "editor/index/commands.h"
#include "editor/index/root_hub.h"
#include "git/git_fixture.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

template <class Condition>
bool holds_within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SearchCommands : public AppFixture {
protected:
    SearchCommands() {
        const fs::path repo = home_.path() / "src" / "shapes";
        init_repo(repo);
        write_file(repo / "src" / "main.rs",
                   "struct Point { x: i32 }\nimpl Point {\n    fn distance_to(&self) -> i32 { 0 }\n}\nfn "
                   "main() {}\n");
        write_file(repo / "web" / "shape.ts",
                   "export class Shape {\n  computeArea(): number { return 0; }\n}\n");
        write_file(repo / "docs" / "guide.md", "# Guide\n");
        git_ok(repo, {"add", "."});
        git_ok(repo, {"commit", "-q", "-m", "tree"});
        const json thread =
            answer_value(answer("thread_create", "main",
                                {{"name", "search"},
                                 {"description", ""},
                                 {"agentProfileId", "claude"},
                                 {"repos", {{{"repo", repo.string()}, {"role", "governed"}}}}}));
        thread_id = thread["id"].get<std::string>();
        root = app::normalize_path(thread["roots"][0]["worktree"].get<std::string>());
    }
    json args(json more = json::object()) {
        more["threadId"] = thread_id;
        if (!more.contains("root")) more["root"] = root.string();
        return more;
    }
    void wait_until_indexed() {
        ASSERT_TRUE(holds_within(std::chrono::seconds(60), [&] {
            const auto status = answer_value(answer("index_status", "main", args()));
            return status["state"] == "ready" && status["files"].get<int>() >= 3;
        }));
    }
    std::vector<std::string> names(const json& hits, const char* field) {
        std::vector<std::string> out;
        for (const auto& hit : hits) out.push_back(hit[field].get<std::string>());
        return out;
    }

    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv quorrel_env_{"QUORREL_HOME", (home_.path() / "quorrel").string()};
    std::string thread_id;
    fs::path root;
};

TEST_F(SearchCommands, FilesAndSymbolsAreFoundByAFewLetters) {
    wait_until_indexed();
    const auto files = answer_value(answer("find_files", "main", args({{"query", "main"}})));
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0]["relPath"], "src/main.rs");
    EXPECT_EQ(files[0]["path"], (root / "src" / "main.rs").string());
    EXPECT_EQ(files[0]["indices"], json({4, 5, 6, 7}));
    // The members in their fixed order.
    const std::string text = answer("find_files", "main", args({{"query", "main"}})).json_text;
    EXPECT_LT(text.find("\"path\""), text.find("\"relPath\""));
    EXPECT_LT(text.find("\"relPath\""), text.find("\"score\""));
    EXPECT_LT(text.find("\"score\""), text.find("\"indices\""));
    // A file opened lately is listed for an empty query.
    EXPECT_EQ(answer_value(answer("mark_recent", "main", args({{"path", "docs/guide.md"}}))), json());
    const auto recent = answer_value(answer("find_files", "main", args({{"query", "  "}})));
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["relPath"], "docs/guide.md");
    EXPECT_EQ(recent[0]["score"], 900);

    const auto method = answer_value(answer("find_symbols", "main", args({{"query", "dista"}})));
    ASSERT_EQ(names(method, "name"), std::vector<std::string>{"distance_to"});
    EXPECT_EQ(method[0]["kind"], "method");
    EXPECT_EQ(method[0]["relPath"], "src/main.rs");
    EXPECT_EQ(method[0]["range"]["start"]["line"], 2);
    const auto member = answer_value(answer("find_symbols", "main", args({{"query", "compAr"}})));
    ASSERT_EQ(names(member, "name"), std::vector<std::string>{"computeArea"});
    EXPECT_EQ(member[0]["container"], "Shape");
    EXPECT_EQ(member[0]["relPath"], "web/shape.ts");
    // Types only: the method is left out, the type kept.
    const auto types =
        answer_value(answer("find_symbols", "main", args({{"query", "sha"}, {"filter", "types"}})));
    EXPECT_EQ(names(types, "name"), std::vector<std::string>{"Shape"});
    EXPECT_EQ(answer_value(answer("find_files", "main", args({{"query", "main"}, {"limit", 0}}))),
              json::array());
}

// The project's own folder, where it is the repository, is searched through a thread of it: its
// main checkout as a whole, and no folder inside it.
TEST_F(SearchCommands, TheThreadsRepositoryIsSearchedAsItsMainCheckout) {
    const fs::path repository = app::normalize_path(home_.path() / "src" / "shapes");
    write_file(repository / "notes" / "checkout.md", "# Only in the main checkout\n");
    const json in_checkout = args({{"root", repository.string()}});
    ASSERT_TRUE(holds_within(std::chrono::seconds(60), [&] {
        const auto status = answer_value(answer("index_status", "main", in_checkout));
        return status["state"] == "ready" && status["files"].get<int>() >= 4;
    }));
    auto query = in_checkout;
    query["query"] = "checkout";
    const auto files = answer_value(answer("find_files", "main", query));
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0]["path"], (repository / "notes" / "checkout.md").string());
    // The thread's worktree has no such file: its search is its own.
    auto in_worktree = args({{"query", "checkout"}});
    for (const auto& hit : answer_value(answer("find_files", "main", in_worktree)))
        EXPECT_NE(hit["relPath"], "notes/checkout.md");
    const auto inside = answer_error(
        answer("find_files", "main", args({{"root", (repository / "notes").string()}, {"query", "x"}})));
    EXPECT_EQ(inside["kind"], "editorRootForeign");
}

TEST_F(SearchCommands, RefusalsNameTheArgumentOrTheRoot) {
    expect_refused_args(answer("find_symbols", "main", args({{"query", "x"}, {"filter", "some"}})),
                        {"find_symbols", {}, "filter", "unknown variant `some`, expected `all` or `types`"});
    expect_refused_args(answer("find_files", "main", args({{"query", "x"}, {"limit", -1}})),
                        {"find_files", {}, "limit", "invalid value: integer `-1`, expected u32"});
    const fs::path other = home_.path() / "elsewhere";
    fs::create_directories(other);
    for (const char* command : {"find_files", "path_completions"}) {
        const auto refused = answer_error(
            answer(command, "main",
                   args({{"root", other.string()}, {"query", "x"}, {"baseDir", ""}, {"partial", ""}})));
        EXPECT_EQ(refused["kind"], "editorRootForeign") << command;
        EXPECT_EQ(refused["message"], other.string() + " is not a root of thread '" + thread_id + "'")
            << command;
    }
    const auto outside = answer_error(
        answer("fs_resolve_reference", "main",
               {{"threadId", thread_id}, {"from", (other / "a.rs").string()}, {"value", "b.rs"}}));
    EXPECT_EQ(outside["kind"], "editorRootForeign");
    EXPECT_EQ(outside["message"],
              (other / "a.rs").string() + " is not inside a root of thread '" + thread_id + "'");
}

TEST_F(SearchCommands, CompletionsAndReferencesStayInsideTheRoots) {
    fs::create_directory_symlink("/etc", root / "etc_link");
    const auto listed =
        answer_value(answer("path_completions", "main", args({{"baseDir", ""}, {"partial", "src/ma"}})));
    EXPECT_EQ(listed, json::parse(R"([{"name":"main.rs","isDir":false}])"));
    const auto through =
        answer_error(answer("path_completions", "main", args({{"baseDir", ""}, {"partial", "etc_link/pa"}})));
    EXPECT_EQ(through["kind"], "editorOutsideRoots");
    EXPECT_EQ(through["message"], "etc_link/pa is not inside a root of the Thread");

    const auto from = (root / "src" / "lib.rs").string();
    auto resolve = [&](const char* value) {
        return answer("fs_resolve_reference", "main",
                      {{"threadId", thread_id}, {"from", from}, {"value", value}});
    };
    EXPECT_EQ(
        answer_value(resolve("src/main.rs:12:5")),
        json({{"found", true}, {"root", root.string()}, {"path", "src/main.rs"}, {"line", 11}, {"col", 4}}));
    EXPECT_EQ(answer_value(resolve("./a.ts(3,4)")), json({{"found", false}}));
    EXPECT_EQ(answer_value(resolve("missing.rs:3")), json({{"found", false}, {"line", 2}, {"col", 0}}));
    const auto climbing = answer_error(resolve("../../outside:1"));
    EXPECT_EQ(climbing["kind"], "editorOutsideRoots");
    EXPECT_EQ(climbing["message"], "../../outside is not inside a root of the Thread");
    // A terminal names its folder, the root or one below it: references resolve inside that folder.
    const json main_at{
        {"found", true}, {"root", root.string()}, {"path", "src/main.rs"}, {"line", 11}, {"col", 4}};
    for (const auto& [folder, value] :
         {std::pair{root.string(), "src/main.rs:12:5"}, std::pair{root.string() + "/", "src/main.rs:12:5"},
          std::pair{(root / "src").string(), "main.rs:12:5"}})
        EXPECT_EQ(answer_value(answer("fs_resolve_reference", "main",
                                      {{"threadId", thread_id}, {"from", folder}, {"value", value}})),
                  main_at)
            << folder << " " << value;
}

// find_files matches its query with the index's lock let go: while the command is held just before
// it matches, the root's index takes a new file and answers its status, and the command answers once
// let on.
TEST_F(SearchCommands, GoToFileMatchesWithTheIndexFreeToChange) {
    wait_until_indexed();
    auto hub = editor::index::thread_root_hub(app_.areas.index.state, thread_id, root.string());
    ASSERT_TRUE(hub) << hub.error().message();
    const std::size_t before = (*hub)->status().files;

    std::mutex lock;
    std::condition_variable changed;
    bool held = false, let_on = false;
    app_.areas.search.before_match = [&] {
        std::unique_lock waiting(lock);
        held = true;
        changed.notify_all();
        changed.wait(waiting, [&] { return let_on; });
    };
    const auto let_go = [&] {
        {
            std::lock_guard done(lock);
            let_on = true;
        }
        changed.notify_all();
    };
    auto [known, reply] = call("find_files", "main", args({{"query", "main"}}));
    ASSERT_TRUE(known);
    {
        std::unique_lock waiting(lock);
        ASSERT_TRUE(changed.wait_for(waiting, std::chrono::seconds(60), [&] { return held; }));
    }

    // The index is read and changed from another thread meanwhile; were the search holding the
    // index's lock, that thread would wait for it.
    write_file(root / "src" / "late.rs", "fn late() {}\n");
    std::atomic<bool> seen{false};
    std::thread reader([&, index = *hub] {
        index->take_changes({root, {root / "src" / "late.rs"}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && !seen) {
            if (index->status().files == before + 1) seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool seen_while_held = holds_within(std::chrono::seconds(60), [&] { return seen.load(); });
    let_go();
    reader.join();
    const auto hits = reply->wait();
    app_.areas.search.before_match = nullptr;
    EXPECT_TRUE(seen_while_held);
    ASSERT_TRUE(hits.ok) << hits.json_text;
    const auto paths = names(json::parse(hits.json_text), "relPath");
    EXPECT_NE(std::ranges::find(paths, "src/main.rs"), paths.end()) << hits.json_text;
}

// Indexing of one root goes on while searches of 500,000 keys run on the blocking pool's threads.
TEST_F(SearchCommands, IndexingGoesOnWhileALargeSearchRuns) {
    std::vector<std::string> keys;
    keys.reserve(500'000);
    for (int i = 0; i < 500'000; ++i)
        keys.push_back("pkg" + std::to_string(i % 97) + "/module" + std::to_string(i % 1013) + "/file" +
                       std::to_string(i) + ".rs");
    const auto table = editor::search::file_table(std::move(keys));

    const fs::path other = home_.path() / "other";
    for (int i = 0; i < 3000; ++i)
        write_file(other / ("d" + std::to_string(i % 30)) / ("f" + std::to_string(i) + ".rs"),
                   "fn f" + std::to_string(i) + "() {}\n");
    // As the command does: the hub's copy taken, then the matching after its lock is released. The
    // index's progress (files listed, parses outstanding) is read on both sides of each search.
    editor::search::SearchCache cache;
    std::shared_ptr<editor::index::RootHub> hub;
    std::atomic<bool> opened{false}, stop{false}, in_search{false}, moved_during_search{false};
    const auto progress = [&] { return std::pair{hub->status().files, hub->unparsed()}; };
    std::thread searcher([&] {
        while (!stop) {
            std::vector<std::string> recent;
            const bool watching = opened;
            std::pair<std::size_t, std::size_t> before;
            if (watching) {
                recent = cache.files_of(hub).recent;
                before = progress();
            }
            in_search = true;
            editor::search::find_files_in_index(table, recent, "mod12fi", std::nullopt);
            in_search = false;
            if (watching && progress() != before) moved_during_search = true;
        }
    });
    ASSERT_TRUE(holds_within(std::chrono::seconds(60), [&] { return in_search.load(); }));
    // One parsing thread, so the parses span many searches.
    auto made = editor::index::RootHub::open(home_.path() / "data", app::normalize_path(other), std::nullopt,
                                             {.pool = editor::index::ParsePool::make(1)});
    ASSERT_TRUE(made) << made.error().message();
    hub = *made;
    opened = true;
    // The searches stop once the index was seen moving during one: searched on and on, they take a
    // core from the one parsing thread until its last file.
    const bool moved =
        holds_within(std::chrono::seconds(120), [&] { return moved_during_search || hub->status().ready; });
    stop = true;
    searcher.join();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved_during_search);
    ASSERT_TRUE(holds_within(std::chrono::seconds(120), [&] { return hub->status().ready; }));
    EXPECT_EQ(hub->status().files, 3000u);
    // The copy follows the index, and is made again only when the index changed.
    const auto copy = cache.files_of(hub);
    EXPECT_EQ(copy.table->files.size(), 3000u);
    EXPECT_EQ(cache.files_of(hub).table, copy.table);
}

}  // namespace
}  // namespace tarnwick::testing
