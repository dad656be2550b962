// Putting a plugin into the plugins folder from a folder, its plugin.toml or a ZIP archive: what is
// taken as the source, the checks of a source, the files copied (plugin.toml, what it names, the
// licence files at the top), and the replacement of an installed copy that keeps its "data" folder
// and puts the old copy back when a later step fails.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/expected.h"
#include "core/plugin_error.h"
#include "plugins/manifest.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

inline constexpr const char* kLicenceFiles[] = {"LICENSE",   "LICENSE.md", "LICENSE.txt", "NOTICE",
                                                "NOTICE.md", "NOTICE.txt", "COPYING"};

// The folder to install from, and the private folder an archive was unpacked into (the caller
// removes it, whatever happens next).
struct InstallSource {
    fs::path folder;
    std::optional<fs::path> unpacked;
};

// A path ending ".zip" (any case) that is a file is unpacked; a file named exactly "plugin.toml"
// gives its folder; anything else is taken as the folder.
Expected<InstallSource, PluginError> choose_plugin_source(const fs::path& path, std::uint64_t byte_limit);

// The manifest, and every file it names present as a file: pluginInvalid "<path> is missing
// (referenced by plugin.toml); build the plugin first" otherwise.
Expected<PluginManifest, PluginError> check_plugin_folder(const fs::path& folder);

// plugin.toml, each file the manifest names and the licence files at the top; the first failure.
Expected<void, std::error_code> copy_plugin_files(const fs::path& source, const PluginManifest& manifest,
                                                  const fs::path& destination);

// Both paths name one folder once resolved.
bool same_folder(const fs::path& a, const fs::path& b);

// Replaces `target` by a copy of `source` made in ".install-<id>" beside it. An installed copy's
// "data" folder is carried over whole; files the new copy ships under "data" are added only where
// the old folder has no file of that name. A failure after the old copy was moved aside puts it
// back as it was. editorIo naming `target`. `rename` moves folders (tests make it fail).
// `rename` answers the move's error when it did not move.
using FolderRename = std::function<Expected<void, std::error_code>(const fs::path& from, const fs::path& to)>;
Expected<void, std::error_code> plain_rename(const fs::path& from, const fs::path& to);
Expected<void, PluginError> replace_installed_folder(const fs::path& source, const PluginManifest& manifest,
                                                     const fs::path& target,
                                                     const FolderRename& rename = plain_rename);

}  // namespace tarnwick::plugins
