/*
 * Follows up to three marker files per session through inotify and tells a sink when one turns on
 * or off. Each file has its own Watch and thread: a folder event wakes poll, the thread drains the
 * queue, moves its folder watch if needed, looks at the file again and calls the sink only when
 * the answer changed. The mutex_ guards the table of sessions, while each Watch is halted after
 * that lock is released. Stopping goes the other way: halt sets a flag, wakes the thread through
 * an eventfd and joins it.
 */
#include "sessions/marks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/error_log.h"
#include "platform/process.h"
#include "sessions/prompt_reports.h"

namespace tarnwick::sessions {

namespace {

// Writes and touches too: a leftover mark turns on when the new agent writes it again.
constexpr std::uint32_t kMarkFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                          IN_ONLYDIR;

// File times are stamped from the kernel's coarse clock, a tick behind the one `since` is read from.
constexpr auto kMarkClockSlack = std::chrono::milliseconds(50);

// The mark is there, and written by this session's agent: not before `since`.
bool mark_file_exists(const fs::path& file, const std::optional<fs::file_time_type>& since) {
    std::error_code ec;
    if (!fs::exists(file, ec) || ec) return false;
    if (!since) return true;
    const auto written = fs::last_write_time(file, ec);
    // With `since` at 10.000 s, a file written at 9.960 s counts, because 10.010 is not before
    // 10.000; one written at 9.940 s reaches only 9.990 and stays off.
    return !ec && written + kMarkClockSlack >= *since;
}

// The nearest folder at or above `folder` that exists; a path that cannot be examined counts as
// missing.
std::optional<fs::path> nearest_existing_folder(fs::path folder) {
    // With /r/a/b missing and /r present, this tries /r/a/b, then /r/a, then returns /r. The root
    // is its own parent, which ends the climb.
    while (true) {
        std::error_code ec;
        if (fs::is_directory(folder, ec) && !ec) return folder;
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        folder = folder.parent_path();
    }
}

}  // namespace

struct MarkWatches::Watch {
    // The watcher slot: the inotify descriptor, -1 once the watch stops.
    std::mutex slot;
    int inotify_fd = -1;
    int wd = -1;
    // An eventfd that shares the poll with inotify. The poll has no timeout, so halt needs this to
    // end a quiet watch.
    int wake_fd = -1;
    // The state last announced. It is atomic because marks() reads it while the thread may be
    // changing it.
    std::atomic<bool> on{false};
    std::atomic<bool> stop{false};
    std::thread thread;
    // Owned by the mark's thread once it runs.
    std::string id;
    MarkKind kind = MarkKind::waiting;
    fs::path file;
    fs::path watched;
    std::optional<fs::file_time_type> since;
    MarkSink sink;

    ~Watch() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    // Moves the folder watch to the nearest existing folder of the mark; true when it moved.
    bool rewatch() {
        // The caller repeats this until it answers false. A deeper folder may appear between the
        // lookup and the new watch, and its creation would then raise no event here.
        auto folder = nearest_existing_folder(file.parent_path());
        if (!folder || *folder == watched) return false;
        std::lock_guard lock(slot);
        if (inotify_fd < 0) return false;
        const int added = ::inotify_add_watch(inotify_fd, folder->c_str(), kMarkFolderMask);
        if (added < 0) return false;
        // The new folder is added before the old one is dropped. Adding a folder that is already
        // watched gives back the same wd, and removing that would leave nothing watched.
        if (wd >= 0 && wd != added) (void)::inotify_rm_watch(inotify_fd, wd);
        wd = added;
        watched = *folder;
        return true;
    }

