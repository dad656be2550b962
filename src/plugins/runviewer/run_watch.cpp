/*
 * Follows the dossiers of live drovik runs and hands what changed to each subscribed plugin in
 * spaced batches. The registry's listener and the folder watches send messages into one channel; a
 * single watcher thread takes them, compares dossiers with its snapshots and publishes the changes
 * into one mailbox per subscription, whose own thread calls the plugin's sink. The watcher starts
 * once there is both a source and a subscription and is stopped when the last subscription goes.
 * The hub's `lock_` is taken before a mailbox's lock, and threads are joined only after it is
 * released, because they take it themselves. Shown views have their own lock.
 */
#include "plugins/runviewer/run_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "core/error_log.h"
#include "git/worktree.h"
#include "platform/process.h"
#include "platform/watcher.h"
#include "plugins/fault.h"
#include "rundiagnosis/binding.h"
#include "runs/folder_watch.h"

namespace tarnwick::plugins::runviewer {

using Clock = std::chrono::steady_clock;

// An exit without a code stays none and is not turned into a number; a code of 0 gives "0".
std::optional<std::string> exit_code_text(std::optional<std::int32_t> code) {
    if (!code) return std::nullopt;
    return std::to_string(*code);
}

namespace {

// lstat does not follow links, so a link to a folder is not plain. A missing path or any other
// failure answers false as well.
bool is_plain_folder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the time from a stat already made: asking the file system again by path would follow links
// and could see another file.
fs::file_time_type modified_of(const struct stat& st) {
    const auto since_epoch =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
}

}  // namespace

// Picks the bound folder, or the latest run's folder when there is no binding, and accepts it only
// if it lies below `root` and is reached through plain folders alone.
std::optional<fs::path> resolve_run_dossier_dir(const fs::path& root,
                                                const std::optional<runs::DossierBinding>& binding) {
    std::optional<fs::path> folder;
    // A binding that fails its check gives no dossier; it does not fall back to the latest folder,
    // which could belong to another run.
    if (binding) {
        auto bound = rundiagnosis::check_bound_directory(root, *binding);
        if (bound) folder = *bound;
    } else {
        folder = git::latest_run_dir(root);
    }
    if (!folder) return std::nullopt;
    auto root_it = root.begin();
    auto it = folder->begin();
    for (; root_it != root.end(); ++root_it, ++it) {
        if (root_it->empty()) continue;  // a trailing separator
        // Compared part by part and not as text, so /w/pq does not count as lying below /w/p.
        if (it == folder->end() || *it != *root_it) return std::nullopt;
    }
    fs::path walked = root;
    for (; it != folder->end(); ++it) {
        if (it->empty()) continue;
        // A ".." after the matching start could lead out of the root again although the comparison
        // passed.
        if (*it == "." || *it == "..") return std::nullopt;
        walked /= *it;
        // Each folder below the root is looked at in turn, so a link at any step, not just the
        // last, gives no dossier.
        if (!is_plain_folder(walked)) return std::nullopt;
    }
    return walked;
}

// Walks the tree with a stack instead of recursion. Each stack entry carries the prefix of its
// names, so a file a.txt in the subfolder logs is listed as "logs/a.txt".
Result<std::vector<DossierFile>> list_dossier_files(const fs::path& folder) {
    std::vector<DossierFile> files;
    std::vector<std::pair<fs::path, std::string>> stack{{folder, ""}};
    bool first = true;
    while (!stack.empty()) {
        auto [dir, prefix] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator entries(dir, ec);
        if (ec) {
            // A subfolder may vanish between being seen and being opened, as the run is still
            // writing; that is skipped. The dossier itself missing is an error.
            if (!first && ec == std::errc::no_such_file_or_directory) continue;
            return fault(ec.message());
        }
        first = false;
        for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(ec)) {
            if (ec) return fault(ec.message());
            // One lstat gives the kind, the size and the time: links are never followed.
            struct stat st {};
            if (::lstat(entry->path().c_str(), &st) != 0) {
                // Deleted since the folder was read, which is normal for a live run.
                if (errno == ENOENT) continue;
                return fault(std::error_code(errno, std::generic_category()).message());
            }
            std::string name = prefix + entry->path().filename().string();
            if (S_ISLNK(st.st_mode)) continue;
            if (S_ISDIR(st.st_mode)) {
                stack.emplace_back(entry->path(), name + "/");
                continue;
            }
            // Whatever is neither a link nor a folder is listed, with the size and time of the one
            // lstat above.
            files.push_back(DossierFile{std::move(name), entry->path(),
                                        static_cast<std::uint64_t>(st.st_size), modified_of(st)});
        }
        // An increment that fails can also end the loop, so its error is looked at here once more;
        // without this a partial list would pass for a whole one.
        if (ec) return fault(ec.message());
    }
    // A folder is read in no particular order; sorting gives the same list for the same files.
    std::ranges::stable_sort(files, {}, &DossierFile::name);
    return files;
}

