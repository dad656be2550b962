/*
 * Turns the thread records on disk into a listing, and one thread into the roots it works in. The
 * sorted listing is the plain scan put in order; loading one thread reads the developments only
 * when the thread names one, then hands both to thread_roots.
 */
#include "threads/listing.h"

#include "core/folders.h"
#include "core/try.h"
#include "threads/record_folder.h"
#include "threads/roots.h"

namespace tarnwick::threads {

Result<ThreadListing> scan_thread_folder(const fs::path& folder) {
    auto scan = TRY(detail::scan_record_folder<ThreadRecord>(folder, parse_thread_record));
    ThreadListing listing;
    listing.threads = std::move(scan.records);
    // One bad file becomes a row here instead of failing the whole listing.
    for (auto& problem : scan.problems)
        listing.unreadable.push_back(
            {std::move(problem.stem), std::move(problem.path), std::move(problem.reason)});
    return listing;
}

Result<ThreadListing> list_threads_sorted(const fs::path& folder) {
    auto listing = TRY(scan_thread_folder(folder));
    detail::sort_by_creation(listing.threads);
    return listing;
}

Result<ThreadWithRoots> load_thread_with_roots(const ThreadSource& threads, std::string_view thread_id) {
    ThreadWithRoots loaded;
    loaded.thread = TRY(threads.get_thread(thread_id));
    if (loaded.thread.development_id) {
        auto folder = TRY(app::developments_dir());
        loaded.developments = TRY(list_developments(folder)).developments;
    }
    loaded.roots = thread_roots(loaded.thread, loaded.developments);
    return loaded;
}

}  // namespace tarnwick::threads
