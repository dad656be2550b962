// What the user approved of a plugin, bound to its files: the permissions, whether its code may run,
// and the digests of the plugin.toml and the component approved. A plugin runs only while the
// approval stored for its id covers what its folder holds now; nothing is ever approved for it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "plugins/manifest.h"
#include "plugins/package.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

// The approval of everything the folder's manifest declares, with the digests of its files now;
// why not when a file cannot be read.
Result<PluginApproval> approval_of_folder(const fs::path& folder, const PluginManifest& manifest);

// The plugin has no code or the approval allows code; every declared permission is approved (order
// and repeats aside); and the digests match. A plugin with neither code nor permissions needs none.
bool approval_covers(const std::optional<PluginApproval>& approval, const PluginApproval& current);

}  // namespace tarnwick::plugins
