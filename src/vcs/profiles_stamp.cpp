/*
 * Debounces changes to one file: matching events overwrite a shared stamp, and a poller takes it
 * once it is old enough.
 */
#include "vcs/profiles_stamp.h"

#include "vcs/roots.h"

namespace tarnwick::vcs {

void ChangeStamp::set(Instant when) {
    std::lock_guard guard(lock_);
    instant_ = when;
}

std::optional<ChangeStamp::Instant> ChangeStamp::get() const {
    std::lock_guard guard(lock_);
    return instant_;
}

bool ChangeStamp::take_if_quiet(Instant now, std::chrono::milliseconds quiet) {
    // Testing and emptying share one lock, so a set arriving in between cannot be wiped unseen.
    // With quiet at 100 ms, an age of 99 ms stays and 100 ms is taken.
    std::lock_guard guard(lock_);
    if (!instant_) return false;
    auto age = now > *instant_ ? now - *instant_ : Instant::duration::zero();
    if (age < quiet) return false;
    instant_.reset();
    return true;
}

ProfilesWatchHandler make_profiles_watch_handler(const fs::path& path, std::shared_ptr<ChangeStamp> stamp,
                                                 ChangeStamp::Clock clock) {
    ProfilesWatchHandler handler{{path}, std::move(stamp), std::move(clock)};
    if (path.has_parent_path() && path.has_filename()) {
        // Events may name the file through its resolved folder: for /a/p.json with /a linking to
        // /b, /b/p.json is kept too. If resolving fails, only the given path is matched.
        if (auto folder = canonical_plain(path.parent_path())) {
            fs::path second = *folder / path.filename();
            if (!path_components_eq(second, path)) handler.watched_paths.push_back(second);
        }
    }
    return handler;
}

void on_profiles_file_event(const ProfilesWatchHandler& handler, const WatchNotification& notification) {
    if (notification.error) return;
    for (const auto& path : notification.paths) {
        for (const auto& watched : handler.watched_paths) {
            if (path_components_eq(path, watched)) {
                handler.change_stamp->set(ChangeStamp::now(handler.clock));
                return;
            }
        }
    }
}

}  // namespace tarnwick::vcs
