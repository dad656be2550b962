#include "editor/root_changes.h"

namespace tarnwick::editor {

std::optional<RootChanges> take_root_changes(PendingTable& table, const std::filesystem::path& root) {
    auto node = table.extract(root);
    if (node.empty()) return std::nullopt;
    RootChanges changes{.root = root};
    for (auto& [path, kind] : node.mapped()) {
        auto& list = kind == 0 ? changes.first : kind == 1 ? changes.second : changes.third;
        list.push_back(path);
    }
    return changes;
}

}  // namespace tarnwick::editor
