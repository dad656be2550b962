/*
 * Gathers raw change reports from folder watches into one batch per root and passes each batch to
 * the listeners once the root has gone quiet. The watch callbacks put lists of changes into a
 * queue under a lock; a single thread takes them out, feeds them to a WatchCoalescer that no other
 * thread touches, and sleeps until the next batch is due. Exclude and ignore rules drop changes
 * before they are recorded. apply_disk_changes then brings a batch to the stores and the page of
 * each thread that has the root.
 */
#include "editor/documents/disk_watch.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/error_log.h"
#include "core/regular_file.h"
#include "core/shared_ops.h"
#include "platform/watcher.h"

namespace tarnwick::editor::documents {

namespace {

using namespace std::chrono_literals;

// A batch is due kQuiet after the last change or kCeiling after the first, whichever comes sooner.
// A lone change at 0 ms counts as last seen at 125 ms (kSettle) and is due at 225 ms; changes that
// keep coming every 50 ms go out at 1000 ms.
constexpr auto kQuiet = 100ms;
constexpr auto kCeiling = 1s;
constexpr auto kSettle = 125ms;

// Leaves out the leading slash and empty parts, so "/a/b" and "/a/b/" both give "a", "b" and
// compare as equal.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path)
        if (!part.empty() && part != "/") out.push_back(part.string());
    return out;
}

// The part of `path` after `root`, component by component; none when it is not under it.
std::optional<std::vector<std::string>> relative_parts(const fs::path& root, const fs::path& path) {
    const auto r = components(root);
    const auto p = components(path);
    // The root itself gives an empty list, which callers tell apart from none. For root "/a/b",
    // "/a/b/c" gives "c" and "/a/bc" gives none.
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
    return std::vector<std::string>(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end());
}

// Folds a new change into the one already recorded for a path, so a batch lists the path once.
// Created then modified stays created, removed then created becomes modified, since the listeners
// knew the file before, and a removal replaces whatever was recorded.
WatchChangeKind merged(std::optional<WatchChangeKind> recorded, WatchChangeKind next) {
    using enum WatchChangeKind;
    if (!recorded || next == removed) return next;
    if (*recorded == removed) return modified;
    if (*recorded == created) return created;
    return next;
}

constexpr std::size_t kRulesFileLimit = 4u << 20;

// The files go into one matcher in the order given, so the caller lists the file with the weaker
// rules first. None is returned when no file yields a rule, which lets ignored() pass over the
// folder.
std::optional<app::IgnoreMatcher> read_rules(const std::vector<fs::path>& files) {
    app::IgnoreMatcher matcher;
    for (const auto& file : files) {
        // A FIFO in the place of an ignore file would hold the watcher: only regular files are read.
        auto text = app::read_regular_file(file, kRulesFileLimit);
        if (!text) continue;
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);) {
            // getline leaves the '\r' of a CRLF line in place, where it would become part of the
            // pattern.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            matcher.add_line(line);
        }
    }
    if (matcher.size() == 0) return std::nullopt;
    return matcher;
}

}  // namespace

bool ExcludeMatcher::excludes(const fs::path& relative) const {
    // Where compiled globs are present they alone decide, and the plain `globs` are not consulted.
    if (compiled.globs) return is_path_or_ancestor_excluded(compiled, app::joined(components(relative), "/"));
    std::string prefix;
    for (const auto& part : components(relative)) {
        // Each leading part of the path is tried, so an excluded folder takes its contents with
        // it: "a/target/x" is tested as "a", "a/target" and "a/target/x".
        prefix += prefix.empty() ? part : "/" + part;
        for (const auto& glob : globs)
            if (app::wildmatch(glob, prefix, true)) return true;
    }
    return false;
}

ExcludeMatcher default_exclude_matcher() { return {{"**/.git", "**/node_modules", "**/target"}}; }

// Ids count up and are not given out again after a removal, so an old id can't remove a newer
// listener.
std::uint64_t WatchListeners::add(WatchListener listener) {
    std::lock_guard guard(lock_);
    listeners_.emplace_back(next_, std::make_shared<const WatchListener>(std::move(listener)));
    return next_++;
}