// The body of a subscription's thread. It returns when the mailbox is closed or when the sink
// answers false, and leaves `closed` unset in the second case, which is how subscribe tells the
// two apart.
void deliver_run_changes(RunMailbox& mailbox, const RunChangeSink& sink, const DeliveryTiming& timing) {
    std::optional<Clock::time_point> last_delivery;
    for (;;) {
        std::vector<RunChange> batch;
        {
            std::unique_lock guard(mailbox.lock);
            if (mailbox.closed) return;
            if (!mailbox.pending_since) {
                // Each wake goes back to the top, so `closed` and `pending_since` are read afresh
                // and a spurious wake does no harm.
                mailbox.wake.wait(guard);
                continue;
            }
            auto deadline = *mailbox.pending_since + timing.first;
            // The batch waits `first` after its oldest change and at least `between` after the
            // last delivery. With first 100 ms, between 500 ms, a change at 1000 ms and a delivery
            // at 800 ms, the deadline is max(1100, 1300) = 1300 ms. Later changes do not move
            // `pending_since`, so a steady stream cannot put the delivery off.
            if (last_delivery) deadline = std::max(deadline, *last_delivery + timing.between);
            if (Clock::now() < deadline) {
                mailbox.wake.wait_until(guard, deadline);
                continue;
            }
            // Emptied under the lock; what is published while the sink runs gathers for the next
            // batch.
            auto born = std::exchange(mailbox.born, {});
            auto grew = std::exchange(mailbox.grew, {});
            auto finished = std::exchange(mailbox.finished, {});
            mailbox.pending_since.reset();
            std::size_t items = born.size() + finished.size();
            // Files are counted, not runs. With group_above 3, one born run and three grown files
            // of another make 4 items, so the files go out as a single RunGrew and the batch has 2
            // changes instead of 4.
            for (const auto& [_, files] : grew) items += files.size();
            const bool grouped = items > timing.group_above;
            // Births first and ends last, so a run that began, grew and finished within one batch
            // is still told in that order.
            for (auto ordinal : born) batch.emplace_back(RunBorn{ordinal});
            for (auto& [ordinal, files] : grew) {
                if (grouped) {
                    RunGrew change{ordinal, {}};
                    for (auto& [name, size] : files) change.files.push_back({name, size});
                    batch.emplace_back(std::move(change));
                } else {
                    for (auto& [name, size] : files) batch.emplace_back(RunGrew{ordinal, {{name, size}}});
                }
            }
            for (auto& [ordinal, exit] : finished) batch.emplace_back(RunFinished{ordinal, std::move(exit)});
        }
        // Taken before the sink is called, so the time a slow sink needs counts towards the gap to
        // the next delivery. The mailbox's lock is not held during the call, so publishing does
        // not wait for a plugin.
        last_delivery = Clock::now();
        if (!sink(batch)) return;
    }
}

// The watcher's channel: without bound, any number of senders.
struct WatchBorn {
    std::uint64_t ordinal;
};
struct WatchFinished {
    std::uint64_t ordinal;
    std::optional<std::string> exit;
};
struct WatchDirty {
    std::uint64_t ordinal;
    std::vector<fs::path> paths;  // what changed, as the watch saw it
};
struct WatchStop {};
using WatchMessage = std::variant<WatchBorn, WatchFinished, WatchDirty, WatchStop>;

// Carries messages from the registry's listener, the folder watches and the hub to the one watcher
// thread that receives.
struct RunHub::Channel {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<WatchMessage> queue;
    // Once set it stays set and later messages are dropped, so the queue cannot grow when nobody
    // reads it.
    bool receiver_gone = false;

