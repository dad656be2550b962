// The git watch over real folders with real inotify: its subscribers in order (git status, open
// documents, index), the roots that are missing, and each root's `files.exclude` following the
// settings without a restart.
#include "editor/files/root_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "core/shared_ops.h"
#include "editor/index/fake_index.h"
#include "git/git_fixture.h"

namespace tarnwick::testing {
namespace {

using editor::files::ExcludeReloader;
using editor::files::RootWatch;
using editor::files::RootWatchPorts;
using editor::index::testing::counting;
using editor::index::testing::CountingIndexes;
using editor::settings::SettingsScope;
namespace documents = editor::documents;

// What the subscribers saw, in the order they saw it.
class Seen {
public:
    // The lock is released before the notification, so a woken waiter does not run straight into a
    // mutex that is still held.
    void add(std::string what) {
        {
            std::lock_guard held(lock_);
            seen_.push_back(std::move(what));
        }
        changed_.notify_all();
    }
    // Looks for an exact entry among all that were seen since the last `clear()`, including those
    // added before the call, so a fast event is not missed. The other side of this is that an old
    // entry satisfies the wait at once: clear first when a new one is meant. Gives false once the
    // limit is over.
    bool wait_for(const std::string& what, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock held(lock_);
        return changed_.wait_for(held, limit, [&] { return std::ranges::find(seen_, what) != seen_.end(); });
    }
    // Returns a copy, since a subscriber may add an entry while the caller is still comparing.
    std::vector<std::string> all() {
        std::lock_guard held(lock_);
        return seen_;
    }
    void clear() {
        std::lock_guard held(lock_);
        seen_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

// Creates three repositories (a, b, c) and an index hub whose indexes only record the batches they
// get. The ports write each status and documents call into `seen` as one line of text. A batch
// reaches the index last, so once a test has waited for a path in the index, the status and
// documents entries of that batch are already in `seen` and can be compared without a further
// wait.
class GitWatchRoots : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        fs::create_directories(work());
        for (const auto* name : {"a", "b", "c"}) {
            roots.push_back(fs::canonical(work()) / name);
            init_repo(roots.back());
        }
        // The provider gives the same three roots for whatever thread is asked, and no exclude
        // patterns, so any filtering seen in these tests comes from the watch and not from the
        // hub.
        hub = editor::index::new_index_hub(home() / "data",
                                           std::make_shared<const editor::index::RootsProvider>(
                                               [this](std::string_view) { return roots; },
                                               [](const fs::path&) { return std::vector<std::string>{}; }),
                                           nullptr, indexes.opener());
        for (const auto& root : roots) ASSERT_TRUE(hub->fetch("t1", editor::index::RootKey(root)));
    }
    // The closures hold a bare `this`, so a watch made from these ports must end before the
    // fixture does. The tests keep it in a local variable for that.
    RootWatchPorts ports() {
        RootWatchPorts out;
        out.exclude_patterns = [this](const fs::path& root) -> Result<std::vector<std::string>> {
            std::lock_guard held(lock);
            // A root without an entry gets the default patterns. An entry with an empty list is
            // different: it excludes nothing.
            if (auto it = patterns.find(root); it != patterns.end()) return it->second;
            return editor::default_exclude_patterns();
        };
        out.status_changed = [this](const std::string& root, bool model) {
            seen.add("status " + fs::path(root).filename().string() + (model ? " model" : ""));
        };
        // The created, modified and removed paths follow each other in one line, relative to the
        // root. A batch without paths therefore reads "documents a".
        out.documents = [this](const documents::WatchBatch& batch) {
            std::string text = "documents " + batch.root.filename().string();
            for (const auto* list : {&batch.created, &batch.modified, &batch.removed})
                for (const auto& path : *list) text += " " + path.lexically_relative(batch.root).string();
            seen.add(text);
        };
        out.index_hub = [this]() -> Result<std::shared_ptr<editor::index::IndexHub>> { return hub; };
        return out;
    }
    editor::index::testing::CountingIndex& index_of(const fs::path& root) {
        return counting(*hub->fetch("t1", editor::index::RootKey(root)));
    }

