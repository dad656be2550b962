/*
 * Copies the whole record list from the source, keeps just the ids, and hands on the source's
 * failure.
 */
#include "threads/thread_ids.h"

#include "core/try.h"

namespace tarnwick::threads {

Result<std::vector<std::string>> known_thread_ids(const ThreadSource& threads) {
    auto all = TRY(threads.list_threads());
    std::vector<std::string> ids;
    ids.reserve(all.size());
    for (const auto& thread : all) ids.push_back(thread.id);
    return ids;
}

}  // namespace tarnwick::threads
