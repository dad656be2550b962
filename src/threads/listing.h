// Listing the thread records of the threads folder, and loading one thread with the roots it works
// in. The sorted listing is the one source of "all threads" for every caller.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "threads/developments.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// A file of the folder that could not be turned into a record.
struct UnreadableRecord {
    std::string id;      // the file name without .json (lossy)
    std::string path;    // the file's full path
    std::string reason;  // the I/O error, or the JSON reader's message
};

struct ThreadListing {
    std::vector<ThreadRecord> threads;
    std::vector<UnreadableRecord> unreadable;  // by id, byte order
};

// Every <id>.json of the folder; threads in the order the folder was listed. A missing folder (or a
// file in its place) is an empty listing; a folder that cannot be opened is ioError. A record's own
// id is kept even when it differs from its file name.
Result<ThreadListing> scan_thread_folder(const fs::path& folder);
// The scan with threads by createdAt, then id (byte order, stable). Callers pass app::threads_dir().
Result<ThreadListing> list_threads_sorted(const fs::path& folder);

struct ThreadWithRoots {
    ThreadRecord thread;
    std::vector<Development> developments;  // every development, when the thread belongs to one
    std::vector<Root> roots;                // the thread's effective roots
};

// The thread (get_thread), and when it belongs to a development the developments of the maker's
// folder and that development's roots; otherwise its own roots. A development that is not stored
// is no error: the thread's own roots are used.
Result<ThreadWithRoots> load_thread_with_roots(const ThreadSource& threads, std::string_view thread_id);

}  // namespace tarnwick::threads
