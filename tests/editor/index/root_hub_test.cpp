// The real index of a root on real repositories: a full scan from "building" to "ready" that skips
// what git ignores and what files.exclude hides, following git's own changes through the watch, a
// warm start that reads only what changed, the store rebuilt or left alone, the recent files and
// the walk's cap.
#include "editor/index/root_hub.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/folders.h"
#include "editor/root_changes.h"
#include "editor/search/snapshot.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "platform/thread_priority.h"
#include "support/hostile_files.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using editor::index::RootHub;
using editor::index::RootHubOptions;
using nlohmann::json;

template <class Condition>
bool holds_within(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::optional<editor::index::ExcludeMatcher> default_exclusion() {
    return [matcher = editor::default_exclude_matcher()](std::string_view relative, bool) {
        return editor::is_path_or_ancestor_excluded(matcher, relative);
    };
}

std::vector<std::string> keys_of(const RootHub& hub) {
    std::vector<std::string> keys;
    for (const auto& [key, record] : hub.files()) keys.push_back(key);
    return keys;
}

// sqlite3 run on a store file: what another program sees of it.
std::string sqlite(const fs::path& file, const std::string& sql) {
    platform::SpawnOptions options;
    options.argv = {"sqlite3", file.string(), sql};
    auto run = platform::run_and_capture(options);
    EXPECT_TRUE(run);
    return run ? run->out + run->err : std::string();
}

class RootIndexing : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        fs::create_directories(work());
        repo = fs::canonical(work()) / "repo";
        init_repo(repo);
        write_file(repo / ".gitignore", "*.log\nbuild/\n");
        write_file(repo / "src" / "main.rs", "fn main() {}\nstruct Point { x: i32 }\n");
        write_file(repo / "gone.txt", "going\n");
        git_ok(repo, {"add", "."});
        git_ok(repo, {"commit", "-q", "-m", "tree"});
        write_file(repo / "debug.log", "ignored\n");
        write_file(repo / "build" / "out.o", "ignored\n");
        write_file(repo / "node_modules" / "x" / "index.js", "excluded\n");
        write_file(repo / "target" / "debug" / "app", "excluded\n");
        data = home() / "quorrel" / "ui-state";
    }
    std::shared_ptr<RootHub> open(RootHubOptions options = {}) {
        auto hub = RootHub::open(data, repo, default_exclusion(), options);
        EXPECT_TRUE(hub) << hub.error().message();
        return hub.value_or(nullptr);
    }
    static bool ready(const RootHub& hub) { return hub.status().ready; }
    fs::path store_file() const { return editor::index::index_store_dir(data, repo) / "index.redb"; }

    fs::path repo, data;
};

class IndexCommands : public RootIndexing {
protected:
    void SetUp() override {
        RootIndexing::SetUp();
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "t1";
        thread.roots.push_back({repo.string(), repo.string(), threads::Role::governed});
        ASSERT_TRUE(served_.state.threads.append_thread(thread));
        auto made = editor::index::index_hub(served_.state.editor_index);
        ASSERT_TRUE(made) << made.error().message();
        data = (*made)->data_folder();
    }
    KeptReply::Answer send(const std::string& cmd, json args) {
        args["threadId"] = "t1";
        if (!args.contains("root")) args["root"] = repo.string();
        return dispatch_and_wait(served_.app, cmd, "main", json::parse(args.dump()));
    }
    json ok(const std::string& cmd, json args = json::object()) {
        auto answer = send(cmd, args);
        EXPECT_TRUE(answer.ok) << cmd << ": " << answer.json_text;
        return answer.ok ? json::parse(answer.json_text) : json();
    }
    std::shared_ptr<RootHub> hub() {
        auto found = editor::index::thread_root_hub(served_.state.editor_index, "t1", repo.string());
        EXPECT_TRUE(found) << found.error().message();
        return found.value_or(nullptr);
    }
    ServedApp served_;
};

TEST_F(IndexCommands, BuildsInTheBackgroundAndFollowsGitThroughTheWatch) {
    const auto first = ok("index_status");
    EXPECT_TRUE(first["state"] == "building" || first["state"] == "ready") << first;
    ASSERT_TRUE(holds_within([&] { return ok("index_status")["state"] == "ready"; }));
    EXPECT_EQ(ok("index_status"), (json{{"state", "ready"}, {"files", 4}}));
    auto index = hub();
    EXPECT_EQ(keys_of(*index),
              (std::vector<std::string>{".gitignore", "README.md", "gone.txt", "src/main.rs"}));
    EXPECT_FALSE(index->files().at("src/main.rs").symbols.empty());

    // Another branch adds one file, changes one and deletes one.
    git_ok(repo, {"switch", "-q", "-c", "other"});
    write_file(repo / "README.md", "changed on the other branch\n");
    write_file(repo / "other.txt", "new\n");
    git_ok(repo, {"rm", "-q", "gone.txt"});
    git_ok(repo, {"add", "."});
    git_ok(repo, {"commit", "-q", "-m", "other"});
    git_ok(repo, {"switch", "-q", "main"});
    ASSERT_TRUE(holds_within([&] { return ok("index_status")["state"] == "ready"; }));
    EXPECT_EQ(
        answer_value(dispatch_and_wait(served_.app, "git_watch", "main", json{{"roots", {repo.string()}}})),
        json());
    ASSERT_TRUE(holds_within([&] { return ready(*index); }));
    const auto readme = index->files().at("README.md").size;
    git_ok(repo, {"checkout", "-q", "other"});
    ASSERT_TRUE(holds_within([&] {
        const auto files = index->files();
        return files.contains("other.txt") && !files.contains("gone.txt") &&
               files.at("README.md").size != readme;
    })) << ::testing::PrintToString(keys_of(*index));

    fs::remove_all(repo / "src");
    ASSERT_TRUE(holds_within([&] { return !index->files().contains("src/main.rs"); }));

    write_file(repo / ".gitignore", "*.log\nbuild/\nother.txt\n");
    ASSERT_TRUE(holds_within([&] { return !index->files().contains("other.txt"); }));
    EXPECT_TRUE(index->files().contains("README.md"));
}

