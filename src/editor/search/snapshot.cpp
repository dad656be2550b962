#include "editor/search/snapshot.h"

#include <utility>

namespace tarnwick::editor::search {

SearchCache::Slot& SearchCache::slot_of(const std::shared_ptr<index::RootHub>& hub) {
    std::erase_if(slots_, [](const auto& entry) { return entry.second.hub.expired(); });
    auto [it, made] = slots_.try_emplace(hub.get());
    if (made) it->second.hub = hub;
    return it->second;
}

SearchCache::Files SearchCache::files_of(const std::shared_ptr<index::RootHub>& hub) {
    std::uint64_t known = 0;
    Files out;
    {
        std::lock_guard held(lock_);
        auto& slot = slot_of(hub);
        known = slot.files_version;
        out.table = slot.files;
    }
    std::vector<std::string> keys;
    std::uint64_t version = 0;
    hub->read_files([&](const auto& files, const auto& recent, std::uint64_t now) {
        out.recent = recent;
        version = now;
        if (out.table && now == known) return;
        keys.reserve(files.size());
        for (const auto& [key, record] : files) keys.push_back(key);
    });
    if (out.table && version == known) return out;
    out.table = std::make_shared<const FileTable>(file_table(std::move(keys)));
    std::lock_guard held(lock_);
    auto& slot = slot_of(hub);
    if (!slot.files || slot.files_version < version) {
        slot.files = out.table;
        slot.files_version = version;
    }
    return out;
}

SearchCache::Symbols SearchCache::symbols_of(const std::shared_ptr<index::RootHub>& hub) {
    std::uint64_t known = 0;
    Symbols out;
    {
        std::lock_guard held(lock_);
        auto& slot = slot_of(hub);
        known = slot.symbols_version;
        out.table = slot.symbols;
    }
    std::vector<std::pair<std::string, std::vector<syntax::Symbol>>> files;
    std::uint64_t version = 0;
    hub->read_files([&](const auto& map, const auto& recent, std::uint64_t now) {
        out.recent = recent;
        version = now;
        if (out.table && now == known) return;
        for (const auto& [key, record] : map)
            if (!record.symbols.empty()) files.emplace_back(key, record.symbols);
    });
    if (out.table && version == known) return out;
    out.table = std::make_shared<const SymbolTable>(symbol_table(std::move(files)));
    std::lock_guard held(lock_);
    auto& slot = slot_of(hub);
    if (!slot.symbols || slot.symbols_version < version) {
        slot.symbols = out.table;
        slot.symbols_version = version;
    }
    return out;
}

SearchCache& search_cache() {
    static SearchCache cache;
    return cache;
}

}  // namespace tarnwick::editor::search