    void send(WatchMessage message) {
        {
            std::lock_guard guard(lock);
            if (receiver_gone) return;
            queue.push_back(std::move(message));
        }
        arrived.notify_one();
    }
    // Waits until `until` (not at all when it has passed) for a first message, then takes all.
    std::vector<WatchMessage> receive(Clock::time_point until) {
        std::unique_lock guard(lock);
        // The condition is checked before waiting, so queued messages are taken at once even when
        // `until` has passed. An empty result means the time ran out.
        arrived.wait_until(guard, until, [this] { return !queue.empty(); });
        std::vector<WatchMessage> taken(std::make_move_iterator(queue.begin()),
                                        std::make_move_iterator(queue.end()));
        queue.clear();
        return taken;
    }
    void close() {
        std::lock_guard guard(lock);
        receiver_gone = true;
        queue.clear();
    }
};

namespace {

// What the watcher knows of one run: the watch it has, when to look next and the files as last
// seen.
struct WatchedRun {
    fs::path root;
    std::unique_ptr<platform::FolderWatcher> watch;
    // The path a watch was last asked for, kept even when the watch could not start, so the
    // attempt is repeated only when the path changes.
    std::optional<fs::path> watched_path;
    bool watching = false;  // the watch is over the dossier itself
    Clock::time_point last_scan;
    // The largest time point means that no scan is planned until the watch reports something.
    Clock::time_point next_scan;
    // Each file's size and time at the last look, by its name relative to the dossier.
    std::map<std::string, std::pair<std::uint64_t, std::optional<fs::file_time_type>>> snapshot;
    // Set by the first scan that gets through. Files found before that are only recorded, since
    // they were there before the run came under watch.
    bool primed = false;
    std::set<fs::path> changed;  // reported by the watch since the last scan

    // The dossier's whole tree is under the watch, so its reports say what changed.
    bool followed() const { return watch && watching && !watch->partial(); }
};

// Lives on the stack of the watcher thread, and `watched_` is touched on that thread alone, so it
// needs no lock. Everything from other threads comes in through the channel.
class RunWatcher {
public:
    RunWatcher(std::shared_ptr<RunHub::Channel> channel, std::weak_ptr<RunHub> hub, RunsSource source,
               std::shared_ptr<std::atomic<std::size_t>> live, WatchTiming timing)
        : channel_(std::move(channel)),
          hub_(std::move(hub)),
          source_(std::move(source)),
          live_(std::move(live)),
          timing_(timing) {}

    // Also runs when loop() throws, so the count of live watches goes down again in that case too.
    ~RunWatcher() {
        for (auto& [_, run] : watched_) drop_watch(run);
    }

