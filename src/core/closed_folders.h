// Folders closed to the editor's writes while something removes them (a thread's deletion): a write
// into one is refused with the reason given, and a write under way when a folder closes ends before
// the closing returns, so nothing the removal has begun to take is written again.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

namespace fs = std::filesystem;

class ClosedFolders {
public:
    // Held by a write for as long as it writes: no folder closes meanwhile.
    using WriteTicket = std::shared_lock<std::shared_mutex>;

    // Closes the folders under the owner's name; returns once every write under way has ended.
    void close(std::string owner, const std::vector<fs::path>& folders, std::string reason);
    // Opens again what the owner closed.
    void reopen(std::string_view owner);
    // The ticket to write at the path, or the reason of the closed folder it lies in.
    std::optional<std::string> refusal(const fs::path& path, WriteTicket& ticket);

private:
    struct Closed {
        std::string owner;
        fs::path folder;
        std::string reason;
    };
    std::shared_mutex mutex_;
    std::vector<Closed> closed_;
};

// The process's one set, which the deletions close and the editor's writes ask.
ClosedFolders& closed_folders();

}  // namespace tarnwick::app
