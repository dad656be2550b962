// The changes a watched root collected since they were last passed on, taken out of the pending
// table and split by kind (0, 1, anything else), each list in ascending path order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::editor {

using RootPending = std::map<std::string, std::uint8_t>;  // changed path -> kind
using PendingTable = std::map<std::filesystem::path, RootPending>;

struct RootChanges {
    std::filesystem::path root;
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::string> third;
};

// Removes the root's collection from the table and answers it split; none when it had none.
std::optional<RootChanges> take_root_changes(PendingTable& table, const std::filesystem::path& root);

}  // namespace tarnwick::editor
