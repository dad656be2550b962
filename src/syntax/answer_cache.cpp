/*
 * Finds a kept answer or computes one while holding the query's lock, then stores it in place of
 * the document's earlier answer to that query. The locks nest in one order, query lock before
 * entries lock, and the entries lock is free while `make` runs.
 */
#include "syntax/answer_cache.h"

#include <algorithm>

namespace tarnwick::editor::syntax {

std::shared_ptr<const std::string> AnswerCache::find(std::string_view query, std::uint32_t doc,
                                                     std::uint32_t version, std::string_view grammar) const {
    const std::lock_guard lock(entries_lock_);
    for (const auto& entry : entries_)
        if (entry.doc == doc && entry.version == version && entry.query == query && entry.grammar == grammar)
            return entry.text;
    return nullptr;
}

std::optional<std::string> AnswerCache::answer(std::string_view query, std::uint32_t doc,
                                               std::uint32_t version, std::string_view grammar,
                                               const std::function<std::optional<std::string>()>& make) {
    // Different pairs can land on the same of the 32 locks. The mutex is not recursive, so `make`
    // must not call `answer` on this cache.
    auto& query_lock = query_locks_[(doc * 31 + std::hash<std::string_view>{}(query)) % query_locks_.size()];
    const std::lock_guard computing(query_lock);
    if (const auto kept = find(query, doc, version, grammar)) return *kept;
    auto made = make();
    if (!made) return std::nullopt;
    auto text = std::make_shared<const std::string>(*made);
    const std::lock_guard lock(entries_lock_);
    // Only the document's newest answer to a query is asked again.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.doc == doc && entry.query == query; });
    // Tested after the erase, so replacing an answer in a full cache evicts nothing.
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back({std::string(query), doc, version, std::string(grammar), std::move(text)});
    return made;
}

std::size_t AnswerCache::size() const {
    const std::lock_guard lock(entries_lock_);
    return entries_.size();
}

}  // namespace tarnwick::editor::syntax