    // One pass takes the waiting messages, tells births, notes what is dirty, refreshes the set of
    // runs when that is due, and then does at most one scan. Keeping it to one scan lets a stop or
    // a new run be noticed between two large dossiers.
    void loop() {
        auto next_listing = Clock::now();
        std::deque<WatchFinished> finished;
        for (;;) {
            auto until = next_listing;
            for (const auto& [_, run] : watched_) until = std::min(until, run.next_scan);
            // Finished runs are handled one per pass; while some are left, the channel is only
            // emptied and not waited on.
            if (!finished.empty()) until = Clock::now();
            std::vector<std::uint64_t> born;
            std::map<std::uint64_t, std::vector<fs::path>> dirty;
            for (auto& message : channel_->receive(until)) {
                // Leaves at once: messages behind the stop and finished runs still queued are not
                // handled.
                if (std::holds_alternative<WatchStop>(message)) return;
                if (auto* b = std::get_if<WatchBorn>(&message)) born.push_back(b->ordinal);
                if (auto* f = std::get_if<WatchFinished>(&message)) finished.push_back(std::move(*f));
                if (auto* d = std::get_if<WatchDirty>(&message)) {
                    auto& paths = dirty[d->ordinal];
                    paths.insert(paths.end(), d->paths.begin(), d->paths.end());
                }
            }
            // Told before any scan, so a plugin hears of a run before its files. The listing is
            // made due now, so refresh() takes the new run up in this same pass.
            if (!born.empty()) {
                std::vector<RunChange> changes;
                for (auto ordinal : born) changes.emplace_back(RunBorn{ordinal});
                publish(changes);
                next_listing = Clock::now();
            }
            for (auto& [ordinal, paths] : dirty) {
                auto it = watched_.find(ordinal);
                if (it != watched_.end()) it->second.changed.insert(paths.begin(), paths.end());
                // Only ever brings the scan forward. With the last scan at 10.0 s, dirty_scan 0.2
                // s and no scan planned, the next is at 10.2 s; a burst of reports thus costs one
                // scan per interval.
                if (it != watched_.end())
                    it->second.next_scan =
                        std::min(it->second.next_scan, it->second.last_scan + timing_.dirty_scan);
            }
            auto now = Clock::now();
            if (now >= next_listing) {
                refresh();
                next_listing = Clock::now() + timing_.listing;
            }
            now = Clock::now();
            if (!finished.empty()) {
                auto end = std::move(finished.front());
                finished.pop_front();
                // A last full listing, whatever the watch reported, so the final sizes go out
                // ahead of RunFinished in the same publish. For a run that is not watched it gives
                // nothing and the end is still told.
                auto changes = scan(end.ordinal, true);
                changes.push_back(RunFinished{end.ordinal, std::move(end.exit)});
                if (auto it = watched_.find(end.ordinal); it != watched_.end()) {
                    drop_watch(it->second);
                    watched_.erase(it);
                }
                publish(changes);
            } else {
                for (auto& [ordinal, run] : watched_) {
                    if (run.next_scan > now) continue;
                    publish(scan(ordinal));
                    // Taken after the scan, so a slow listing is followed by a whole interval of
                    // rest. An unplanned scan does not stall the loop, because the next listing
                    // always bounds the wait.
                    run.last_scan = Clock::now();
                    // A dossier under watch is looked at when its watch reports a change; the
                    // timed scan is for runs whose dossier is not wholly watched or does not exist yet.
                    run.next_scan = run.followed() ? Clock::time_point::max() : run.last_scan + timing_.scan;
                    break;
                }
            }
        }
    }

private:
    void publish(const std::vector<RunChange>& changes) {
        if (changes.empty()) return;
        // The strong reference lasts for this call. If it turns out to be the last one, the hub is
        // destroyed right here on the watcher's own thread, the case in which
        // join_run_watch_thread detaches.
        if (auto hub = hub_.lock()) hub->publish(changes);
    }

    // Keeps `live_` equal to the number of watches held; a run without a watch is left as it is,
    // so calling it twice does not count twice.
    void drop_watch(WatchedRun& run) {
        if (run.watch) {
            run.watch.reset();
            live_->fetch_sub(1);
        }
    }

    // Brings `watched_` in line with the registry: drops runs that are gone, and adds live runs
    // whose thread belongs to a listed project.
    void refresh() {
        auto listed = source_.registry->list(std::nullopt);
        if (!listed) {
            app::log_error("[drovik] the runs cannot be listed: " + listed.error().message());
            // When the registry cannot be read, the runs watched so far stay until the next
            // listing.
            return;
        }
        std::optional<std::map<std::string, std::string>> threads;
        const bool any_live = std::ranges::any_of(
            *listed, [](const runs::RunRecord& r) { return r.kind == runs::RunKind::drovik && !r.exit; });
        // The projects are asked for their threads only when some run is live; otherwise `threads`
        // stays none and nothing is added below.
        if (any_live) {
            threads.emplace();
            for (const auto& project :
                 source_.list_projects ? source_.list_projects() : std::vector<std::string>{}) {
                auto of_project = source_.project_threads(project);
                if (!of_project) {
                    app::log_error("[drovik] the threads of " + project +
                                   " are unread: " + of_project.error().message());
                    continue;
                }
                threads->merge(*of_project);
            }
        }
        // The pointers refer into `listed`, which must stay unchanged while this map is used.
        std::map<std::uint64_t, const runs::RunRecord*> by_ordinal;
        for (const auto& run : *listed) by_ordinal[run.ordinal] = &run;
        for (auto it = watched_.begin(); it != watched_.end();) {
            auto found = by_ordinal.find(it->first);
            // A run that has exited is kept even though it is no longer live: its finish message
            // may still be on the way, and the last scan needs its snapshot to tell what changed.
            const bool keep =
                found != by_ordinal.end() &&
                (found->second->exit || (threads && threads->contains(found->second->thread_id)));
            if (keep) {
                ++it;
            } else {
                drop_watch(it->second);
                it = watched_.erase(it);
            }
        }
        if (!threads) return;
        const auto now = Clock::now();
        for (const auto& run : *listed) {
            if (run.kind != runs::RunKind::drovik || run.exit || !threads->contains(run.thread_id) ||
                watched_.contains(run.ordinal))
                continue;
            WatchedRun watched;
            watched.root = run.root;
            // Due at once, so the first scan records the files already there before the timed
            // looks begin.
            watched.last_scan = watched.next_scan = now;
            watched_.emplace(run.ordinal, std::move(watched));
        }
    }