    std::vector<fs::path> roots;
    CountingIndexes indexes;
    std::shared_ptr<editor::index::IndexHub> hub;
    // Guards `patterns` only, which the watch may read while a test changes it.
    std::mutex lock;
    std::map<fs::path, std::vector<std::string>> patterns;
    Seen seen;
};

TEST_F(GitWatchRoots, StatusThenDocumentsThenTheIndexAndOnlyStatusForTheGitIndex) {
    // Made before the watch starts, so that creating the folder causes no batch of its own.
    fs::create_directories(roots[0] / "model");
    std::vector<fs::path> missing;
    auto watch = RootWatch::start({roots[0]}, ports(), missing);
    ASSERT_TRUE(watch) << watch.error().message();
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(hub->watched_roots(), std::vector<fs::path>{roots[0]});

    write_file(roots[0] / "new.txt", "new\n");
    ASSERT_TRUE(index_of(roots[0]).wait_for_change(roots[0] / "new.txt", std::chrono::seconds(30)));
    EXPECT_EQ(seen.all(), (std::vector<std::string>{"status a", "documents a new.txt"}));
    // Kept to show later that `git add` brought the index no batch: after one more file is
    // written, the count may have grown by one only.
    const auto batches = index_of(roots[0]).batches().size();

    seen.clear();
    git_ok(roots[0], {"add", "new.txt"});  // .git/index alone
    // Both waits let the `git add` pass through before the next write, so the two changes are not
    // gathered into one batch. The documents entry has no paths, as only .git/index changed.
    ASSERT_TRUE(seen.wait_for("status a"));
    ASSERT_TRUE(seen.wait_for("documents a"));
    write_file(roots[0] / "model" / "m.yaml", "x");
    ASSERT_TRUE(index_of(roots[0]).wait_for_change(roots[0] / "model" / "m.yaml", std::chrono::seconds(30)));
    EXPECT_EQ(index_of(roots[0]).batches().size(), batches + 1);
    // A change below model/ sets the flag that the status subscriber receives.
    EXPECT_TRUE(seen.wait_for("status a model"));

    seen.clear();
    git_ok(roots[0], {"branch", "other"});  // only refs below .git: no batch at all
    write_file(roots[0] / "after.txt", "x");
    // That nothing happened cannot be waited for, so after.txt marks the end: a batch caused by
    // the new branch would have left an extra "status a" ahead of it.
    ASSERT_TRUE(index_of(roots[0]).wait_for_change(roots[0] / "after.txt", std::chrono::seconds(30)));
    EXPECT_EQ(seen.all(), (std::vector<std::string>{"status a", "documents a after.txt"}));
}

TEST_F(GitWatchRoots, AMissingRootIsNamedAndTheOthersStayWatched) {
    fs::remove_all(roots[1]);
    std::vector<fs::path> missing;
    // A root that is gone does not fail the start. It is handed back through `missing`, and
    // `roots()` keeps the others in their order.
    auto watch = RootWatch::start(roots, ports(), missing);
    ASSERT_TRUE(watch) << watch.error().message();
    EXPECT_EQ(missing, std::vector<fs::path>{roots[1]});
    EXPECT_EQ((*watch)->roots(), (std::vector<fs::path>{roots[0], roots[2]}));
    for (const auto& root : {roots[0], roots[2]}) {
        write_file(root / "x.txt", "x");
        EXPECT_TRUE(index_of(root).wait_for_change(root / "x.txt", std::chrono::seconds(30))) << root;
    }
}

TEST_F(GitWatchRoots, ExcludedFoldersAreFilteredAndTheFilterFollowsTheSettings) {
    // Set before the start without the lock, because no watch is reading the patterns yet.
    patterns[roots[0]] = {"dist"};
    std::vector<fs::path> missing;
    auto watch = RootWatch::start({roots[0]}, ports(), missing);
    ASSERT_TRUE(watch) << watch.error().message();
    auto& index = index_of(roots[0]);

    write_file(roots[0] / "dist" / "before.js", "x");
    // Written after the excluded file, so once the marker has arrived the batches can be searched
    // for dist.
    write_file(roots[0] / "marker.txt", "x");
    ASSERT_TRUE(index.wait_for_change(roots[0] / "marker.txt", std::chrono::seconds(30)));
    for (const auto& batch : index.batches())
        for (const auto& path : batch.paths) EXPECT_NE(path.parent_path().filename(), "dist") << path;

    {
        // The inner block matters: `settings_changed` reads the patterns through the port, which
        // takes this same mutex. Calling it with the lock still held would block for ever.
        std::lock_guard held(lock);
        patterns[roots[0]] = {};
    }
    (*watch)->reloader()->settings_changed(SettingsScope::global, "files.exclude", std::nullopt);
    // The same folder that was silent above now reports its files, with the watch still running.
    write_file(roots[0] / "dist" / "after.js", "x");
    EXPECT_TRUE(index.wait_for_change(roots[0] / "dist" / "after.js", std::chrono::seconds(30)));
}

// Drives the reloader without a watch and reads the shared filters after each call, which shows
// which scope, key and root cause which filters to be built again.
TEST_F(GitWatchRoots, TheReloaderReappliesTheRootsAChangeConcerns) {
    auto filters = std::make_shared<documents::WatchFilters>();
    std::vector<documents::WatchRoot> watched;
    for (const auto& root : {roots[0], roots[1]}) watched.push_back({root, app::normalize_path(root)});
    patterns[roots[0]] = {"one"};
    // An unclosed bracket is not a valid glob. This root has to fail without keeping the other
    // from getting its filter.
    patterns[roots[1]] = {"["};
    ExcludeReloader reloader(watched, filters, ports().exclude_patterns);
    ::testing::internal::CaptureStderr();
    reloader.apply_files_exclude();
    const auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[vfs] files.exclude of " + roots[1].string() +
                          " kept as it was: git error: '[' is not a valid pattern: "),
              std::string::npos)
        << logged;
    // A root without a filter counts as excluding nothing, so a false here has two possible
    // causes; the `contains` check below tells them apart.
    auto excludes = [&](const fs::path& root, const char* path) {
        std::lock_guard held(filters->lock);
        auto it = filters->per_root.find(root);
        return it != filters->per_root.end() && it->second.excludes(path);
    };
    EXPECT_TRUE(excludes(roots[0], "one"));
    // "Kept as it was" means here that there is still no filter, since none had been set before
    // the bad pattern.
    EXPECT_FALSE(filters->per_root.contains(roots[1]));

