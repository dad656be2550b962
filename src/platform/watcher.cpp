/*
 * Turns inotify events into batches of changed paths on a thread of its own. start() sets up the
 * descriptors and the watches before the thread exists; afterwards run() polls, drain() gathers
 * paths into two sets and deliver() hands them to the handler once the folder has been quiet. The
 * destructor writes to an eventfd to wake and end the thread. The thread and the FolderWatcher
 * share one Impl, whose atomics are what the owner may read while the thread works.
 */
#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::platform {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string errno_text(int error) { return std::system_category().message(error); }

std::atomic<std::uint64_t> watcher_stops{0};

}  // namespace

// The state shared by the thread and the FolderWatcher. The map of folders, the scope and the
// handler are used by start() before the thread begins and by the thread alone afterwards, so they
// need no lock; partial and busy are read from other threads and are atomic.
struct FolderWatcher::Impl {
    std::filesystem::path folder;
    WatchHandler handler;
    WatchTiming timing;
    WatchScope scope;
    std::map<int, std::filesystem::path> folders;  // watch descriptor -> its folder
    int root_wd = -1;
    int inotify_fd = -1;
    int wake_fd = -1;  // written to stop the thread
    std::thread thread;
    // A sub-folder could not be watched (the inotify watch limit): changes below it go unseen.
    std::atomic<bool> partial{false};
    // From a look at inotify until what it read has been handed over.
    std::atomic<bool> busy{false};

