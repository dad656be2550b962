// The data store of a plugin that holds "plugin-data": the folder "data" in its own folder, with the
// bytes it held when opened and the cap its host functions keep it under.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "plugins/manifest.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kPluginDataCapBytes = 200'000'000;

struct PluginDataStore {
    fs::path folder;  // canonical
    std::uint64_t cap_bytes = 0;
    std::uint64_t used_bytes = 0;     // measured when opened
    std::mutex mutex;                 // the host functions' lock over the counts
    std::uint64_t pending_bytes = 0;  // kept by the host functions
};

std::vector<std::string> permission_names(const std::vector<Permission>& permissions);

// Creates the folder and its parents, takes its canonical form and measures it; "<path>: <system
// message>" on failure.
Result<std::shared_ptr<PluginDataStore>> open_plugin_data_store(const fs::path& folder,
                                                                std::uint64_t cap_bytes);

// The bytes of the files below a path; links are not followed and count nothing, nor does what
// cannot be read.
std::uint64_t disk_usage(const fs::path& path);

}  // namespace tarnwick::plugins