    // A full listing at first, at the end, when the watch lost track and for a dossier without a
    // watch; else only the paths the watch reported, so a large dossier costs what changed in it.
    std::vector<RunChange> scan(std::uint64_t ordinal, bool full = false) {
        auto it = watched_.find(ordinal);
        if (it == watched_.end()) return {};
        WatchedRun& run = it->second;
        // Asked on each scan, because a run may get its dossier, or a binding to one, only after
        // it was taken up.
        const auto binding = rundiagnosis::run_dossier_binding(*source_.registry, ordinal);
        const auto dossier = resolve_run_dossier_dir(run.root, binding);
        std::optional<fs::path> to_watch;
        bool recursive = true;
        if (dossier) {
            to_watch = dossier;
        } else if (is_plain_folder(run.root / ".drovik" / "runs")) {
            // No dossier yet: the folder in which it will appear is watched instead, without its
            // subfolders, just to learn of its creation.
            to_watch = run.root / ".drovik" / "runs";
            recursive = false;
        }
        // Snapshot names are relative to the old dossier, so they go with the old watch. The new
        // watch starts before the listing below, so a file written in between is either listed or
        // reported.
        if (to_watch != run.watched_path) {
            drop_watch(run);
            run.snapshot.clear();
            if (to_watch) start_watch(ordinal, run, *to_watch, recursive);
            run.watched_path = to_watch;
            run.watching = dossier.has_value();
        }
        if (!dossier) {
            // From here on the run counts as seen without files, so when its dossier appears,
            // everything in it is reported as grown and not silently recorded.
            run.primed = true;
            return {};
        }
        // A dossier whose watch could not be added, or not over every folder (the inotify limits),
        // is listed whole on the timer instead.
        auto changed = std::exchange(run.changed, {});
        std::vector<DossierFile> files;
        // A report on the dossier folder itself names no file, so it asks for a whole listing like
        // the other cases.
        if (full || !run.followed() || !run.primed || run.snapshot.empty() || changed.contains(*dossier)) {
            auto listed = list_dossier_files(*dossier);
            if (!listed) return {};
            files = std::move(*listed);
        } else {
            files = changed_files(*dossier, changed);
        }
        std::vector<RunChange> changes;
        for (auto& file : files) {
            // Size and time together: a file rewritten at the same length is still noticed by its
            // time.
            auto entry = std::make_pair(file.size, file.modified);
            // try_emplace leaves an existing entry alone, so the old value can be compared before
            // it is replaced. A file seen at 100 bytes and now at 150 gives a RunGrew with 150,
            // the whole size and not the 50 added.
            auto [slot, inserted] = run.snapshot.try_emplace(file.name, entry);
            const bool due = inserted || slot->second != entry;
            slot->second = entry;
            if (due && run.primed) changes.push_back(RunGrew{ordinal, {{file.name, file.size}}});
        }
        run.primed = true;
        return changes;
    }

    // The reported paths inside the dossier as files: a folder stands for everything below it.
    static std::vector<DossierFile> changed_files(const fs::path& dossier,
                                                  const std::set<fs::path>& changed) {
        // Keyed by name, so a file reported both by itself and through its folder comes out once,
        // and the result is in name order.
        std::map<std::string, DossierFile> found;
        for (const auto& path : changed) {
            const auto relative = path.lexically_relative(dossier);
            // A path with no relation to the dossier gives an empty result and one outside it
            // begins with ".."; neither can name a file of this run.
            if (relative.empty() || *relative.begin() == "..") continue;
            struct stat st {};
            // A path that is gone by now is skipped, as is a link.
            if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            if (S_ISDIR(st.st_mode)) {
                // Only through plain folders: a link on the way counts as absent.
                fs::path walked = dossier;
                bool plain = true;
                // `walked` grows by one part per step, and the first part that is no plain folder
                // stops the further lookups through the short-circuit.
                for (const auto& part : relative) plain = plain && is_plain_folder(walked /= part);
                if (!plain) continue;
                auto below = list_dossier_files(path);
                if (!below) continue;
                for (auto& file : *below) {
                    // The listing names files relative to the reported folder; for the folder
                    // logs, "a.txt" becomes "logs/a.txt", the name the snapshot uses.
                    file.name = relative.generic_string() + "/" + file.name;
                    found.insert_or_assign(file.name, std::move(file));
                }
                continue;
            }
            fs::path parent = dossier;
            bool plain = true;
            // Only the folders above the file are checked here, as the last part is the file that
            // lstat already looked at.
            for (const auto& part : relative.parent_path()) plain = plain && is_plain_folder(parent /= part);
            if (!plain) continue;
            DossierFile file{relative.generic_string(), path, static_cast<std::uint64_t>(st.st_size),
                             modified_of(st)};
            found.insert_or_assign(file.name, std::move(file));
        }
        std::vector<DossierFile> files;
        for (auto& [_, file] : found) files.push_back(std::move(file));
        return files;
    }

