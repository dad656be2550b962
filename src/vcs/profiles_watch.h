// The engine profiles-file watch: the file's folder watched, each notification that names the file
// stamping the moment (on_profiles_file_event), and a polling thread that announces
// "drovik-profiles-file-changed" once the stamp is 100 ms quiet and the bytes really changed. One
// watch at a time in the whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/events.h"
#include "vcs/profiles_stamp.h"

namespace tarnwick::vcs {

// How many quiet changes the watches have weighed (announced or not), and how many polling threads
// are running: for a test to know a watch has decided, or has ended.
std::uint64_t profiles_changes_weighed();
std::size_t profiles_pollers_running();

class WatchedProfilesFile {
public:
    // Sends one event to every window.
    using Emit = app::events::EmitEvent;

    WatchedProfilesFile();
    ~WatchedProfilesFile();
    WatchedProfilesFile(const WatchedProfilesFile&) = delete;
    WatchedProfilesFile& operator=(const WatchedProfilesFile&) = delete;

    // Replaces the running watch; on a failure the earlier one keeps running. `clock` is a test's.
    Result<void> watch(const fs::path& path, Emit emit, ChangeStamp::Clock clock = {});
    void unwatch();
    bool watching();

    struct Watch;

private:
    std::mutex lock_;
    std::unique_ptr<Watch> current_;
};

}  // namespace tarnwick::vcs