    // Runs when the last share goes, so the descriptors outlive the thread that polls them. The
    // checks against -1 let start() return early from any failed step and still close what it had
    // opened.
    ~Impl() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    // Watches a sub-folder and, below it, what the scope allows, down to kWatchDepth below the
    // watched folder (deeper ones make the watch partial); folders that vanish meanwhile are passed
    // over. One folder is listed at a time, so a deep chain holds no stream per level.
    void add_tree(const std::filesystem::path& top) {
        std::vector<std::pair<std::filesystem::path, std::size_t>> waiting;
        const auto top_relative = top.lexically_relative(folder);
        // The depth is the number of parts below the watched folder: with /a watched, /a/b has
        // depth 1 and /a/b/c depth 2. It is computed here because drain() also calls this for a
        // folder that appears deep in the tree.
        waiting.emplace_back(
            top, static_cast<std::size_t>(std::distance(top_relative.begin(), top_relative.end())));
        while (!waiting.empty()) {
            auto [dir, depth] = std::move(waiting.back());
            waiting.pop_back();
            // A refused folder is neither watched nor listed, so nothing below it is reached
            // either.
            if (scope.skip && scope.skip(dir.lexically_relative(folder))) continue;
            int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), kWatchMask | IN_ONLYDIR | IN_DONT_FOLLOW);
            if (wd < 0) {
                // ENOENT and ENOTDIR mean the folder vanished or was replaced, for example by a
                // link, which IN_DONT_FOLLOW refuses to follow. Any other error leaves an existing
                // folder unseen.
                if (errno != ENOENT && errno != ENOTDIR) partial = true;
                continue;
            }
            // The watch is in place before the folder is listed, so a sub-folder made during the
            // listing is found by the listing, by an event, or by both. Seeing it twice does no
            // harm: inotify returns the same descriptor for the same folder and this entry is just
            // written again.
            folders[wd] = dir;
            std::error_code ec;
            for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code kind_ec;
                if (it->symlink_status(kind_ec).type() != std::filesystem::file_type::directory) continue;
                // A folder at depth 128 is still watched; its first sub-folder sets partial and
                // ends the listing, since its other sub-folders would be just as deep.
                if (depth >= kWatchDepth) {
                    partial = true;
                    break;
                }
                waiting.emplace_back(it->path(), depth + 1);
            }
        }
    }

    // Reads what inotify has; answers false when the watch is over (the folder went away).
    bool drain(std::set<std::filesystem::path>& pending, std::set<std::filesystem::path>& created) {
        // inotify puts whole events into the buffer, each a fixed header followed by `len` bytes
        // of name, so the loop below steps by both. The alignment lets the header be read in
        // place.
        alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
        bool alive = true;
        for (;;) {
            const ssize_t n = ::read(inotify_fd, buffer.data(), buffer.size());
            // The descriptor does not block, so an emptied queue ends the loop with an error from
            // read instead of a wait.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_IGNORED) {
                    // The kernel sends IN_IGNORED when a watch has ended, and its descriptor then
                    // names nothing. For the root this ends the whole watch; for a sub-folder only
                    // its entry goes.
                    if (event->wd == root_wd) alive = false;
                    folders.erase(event->wd);
                    continue;
                }
                if (event->mask & IN_Q_OVERFLOW) {
                    pending.insert(folder);  // something changed; which files is lost
                    continue;
                }
                auto where = folders.find(event->wd);
                const std::filesystem::path& base = where != folders.end() ? where->second : folder;
                // A name means that something inside the folder changed. Without one the event is
                // about the watched folder itself, which is then reported by its own path; the set
                // merges it with the same path named by its parent's watch.
                if (event->len > 0 && event->name[0] != '\0') {
                    pending.insert(base / event->name);
                    if (event->mask & (IN_CREATE | IN_MOVED_TO)) created.insert(base / event->name);
                    if (scope.recursive && (event->mask & IN_ISDIR) &&
                        (event->mask & (IN_CREATE | IN_MOVED_TO)))
                        add_tree(base / event->name);
                } else {
                    pending.insert(base);
                }
            }
        }
        return alive;
    }

    // The sets are emptied before the handler runs, so a batch whose handler throws is not
    // delivered again.
    void deliver(std::set<std::filesystem::path>& pending, std::set<std::filesystem::path>& created) {
        WatchBatch batch{folder, {pending.begin(), pending.end()}, {created.begin(), created.end()}};
        pending.clear();
        created.clear();
        try {
            handler(batch);
        } catch (...) {
            // The handler answers for its own failures; the watch goes on.
        }
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        std::set<std::filesystem::path> pending;
        std::set<std::filesystem::path> created;
        Clock::time_point last_seen{};
        bool alive = true;
        for (;;) {
            // Once the folder is gone inotify has nothing more to say; only the stop is waited for.
            std::array<pollfd, 2> fds{{{alive ? inotify_fd : -1, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
            // With nothing gathered the poll sleeps until an event or the stop. Otherwise it wakes
            // every tick to check the quiet time: with 100 ms quiet and 25 ms ticks, a lone change
            // goes out about 100 ms after it was read, and a further change starts the 100 ms
            // again.
            const int timeout = pending.empty() ? -1 : static_cast<int>(timing.tick.count());
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents & POLLIN) return;
            if (fds[0].revents & POLLIN) {
                // Set before the read empties the queue; the other way round, caught_up() could
                // see no unread bytes and no work while changes were still in hand.
                busy = true;
                alive = drain(pending, created);
                last_seen = Clock::now();
            }
            if (!pending.empty() && Clock::now() - last_seen >= timing.quiet) deliver(pending, created);
            if (pending.empty()) busy = false;
        }
    }
};

FolderWatcher::FolderWatcher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const std::filesystem::path& folder,
                                                            WatchHandler handler, WatchTiming timing,
                                                            WatchScope scope) {
    auto impl = std::make_shared<Impl>();
    impl->folder = folder;
    impl->handler = std::move(handler);
    impl->timing = timing;
    impl->scope = std::move(scope);
    impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->inotify_fd < 0)
        return std::unexpected(errors::platform_refused("could not start the watcher: " + errno_text(errno)));
    // Links are followed here, unlike for sub-folders, so the watched folder itself may be given
    // as a link.
    impl->root_wd = ::inotify_add_watch(impl->inotify_fd, folder.c_str(), kWatchMask | IN_ONLYDIR);
    if (impl->root_wd < 0)
        return std::unexpected(
            errors::platform_refused("could not watch " + folder.string() + ": " + errno_text(errno)));
    impl->folders[impl->root_wd] = folder;
    if (impl->scope.recursive) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind_ec;
            if (it->symlink_status(kind_ec).type() == std::filesystem::file_type::directory)
                impl->add_tree(it->path());
        }
    }
    impl->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wake_fd < 0)
        return std::unexpected(
            errors::platform_refused("could not start the coalescer: " + errno_text(errno)));
    try {
        // The thread keeps its own share, so a watcher dropped by its own handler stays valid.
        impl->thread = std::thread([keep = impl] { keep->run(); });
    } catch (const std::exception& e) {
        return std::unexpected(
            errors::platform_refused(std::string("could not start the coalescer: ") + e.what()));
    }
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

std::uint64_t folder_watcher_stops() { return watcher_stops.load(); }

FolderWatcher::~FolderWatcher() {
    // Counted before the join, so the count moves while a handler is still holding up the drop.
    watcher_stops.fetch_add(1);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->wake_fd, &one, sizeof one);
    // A thread cannot join itself. When the handler drops the watcher, the thread is let go, finds
    // the wake on its next poll and releases the last share of the Impl as it ends.
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        impl_->thread.detach();
    } else if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

const std::filesystem::path& FolderWatcher::folder() const { return impl_->folder; }

bool FolderWatcher::partial() const { return impl_->partial; }

// The unread bytes are asked for before busy. In the other order the thread could take the events
// between the two looks, and both would read as idle.
bool FolderWatcher::caught_up() const {
    int unread = 0;
    if (::ioctl(impl_->inotify_fd, FIONREAD, &unread) != 0) return false;
    return unread == 0 && !impl_->busy;
}

}  // namespace tarnwick::platform
