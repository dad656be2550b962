/*
 * Opens a plugin's data folder as a shared store and measures what it already holds, so that later
 * writes can be counted against the cap.
 */
#include "plugins/data_store.h"
#include "plugins/fault.h"

#include <sys/stat.h>

namespace tarnwick::plugins {

std::vector<std::string> permission_names(const std::vector<Permission>& permissions) {
    std::vector<std::string> out;
    out.reserve(permissions.size());
    for (auto permission : permissions) out.emplace_back(permission_name(permission));
    return out;
}

Result<std::shared_ptr<PluginDataStore>> open_plugin_data_store(const fs::path& folder,
                                                                std::uint64_t cap_bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fault(folder.string() + ": " + ec.message());
    // The canonical form needs an existing path, so the folder is created first.
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec) return fault(folder.string() + ": " + ec.message());
    auto store = std::make_shared<PluginDataStore>();
    store->folder = canonical;
    store->cap_bytes = cap_bytes;
    store->used_bytes = disk_usage(canonical);
    return store;
}

// Adds up file lengths, not disk blocks; a file given directly counts its own size.
std::uint64_t disk_usage(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (S_ISLNK(info.st_mode)) return 0;
    if (!S_ISDIR(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
    std::uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(path, ec), end;
    // An error while walking ends this folder's loop and keeps the sum so far, so the result can
    // be lower than the real use.
    for (; !ec && it != end; it.increment(ec)) total += disk_usage(it->path());
    return total;
}

}  // namespace tarnwick::plugins
