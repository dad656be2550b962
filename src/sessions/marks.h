// The marks an agent writes into its session root while it waits for the user, works or has hit an
// error (the profile's `waitingFile`, `workingFile`, `errorFile`). Each declared mark has its own
// "agent-waiting" thread that sleeps on a folder watch and announces every appearance and
// disappearance; a mark that was on is announced off when its watch stops.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/profile.h"
#include "sessions/events.h"

namespace tarnwick::sessions {

namespace fs = std::filesystem;

enum class MarkKind { waiting, working, error };

using MarkSink = std::function<void(std::string_view id, MarkKind kind, bool on)>;

class MarkWatches {
public:
    MarkWatches() = default;
    // Stops every watch without any announcement.
    ~MarkWatches();
    MarkWatches(const MarkWatches&) = delete;
    MarkWatches& operator=(const MarkWatches&) = delete;

    // Replaces the session's watches (the old ones' marks that were on are announced off first). A mark
    // found present is announced on at once, on the caller's thread. `since`: when this session's agent
    // was launched; a mark file last written before it is a killed agent's leftover and counts as off
    // until it is written again.
    void watch(std::string_view id, const profiles::AgentProfile& profile, const fs::path& root,
               const MarkSink& sink, std::optional<fs::file_time_type> since = std::nullopt);
    void unwatch(std::string_view id, const MarkSink& sink);
    bool watched(std::string_view id);
    // Each watched session's three marks as its watches last saw them, by thread id (bytes), then
    // waiting, working and error (false first).
    std::vector<AgentMarks> marks();
    // Empties the table without any announcement (program exit).
    void clear();

    struct Watch;

private:
    using Entry = std::array<std::shared_ptr<Watch>, 3>;
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> watches_;
};

}  // namespace tarnwick::sessions
