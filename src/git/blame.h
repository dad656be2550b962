// Line blame of a thread's file: runs of lines last changed by one commit, through git blame
// --porcelain in a folder that lies inside an open thread's roots. Uncommitted lines are left out;
// any git failure answers no runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

struct BlameRange {
    std::uint32_t line = 0;
    std::uint32_t count = 0;
    std::string commit;
    std::string author;
    std::int64_t time = 0;
    bool operator==(const BlameRange&) const = default;
};
nlohmann::ordered_json to_json(const BlameRange& range);

std::vector<BlameRange> parse_blame_porcelain(std::string_view text);
// `in_open_thread` tells whether an open thread's roots contain the folder.
Result<std::vector<BlameRange>> blame_file(const std::function<bool(const fs::path&)>& in_open_thread,
                                           const fs::path& root, const std::string& path);

}  // namespace tarnwick::git
