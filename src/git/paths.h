// Path texts as the git layer compares them, and the small path questions its callers share.
// Nothing here resolves a link or consults git.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::git {

namespace fs = std::filesystem;

// The path as lossy text with every '\' turned into '/' and all trailing '/' removed.
std::string path_text_key(const fs::path& path);
// The path as text for messages: invalid UTF-8 replaced, nothing else changed.
std::string path_display(const fs::path& path);
// Equal keys; letter case counts.
bool same_path_text(const fs::path& a, const fs::path& b);

// A Windows drive-rooted path (C:\a\b, c:/a/b) in its extended-length form \\?\C:\a\b, for folders
// about to be removed; a path with a ".." part, or not drive-rooted (every Linux path), comes back
// unchanged.
fs::path to_verbatim_path(const fs::path& path);

// True when the folder can be listed and has no entry.
bool dir_is_empty(const fs::path& folder);

// The root joined with the path's parts ("." parts skipped); none when the path is absolute, starts
// with a drive or a root ('/' or '\'), or holds a ".." part. '\' separates parts as '/' does.
std::optional<fs::path> resolve_path_in_root(const fs::path& root, std::string_view path);

// The last part of the path, ignoring a trailing separator and "." parts; none when the path ends
// in ".." or is a bare root or empty.
std::optional<std::string> folder_name(const fs::path& path);
// The path without its last part; none when the path is a bare root or empty. "app" gives "".
std::optional<fs::path> parent_folder(const fs::path& path);

}  // namespace tarnwick::git
