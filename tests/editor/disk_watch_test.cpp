// Changes on disk: the coalescer's merging, timing and filters on a test clock; the ignore rules
// against git itself; and real files watched under a root, open documents following them.
#include "editor/documents/disk_watch.h"

#include <condition_variable>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "support/temp_home.h"

namespace tarnwick::editor::documents {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;
using Kind = WatchChangeKind;

// Drives a coalescer on a clock that the test moves by hand, so no test using it has to sleep. The
// clock starts at the epoch value and stands still between calls, which gives all changes made
// between two settles the same time.
struct Coalesced {
    explicit Coalesced(std::vector<fs::path> roots,
                       std::shared_ptr<WatchFilters> filters = std::make_shared<WatchFilters>())
        : coalescer(to_roots(roots), std::move(filters)) {}
    static std::vector<WatchRoot> to_roots(const std::vector<fs::path>& roots) {
        std::vector<WatchRoot> out;
        for (const auto& root : roots) out.push_back({root, root});
        return out;
    }
    // The event time and the handling time are the same, so no delivery lag enters the timing.
    void change(const fs::path& path, Kind kind) { coalescer.handle({path, now, kind}, now); }
    // Two seconds is beyond the one-second ceiling on a batch, so whatever is pending is due at
    // this flush. The clock keeps the step, and later changes start from the new time.
    std::vector<WatchBatch> settle() {
        now += 2s;
        return coalescer.flush(now);
    }
    WatchCoalescer coalescer;
    WatchClock::time_point now{};
};

// The expected batch lists its paths as created, modified, removed and git state, in that order.
// Nothing here is written to disk: the changes are paths and kinds alone.
TEST(DiskCoalescer, MergesKindsPerPathAndSortsEachList) {
    TempDir dir;
    const auto root = dir.path();
    Coalesced c({root});
    c.change(root / "b", Kind::created);
    // The pair is not cancelled out: b is reported as removed.
    c.change(root / "b", Kind::removed);  // created and gone within one batch
    c.change(root / "a", Kind::removed);
    // Ends up as modified, since a existed before the batch and exists after it.
    c.change(root / "a", Kind::created);  // removed and back
    c.change(root / "n", Kind::created);
    // Stays created. A later modification does not downgrade a path that is new in this batch.
    c.change(root / "n", Kind::modified);
    // The index goes to the batch's separate git list. The object and the config below appear in
    // no list at all.
    c.change(root / ".git" / "index", Kind::modified);
    c.change(root / ".git" / "objects" / "ab", Kind::created);
    c.change(root / ".git" / "config", Kind::modified);
    c.change(root / "node_modules" / "x" / "i.js", Kind::modified);
    // Dropped at depth, while `targets` on the next line passes: the filter matches the whole
    // name, not a prefix.
    c.change(root / "sub" / "target", Kind::created);
    c.change(root / "targets", Kind::created);
    // Lies under no watched root, so it adds neither a path nor a second batch.
    c.change("/elsewhere/file", Kind::created);
    const auto batches = c.settle();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(
        batches[0],
        (WatchBatch{
            root, {root / "n", root / "targets"}, {root / "a"}, {root / "b"}, {root / ".git" / "index"}}));
    // A flush that delivers everything leaves no deadline behind.
    EXPECT_FALSE(c.coalescer.next_flush_deadline());
}

// A change every 50 ms never lets the quiet time pass, so the ceiling alone decides when a batch
// goes out.
TEST(DiskCoalescer, QuietTimeAndOneSecondCeilingOnATestClock) {
    TempDir dir;
    const auto root = dir.path();
    Coalesced c({root});
    std::vector<std::pair<int, WatchBatch>> deliveries;  // ms since start
    const auto start = c.now;
    for (int ms = 0; ms < 3000; ms += 50) {
        c.now = start + std::chrono::milliseconds(ms);
        // Handled before the flush, so the change at 1000 ms still joins the first batch. The
        // second batch then starts at 1050 and is due at 2050; with the two steps swapped it would
        // start at 1000 and go out at 2000.
        c.coalescer.handle({root / "busy.log", c.now, ms == 0 ? Kind::created : Kind::modified}, c.now);
        for (auto& batch : c.coalescer.flush(c.now)) deliveries.emplace_back(ms, std::move(batch));
    }
    ASSERT_EQ(deliveries.size(), 2u);  // a second after each batch's first change, however busy
    EXPECT_EQ(deliveries[0].first, 1000);
    EXPECT_EQ(deliveries[0].second.created, std::vector<fs::path>{root / "busy.log"});
    EXPECT_EQ(deliveries[1].first, 2050);
    EXPECT_EQ(deliveries[1].second.modified, std::vector<fs::path>{root / "busy.log"});
    const auto deadline = c.coalescer.next_flush_deadline();
    ASSERT_TRUE(deadline);
    // The third batch started at 2100 and is due at 3100, and the clock stopped at 2950, which
    // leaves 150 ms. Waiting for quiet would give 225 ms, so the earlier of the two limits wins.
    EXPECT_EQ(*deadline - c.now, 150ms);
    // Once quiet: 125 ms of settling and 100 ms of quiet after a lone change.
    Coalesced lone({root});
    lone.change(root / "once", Kind::modified);
    EXPECT_EQ(*lone.coalescer.next_flush_deadline() - lone.now, 225ms);
}

TEST(DiskCoalescer, NestedRootsExcludesAndIgnoreEdits) {
    TempDir dir;
    const auto outer = dir.path();
    const auto inner = outer / "inner";
    auto filters = std::make_shared<WatchFilters>();
    // Excludes set for a root replace the default ones for it instead of adding to them.
    filters->per_root[inner] = ExcludeMatcher{{"**/dist"}};
    write_file(outer / ".gitignore", "build/\n");
    // A pattern ending in a slash matches folders only, so the folders are really made; the files
    // inside them exist just as reported changes.
    fs::create_directories(outer / "build");
    // A deeper .gitignore overrides the one above it, which brings keep/build back although the
    // outer rule ignores build.
    write_file(outer / "keep" / ".gitignore", "!build/\n");
    fs::create_directories(outer / "keep" / "build");
    Coalesced c({outer, inner}, filters);
    c.change(inner / "node_modules" / "m.js", Kind::modified);  // its own excludes omit node_modules
    c.change(inner / "dist" / "out.js", Kind::modified);
    c.change(outer / "build" / "o.o", Kind::created);
    c.change(outer / "keep" / "build" / "o.o", Kind::created);
    auto batches = c.settle();
    ASSERT_EQ(batches.size(), 2u);
    // The order of the batches is left open, so each is picked by its root.
    const auto& by_inner = batches[0].root == inner ? batches[0] : batches[1];
    const auto& by_outer = batches[0].root == outer ? batches[0] : batches[1];
    EXPECT_EQ(by_inner.modified, std::vector<fs::path>{inner / "node_modules" / "m.js"});
    EXPECT_EQ(by_outer.created, std::vector<fs::path>{outer / "keep" / "build" / "o.o"});

    // The new rules must be on disk before the change is reported. They hold within the same
    // batch: build/o.o passes now that `build/` is gone, and x.tmp is dropped by `*.tmp`. The
    // .gitignore itself is reported like any other file.
    write_file(outer / ".gitignore", "*.tmp\n");
    c.change(outer / ".gitignore", Kind::modified);
    c.change(outer / "build" / "o.o", Kind::modified);
    c.change(outer / "x.tmp", Kind::created);
    batches = c.settle();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].modified, (std::vector<fs::path>{outer / ".gitignore", outer / "build" / "o.o"}));
    EXPECT_TRUE(batches[0].created.empty());
}