    // The handler captures the channel and the ordinal and nothing of the watcher, since it must
    // not touch state that belongs to the watcher's thread.
    void start_watch(std::uint64_t ordinal, WatchedRun& run, const fs::path& path, bool recursive) {
        auto channel = channel_;
        // The run folders' batches as the runs area reads them: one mark of the run per batch.
        auto handler = [channel, ordinal](const platform::WatchBatch& batch) {
            auto events = runs::run_folder_batch_of(batch);
            const auto* list = std::get_if<std::vector<runs::FolderEvent>>(&events);
            // A batch of nothing but accesses is left out, so merely reading a dossier's files
            // does not cause another scan of it.
            if (list && std::ranges::any_of(*list, [](const runs::FolderEvent& e) {
                    return e.kind != runs::FolderEventKind::access;
                }))
                channel->send(WatchDirty{ordinal, batch.paths});
        };
        auto started = platform::FolderWatcher::start(
            path, std::move(handler), platform::WatchTiming{.quiet = timing_.dirty_scan},
            platform::WatchScope{.recursive = recursive, .skip = {}});
        // Without a watch followed() is false, which puts the run on the timed full listing.
        if (!started) {
            app::log_error(
                "[drovik] run " + std::to_string(ordinal) + ": " + path.string() +
                " cannot be watched, its files are looked at on a timer: " + started.error().message());
            return;
        }
        run.watch = std::move(*started);
        live_->fetch_add(1);
    }

    std::shared_ptr<RunHub::Channel> channel_;
    std::weak_ptr<RunHub> hub_;
    RunsSource source_;
    std::shared_ptr<std::atomic<std::size_t>> live_;
    WatchTiming timing_;
    std::map<std::uint64_t, WatchedRun> watched_;
};

}  // namespace

// Passes the registry's calls on to the watcher. The weak reference keeps a registered listener
// from holding the hub alive.
class RunHub::Listener : public runs::RunListener {
public:
    explicit Listener(std::weak_ptr<RunHub> hub) : hub_(std::move(hub)) {}
    void run_started(std::uint64_t ordinal) override { send(WatchBorn{ordinal}); }
    void run_exited(std::uint64_t ordinal, std::optional<std::int32_t> code) override {
        send(WatchFinished{ordinal, exit_code_text(code)});
    }

private:
    // Dropped while no watcher runs.
    void send(WatchMessage message) {
        auto hub = hub_.lock();
        if (!hub) return;
        std::shared_ptr<Channel> channel;
        {
            // The channel is copied under the lock and used after it, so sending does not hold the
            // hub, and the copy keeps the channel valid if the watcher is stopped meanwhile.
            std::lock_guard guard(hub->lock_);
            if (hub->watcher_) channel = hub->watcher_->channel;
        }
        if (channel) channel->send(std::move(message));
    }
    std::weak_ptr<RunHub> hub_;
};

RunHub::RunHub(DeliveryTiming delivery, WatchTiming watch) : delivery_(delivery), watch_(watch) {}

// The hub must be owned by a shared_ptr, because the threads and the listener reach it through
// weak_from_this().
std::shared_ptr<RunHub> RunHub::create(DeliveryTiming delivery, WatchTiming watch) {
    return std::shared_ptr<RunHub>(new RunHub(delivery, watch));
}

