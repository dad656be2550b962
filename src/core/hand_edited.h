// The one writer of the files a user (or an agent in a worktree) may edit by hand while the program
// runs: the settings layers, the run configuration files, the agent profiles, the language packs.
// A change is made over what the file holds when it is read and lands only while the file still
// holds those bytes, compared at the rename itself; a file changed meanwhile is read again and the
// change made over the new text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

struct HandEditedFile {
    fs::path path;
    // Read and written below this folder (a repository's file); none: the user's own file, where a
    // link may lead anywhere.
    std::optional<fs::path> root;
    std::uint64_t max_bytes = 0;
    // A new file's permission bits (before the umask); a file already there keeps its own.
    unsigned mode = 0666;
    // When the folder refuses a temporary file, the file is overwritten in place (compared just before).
    bool allow_in_place = false;
    // Counted up at each read of the file, beside hand_edited_reads().
    std::atomic<std::uint64_t>* reads = nullptr;
};

// What the change makes of the file's text now (none: absent): the text to write, or nothing to write.
using HandEdit = std::function<Result<std::optional<std::string>>(const std::optional<std::string>& now)>;

// How the caller names a file it cannot read or write, given the cause.
struct HandEditFaults {
    std::function<AppError(std::string cause)> unreadable;
    std::function<AppError(std::string cause)> unwritable;
};

// How many times a change is made again over a file that kept changing before it gives up.
inline constexpr int kHandEditAttempts = 20;

// Reads the file, makes `change` over its text and replaces it only while it still holds what was
// read. `lock` (the caller's: every writer of these files in this process) is held from the read to
// the replace. A file read empty that held something a moment ago (an editor's save caught between
// its truncation and its write) is read again, for up to 2 s, with the lock let go meanwhile.
// Answers whether the file was written; a change that kept meeting another writer's bytes fails
// with `unwritable`, the file as the other writer left it. `replaced` runs once the file is written,
// with the lock still held.
Result<bool> edit_hand_edited(const HandEditedFile& file, std::mutex& lock, const HandEdit& change,
                              const HandEditFaults& faults, const std::function<void()>& replaced = {});

// Notes whether a file was last seen holding something, for the empty-read wait above (a reader of
// the file that keeps its own reads tells it).
void note_hand_edited_content(const fs::path& path, bool held);

// How many times the writer above has read a file in this process.
std::uint64_t hand_edited_reads();

}  // namespace tarnwick::app