// An unknown id changes nothing. A list taken by copy() before the removal still holds the
// listener, so one more call can reach it after this returns.
void WatchListeners::remove(std::uint64_t id) {
    std::lock_guard guard(lock_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// The list is copied so that listeners are called without the lock held; a listener may then add
// or remove listeners itself, which would otherwise lock the same mutex twice.
std::vector<std::shared_ptr<const WatchListener>> WatchListeners::copy() const {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<const WatchListener>> out;
    for (const auto& [id, listener] : listeners_) out.push_back(listener);
    return out;
}

WatchCoalescer::WatchCoalescer(std::vector<WatchRoot> roots, std::shared_ptr<WatchFilters> filters)
    : roots_(std::move(roots)), filters_(std::move(filters)) {}

void WatchCoalescer::note_pending_root(const fs::path& root, WatchClock::time_point first,
                                       WatchClock::time_point last) {
    // Has to run before `pending_[root]` is filled, because only a fresh entry gets its times set
    // here. Later changes widen the span, and min and max keep it right when they arrive out of
    // order.
    auto [at, fresh] = pending_.try_emplace(root);
    if (fresh) {
        at->second.first_seen = first;
        at->second.last_seen = last;
        return;
    }
    at->second.first_seen = std::min(at->second.first_seen, first);
    at->second.last_seen = std::max(at->second.last_seen, last);
}

const std::optional<app::IgnoreMatcher>& WatchCoalescer::rules_of(const fs::path& root,
                                                                  const fs::path& folder) {
    // A folder without rules is cached as well, so its files are read once and not again for every
    // change below it. The returned reference points into the cache and ends with its entry.
    auto& cache = ignore_cache_[root];
    auto found = cache.find(folder);
    if (found != cache.end()) return found->second;
    // As git reads them: the root's .gitignore overrides the repository's exclude file.
    std::vector<fs::path> files;
    if (components(folder) == components(root)) files.push_back(root / ".git" / "info" / "exclude");
    files.push_back(folder / ".gitignore");
    return cache.emplace(folder, read_rules(files)).first->second;
}

bool WatchCoalescer::ignored(const fs::path& root, const fs::path& path) {
    // The cached rules of the folder are dropped before any are consulted, so this change and the
    // following ones are judged by the new file.
    if (path.filename() == ".gitignore") ignore_cache_[root].erase(path.parent_path());
    std::error_code ec;
    // A link is not followed, so a link to a folder counts as a file, and so does a path that is
    // already gone. With git's rules a pattern like "build/" matches folders only.
    const bool is_folder = fs::is_directory(fs::symlink_status(path, ec));
    // Climbs from the path up to the root and takes the first verdict it meets, so the rules of a
    // nearer folder win over those of the root.
    for (fs::path folder = path;; folder = folder.parent_path()) {
        auto rel = relative_parts(root, folder);
        if (!rel) break;
        if (const auto& rules = rules_of(root, folder)) {
            const auto inside = *relative_parts(folder, path);
            if (!inside.empty()) {
                // The path itself, then each of its folders inside `folder`, nearest first.
                for (std::size_t n = inside.size(); n > 0; --n) {
                    const auto text =
                        app::joined({inside.begin(), inside.begin() + static_cast<std::ptrdiff_t>(n)}, "/");
                    // For "a/b/c.o" seen from the root this tests "a/b/c.o", then "a/b", then "a".
                    // The shorter ones are folders by nature; only the full path needs
                    // `is_folder`.
                    const auto verdict = rules->match(text, n == inside.size() ? is_folder : true);
                    if (verdict == app::IgnoreMatcher::Verdict::ignored) return true;
                    if (verdict == app::IgnoreMatcher::Verdict::allowed) return false;
                }
            }
        }
        // The root is the last folder looked at. The second test ends the climb at the top of the
        // file system, where parent_path returns the same path.
        if (rel->empty() || folder == folder.parent_path()) break;
    }
    return false;
}

void WatchCoalescer::handle(const WatchChange& change, WatchClock::time_point received) {
    const WatchRoot* chosen = nullptr;
    std::vector<std::string> rest;
    std::size_t depth = 0;
    for (const auto& root : roots_) {
        // Reports may name the root as it was given or in its normalized form, so both are tried.
        auto rel = relative_parts(root.path, change.path);
        if (!rel) rel = relative_parts(root.normalized, change.path);
        if (!rel) continue;
        const auto size = components(root.path).size();
        // The deepest root wins: with roots "/w" and "/w/lib", a change to "/w/lib/x" belongs to
        // "/w/lib". Between roots of equal depth the later one is taken.
        if (!chosen || size >= depth) {
            chosen = &root;
            rest = std::move(*rel);
            depth = size;
        }
    }
    if (!chosen) return;
    // The path is rebuilt on the root as it was given. If "/link" normalizes to "/real", a change
    // to "/real/a" is recorded as "/link/a".
    fs::path shown = chosen->path;
    for (const auto& part : rest) shown /= part;
    const auto last = std::max(change.time + kSettle, received);
    if (!rest.empty() && rest.front() == ".git") {
        // Inside .git only the index and HEAD are of interest; they are kept apart from file
        // changes and skip the filters. Whatever else changes there is dropped.
        if (rest.size() == 2 && (rest[1] == "index" || rest[1] == "HEAD")) {
            note_pending_root(chosen->path, change.time, last);
            pending_[chosen->path].git.insert(shown);
        }
        return;
    }
    bool gitignore = false;
    if (!rest.empty()) {
        // The filters are shared, so they are read under their lock; the flag is copied out so
        // that `ignored`, which may read files, runs without it. A matcher of the root's own
        // replaces the fallback and is not added to it.
        std::lock_guard guard(filters_->lock);
        const auto own = filters_->per_root.find(chosen->path);
        const ExcludeMatcher* matcher = own != filters_->per_root.end() ? &own->second
                                        : filters_->fallback            ? &*filters_->fallback
                                                                        : nullptr;
        if (matcher && matcher->excludes(app::joined(rest, "/"))) return;
        gitignore = filters_->gitignore;
    }
    if (gitignore && ignored(chosen->path, shown)) return;
    note_pending_root(chosen->path, change.time, last);
    auto& changes = pending_[chosen->path].changes;
    const auto found = changes.find(shown);
    changes[shown] =
        merged(found == changes.end() ? std::nullopt : std::optional(found->second), change.kind);
}

// The earliest time at which some root is due, or none when nothing waits, in which case run()
// sleeps until it is woken.
std::optional<WatchClock::time_point> WatchCoalescer::next_flush_deadline() const {
    std::optional<WatchClock::time_point> next;
    for (const auto& [root, pending] : pending_) {
        const auto due = std::min(pending.last_seen + kQuiet, pending.first_seen + kCeiling);
        if (!next || due < *next) next = due;
    }
    return next;
}

std::vector<WatchBatch> WatchCoalescer::flush(WatchClock::time_point now) {
    std::vector<WatchBatch> batches;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Must stay the same sum as in next_flush_deadline. If this one came out later, run()
        // would wake at the deadline, find nothing due and go round without sleeping.
        const auto due = std::min(it->second.last_seen + kQuiet, it->second.first_seen + kCeiling);
        if (due > now) {
            ++it;
            continue;
        }
        WatchBatch batch{it->first, {}, {}, {}, {it->second.git.begin(), it->second.git.end()}};
        for (const auto& [path, kind] : it->second.changes)
            (kind == WatchChangeKind::created    ? batch.created
             : kind == WatchChangeKind::modified ? batch.modified
                                                 : batch.removed)
                .push_back(path);
        batches.push_back(std::move(batch));
        it = pending_.erase(it);
    }
    return batches;
}

// `lock` guards `queue` and `closed`. The coalescer is not a member: it is moved into run() and
// belongs to that thread.
struct DiskWatcher::Impl {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::vector<WatchChange>> queue;
    bool closed = false;
    std::vector<std::unique_ptr<platform::FolderWatcher>> watches;
    std::thread thread;

    void send(std::vector<WatchChange> changes) {
        {
            std::lock_guard guard(lock);
            if (closed) return;
            queue.push_back(std::move(changes));
        }
        wake.notify_one();
    }

    void run(WatchCoalescer coalescer, std::shared_ptr<WatchListeners> listeners) {
        std::unique_lock guard(lock);
        for (;;) {
            const auto deadline = coalescer.next_flush_deadline();
            // The wait tests `closed` and the queue under the lock, so a wake-up sent before the
            // thread sleeps is not lost.
            if (queue.empty() && !closed) {
                if (deadline)
                    wake.wait_until(guard, *deadline, [&] { return closed || !queue.empty(); });
                else
                    wake.wait(guard, [&] { return closed || !queue.empty(); });
            }
            // Closing drops what is still queued or pending; no last batch is sent.
            if (closed) return;
            if (!queue.empty()) {
                auto changes = std::move(queue.front());
                queue.pop_front();
                // Handling a change can read ignore files, so the lock is released and the
                // callbacks can go on queueing.
                guard.unlock();
                const auto received = WatchClock::now();
                for (const auto& change : changes) coalescer.handle(change, received);
                guard.lock();
                // Goes back for the rest of the queue first: a flush happens only once it is
                // empty, so changes already received join the batch.
                continue;
            }
            guard.unlock();
            // Listeners run on this thread without the lock. A slow one holds up later batches
            // while new changes gather in the queue.
            for (const auto& batch : coalescer.flush(WatchClock::now()))
                for (const auto& listener : listeners->copy()) (*listener)(batch);
            guard.lock();
        }
    }
};

DiskWatcher::DiskWatcher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DiskWatcher::~DiskWatcher() {
    impl_->watches.clear();  // no more changes are sent
    {
        // Set under the lock, so the change can't fall between the thread's test of `closed` and
        // its going to sleep.
        std::lock_guard guard(impl_->lock);
        impl_->closed = true;
    }
    impl_->wake.notify_one();
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id())
            impl_->thread.detach();
        else
            impl_->thread.join();
    }
}