TEST(DiskIgnore, AgreesWithGitCheckIgnore) {
    TempDir dir;
    const auto root = dir.path();
    testing::git_ok(root, {"init", "-q"});
    write_file(root / ".gitignore", "*.log\nbuild/\n!important.tmp\n/anchored\ndocs/**/*.gen\n");
    write_file(root / "sub" / ".gitignore", "!keep.log\nlocal/\n");
    write_file(root / ".git" / "info" / "exclude", "*.tmp\n");
    // The table gives no expected result; git supplies it. The pairs probe one rule from both
    // sides: src/build is a plain file, so `build/` misses it; sub/anchored is not at the top, so
    // `/anchored` misses it; docs/c.gen matches because `**` may stand for no folder at all.
    const std::vector<std::pair<std::string, bool>> paths = {
        // path, is a folder
        {"x.log", false},           {"sub/keep.log", false}, {"sub/other.log", false},  {"build", true},
        {"build/a.o", false},       {"src/build", false},    {"important.tmp", false},  {"other.tmp", false},
        {"anchored", false},        {"sub/anchored", false}, {"docs/a/b/c.gen", false}, {"docs/c.gen", false},
        {"sub/local/f.txt", false}, {"local/f.txt", false},  {"plain.txt", false},
    };
    // All paths are made before the first check, because whether a path is a folder changes the
    // verdict.
    for (const auto& [path, folder] : paths) {
        if (folder)
            fs::create_directories(root / path);
        else
            write_file(root / path, "x");
    }
    for (const auto& [path, folder] : paths) {
        platform::SpawnOptions options;
        // `-v` prints the deciding rule as source:line:pattern, a tab and the path, and prints it
        // for negated rules too. Output alone therefore does not mean ignored.
        options.argv = {"git", "-C", root.string(), "check-ignore", "--no-index", "-v", path};
        auto output = platform::run_and_capture(options);
        ASSERT_TRUE(output);
        const auto& text = output->out;
        const auto tab = text.find('\t');
        // Finds the second colon, after which the pattern starts. In `.gitignore:3:!important.tmp`
        // that is position 12, and the `!` at 13 means the path is kept. With no matching rule the
        // text is empty, and the check below stops before it indexes.
        const auto source_end = text.find(':', text.find(':') + 1);
        const bool git_ignores = !text.empty() && tab != std::string::npos && text[source_end + 1] != '!';
        // A new coalescer for each path, so a delivered batch can hold this one change only and
        // its presence is the verdict.
        Coalesced c({root});
        c.change(root / path, Kind::modified);
        const auto batches = c.settle();
        const bool delivered = !batches.empty() && !batches[0].modified.empty();
        EXPECT_EQ(!delivered, git_ignores) << path << ": git says " << text;
    }
}