TEST_F(IndexCommands, RecentFilesNewestFirstBoundedAndKeptAcrossARestart) {
    for (int i = 0; i < 205; ++i) write_file(repo / "r" / (std::to_string(i) + ".txt"), "x");
    for (int i = 0; i < 205; ++i) ok("mark_recent", {{"path", "r/" + std::to_string(i) + ".txt"}});
    ok("mark_recent", {{"path", "r/../r/204.txt"}});
    auto all = ok("recent_files", {{"limit", 50000}});
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front(), "r/204.txt");
    EXPECT_EQ(all.back(), "r/5.txt");
    EXPECT_EQ(ok("recent_files").size(), 100u);
    EXPECT_EQ(ok("recent_files", {{"limit", 0}}), json::array());
    EXPECT_EQ(ok("recent_files", {{"limit", 2}}), (json{"r/204.txt", "r/203.txt"}));

    ok("remove_recent", {{"path", "r/203.txt"}});
    ok("remove_recent", {{"path", "never/marked.txt"}});
    fs::remove(repo / "r" / "202.txt");
    EXPECT_EQ(ok("recent_files", {{"limit", 2}}), (json{"r/204.txt", "r/201.txt"}));
    EXPECT_EQ(sqlite(store_file(), "SELECT count(*) FROM recent;"), "199\n");

    for (const auto& [path, kind] : std::vector<std::pair<std::string, std::string>>{
             {"../x", "editorOutsideRoots"}, {"/etc/passwd", "editorOutsideRoots"}, {".", "editorIo"}}) {
        auto refused = send("mark_recent", {{"path", path}});
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_NE(refused.json_text.find(kind), std::string::npos) << path << ": " << refused.json_text;
    }
    auto foreign = send("index_status", {{"root", work().string()}});
    EXPECT_FALSE(foreign.ok);
    EXPECT_NE(foreign.json_text.find("is not a root of thread 't1'"), std::string::npos) << foreign.json_text;

    // Another program on the same data folder reads the store in the same order.
    auto reopened = open();
    ASSERT_TRUE(reopened);
    auto again = reopened->list_recent_files(3);
    EXPECT_EQ(again, (std::vector<std::string>{"r/204.txt", "r/201.txt", "r/200.txt"}));
}

TEST_F(RootIndexing, AFolderChainIsWalkedDownToTheWalksDepth) {
    // Files at the deepest level a walk enters and one below, on disk and in git's list.
    std::string deepest;
    for (std::size_t i = 0; i < editor::index::kWalkDepth; ++i) deepest += "d/";
    write_file(repo / (deepest + "kept.txt"), "kept\n");
    write_file(repo / (deepest + "d/" + "beyond.txt"), "beyond\n");
    git_ok(repo, {"add", "."});
    git_ok(repo, {"commit", "-q", "-m", "chain"});
    write_file(repo / (deepest + "d/d/" + "untracked.txt"), "beyond\n");
    auto hub = open();
    ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
    const auto keys = keys_of(*hub);
    EXPECT_NE(std::ranges::find(keys, deepest + "kept.txt"), keys.end());
    for (const auto& key : keys) EXPECT_EQ(key.find("beyond"), std::string::npos) << key.size();
    for (const auto& key : keys) EXPECT_EQ(key.find("untracked"), std::string::npos) << key.size();
}

TEST_F(RootIndexing, AWarmStartReadsOnlyTheFilesThatChanged) {
    for (int i = 0; i < 20; ++i) write_file(repo / "many" / (std::to_string(i) + ".rs"), "fn f() {}\n");
    {
        auto cold = open();
        ASSERT_TRUE(holds_within([&] { return ready(*cold); }));
        EXPECT_TRUE(cold->has_store());
        EXPECT_EQ(cold->files_read(), 24u);
    }
    write_file(repo / "many" / "3.rs", "fn f() {}\nfn g() {}\n");
    write_file(repo / "README.md", "a longer readme than before\n");
    fs::remove(repo / "gone.txt");
    auto warm = open();
    EXPECT_GE(warm->status().files, 23u);  // the stored records count at once, before the scan
    ASSERT_TRUE(holds_within([&] { return ready(*warm); }));
    EXPECT_EQ(warm->files_read(), 2u);
    EXPECT_EQ(warm->status().files, 23u);
    EXPECT_EQ(warm->files().at("many/3.rs").symbols.size(), 2u);
}

