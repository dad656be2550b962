// The change callback of the engine profiles-file watch: a notification that names the profiles
// file stamps the moment; the watch's polling thread announces the change once the stamp is quiet.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::vcs {

namespace fs = std::filesystem;

// One instant of the monotonic clock, or none; set by the callback, emptied by the polling thread.
class ChangeStamp {
public:
    using Instant = std::chrono::steady_clock::time_point;
    // The monotonic clock, or a test's own: quietness is a matter of time, which a loaded machine
    // stretches.
    using Clock = std::function<Instant()>;
    static Instant now(const Clock& clock) { return clock ? clock() : std::chrono::steady_clock::now(); }
    void set(Instant when);
    std::optional<Instant> get() const;
    // Empties the stamp when it is at least `quiet` old at `now` (an instant in the future counts as
    // age 0); whether it did.
    bool take_if_quiet(Instant now, std::chrono::milliseconds quiet);

private:
    mutable std::mutex lock_;
    std::optional<Instant> instant_;
};

struct ProfilesWatchHandler {
    std::vector<fs::path> watched_paths;
    std::shared_ptr<ChangeStamp> change_stamp;
    ChangeStamp::Clock clock;
};

// The path as given, and its folder's canonical form joined with its name when that differs.
ProfilesWatchHandler make_profiles_watch_handler(const fs::path& path, std::shared_ptr<ChangeStamp> stamp,
                                                 ChangeStamp::Clock clock = {});

// An error, or an event with its paths.
struct WatchNotification {
    std::optional<std::string> error;
    std::vector<fs::path> paths;
};

void on_profiles_file_event(const ProfilesWatchHandler& handler, const WatchNotification& notification);

}  // namespace tarnwick::vcs