// Real files: a watcher on a root and the listener's batches, waited for by their content.
class DiskWatchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Symlinks in the temporary path are resolved because batch paths are compared with root_
        // exactly.
        root_ = fs::canonical(dir_.path());
        listeners_ = std::make_shared<WatchListeners>();
        listeners_->add([this](const WatchBatch& batch) {
            {
                // The lock ends before the notify, so a woken waiter does not block on it at once.
                std::lock_guard guard(lock_);
                batches_.push_back(batch);
            }
            changed_.notify_all();
        });
    }
    // Call it after the starting files and the extra listeners are in place. A failed assertion
    // here leaves this helper, not the calling test.
    void start() {
        auto started = DiskWatcher::start({root_}, std::make_shared<WatchFilters>(), listeners_);
        ASSERT_TRUE(started) << started.error().message();
        watcher_ = std::move(*started);
    }
    // Waits until a delivered batch satisfies `test`; the bound is only for a hung watcher.
    bool wait_for(const std::function<bool(const WatchBatch&)>& test) {
        // Looks through all batches kept so far, so a batch that came before the call counts and
        // successive waits may be satisfied in any order.
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 30s,
                                 [&] { return std::any_of(batches_.begin(), batches_.end(), test); });
    }
    // The test runs with lock_ held, so it must not call batches() or take lock_ itself. It is
    // tried again at each notify.
    bool wait_state(const std::function<bool()>& test) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 30s, test);
    }
    // After the listeners added so far: state they change is settled when it runs.
    void notify_after_listeners() {
        // The state being waited for is not guarded by lock_. Taking and releasing the lock before
        // the notify keeps it from falling between a waiter's check and its sleep, where it would
        // be lost.
        listeners_->add([this](const WatchBatch&) {
            { std::lock_guard guard(lock_); }
            changed_.notify_all();
        });
    }
    std::vector<WatchBatch> batches() {
        // Returns a copy, so callers can loop over it without holding the lock.
        std::lock_guard guard(lock_);
        return batches_;
    }
    static bool has(const std::vector<fs::path>& list, const fs::path& path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    }

    TempDir dir_;
    fs::path root_;
    std::shared_ptr<WatchListeners> listeners_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<WatchBatch> batches_;
    // Declared last and so destroyed first, while the lock, the condition and the batches its
    // listener uses still exist.
    std::unique_ptr<DiskWatcher> watcher_;
};

