// The copies of a root's index that searches run on. Under the root's lock only the keys (or the
// symbols) are copied, and only when the map changed since the last copy; masks and offsets are
// worked out after the lock is released, and the copy is kept for the searches that follow.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/index/root_hub.h"
#include "editor/search/search.h"

namespace tarnwick::editor::search {

class SearchCache {
public:
    struct Files {
        std::shared_ptr<const FileTable> table;
        std::vector<std::string> recent;
    };
    struct Symbols {
        std::shared_ptr<const SymbolTable> table;
        std::vector<std::string> recent;
    };

    Files files_of(const std::shared_ptr<index::RootHub>& hub);
    Symbols symbols_of(const std::shared_ptr<index::RootHub>& hub);

private:
    template <class Table>
    struct Kept {
        std::uint64_t version = 0;
        std::shared_ptr<const Table> table;
    };
    struct Slot {
        std::weak_ptr<index::RootHub> hub;
        Kept<FileTable> files;
        Kept<SymbolTable> symbols;
    };
    // The slot of the hub, made when missing; slots of closed hubs are dropped.
    Slot& slot_of(const std::shared_ptr<index::RootHub>& hub);
    // The kept table while the map's version `which` has not moved (the keys' for the file table, so
    // parses coming in keep it); else `copy` run on the map under the hub's lock and `make` on its
    // result after. The recent list either way.
    template <class Table, class Copy, class Make>
    std::pair<std::shared_ptr<const Table>, std::vector<std::string>> current(
        const std::shared_ptr<index::RootHub>& hub, Kept<Table> Slot::*kept,
        std::uint64_t index::MapVersions::*which, Copy copy, Make make);

    std::mutex lock_;
    std::unordered_map<const index::RootHub*, Slot> slots_;
};

// The application's one cache.
SearchCache& search_cache();

}  // namespace tarnwick::editor::search