    // Releases the lock on return, before the reloader asks the port for the patterns.
    auto set = [&](const fs::path& root, std::vector<std::string> globs) {
        std::lock_guard held(lock);
        patterns[root] = std::move(globs);
    };
    set(roots[0], {"two"});
    set(roots[1], {"two"});
    // Another key below `files` changes nothing, although a new pattern is already waiting for
    // this root.
    reloader.settings_changed(SettingsScope::project, "files.autoSave", roots[0]);
    EXPECT_TRUE(excludes(roots[0], "one"));
    // The trailing "." shows that the root is compared in its normalised form. A project change
    // applies to that root alone, so b still lacks "two".
    reloader.settings_changed(SettingsScope::project, "files.exclude", roots[0] / ".");
    EXPECT_TRUE(excludes(roots[0], "two"));
    EXPECT_FALSE(excludes(roots[1], "two"));
    // c is not among the watched roots, so its change touches neither of the others.
    reloader.settings_changed(SettingsScope::project, "files.exclude", roots[2]);
    EXPECT_FALSE(excludes(roots[1], "two"));
    // The parent key `files` covers `files.exclude`, and the global scope reaches both roots. The
    // valid pattern now also gives b its first filter.
    reloader.settings_changed(SettingsScope::global, "files", std::nullopt);
    EXPECT_TRUE(excludes(roots[1], "two"));
    set(roots[0], {"three"});
    set(roots[1], {"three"});
    // An empty key stands for all settings, so the filters are built again as well.
    reloader.settings_changed(SettingsScope::global, "", std::nullopt);  // an import
    EXPECT_TRUE(excludes(roots[0], "three"));
    EXPECT_TRUE(excludes(roots[1], "three"));
}

}  // namespace
}  // namespace tarnwick::testing