// The table and the watcher are moved out under the lock and ended without it, since ending them
// means waiting for their threads.
RunHub::~RunHub() {
    std::map<std::string, Subscription> subscriptions;
    std::optional<Watcher> watcher;
    {
        std::lock_guard guard(lock_);
        subscriptions = std::move(subscriptions_);
        watcher = std::move(watcher_);
    }
    for (auto& [_, subscription] : subscriptions) end_subscription(std::move(subscription));
    if (watcher) join_run_watch_thread(std::move(*watcher));
}

void RunHub::end_subscription(Subscription subscription) {
    {
        // Set under the mailbox's lock, so the delivery thread cannot check `closed`, miss the
        // wake that follows and then sleep on. The join below waits for a sink call already
        // running.
        std::lock_guard guard(subscription.mailbox->lock);
        subscription.mailbox->closed = true;
    }
    subscription.mailbox->wake.notify_all();
    if (!subscription.thread.joinable()) return;
    // A plugin removed from its own delivery (its sink stopped) lets the thread end by itself.
    if (subscription.thread.get_id() == std::this_thread::get_id())
        subscription.thread.detach();
    else
        subscription.thread.join();
}

void RunHub::join_run_watch_thread(Watcher watcher) {
    watcher.channel->send(WatchStop{});
    if (!watcher.thread.joinable()) return;
    // The watcher may hold the hub's last reference for a moment while it publishes.
    if (watcher.thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself. It can finish alone, because it holds the channel and its
        // flags by shared_ptr.
        watcher.thread.detach();
        return;
    }
    watcher.thread.join();
    // Read after the join, when the flag can no longer change.
    if (watcher.panicked->load()) app::log_error("[drovik] the watching thread panicked");
}

void RunHub::subscribe(const std::string& plugin_id, RunChangeSink sink) {
    auto mailbox = std::make_shared<RunMailbox>();
    std::weak_ptr<RunHub> weak = weak_from_this();
    // The thread may run before the subscription is in the table; it just waits on its empty
    // mailbox. It holds the hub weakly, so a subscription does not keep the hub alive.
    std::thread thread([mailbox, sink = std::move(sink), weak, plugin_id, timing = delivery_] {
        platform::set_thread_name("plugin-drovik-" + plugin_id);
        deliver_run_changes(*mailbox, sink, timing);
        bool stopped;
        {
            std::lock_guard guard(mailbox->lock);
            // Still open means the sink answered false; a closed mailbox means that somebody else
            // is already removing this subscription.
            stopped = !mailbox->closed;
        }
        if (!stopped) return;
        auto hub = weak.lock();
        if (!hub) return;
        bool current;
        {
            std::lock_guard guard(hub->lock_);
            auto it = hub->subscriptions_.find(plugin_id);
            // The plugin may have subscribed again under the same id meanwhile; comparing the
            // mailboxes keeps this old thread from removing the new subscription.
            current = it != hub->subscriptions_.end() && it->second.mailbox == mailbox;
        }
        // Called after the lock is released, since removal takes it again. Removal then reaches
        // end_subscription on this very thread, which detaches it.
        if (current) hub->remove_run_viewer_plugin(plugin_id);
    });
    std::optional<Subscription> earlier;
    {
        std::lock_guard guard(lock_);
        if (auto it = subscriptions_.find(plugin_id); it != subscriptions_.end()) {
            earlier = std::move(it->second);
            subscriptions_.erase(it);
        }
        subscriptions_.emplace(plugin_id, Subscription{mailbox, std::move(thread)});
        start_watcher_locked();
    }
    // The replaced subscription ends outside the lock: its thread may be waiting for `lock_`
    // above, and joining it with the lock held would never return.
    if (earlier) end_subscription(std::move(*earlier));
}

void RunHub::remove_run_viewer_plugin(const std::string& plugin_id) {
    std::optional<Subscription> removed;
    std::optional<Watcher> watcher;
    {
        std::lock_guard guard(lock_);
        auto it = subscriptions_.find(plugin_id);
        if (it == subscriptions_.end()) return;
        removed = std::move(it->second);
        subscriptions_.erase(it);
        // The last subscription takes the watcher with it; the exchange leaves `watcher_` empty,
        // so a later subscribe starts a new one.
        if (subscriptions_.empty()) watcher = std::exchange(watcher_, std::nullopt);
    }
    {
        std::lock_guard guard(shown_lock_);
        std::erase_if(shown_, [&](const auto& entry) { return entry.second.plugin_id == plugin_id; });
    }
    // Both locks are released by now. The watcher's publish() needs `lock_`, so joining it under
    // that lock could wait forever.
    end_subscription(std::move(*removed));
    if (watcher) join_run_watch_thread(std::move(*watcher));
}