// A job that holds the pool thread running it until released.
class Hold {
public:
    explicit Hold(editor::index::ParseFeed& feed) {
        feed.add({[this](editor::index::ParserCache&) {
            std::unique_lock held(lock_);
            started_ = true;
            changed_.notify_all();
            changed_.wait(held, [&] { return released_; });
        }});
    }
    ~Hold() { release(); }
    void wait_started() {
        std::unique_lock held(lock_);
        changed_.wait(held, [&] { return started_; });
    }
    void release() {
        {
            std::lock_guard held(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false, released_ = false;
};

// One parsing thread, held by a job of a feed older than any root's: the roots' parses wait in the
// pool's queue until the test lets the thread go.
class HeldPool {
public:
    HeldPool() { hold_.wait_started(); }
    void release() { hold_.release(); }

    std::shared_ptr<editor::index::ParsePool> pool = editor::index::ParsePool::make(1);

private:
    std::unique_ptr<editor::index::ParseFeed> feed_ = pool->feed();
    Hold hold_{*feed_};
};

bool findable(const std::shared_ptr<RootHub>& hub, std::string_view query, std::string_view key) {
    const auto files = editor::search::search_cache().files_of(hub);
    const auto found = editor::search::find_files_in_index(*files.table, files.recent, query, std::nullopt);
    return std::ranges::any_of(found, [&](const auto& match) { return match.file->key == key; });
}

std::vector<std::string> symbol_names(const RootHub& hub, const std::string& key) {
    std::vector<std::string> names;
    const auto files = hub.files();
    if (auto it = files.find(key); it != files.end())
        for (const auto& symbol : it->second.symbols) names.push_back(symbol.name);
    return names;
}

TEST_F(RootIndexing, AListedFileIsFoundBeforeItIsParsedAndEditsAreAnsweredMeanwhile) {
    HeldPool held;
    auto hub = open({.pool = held.pool});
    ASSERT_TRUE(holds_within([&] { return findable(hub, "main", "src/main.rs"); }));
    EXPECT_FALSE(ready(*hub));
    EXPECT_TRUE(symbol_names(*hub, "src/main.rs").empty());

    // A change the watch reports is indexed by the root's own thread while the pool is busy.
    write_file(repo / "src" / "lib.rs", "fn helper() {}\n");
    hub->take_changes({repo, {repo / "src" / "lib.rs"}});
    ASSERT_TRUE(holds_within([&] { return !symbol_names(*hub, "src/lib.rs").empty(); }));
    EXPECT_EQ(symbol_names(*hub, "src/lib.rs"), std::vector<std::string>{"helper"});
    EXPECT_TRUE(symbol_names(*hub, "src/main.rs").empty());
    EXPECT_FALSE(ready(*hub));
    ASSERT_TRUE(findable(hub, "lib", "src/lib.rs"));
    const auto listed = editor::search::search_cache().files_of(hub).table;

    held.release();
    ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
    EXPECT_EQ(symbol_names(*hub, "src/main.rs"), (std::vector<std::string>{"main", "Point", "x"}));
    EXPECT_EQ(hub->unparsed(), 0u);
    // The parses changed no key, so Go to File keeps the table it made of them.
    EXPECT_EQ(editor::search::search_cache().files_of(hub).table, listed);
}

TEST_F(RootIndexing, ClosingARootDropsTheParsesItQueued) {
    for (int i = 0; i < 200; ++i) write_file(repo / "many" / (std::to_string(i) + ".rs"), "fn f() {}\n");
    std::size_t queued = 0;
    {
        HeldPool held;
        auto hub = open({.pool = held.pool});
        ASSERT_TRUE(holds_within([&] { return hub->status().files == 204; }));
        queued = hub->unparsed();
        EXPECT_GE(queued, 201u);
        // The pool's only thread is still held: the hub goes without one of its parses run.
        hub.reset();
    }
    // Nothing of the dropped parses was stored, so the next open reads those files again, and only
    // those.
    auto again = open();
    ASSERT_TRUE(holds_within([&] { return ready(*again); }));
    EXPECT_EQ(again->files_read(), queued);
    EXPECT_EQ(symbol_names(*again, "many/7.rs"), std::vector<std::string>{"f"});
}

// A tracked file over the bound of the texts parsed side by side is parsed alone, first, and the
// other files' parses are queued once it is done: their jobs do not stand beside its tree.
TEST_F(RootIndexing, TheOtherFilesParsesAreQueuedOnceThoseParsedAloneAreDone) {
    std::string large;
    int functions = 0;
    while (large.size() <= editor::index::kParseBytesAtOnce)
        large += "fn large" + std::to_string(functions++) + "() {}\n";
    write_file(repo / "large.rs", large);
    // Parsed beside the others once the large one is done, and only once.
    write_file(repo / "medium.rs", large.substr(0, 100 * 1024 - 50) + "fn medium() {}\n");
    for (int i = 0; i < 50; ++i)
        write_file(repo / "many" / (std::to_string(i) + ".rs"), "fn f() {}\n// " + std::to_string(i) + "\n");
    git_ok(repo, {"add", "."});
    git_ok(repo, {"commit", "-q", "-m", "large"});
    {
        HeldPool held;
        auto hub = open({.pool = held.pool});
        ASSERT_TRUE(holds_within([&] { return hub->unparsed() >= 2; }));
        // Every tracked file is findable, and only the large files' parses are queued.
        EXPECT_TRUE(findable(hub, "many/49", "many/49.rs"));
        EXPECT_EQ(hub->unparsed(), 2u);
        // Closed while the listing waits for that parse: the feed drops it, and the wait ends.
        hub.reset();
    }
    // No two files have the same bytes: a file parsed twice is a hit of the cache.
    const auto parses = editor::index::ParseCache::make(editor::index::kParseCacheBytes);
    auto hub = open({.pool = editor::index::ParsePool::make(2), .parse_cache = parses});
    ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
    EXPECT_EQ(hub->unparsed(), 0u);
    const auto names = symbol_names(*hub, "large.rs");
    ASSERT_EQ(names.size(), static_cast<std::size_t>(functions));
    EXPECT_EQ(names.back(), "large" + std::to_string(functions - 1));
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(symbol_names(*hub, "many/" + std::to_string(i) + ".rs"), std::vector<std::string>{"f"});
    EXPECT_EQ(symbol_names(*hub, "src/main.rs"), (std::vector<std::string>{"main", "Point", "x"}));
    EXPECT_EQ(symbol_names(*hub, "medium.rs").back(), "medium");
    // Every file parsed once, the large and the medium ones too.
    EXPECT_EQ(parses->misses(), 53u);
    EXPECT_EQ(parses->hits(), 0u);
}

TEST_F(RootIndexing, EveryFileGetsItsSymbolsFromThePoolAndTheStoreKeepsThem) {
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        write_file(repo / "many" / (std::to_string(i) + ".rs"), "fn f" + std::to_string(i) + "() {}\n");
    {
        auto hub = open({.pool = editor::index::ParsePool::make(4)});
        ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
        EXPECT_EQ(hub->unparsed(), 0u);
        for (int i = 0; i < kFiles; ++i)
            ASSERT_EQ(symbol_names(*hub, "many/" + std::to_string(i) + ".rs"),
                      std::vector<std::string>{"f" + std::to_string(i)});
    }
    auto warm = open();
    ASSERT_TRUE(holds_within([&] { return ready(*warm); }));
    EXPECT_EQ(warm->files_read(), 0u);
    EXPECT_EQ(symbol_names(*warm, "many/299.rs"), std::vector<std::string>{"f299"});
}

TEST_F(RootIndexing, TheNewestOpenedRootIsParsedFirst) {
    const auto other = repo.parent_path() / "other";
    init_repo(other);
    for (int i = 0; i < 50; ++i) {
        write_file(repo / "many" / (std::to_string(i) + ".rs"), "fn f() {}\n");
        write_file(other / "many" / (std::to_string(i) + ".rs"), "fn g() {}\n");
    }
    HeldPool held;
    auto older = open({.pool = held.pool});
    ASSERT_TRUE(holds_within([&] { return older->status().files == 54; }));
    // A feed between the two roots: its job holds the thread once the newer root is done.
    auto between = held.pool->feed();
    auto newer = RootHub::open(data, other, default_exclusion(), {.pool = held.pool});
    ASSERT_TRUE(newer) << newer.error().message();
    ASSERT_TRUE(holds_within([&] { return (*newer)->status().files == 51; }));
    const auto older_queued = older->unparsed();
    EXPECT_GE(older_queued, 51u);
    Hold after_newer(*between);
    held.release();
    ASSERT_TRUE(holds_within([&] { return ready(**newer); }));
    after_newer.wait_started();
    EXPECT_EQ(older->unparsed(), older_queued);
    after_newer.release();
    ASSERT_TRUE(holds_within([&] { return ready(*older); }));
    EXPECT_EQ(symbol_names(*older, "many/49.rs"), std::vector<std::string>{"f"});
}

TEST_F(RootIndexing, ASecondWorktreeTakesItsSameFilesFromTheParseCacheAndParsesItsEditedOne) {
    // The same bytes under two grammars give different symbols; the edit keeps the file's length.
    write_file(repo / "src" / "a.rs", "fn alpha() {}\n");
    write_file(repo / "same.rs", "def g():\n    pass\n");
    write_file(repo / "same.py", "def g():\n    pass\n");
    write_file(repo / "lib" / "b.c", "int beta(void) { return 1; }\n");
    git_ok(repo, {"add", "."});
    git_ok(repo, {"commit", "-q", "-m", "more"});
    const auto second = repo.parent_path() / "second";
    git_ok(repo, {"worktree", "add", "-q", "--detach", second.string()});
    write_file(second / "src" / "a.rs", "fn gamma() {}\n");

    const auto open_at = [&](const fs::path& root, const fs::path& folder, const auto& cache) {
        auto hub = RootHub::open(folder, root, default_exclusion(), {.parse_cache = cache});
        EXPECT_TRUE(hub) << hub.error().message();
        EXPECT_TRUE(hub && holds_within([&] { return ready(**hub); }));
        return hub.value_or(nullptr);
    };
    const auto cache = editor::index::ParseCache::make(1 << 20);
    const auto first = open_at(repo, data, cache);
    const auto parsed = cache->misses();
    EXPECT_EQ(cache->hits(), 0u);
    EXPECT_GE(parsed, 5u);
    const auto other = open_at(second, data, cache);
    // Every file of the second but the edited one is the first's bytes.
    EXPECT_EQ(cache->hits(), parsed - 1);
    EXPECT_EQ(cache->misses(), parsed + 1);
    EXPECT_EQ(symbol_names(*first, "src/a.rs"), std::vector<std::string>{"alpha"});
    EXPECT_EQ(symbol_names(*other, "src/a.rs"), std::vector<std::string>{"gamma"});
    EXPECT_NE(symbol_names(*other, "same.py"), symbol_names(*other, "same.rs"));

    // Each root's records are those a parse of its own files gives.
    const auto cold_first = open_at(repo, home() / "cold-1", editor::index::ParseCache::make(1 << 20));
    const auto cold_other = open_at(second, home() / "cold-2", editor::index::ParseCache::make(1 << 20));
    EXPECT_EQ(first->files(), cold_first->files());
    EXPECT_EQ(other->files(), cold_other->files());
    EXPECT_EQ(other->files().size(), first->files().size());
}

TEST(ParseCacheBound, PastItsByteLimitTheLeastRecentlyUsedGo) {
    using editor::index::ParseCache;
    const auto symbols = [](const std::string& name) {
        return std::vector<editor::syntax::Symbol>{
            {name, editor::syntax::SymbolKind::function, std::string("m"), {{1, 2}, {3, 4}}}};
    };
    const auto key = [](const std::string& text) { return ParseCache::key_of(nullptr, text); };
    const auto probe = ParseCache::make(1 << 20);
    probe->put(key("a"), symbols("a1"));
    const auto one = probe->bytes();
    ASSERT_GT(one, 0u);

    const auto cache = ParseCache::make(3 * one);
    for (const auto* text : {"a", "b", "c"}) cache->put(key(text), symbols(std::string(text) + "1"));
    EXPECT_EQ(cache->entries(), 3u);
    // "a" was used last of the three, so "b" goes for "d".
    EXPECT_EQ(cache->find(key("a")), symbols("a1"));
    cache->put(key("d"), symbols("d1"));
    EXPECT_EQ(cache->entries(), 3u);
    EXPECT_LE(cache->bytes(), 3 * one);
    EXPECT_EQ(cache->find(key("b")), std::nullopt);
    EXPECT_EQ(cache->find(key("a")), symbols("a1"));
    EXPECT_EQ(cache->find(key("c")), symbols("c1"));
    EXPECT_EQ(cache->find(key("d")), symbols("d1"));
    // Keys differ by grammar and by bytes of the same length.
    EXPECT_EQ(cache->find(ParseCache::key_of(&one, "a")), std::nullopt);
    EXPECT_EQ(cache->find(key("e")), std::nullopt);
    // A record larger than the whole bound is not kept, and leaves the others.
    cache->put(key("big"), symbols(std::string(4 * one, 'x')));
    EXPECT_EQ(cache->find(key("big")), std::nullopt);
    EXPECT_EQ(cache->entries(), 3u);
}

TEST_F(RootIndexing, ADamagedOrForeignStoreIsRebuiltAndAHeldOneIsLeftAlone) {
    fs::create_directories(store_file().parent_path());
    write_file(store_file(), std::string(4096, 'x'));
    {
        auto hub = open();
        ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
        EXPECT_TRUE(hub->has_store());
    }
    EXPECT_EQ(sqlite(store_file(), "SELECT value FROM meta WHERE key = 'version';"), "1\n");

    fs::remove(store_file());
    sqlite(store_file(), "CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('ana');");
    {
        auto hub = open();
        ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
        EXPECT_TRUE(hub->has_store());
    }
    EXPECT_EQ(sqlite(store_file(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "files\nmeta\nrecent\n");
    EXPECT_EQ(sqlite(store_file(), "SELECT count(*) FROM files;"), "4\n");

    // Another program holds the store in a transaction: this one indexes in memory and deletes
    // nothing; both go on working.
    platform::SpawnOptions holder;
    holder.argv = {"sqlite3", store_file().string()};
    holder.in = platform::Stdio::pipe;
    auto other = platform::spawn_process(holder);
    ASSERT_TRUE(other);
    const std::string hold = "BEGIN EXCLUSIVE; SELECT 'held', count(*) FROM files;\n";
    ASSERT_EQ(::write(other->stdin_pipe().get(), hold.data(), hold.size()),
              static_cast<ssize_t>(hold.size()));
    std::string seen;
    char buffer[256];
    while (seen.find("held|4") == std::string::npos) {
        auto n = ::read(other->stdout_pipe().get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0) << seen;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ::testing::internal::CaptureStderr();
    auto in_memory = open();
    const auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(in_memory->has_store());
    EXPECT_NE(logged.find("[index] " + repo.string() + " is kept in memory: the index store: "),
              std::string::npos)
        << logged;
    ASSERT_TRUE(holds_within([&] { return ready(*in_memory); }));
    EXPECT_EQ(in_memory->status().files, 4u);
    other->stdin_pipe().reset();
    EXPECT_TRUE(other->wait());
    EXPECT_EQ(sqlite(store_file(), "SELECT count(*) FROM files;"), "4\n");
}

// A full scan's walkers run behind the program's other threads (Go to File answers meanwhile) and
// ahead of the parses; a folder the watch names is walked by the root's own thread, as promptly as
// before. The exclusion is asked on the thread that meets each entry.
TEST_F(RootIndexing, AFullScanWalksBehindTheSearchesAndAFolderTheWatchNamesDoesNot) {
    const auto plain = fs::canonical(work()) / "plain";
    write_file(plain / "a" / "one.rs", "fn one() {}\n");
    write_file(plain / "b" / "two.txt", "two\n");
    std::mutex lock;
    std::map<std::string, std::set<int>> nices;
    std::optional<editor::index::ExcludeMatcher> exclude = [&](std::string_view key, bool) {
        std::lock_guard held(lock);
        nices[std::string(key)].insert(platform::thread_nice());
        return false;
    };
    auto hub = RootHub::open(data, plain, exclude, {.pool = editor::index::ParsePool::make(2)});
    ASSERT_TRUE(hub) << hub.error().message();
    ASSERT_TRUE(holds_within([&] { return ready(**hub); }));
    write_file(plain / "c" / "three.rs", "fn three() {}\n");
    (*hub)->take_changes({plain, {plain / "c"}});
    ASSERT_TRUE(holds_within([&] { return (*hub)->files().contains("c/three.rs"); }));

    const int base = platform::thread_nice();
    const int walked = std::thread::hardware_concurrency() > 1 ? std::min(base + 5, 19) : base;
    struct Case {
        const char* key;
        int nice;
    };
    std::lock_guard held(lock);
    for (const auto [key, nice] : std::initializer_list<Case>{
             {"a", walked}, {"a/one.rs", walked}, {"b/two.txt", walked}, {"c", base}, {"c/three.rs", base}})
        EXPECT_EQ(nices[key], std::set<int>{nice}) << key;
}

TEST_F(RootIndexing, TheWalkStopsAtItsCapAndRemovesNothingThen) {
    for (int i = 0; i < 1200; ++i)
        write_file(repo / "gen" / (std::to_string(i % 10)) / (std::to_string(i) + ".txt"), "x");
    auto hub = open({.file_limit = 1000});
    ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
    EXPECT_EQ(hub->status().files, 1000u);
    EXPECT_EQ(to_json(hub->status()), (nlohmann::ordered_json{{"state", "ready"}, {"files", 1000}}));
}

// git's list starts the parses of the files it names before the walk has met them; the walk's
// listing still has the last word. A file git lists that the walk does not take (gone, ignored by
// an untracked .gitignore, below a folder that is a link now) goes, whatever its parse found, and a
// file that changed after the walk met it keeps the size and time the walk met, with what a parse
// reads now: what a parse queued by the walk itself gives. Run with the parses held until the walk's
// listing is in, and with a free pool (most parses then come in first).
TEST_F(RootIndexing, ParsesStartedFromGitsListKeepOnlyWhatTheWalkMet) {
    write_file(repo / "kept.rs", "fn kept() {}\n");
    write_file(repo / "deleted.rs", "fn deleted() {}\n");
    write_file(repo / "hidden" / "x.rs", "fn hidden() {}\n");
    write_file(repo / "linked" / "y.rs", "fn linked() {}\n");
    const std::string before = "fn before() {}\n";
    write_file(repo / "changed.rs", before);
    git_ok(repo, {"add", "."});
    git_ok(repo, {"commit", "-q", "-m", "more"});
    fs::remove(repo / "deleted.rs");
    write_file(repo / "hidden" / ".gitignore", "x.rs\n");
    fs::rename(repo / "linked", repo / "real");
    fs::create_directory_symlink("real", repo / "linked");
    const std::vector<std::string> kept_keys = {".gitignore", "README.md",         "changed.rs",
                                                "gone.txt",   "hidden/.gitignore", "kept.rs",
                                                "real/y.rs",  "src/main.rs"};
    const auto base = data;
    for (const bool held_until_listed : {true, false}) {
        SCOPED_TRACE(held_until_listed ? "parses held until the listing is in" : "a free pool");
        write_file(repo / "changed.rs", before);
        data = base / (held_until_listed ? "held" : "free");
        std::optional<HeldPool> held;
        if (held_until_listed) held.emplace();
        auto hub = open({.pool = held ? held->pool : editor::index::ParsePool::make(4)});
        if (held) {
            // real/y.rs is the walk's alone: once it is in, the listing is.
            ASSERT_TRUE(holds_within([&] { return hub->files().contains("real/y.rs"); }));
            EXPECT_FALSE(ready(*hub));
            write_file(repo / "changed.rs", "fn after() {}\nfn later() {}\n");
            held->release();
        }
        ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
        EXPECT_EQ(keys_of(*hub), kept_keys);
        EXPECT_EQ(hub->unparsed(), 0u);
        EXPECT_EQ(symbol_names(*hub, "kept.rs"), std::vector<std::string>{"kept"});
        EXPECT_EQ(symbol_names(*hub, "real/y.rs"), std::vector<std::string>{"linked"});
        if (held) {
            EXPECT_EQ(hub->files().at("changed.rs").size, before.size());
            EXPECT_EQ(symbol_names(*hub, "changed.rs"), (std::vector<std::string>{"after", "later"}));
        } else {
            EXPECT_EQ(symbol_names(*hub, "changed.rs"), std::vector<std::string>{"before"});
        }
        // What the store keeps is what the map holds.
        hub.reset();
        auto warm = open();
        ASSERT_TRUE(holds_within([&] { return ready(*warm); }));
        EXPECT_EQ(keys_of(*warm), kept_keys);
        EXPECT_EQ(symbol_names(*warm, "kept.rs"), std::vector<std::string>{"kept"});
    }
}

// A walk cut at its cap takes no key git listed that it did not meet, though its parse was queued
// before the walk began.
TEST_F(RootIndexing, AWalkCutAtItsCapKeepsNoTrackedFileItDidNotMeet) {
    for (int i = 0; i < 60; ++i)
        write_file(repo / "gen" / std::to_string(i % 6) / (std::to_string(i) + ".rs"), "fn f() {}\n");
    git_ok(repo, {"add", "."});
    git_ok(repo, {"commit", "-q", "-m", "generated"});
    // The walk lists the root's own files first, so this one is in once its listing is.
    write_file(repo / "untracked.txt", "x");
    HeldPool held;
    auto hub = open({.file_limit = 20, .pool = held.pool});
    ASSERT_TRUE(holds_within([&] { return hub->files().contains("untracked.txt"); }));
    held.release();
    ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
    EXPECT_EQ(hub->status().files, 20u);
    EXPECT_EQ(hub->unparsed(), 0u);
    for (const auto& [key, record] : hub->files())
        EXPECT_NE(record.mtime_ms, editor::index::kUnparsedTime) << key;
}

// git's list of the tracked files, read by the rules the walk keeps: regular files alone, none that
// a tracked .gitignore or files.exclude leaves out, nor any in a folder either leaves out; a file git
// tracks that is gone from the disk is listed all the same (the walk that follows settles it).
TEST_F(RootIndexing, TrackedFilesAreGitsListByTheWalksRules) {
    write_file(repo / "run.sh", "#!/bin/sh\n");
    fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("README.md", repo / "link.md");
    write_file(repo / "sub" / ".gitignore", "*.gen\n");
    write_file(repo / "sub" / "keep.txt", "kept\n");
    write_file(repo / "sub" / "x.gen", "ignored below\n");
    write_file(repo / "sub" / "deep" / "y.gen", "ignored from above\n");
    write_file(repo / "deleted.txt", "tracked, then removed\n");
    git_ok(repo, {"add", "-f", "run.sh", "link.md", "sub", "deleted.txt", "debug.log", "build/out.o",
                  "node_modules/x/index.js"});
    git_ok(repo, {"commit", "-q", "-m", "tracked"});
    fs::remove(repo / "deleted.txt");
    std::atomic<bool> stop{false};
    const auto exclude = *default_exclusion();
    const editor::index::TrackedExcluded excluded = [&](const std::string& key, bool is_dir) {
        return exclude(key, is_dir);
    };
    struct Case {
        fs::path root;
        std::size_t limit;
        std::vector<std::string> listed;
    };
    const std::vector<std::string> all = {".gitignore", "README.md",   "deleted.txt",    "gone.txt",
                                          "run.sh",     "src/main.rs", "sub/.gitignore", "sub/keep.txt"};
    for (const auto& [root, limit, listed] : std::vector<Case>{
             {repo, 1000, all},
             {repo, 3, {all.begin(), all.begin() + 3}},
             // Below a work tree's top, or outside any, git is not asked.
             {repo / "sub", 1000, {}},
             {work(), 1000, {}},
         })
        EXPECT_EQ(editor::index::tracked_files(root, excluded, limit, stop), listed) << root << " " << limit;

    // The hub that starts from the list ends with what the walk finds.
    auto hub = open();
    ASSERT_TRUE(holds_within([&] { return ready(*hub); }));
    EXPECT_EQ(keys_of(*hub), (std::vector<std::string>{".gitignore", "README.md", "gone.txt", "run.sh",
                                                       "src/main.rs", "sub/.gitignore", "sub/keep.txt"}));
}

// A root whose .git file (or the commondir of the git folder it names) is a link to /dev/zero, a FIFO
// or a huge file is indexed all the same, promptly and in bounded memory, its .gitignore still kept.
TEST_F(RootIndexing, AHostileGitFileIsPassedOverPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    const fs::path git_dir = work() / "linked-git";
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        for (const bool in_commondir : {false, true}) {
            SCOPED_TRACE(std::string(hostile_name(kind)) + (in_commondir ? " as the commondir" : " as .git"));
            fs::remove_all(repo / ".git");
            fs::remove_all(git_dir);
            if (in_commondir) {
                write_file(repo / ".git", "gitdir: " + git_dir.string() + "\n");
                plant_hostile(git_dir / "commondir", kind);
            } else {
                plant_hostile(repo / ".git", kind);
            }
            auto run = run_bounded([&] {
                // The child's own parsing thread: the shared pool's threads stay in the parent.
                auto hub = RootHub::open(data, repo, default_exclusion(),
                                         {.pool = editor::index::ParsePool::make(1)});
                if (!hub) return hub.error().message();
                if (!holds_within([&] { return ready(**hub); })) return std::string("not ready");
                std::string keys;
                for (const auto& key : keys_of(**hub))
                    if (key != ".git") keys += key + ";";
                return keys;
            });
            ASSERT_TRUE(run.finished) << run.answer;
            EXPECT_LT(run.peak_growth, kBoundedGrowth);
            EXPECT_EQ(run.answer, ".gitignore;README.md;gone.txt;src/main.rs;");
        }
    }
}

TEST(IndexStoreRows, RecordsDecodeInEitherFormAndNothingElse) {
    const editor::index::FileRecord plain{12, 1700000000123, {}};
    EXPECT_EQ(editor::index::encode_file_record(plain),
              R"({"size":12,"mtime_ms":1700000000123,"symbols":[]})");
    struct Case {
        std::string text;
        bool decodes;
    };
    const std::vector<Case> cases{
        {R"({"size":12,"mtime_ms":1700000000123,"symbols":[]})", true},
        {R"({"symbols":[],"extra":1,"mtime_ms":1700000000123,"size":12})", true},
        {R"([12,1700000000123,[]])", true},
        {"{\"size\":12,\"mtime_ms\":1700000000123,\"symbols\":[]}  \n", true},
        {R"({"size":12})", false},
        {R"({"size":12,"mtime_ms":1700000000123,"symbols":[]} x)", false},
        {R"({"size":12,"size":12,"mtime_ms":1700000000123,"symbols":[]})", false},
        {R"({"size":-1,"mtime_ms":1700000000123,"symbols":[]})", false},
        {R"({"size":"12","mtime_ms":1700000000123,"symbols":[]})", false},
    };
    for (const auto& c : cases) {
        auto decoded = editor::index::decode_file_record(c.text);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.text;
        if (decoded) {
            EXPECT_EQ(*decoded, plain) << c.text;
        }
    }
}

TEST(IndexStoreRows, SymbolRowsAreWrittenAsTheJsonLibraryWritesThemAndReadBack) {
    using editor::syntax::SymbolKind;
    const editor::index::FileRecord record{
        4096,
        1700000000123,
        {{"main", SymbolKind::function, std::nullopt, {{0, 0}, {3, 1}}},
         {"say \"hi\"\\ \t\n\x01\x0b\x7f", SymbolKind::method, "Point", {{4, 2}, {4, 30}}},
         {"größe", SymbolKind::enum_member, "Ünïcode ✓", {{7, 4294967295u}, {8, 0}}}}};
    nlohmann::ordered_json expected{
        {"size", record.size}, {"mtime_ms", record.mtime_ms}, {"symbols", json::array()}};
    for (const auto& symbol : record.symbols) expected["symbols"].push_back(editor::syntax::to_json(symbol));
    const auto written = editor::index::encode_file_record(record);
    EXPECT_EQ(written, expected.dump());
    EXPECT_EQ(editor::index::decode_file_record(written), record);

    const std::string range = R"("range":{"start":{"line":0,"col":0},"end":{"line":3,"col":1}})";
    const std::string head = R"({"size":4096,"mtime_ms":1700000000123,"symbols":[{"name":)";
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases{
        {head + R"("m\u0061in","kind":"function","container":null,)" + range + "}]}", "main"},
        {head + R"("main","container":null,"kind":"function",)" + range + "}]}", "main"},
        {head + R"("main","kind":"function",)" + range + "}]}", "main"},
        {head + R"("main","kind":"Function","container":null,)" + range + "}]}", std::nullopt},
        {head + R"("main","kind":"function","container":7,)" + range + "}]}", std::nullopt},
        {head +
             R"("main","kind":"function","container":null,"range":{"start":{"line":01,"col":0},"end":{"line":3,"col":1}}}]})",
         std::nullopt},
        {head +
             R"("main","kind":"function","container":null,"range":{"start":{"line":4294967296,"col":0},"end":{"line":3,"col":1}}}]})",
         std::nullopt},
        {head + "\"ma\xffin\",\"kind\":\"function\",\"container\":null," + range + "}]}", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = editor::index::decode_file_record(c.text);
        ASSERT_EQ(decoded.has_value(), c.name.has_value()) << c.text;
        if (decoded) {
            ASSERT_EQ(decoded->symbols.size(), 1u) << c.text;
            EXPECT_EQ(decoded->symbols[0].name, *c.name) << c.text;
            EXPECT_EQ(decoded->symbols[0].range, (editor::syntax::Range{{0, 0}, {3, 1}})) << c.text;
        }
    }
}

TEST_F(RootIndexing, AStoreOfTheEarlierTableFormKeepsItsRows) {
    fs::create_directories(store_file().parent_path());
    sqlite(store_file(),
           "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
           "INSERT INTO meta VALUES ('version', '1'), ('files', 'tree-sitter-1');"
           "CREATE TABLE files (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
           "INSERT INTO files VALUES ('b.txt', '{\"size\":2,\"mtime_ms\":3,\"symbols\":[]}'),"
           "  ('a.txt', '{\"size\":1,\"mtime_ms\":2,\"symbols\":[]}');"
           "CREATE TABLE recent (seq INTEGER PRIMARY KEY, path TEXT NOT NULL);"
           "INSERT INTO recent VALUES (4, 'a.txt');");
    {
        auto store = editor::index::IndexStore::open(store_file(), repo);
        ASSERT_TRUE(store) << store.error().message;
        auto rows = (*store)->read_file_rows();
        ASSERT_TRUE(rows);
        EXPECT_EQ(*rows, (std::map<std::string, editor::index::FileRecord>{{"a.txt", {1, 2, {}}},
                                                                           {"b.txt", {2, 3, {}}}}));
        EXPECT_EQ((*store)->read_recent_rows().value_or(std::vector<std::string>{}),
                  std::vector<std::string>{"a.txt"});
    }
    EXPECT_NE(
        sqlite(store_file(), "SELECT sql FROM sqlite_master WHERE name = 'files';").find("WITHOUT ROWID"),
        std::string::npos);
    EXPECT_EQ(sqlite(store_file(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "files\nmeta\nrecent\n");

    // Rows of another form are dropped; the recent files stay.
    sqlite(store_file(), "UPDATE meta SET value = 'tree-sitter-0' WHERE key = 'files';");
    auto store = editor::index::IndexStore::open(store_file(), repo);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_EQ(
        (*store)->read_file_rows().value_or(std::map<std::string, editor::index::FileRecord>{{"x", {}}}),
        (std::map<std::string, editor::index::FileRecord>{}));
    EXPECT_EQ((*store)->read_recent_rows().value_or(std::vector<std::string>{}),
              std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace tarnwick::testing
