/*
 * Keeps the last file table and symbol table built for each hub, so that searches share one
 * immutable table until the index version behind it moves. A request takes the kept table under
 * the cache's lock, compares versions while reading the hub, and copies index data only if they
 * differ. The new table is then built with neither lock held and stored for later requests.
 */
#include "editor/search/snapshot.h"

#include <map>
#include <type_traits>
#include <utility>

namespace tarnwick::editor::search {

// Call with `lock_` held. Slots are keyed by address, so expired hubs go first; otherwise a new
// hub allocated at a reused address would find the old one's tables.
SearchCache::Slot& SearchCache::slot_of(const std::shared_ptr<index::RootHub>& hub) {
    std::erase_if(slots_, [](const auto& entry) { return entry.second.hub.expired(); });
    auto [it, made] = slots_.try_emplace(hub.get());
    if (made) it->second.hub = hub;
    return it->second;
}

template <class Table, class Copy, class Make>
std::pair<std::shared_ptr<const Table>, std::vector<std::string>> SearchCache::current(
    const std::shared_ptr<index::RootHub>& hub, Kept<Table> Slot::*kept,
    std::uint64_t index::MapVersions::*which, Copy copy, Make make) {
    Kept<Table> known;
    {
        std::lock_guard held(lock_);
        known = slot_of(hub).*kept;
    }
    std::vector<std::string> recent;
    std::uint64_t version = 0;
    std::invoke_result_t<Copy, const index::FileMap&> copied{};
    // Recent files, version and copy come from one read, so they describe the same state.
    hub->read_files([&](const auto& files, const auto& recent_files, index::MapVersions now) {
        recent = recent_files;
        version = now.*which;
        if (!known.table || version != known.version) copied = copy(files);
    });
    if (known.table && version == known.version) return {known.table, std::move(recent)};
    auto table = std::make_shared<const Table>(make(std::move(copied), known.table.get()));
    std::lock_guard held(lock_);
    auto& slot = slot_of(hub).*kept;
    // Builds can overlap: one from version 6 that ends after one from version 7 leaves the newer
    // table kept, though its own caller still gets the table from 6.
    if (!slot.table || slot.version < version) slot = {version, table};
    return {std::move(table), std::move(recent)};
}

SearchCache::Files SearchCache::files_of(const std::shared_ptr<index::RootHub>& hub) {
    auto [table, recent] = current(
        hub, &Slot::files, &index::MapVersions::keys,
        // Views of the keys and the blocks that hold them: no key's text is copied under the lock.
        [](const index::FileMap& files) { return files.key_views(); },
        [](index::KeyViews keys, const FileTable* before) { return file_table(std::move(keys), before); });
    return {std::move(table), std::move(recent)};
}

SearchCache::Symbols SearchCache::symbols_of(const std::shared_ptr<index::RootHub>& hub) {
    auto [table, recent] = current(
        hub, &Slot::symbols, &index::MapVersions::records,
        [](const index::FileMap& files) {
            // Files without symbols are left out, and symbols are unpacked here, during the hub's
            // read.
            std::vector<std::pair<std::string, std::vector<syntax::Symbol>>> with_symbols;
            for (std::size_t i = 0; i < files.size(); ++i)
                if (const auto& entry = files.at(i); !entry.symbols.empty())
                    with_symbols.emplace_back(entry.key_view(), entry.symbols.unpack());
            return with_symbols;
        },
        [](auto files, const SymbolTable*) { return symbol_table(std::move(files)); });
    return {std::move(table), std::move(recent)};
}

SearchCache& search_cache() {
    static SearchCache cache;
    return cache;
}

}  // namespace tarnwick::editor::search