Result<std::unique_ptr<DiskWatcher>> DiskWatcher::start(std::vector<fs::path> roots,
                                                        std::shared_ptr<WatchFilters> filters,
                                                        std::shared_ptr<WatchListeners> listeners) {
    // The watches start before the thread does; changes reported in between wait in the queue.
    auto impl = std::make_shared<Impl>();
    std::vector<WatchRoot> watched;
    // No watch under dependency and build folders, nor inside .git but for .git itself.
    platform::WatchScope scope{
        .recursive = true, .skip = [](const fs::path& relative) {
            const auto parts = components(relative);
            if (!parts.empty() && parts.front() == ".git") return parts.size() > 1;
            return std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
                return part == "node_modules" || part == "target" || part == ".git";
            });
        }};
    for (const auto& root : roots) {
        watched.push_back({root, app::normalize_path(root)});
        // The watches belong to Impl, so a shared pointer in their callback would form a cycle and
        // keep it alive.
        std::weak_ptr<Impl> weak = impl;
        auto watch = platform::FolderWatcher::start(
            root,
            [weak](const platform::WatchBatch& batch) {
                auto self = weak.lock();
                if (!self) return;
                const auto now = WatchClock::now();
                std::vector<WatchChange> changes;
                for (const auto& path : batch.paths) {
                    std::error_code ec;
                    // The kind comes from what is on disk now, so a file created and already gone
                    // is reported as removed. Links are not followed: one that leads nowhere still
                    // counts as present.
                    const bool present = fs::exists(fs::symlink_status(path, ec));
                    const bool created = std::binary_search(batch.created.begin(), batch.created.end(), path);
                    changes.push_back({path, now,
                                       !present  ? WatchChangeKind::removed
                                       : created ? WatchChangeKind::created
                                                 : WatchChangeKind::modified});
                }
                if (!changes.empty()) self->send(std::move(changes));
            },
            {}, scope);
        // One root that can't be watched fails the whole start, and the watches already made go
        // away with `impl`.
        if (!watch) return std::unexpected(errors::disk_watch_failed(watch.error().message()));
        impl->watches.push_back(std::move(*watch));
    }
    try {
        impl->thread = std::thread([impl = impl.get(),
                                    coalescer = WatchCoalescer(std::move(watched), std::move(filters)),
                                    listeners = std::move(listeners)]() mutable {
            ::pthread_setname_np(::pthread_self(), "vfs-watch");
            impl->run(std::move(coalescer), std::move(listeners));
        });
    } catch (const std::system_error& e) {
        return std::unexpected(
            errors::disk_watch_failed(std::string("could not start the coalescer: ") + e.what()));
    }
    return std::unique_ptr<DiskWatcher>(new DiskWatcher(std::move(impl)));
}