TEST_F(DiskWatchFiles, GitStateIsSeenAndDependencyFoldersAreNot) {
    testing::init_repo(root_);
    fs::create_directories(root_ / "node_modules" / "pkg");
    start();
    // Written before new.txt, so that a leaked change has had its chance to arrive by the time the
    // waits below succeed.
    write_file(root_ / "node_modules" / "pkg" / "index.js", "x");
    write_file(root_ / "new.txt", "new\n");
    testing::git_ok(root_, {"add", "new.txt"});
    EXPECT_TRUE(wait_for([&](const WatchBatch& b) { return has(b.git, root_ / ".git" / "index"); }));
    EXPECT_TRUE(wait_for([&](const WatchBatch& b) { return has(b.created, root_ / "new.txt"); }));
    for (const auto& batch : batches())
        for (const auto* list : {&batch.created, &batch.modified, &batch.removed})
            for (const auto& path : *list) {
                EXPECT_EQ(path.string().find("node_modules"), std::string::npos) << path;
                EXPECT_EQ(path.string().find("/.git/"), std::string::npos) << path;
            }
}

TEST_F(DiskWatchFiles, OpenDocumentsFollowTheDisk) {
    DocumentStores stores;
    std::mutex events_lock;
    std::vector<std::string> events;
    stores.set_event_sink([&](const DocumentEvent& event) {
        std::lock_guard guard(events_lock);
        events.push_back(std::string(event_name(event)) + " " + event_payload(event).dump());
    });
    auto store = stores.store_for_thread("t1");
    write_file(root_ / "clean.txt", "one\n");
    write_file(root_ / "dirty.txt", "mine\n");
    const auto clean = store->open_document(root_ / "clean.txt", root_).value();
    const auto dirty = store->open_document(root_ / "dirty.txt", root_).value();
    // Inserts at the very start, turning `mine` into `more mine`. The unsaved edit is what makes
    // the later disk change a conflict.
    ASSERT_TRUE(store->edit_document(dirty.id, 0, {{0, 0, "more "}}));
    std::vector<std::string> sent;
    listeners_->add([&](const WatchBatch& batch) {
        apply_disk_changes({stores,
                            [&](const fs::path& root) {
                                return root == root_ ? std::vector<std::string>{"t1"}
                                                     : std::vector<std::string>{};
                            },
                            [&](const std::string& thread, const WatchBatch& b) {
                                std::lock_guard guard(events_lock);
                                sent.push_back(fs_changed_payload(thread, b).dump());
                            }},
                           batch);
    });
    notify_after_listeners();
    start();
    auto view = [&](DocId id) { return store->document_view(id).value(); };
    auto settled = [&](const std::function<bool()>& test) { return wait_state(test); };
    {
        // Drops the events from opening and editing, so the count below covers the disk changes
        // alone.
        std::lock_guard guard(events_lock);
        events.clear();
    }
    write_file(root_ / "clean.txt", "two\n");
    write_file(root_ / "dirty.txt", "theirs\n");
    ASSERT_TRUE(settled([&] { return view(clean.id).text == "two\n" && view(dirty.id).conflict; }));
    EXPECT_FALSE(view(clean.id).dirty);
    EXPECT_EQ(view(dirty.id).text, "more mine\n");
    // The documents follow the batch before its `fs_changed` goes out.
    ASSERT_TRUE(settled([&] {
        std::lock_guard guard(events_lock);
        return !sent.empty();
    }));
    {
        std::lock_guard guard(events_lock);
        // Two files changed but one patch goes out: the edited document keeps its text and is
        // marked as in conflict.
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.starts_with("doc_patched"); }),
                  1);
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(sent.front().find("\"threadId\":\"t1\""), std::string::npos);
    }
    // Keeping settles the conflict but not the difference from the disk, so the document stays
    // dirty. Reloading still works afterwards and takes the disk's text.
    EXPECT_TRUE(store->resolve_conflict(dirty.id, ConflictChoice::keep));
    EXPECT_TRUE(view(dirty.id).dirty);
    EXPECT_FALSE(view(dirty.id).conflict);
    EXPECT_EQ(store->resolve_conflict(dirty.id, ConflictChoice::reload).value().text, "theirs\n");
    EXPECT_FALSE(view(dirty.id).dirty);

    fs::remove(root_ / "clean.txt");
    ASSERT_TRUE(settled([&] { return view(clean.id).deleted; }));
    // The open text no longer has a file behind it, so it counts as unsaved. Writing the same text
    // back clears both marks.
    EXPECT_TRUE(view(clean.id).dirty);
    write_file(root_ / "clean.txt", "two\n");
    ASSERT_TRUE(settled([&] { return !view(clean.id).deleted; }));
    EXPECT_FALSE(view(clean.id).dirty);
    // The listener holds references to locals of this test, while the fixture's watcher would
    // outlive them, so the watcher goes first.
    watcher_.reset();
}

}  // namespace
}  // namespace tarnwick::editor::documents
