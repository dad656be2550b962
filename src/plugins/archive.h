// A plugin handed over as a ZIP archive, unpacked into a private folder: at most 10,000 entries and
// the byte limit over all files together (read one byte past it, so a bomb stops there), every
// name kept inside the folder, no links; then the folder that holds its plugin.toml.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/expected.h"
#include "core/plugin_error.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

inline constexpr std::size_t kPluginArchiveEntryLimit = 10'000;
inline constexpr std::uint64_t kPluginInstallLimit = 1ull << 30;

// The plugin's root inside `destination` (an existing empty folder): the folder itself or its only
// sub-folder, whichever holds plugin.toml. pluginInvalid "<archive> is not a valid plugin archive:
// …" for what the archive holds, editorIo for a file or folder that cannot be made.
Expected<fs::path, PluginError> unpack_plugin_archive(const fs::path& archive, const fs::path& destination,
                                                      std::uint64_t byte_limit);

// "<path> is not an Valdrune plugin: no plugin.toml at its root or in its only folder".
PluginError not_a_plugin_error(const fs::path& path);

}  // namespace tarnwick::plugins
