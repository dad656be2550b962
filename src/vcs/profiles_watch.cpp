/*
 * Announces real content changes of one file. A folder watcher stamps the moment of each matching
 * event, and a detached thread polls that stamp, reads the file once it is quiet and emits only
 * when the digest differs from the last one. The thread holds the stamp and the stop channel
 * through shared pointers, so it can finish after its watch is gone. A new watch replaces the old
 * one only after it has fully started.
 */
#include "vcs/profiles_watch.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/store.h"
#include "core/utf8.h"
#include "platform/watcher.h"

namespace tarnwick::vcs {
using namespace std::chrono_literals;

// The polling thread's stop channel: closed when the watch is dropped. Outside the anonymous
// namespace, as the watch (a member of a public class) holds it.
struct ProfilesStop {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    void close() {
        {
            std::lock_guard guard(lock);
            closed = true;
        }
        changed.notify_all();
    }
    // Waits up to `time`; whether the channel is closed.
    bool wait_closed(std::chrono::milliseconds time) {
        std::unique_lock guard(lock);
        // The predicate covers a close that came before the wait and ignores spurious wake-ups, so
        // false means the full time passed.
        return changed.wait_for(guard, time, [this] { return closed; });
    }
};

namespace {

std::atomic<std::uint64_t> weighed_{0};
std::atomic<std::size_t> pollers_{0};

// As the profiles are read: a regular file within the stored-file limit.
std::optional<std::string> read_profiles_bytes(const fs::path& path) {
    auto bytes = app::read_plain_file(path, app::kStoredFileLimits.max_bytes);
    if (!bytes || !*bytes) return std::nullopt;
    return std::move(**bytes);
}

void poll_profiles_file_changes(std::shared_ptr<ProfilesStop> stop, std::shared_ptr<ChangeStamp> stamp,
                                fs::path path, std::optional<std::string> last_digest,
                                WatchedProfilesFile::Emit emit, ChangeStamp::Clock clock) {
    struct Running {
        Running() { pollers_.fetch_add(1); }
        ~Running() { pollers_.fetch_sub(1); }
    } running;
    while (!stop->wait_closed(25ms)) {
        // Looks about every 25 ms for a stamp at least 100 ms old, so a burst of writes gives one
        // round, roughly 100 to 125 ms after the last event.
        if (!stamp->take_if_quiet(ChangeStamp::now(clock), 100ms)) continue;
        auto bytes = read_profiles_bytes(path);
        std::optional<std::string> digest;
        if (bytes) digest = app::sha256_hex(*bytes);
        // A missing or unreadable file gives no digest: nothing is announced and last_digest
        // stays, so a file deleted and put back with the same bytes stays silent.
        const bool changed = digest && digest != last_digest;
        if (changed) last_digest = digest;
        // Counted before the announcement, so whoever receives it sees the decision counted.
        weighed_.fetch_add(1);
        if (!changed) continue;
        nlohmann::ordered_json payload;
        payload["path"] = app::to_valid_utf8(path.string());
        payload["sha256"] = *digest;
        auto sent = emit("drovik-profiles-file-changed", payload.dump());
        if (!sent) app::log_error("[ipc] drovik-profiles-file-changed could not be emitted: " + sent.error());
    }
}

}  // namespace

std::uint64_t profiles_changes_weighed() { return weighed_.load(); }
std::size_t profiles_pollers_running() { return pollers_.load(); }

struct WatchedProfilesFile::Watch {
    std::unique_ptr<platform::FolderWatcher> watcher;
    std::shared_ptr<ProfilesStop> stop;
    // The thread is not joined: it leaves at its next wait, and a round under way still finishes.
    // stop is null when the watcher failed to start.
    ~Watch() {
        watcher.reset();
        if (stop) stop->close();
    }
};

WatchedProfilesFile::WatchedProfilesFile() = default;
WatchedProfilesFile::~WatchedProfilesFile() = default;

Result<void> WatchedProfilesFile::watch(const fs::path& path, Emit emit, ChangeStamp::Clock clock) {
    std::string shown = app::to_valid_utf8(path.string());
    if (!path.has_parent_path() || !path.has_filename())
        return std::unexpected(errors::io_error(shown + " is not inside a folder"));
    fs::path folder = path.parent_path();
    auto stamp = std::make_shared<ChangeStamp>();
    auto handler = make_profiles_watch_handler(path, stamp, clock);
    auto watch = std::make_unique<Watch>();
    // Every notification counts, so the watcher hands each one over at once; the quiet time is the
    // polling thread's.
    auto started = platform::FolderWatcher::start(
        folder,
        [handler](const platform::WatchBatch& batch) {
            on_profiles_file_event(handler, WatchNotification{std::nullopt, batch.paths});
        },
        {0ms, 5ms});
    if (!started) {
        const std::string cause = started.error().message();
        const std::string watching = "could not watch " + folder.string() + ": ";
        if (cause.starts_with(watching))
            return std::unexpected(
                errors::io_error(app::to_valid_utf8(folder.string()) +
                                 " could not be watched: " + cause.substr(watching.size())));
        return std::unexpected(errors::io_error("the profiles file could not be watched: " + cause));
    }
    watch->watcher = std::move(*started);
    // Read after the watcher has started, so a write later than this baseline is already being
    // watched. With no readable file the baseline is empty, and the first readable content counts
    // as a change.
    std::optional<std::string> digest;
    if (auto bytes = read_profiles_bytes(path)) digest = app::sha256_hex(*bytes);
    watch->stop = std::make_shared<ProfilesStop>();
    try {
        std::thread thread(poll_profiles_file_changes, watch->stop, stamp, path, std::move(digest),
                           std::move(emit), std::move(clock));
        // Linux allows 15 characters for a thread name, and this one uses all of them; a longer
        // one would be refused.
        pthread_setname_np(thread.native_handle(), "drovik-profiles");
        thread.detach();
    } catch (const std::system_error& error) {
        // Leaving here destroys the new watch, which stops its watcher; current_ has not been
        // touched.
        return std::unexpected(
            errors::io_error(std::string("the watcher's thread did not start: ") + error.what()));
    }
    // Declared outside the locked block so the old watch is torn down after lock_ is released.
    std::unique_ptr<Watch> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(current_, std::move(watch));
    }
    return {};
}

void WatchedProfilesFile::unwatch() {
    // Must stay above the guard: locals are destroyed in reverse order, so lock_ is released
    // before the old watch is torn down.
    std::unique_ptr<Watch> previous;
    std::lock_guard guard(lock_);
    previous = std::move(current_);
}

bool WatchedProfilesFile::watching() {
    std::lock_guard guard(lock_);
    return current_ != nullptr;
}

}  // namespace tarnwick::vcs