bool RunHub::attach_runs_source(RunsSource source) {
    // A later source replaces the earlier one and the watch is asked for again (a watcher already
    // running goes on with the source it started with); the registry keeps its first listener.
    auto registry = source.registry;
    {
        // Released before `lock_` is taken: start_watcher_locked takes this lock while holding
        // `lock_`, and the opposite order here could deadlock.
        std::lock_guard guard(source_lock_);
        source_ = std::move(source);
    }
    const bool listening = registry && registry->set_listener(std::make_shared<Listener>(weak_from_this()));
    std::lock_guard guard(lock_);
    start_watcher_locked();
    return listening;
}

std::optional<RunsSource> RunHub::runs_source() const {
    std::lock_guard guard(source_lock_);
    return source_;
}

// The caller holds `lock_`. Does nothing until there are both a subscription and a source with a
// registry, so subscribe and attach_runs_source can come in either order.
void RunHub::start_watcher_locked() {
    if (watcher_ || subscriptions_.empty()) return;
    auto source = runs_source();
    if (!source || !source->registry) return;
    auto channel = std::make_shared<Channel>();
    auto panicked = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([channel, panicked, weak = weak_from_this(), source = std::move(*source),
                        live = live_watches_, timing = watch_] {
        platform::set_thread_name("plugin-drovik-watch");
        // What the watcher throws (a source's callback, a file system it did not expect) ends the
        // watching, not the program; the join says so.
        try {
            // Declared inside the try, so its destructor drops the watches before the channel is
            // closed, also after an exception.
            RunWatcher watcher(channel, weak, source, live, timing);
            watcher.loop();
        } catch (...) {
            panicked->store(true);
        }
        // On a normal end and after an exception alike, later messages are dropped instead of
        // piling up.
        channel->close();
    });
    watcher_ = Watcher{std::move(channel), std::move(thread), std::move(panicked)};
}

bool RunHub::watcher_running() const {
    std::lock_guard guard(lock_);
    return watcher_.has_value();
}

// Merges the changes into each mailbox and calls no sink, so a slow plugin holds up neither the
// watcher nor the other plugins.
void RunHub::publish(const std::vector<RunChange>& changes) {
    if (changes.empty()) return;
    std::lock_guard guard(lock_);
    for (auto& [_, subscription] : subscriptions_) {
        auto& mailbox = *subscription.mailbox;
        {
            std::lock_guard box(mailbox.lock);
            for (const auto& change : changes) {
                if (auto* b = std::get_if<RunBorn>(&change)) mailbox.born.insert(b->ordinal);
                if (auto* g = std::get_if<RunGrew>(&change))
                    for (const auto& file : g->files) mailbox.grew[g->ordinal][file.name] = file.size;
                if (auto* f = std::get_if<RunFinished>(&change)) mailbox.finished[f->ordinal] = f->exit;
                // Only the first change since the last delivery sets the time, from which
                // deliver_run_changes counts its deadline.
                if (!mailbox.pending_since) mailbox.pending_since = Clock::now();
            }
        }
        mailbox.wake.notify_all();
    }
}

bool RunHub::notify_view_shown(const std::string& view_id, ShownView view) {
    std::lock_guard guard(shown_lock_);
    // True when the view was not known yet, false when an earlier entry of that id was replaced.
    return shown_.insert_or_assign(view_id, std::move(view)).second;
}

void RunHub::forget_window_views(const std::string& window) {
    std::lock_guard guard(shown_lock_);
    std::erase_if(shown_, [&](const auto& entry) { return entry.second.window == window; });
}

void RunHub::notify_view_hidden(const std::string& view_id) {
    std::lock_guard guard(shown_lock_);
    shown_.erase(view_id);
}

std::optional<ShownView> RunHub::shown_view(const std::string& view_id) const {
    std::lock_guard guard(shown_lock_);
    return shown_view_locked(view_id);
}

// The caller holds the shown-views lock, as set_plugin_view does across its send. The answer is a
// copy, so it can be used after the lock is released.
std::optional<ShownView> RunHub::shown_view_locked(const std::string& view_id) const {
    auto it = shown_.find(view_id);
    if (it == shown_.end()) return std::nullopt;
    return it->second;
}

}  // namespace tarnwick::plugins::runviewer
