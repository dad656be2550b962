// The paths a manifest names, kept portable: "\" and "/" both separate names, and drive and UNC
// prefixes are refused as on the system plugins were first written for.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick::plugins {

// The plain names of a path inside the plugin folder (repeated and trailing separators and a "."
// after the first name skipped), or nothing when it is empty, rooted, has a drive or UNC prefix,
// holds "..", or starts with ".".
std::optional<std::vector<std::string_view>> relative_path_components(std::string_view path);

// The file inside the folder, each component looked at with lstat: nothing when the path is not
// relative or when a link on the way leads out of the folder. A component that does not exist ends
// the walk (reading it then fails as missing).
std::optional<std::filesystem::path> resolve_inside_plugin(const std::filesystem::path& folder,
                                                           std::string_view path);

}  // namespace tarnwick::plugins
