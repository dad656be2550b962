/*
 * Keeps the catalog's records, its load problems and the ids being deleted in memory, and answers
 * copies so that no caller works on the lists outside their locks. The registry's methods pass a
 * callback to `use` or `change` of a guarded value, and a failure of the lock itself comes back as
 * the outer Result. Where two locks are needed, the second is taken inside the callback of the
 * first. The last function stands apart and words merge results for the user.
 */
#include "threads/registry.h"

#include <algorithm>

namespace tarnwick::threads {
namespace {

// Flattens the answer of a lock taken inside another lock.
template <class T>
Result<T> flat(Result<Result<T>>&& nested) {
    // The outer error means the lock could not be used; the inner one is the callback's own
    // answer, such as threadNotFound, and passes through untouched.
    if (!nested) return std::unexpected(std::move(nested).error());
    return std::move(*nested);
}

// Equality is of the whole record, not the id: a record whose name alone changed is not found,
// which is how replace_catalog notices it.
bool holds_equal(const std::vector<ThreadRecord>& list, const ThreadRecord& record) {
    return std::find(list.begin(), list.end(), record) != list.end();
}

}  // namespace

Result<ThreadRecord> ThreadRegistry::get_thread(std::string_view id) const {
    return flat(threads_.use([&](const std::vector<ThreadRecord>& list) -> Result<ThreadRecord> {
        for (const auto& record : list)
            if (record.id == id) return record;
        return std::unexpected(errors::thread_not_found(std::string(id)));
    }));
}

Result<std::vector<ThreadRecord>> ThreadRegistry::list_threads() const {
    return threads_.use([](const std::vector<ThreadRecord>& list) { return list; });
}

Result<std::vector<CatalogProblem>> ThreadRegistry::problems() const {
    return problems_.use([](const std::vector<CatalogProblem>& list) { return list; });
}

Result<void> ThreadRegistry::append_thread(const ThreadRecord& record) {
    // Expects an id not listed yet; of two records with one id, get_thread finds the first.
    return threads_.change([&](std::vector<ThreadRecord>& list) { list.push_back(record); });
}

Result<void> ThreadRegistry::replace_or_append_thread(const ThreadRecord& record) {
    return threads_.change([&](std::vector<ThreadRecord>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == record.id; });
        if (it == list.end())
            list.push_back(record);
        else
            *it = record;
    });
}

Result<bool> ThreadRegistry::replace_thread(const ThreadRecord& record) {
    // Three answers: an error for a poisoned lock, false for no such id, true for a replacement.
    // Adding nothing on false keeps a late state write from listing a deleted record again.
    return threads_.change([&](std::vector<ThreadRecord>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == record.id; });
        if (it == list.end()) return false;
        *it = record;
        return true;
    });
}

Result<void> ThreadRegistry::set_thread_name(std::string_view id, const std::string& name) {
    return threads_.change([&](std::vector<ThreadRecord>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == id; });
        if (it != list.end()) it->name = name;
    });
}

Result<void> ThreadRegistry::remove_thread(std::string_view id) {
    return threads_.change([&](std::vector<ThreadRecord>& list) {
        // The deleting mark is left alone; unmark_thread_deleting clears it separately.
        std::erase_if(list, [&](const auto& r) { return r.id == id; });
    });
}

Result<std::vector<std::string>> ThreadRegistry::replace_catalog(std::vector<ThreadRecord> threads,
                                                                 std::vector<CatalogProblem> problems) {
    return flat(threads_.change([&](std::vector<ThreadRecord>& held) -> Result<std::vector<std::string>> {
        // Both directions are compared before anything moves. With a and b held, and an altered b
        // and a new c loaded, the first pass adds b and c, the second a and b; sorting gives a, b,
        // b, c and unique leaves a, b, c.
        std::vector<std::string> changed;
        for (const auto& record : threads)
            if (!holds_equal(held, record)) changed.push_back(record.id);
        for (const auto& record : held)
            if (!holds_equal(threads, record)) changed.push_back(record.id);
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        // The problems' lock is taken while the threads' is held, so a reader never sees the
        // threads of one load with the problems of another.
        auto replaced =
            problems_.change([&](std::vector<CatalogProblem>& list) { list = std::move(problems); });
        // Leaving here keeps the held threads as they were, so a failed problems lock replaces
        // neither part.
        if (!replaced) return std::unexpected(replaced.error());
        held = std::move(threads);
        return changed;
    }));
}

Result<void> ThreadRegistry::mark_thread_deleting(std::string_view id) {
    return flat(threads_.use([&](const std::vector<ThreadRecord>& list) -> Result<void> {
        if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.id == id; }))
            return std::unexpected(errors::thread_not_found(std::string(id)));
        // The mark is set while the threads' lock is still held, so the record cannot be removed
        // between the check and the mark.
        return flat(deleting_.change([&](std::set<std::string, std::less<>>& set) -> Result<void> {
            if (!set.emplace(id).second)
                return std::unexpected(errors::thread_already_deleting(std::string(id)));
            return {};
        }));
    }));
}

bool ThreadRegistry::thread_is_deleting(std::string_view id) const {
    auto held =
        deleting_.use([&](const std::set<std::string, std::less<>>& set) { return set.contains(id); });
    return held && *held;
}

void ThreadRegistry::unmark_thread_deleting(std::string_view id) {
    ignore_failure(deleting_.change([&](std::set<std::string, std::less<>>& set) {
        if (auto it = set.find(id); it != set.end()) set.erase(it);
    }),
                   "a poisoned set marks nothing any more");
}

std::size_t ThreadRegistry::threads_being_deleted() const {
    auto held = deleting_.use([](const std::set<std::string, std::less<>>& set) { return set.size(); });
    return held ? *held : 0;
}

std::vector<std::string> unmerged_root_lines(
    const std::vector<std::pair<std::string, MergeState>>& outcomes) {
    std::vector<std::string> lines;
    for (const auto& [repo, state] : outcomes) {
        // Other merge states add no line. An AheadOf with count 3 for `api` gives `api (3 commits
        // sin integrar)`.
        if (const auto* ahead = std::get_if<AheadOf>(&state))
            lines.push_back(repo + " (" + std::to_string(ahead->count) + " commits sin integrar)");
        else if (const auto* unknown = std::get_if<MergeUnknown>(&state))
            lines.push_back(repo + " (no se pudo comprobar: " + unknown->message + ")");
    }
    return lines;
}

}  // namespace tarnwick::threads
