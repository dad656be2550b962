#include "syntax/tree_cache.h"

#include <algorithm>

namespace tarnwick::editor::syntax {

std::optional<Tree> SyntaxTreeCache::parse(std::uint32_t doc, std::uint32_t version, std::string_view grammar,
                                           const TSLanguage* language, std::string_view text) {
    std::lock_guard parsing(document_lock(doc));
    Tree old;
    {
        std::lock_guard lock(entries_lock_);
        for (auto& entry : entries_) {
            if (entry.key.doc != doc || entry.key.grammar != grammar) continue;
            if (entry.key.version == version) return copy_tree(*entry.tree);
            if (entry.edited_version == version) old = copy_tree(*entry.edited);
        }
    }
    auto tree = parse_whole_text(language, text, old.get());
    if (!tree) return std::nullopt;
    std::lock_guard lock(entries_lock_);
    std::erase_if(entries_, [doc](const Entry& entry) { return entry.key.doc == doc; });
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back({{std::string(grammar), doc, version}, copy_tree(**tree), Tree(), std::nullopt});
    return tree;
}

void SyntaxTreeCache::record_edits(std::uint32_t doc, std::uint32_t version,
                                   std::span<const TSInputEdit> edits) {
    std::lock_guard lock(entries_lock_);
    for (auto& entry : entries_) {
        if (entry.key.doc != doc) continue;
        const auto base = entry.edited_version.value_or(entry.key.version);
        if (base + 1 != version) {
            // A version went by unseen: the next parse starts afresh.
            entry.edited.reset();
            entry.edited_version.reset();
            continue;
        }
        if (!entry.edited) entry.edited = copy_tree(*entry.tree);
        for (const auto& edit : edits) ts_tree_edit(entry.edited.get(), &edit);
        entry.edited_version = version;
    }
}

std::vector<CachedTree> SyntaxTreeCache::entries() const {
    std::lock_guard lock(entries_lock_);
    std::vector<CachedTree> out;
    for (const auto& entry : entries_) out.push_back(entry.key);
    return out;
}

}  // namespace tarnwick::editor::syntax