    void run() {
        platform::set_thread_name("agent-waiting");
        alignas(inotify_event) std::array<char, 8 * 1024> buffer{};
        while (true) {
            std::array<pollfd, 2> fds{{{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stop.load() || (fds[1].revents & POLLIN)) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            // The events themselves are thrown away, since the state is read from disk below. The
            // descriptor is non-blocking, so the loop ends once the queue is empty; anything left
            // in it would wake poll again at once.
            while (::read(inotify_fd, buffer.data(), buffer.size()) > 0) {
            }
            if (stop.load()) return;
            while (rewatch()) {
            }
            const bool now = mark_file_exists(file, since);
            // A burst of events gives at most one call: rewriting a mark that is already on
            // exchanges true for true and stays silent.
            if (on.exchange(now) != now) sink(id, kind, now);
        }
    }

    void halt() {
        stop.store(true);
        {
            std::lock_guard lock(slot);
            const std::uint64_t one = 1;
            if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
        }
        // A sink may stop its own watch. A thread cannot join itself, so it is detached, and its
        // captured pointer keeps the Watch alive until run returns.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

namespace {

std::shared_ptr<MarkWatches::Watch> start_mark_watch(std::string_view id,
                                                     const std::optional<std::string>& relative,
                                                     const fs::path& root, MarkKind kind,
                                                     const MarkSink& sink,
                                                     const std::optional<fs::file_time_type>& since) {
    if (!relative) return nullptr;
    auto file = join_relative_inside(root, *relative);
    if (!file) return nullptr;
    auto watch = std::make_shared<MarkWatches::Watch>();
    watch->id = std::string(id);
    watch->kind = kind;
    watch->file = *file;
    watch->since = since;
    watch->sink = sink;
    const auto refuse = [&] {
        app::log_error("[waiting] '" + std::string(id) + "' declares a channel that could not be watched");
        return nullptr;
    };
    watch->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!file->has_parent_path() || watch->inotify_fd < 0 || watch->wake_fd < 0) return refuse();
    // The folder is watched before the first look at the file. A mark that appears in between is
    // either found by that look or waits as a queued event for the thread.
    while (watch->rewatch()) {
    }
    if (watch->wd < 0) return refuse();
    const bool present = mark_file_exists(*file, since);
    if (present) sink(id, kind, true);
    watch->on.store(present);
    try {
        // The thread keeps its watch alive until it ends, even when the stop comes from its own sink.
        watch->thread = std::thread([watch] { watch->run(); });
    } catch (const std::system_error&) {
        return refuse();
    }
    return watch;
}

void halt_entry(const std::array<std::shared_ptr<MarkWatches::Watch>, 3>& entry) {
    for (const auto& watch : entry)
        if (watch) watch->halt();
}

}  // namespace

MarkWatches::~MarkWatches() { clear(); }

void MarkWatches::clear() {
    std::map<std::string, Entry, std::less<>> taken;
    {
        // The table is emptied under the lock and halted outside it. Halting joins a thread whose
        // sink may call back into this object and wait for mutex_.
        std::lock_guard lock(mutex_);
        taken.swap(watches_);
    }
    for (const auto& [id, entry] : taken) halt_entry(entry);
}

void MarkWatches::watch(std::string_view id, const profiles::AgentProfile& profile, const fs::path& root,
                        const MarkSink& sink, std::optional<fs::file_time_type> since) {
    unwatch(id, sink);
    Entry entry{start_mark_watch(id, profile.waiting_file, root, MarkKind::waiting, sink, since),
                start_mark_watch(id, profile.working_file, root, MarkKind::working, sink, since),
                start_mark_watch(id, profile.error_file, root, MarkKind::error, sink, since)};
    if (!entry[0] && !entry[1] && !entry[2]) return;
    // Holds an entry that another caller put in after the unwatch above; it is halted without an
    // announcement.
    Entry replaced;
    {
        std::lock_guard lock(mutex_);
        auto& slot = watches_[std::string(id)];
        replaced = std::exchange(slot, std::move(entry));
    }
    halt_entry(replaced);
}

void MarkWatches::unwatch(std::string_view id, const MarkSink& sink) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = watches_.find(id);
        if (it == watches_.end()) return;
        entry = std::move(it->second);
        watches_.erase(it);
    }
    std::array<bool, 3> was_on{};
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (!entry[i]) continue;
        entry[i]->halt();
        // Read after the halt: once the thread is joined, no later change can slip past the final
        // announcement.
        was_on[i] = entry[i]->on.load();
    }
    // The index doubles as the MarkKind, so the entry order in watch() must follow the enum: 0
    // waiting, 1 working, 2 error.
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (was_on[i] && sink) sink(id, static_cast<MarkKind>(i), false);
}

bool MarkWatches::watched(std::string_view id) {
    std::lock_guard lock(mutex_);
    return watches_.contains(id);
}

std::vector<AgentMarks> MarkWatches::marks() {
    std::vector<AgentMarks> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : watches_) {
            const auto on = [&](std::size_t i) { return entry[i] && entry[i]->on.load(); };
            out.push_back({id, on(0), on(1), on(2)});
        }
    }
    std::sort(out.begin(), out.end(), [](const AgentMarks& a, const AgentMarks& b) {
        return std::tie(a.thread_id, a.waiting, a.working, a.error) <
               std::tie(b.thread_id, b.waiting, b.working, b.error);
    });
    return out;
}

}  // namespace tarnwick::sessions
