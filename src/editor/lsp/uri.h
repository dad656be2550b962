// The only conversions between paths and the file URIs of language-server messages. Both are pure:
// no file system, no links, no change of letter case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::editor::lsp {

// "file://" and the path with forward slashes, every byte but A-Z a-z 0-9 - . / _ ~ written as an
// upper-case percent escape; a colon only stays as it is right behind "file:///" and one byte (a
// drive letter).
std::string path_to_file_uri(const std::filesystem::path& path);

// The path a "file://" URI names ("file://localhost" counts as no host), or none when it is not
// one or its escapes or bytes are unreadable. A leading "/" before "X:" is dropped only on Windows:
// here "/a:/b" is an absolute path.
std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri);

}  // namespace tarnwick::editor::lsp
