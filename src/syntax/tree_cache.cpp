/*
 * Keeps the last tree of a document with the edits made since, so that a later version can be
 * parsed from it. A parse holds the document's lock throughout, but entries_lock_ only before and
 * after the parsing itself, so record_edits can add batches meanwhile. The document's lock is
 * taken first, then entries_lock_.
 */
#include "syntax/tree_cache.h"

#include <algorithm>

namespace tarnwick::editor::syntax {
namespace {

// Edits of a document nobody parses again are not kept without end.
constexpr std::size_t kMaxBatches = 1'000;

}  // namespace

std::optional<Tree> SyntaxTreeCache::parse(std::uint32_t doc, std::uint32_t version, std::string_view grammar,
                                           const TSLanguage* language, std::string_view text) {
    std::lock_guard parsing(document_lock(doc));
    Tree old;
    {
        std::lock_guard lock(entries_lock_);
        const auto cached = std::ranges::find_if(entries_, [&](const Entry& entry) {
            return entry.key.doc == doc && entry.key.grammar == grammar;
        });
        if (cached != entries_.end() && cached->key.version == version) return copy_tree(*cached->tree);
        if (cached != entries_.end() && cached->key.version < version) {
            // The cached tree with each version's edits up to this one; a version missing from the
            // run means a fresh parse.
            std::uint32_t reached = cached->key.version;
            // ts_tree_edit changes a tree in place, so the cached one is copied first.
            Tree edited = copy_tree(*cached->tree);
            // With version 3 cached and edits for 4 and 5, a request for 5 applies both. With
            // edits for 4 and 6, a request for 6 stops at the gap and old stays empty.
            for (const auto& [at, batch] : cached->edits) {
                if (at <= reached) continue;
                if (at != reached + 1 || at > version) break;
                for (const auto& edit : batch) ts_tree_edit(edited.get(), &edit);
                reached = at;
            }
            if (reached == version) old = std::move(edited);
        }
    }
    auto tree = parse_whole_text(language, text, old.get());
    if (!tree) return std::nullopt;
    std::lock_guard lock(entries_lock_);
    const auto cached = std::ranges::find(entries_, doc, [](const Entry& entry) { return entry.key.doc; });
    if (cached != entries_.end() && cached->key.grammar == grammar && cached->key.version > version)
        return tree;
    // The edits are moved out before the entry holding them is erased. Batches up to this version
    // are already in the tree; later ones serve the next parse.
    Batches carried;
    if (Batches* kept = kept_edits(doc)) carried = std::move(*kept);
    std::erase_if(carried, [version](const auto& batch) { return batch.first <= version; });
    std::erase_if(entries_, [doc](const Entry& entry) { return entry.key.doc == doc; });
    std::erase_if(unparsed_, [doc](const Unparsed& waiting) { return waiting.doc == doc; });
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back({{std::string(grammar), doc, version}, copy_tree(**tree), std::move(carried)});
    return tree;
}

void SyntaxTreeCache::record_edits(std::uint32_t doc, std::uint32_t version,
                                   std::span<const TSInputEdit> edits) {
    std::lock_guard lock(entries_lock_);
    Batches* batches = kept_edits(doc);
    if (!batches) {
        if (unparsed_.size() >= kCapacity) unparsed_.pop_front();
        batches = &unparsed_.emplace_back(Unparsed{doc, {}}).edits;
    }
    // Clearing leaves a gap after the cached version, so the next parse starts afresh.
    if (batches->size() >= kMaxBatches) batches->clear();
    batches->emplace_back(version, std::vector<TSInputEdit>(edits.begin(), edits.end()));
}

// The pointer lasts only until its entry is removed, so it must not outlive the lock.
SyntaxTreeCache::Batches* SyntaxTreeCache::kept_edits(std::uint32_t doc) {
    for (auto& entry : entries_)
        if (entry.key.doc == doc) return &entry.edits;
    for (auto& waiting : unparsed_)
        if (waiting.doc == doc) return &waiting.edits;
    return nullptr;
}

std::vector<CachedTree> SyntaxTreeCache::entries() const {
    std::lock_guard lock(entries_lock_);
    std::vector<CachedTree> out;
    for (const auto& entry : entries_) out.push_back(entry.key);
    return out;
}

}  // namespace tarnwick::editor::syntax