// The batch's git paths are not part of the payload.
nlohmann::ordered_json fs_changed_payload(const std::string& thread_id, const WatchBatch& batch) {
    auto texts = [](const std::vector<fs::path>& paths) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& path : paths) out.push_back(path.string());
        return out;
    };
    nlohmann::ordered_json out;
    out["threadId"] = thread_id;
    out["root"] = batch.root.string();
    out["created"] = texts(batch.created);
    out["modified"] = texts(batch.modified);
    out["removed"] = texts(batch.removed);
    return out;
}

void apply_disk_changes(const DiskSyncPorts& ports, const WatchBatch& batch) {
    // A batch with nothing but git paths ends here, without a sync or an event.
    if (batch.created.empty() && batch.modified.empty() && batch.removed.empty()) return;
    std::vector<fs::path> changed = batch.created;
    changed.insert(changed.end(), batch.modified.begin(), batch.modified.end());
    changed.insert(changed.end(), batch.removed.begin(), batch.removed.end());
    // Open documents are synced before the event goes out, so the page hears of the change after
    // the stores have tried to take it in. A failed sync is logged and stops neither the event nor
    // the other threads; a thread without a store gets just the event.
    for (const auto& thread : ports.threads_with_root(batch.root)) {
        if (auto store = ports.stores.existing_store(thread))
            if (auto synced = store->sync_documents_under(changed); !synced)
                app::log_error("[editor] a change on disk could not be applied: " + synced.error().message);
        if (ports.emit_fs_changed) ports.emit_fs_changed(thread, batch);
    }
}

}  // namespace tarnwick::editor::documents
