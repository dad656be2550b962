// What the settings decide for the files a thread's documents open and create: the encodings of
// project, other and properties files, the byte-order mark and line separator of new files, and
// whether .editorconfig is consulted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::filedefaults {

namespace fs = std::filesystem;

enum class LineSeparator : std::uint8_t { lf, crlf, cr };

// The desktop the answers are for. The settings were first written for Windows, where a new file
// takes CRLF whatever is set and "windows" asks for a byte-order mark; here "system" means LF and
// "windows" means none.
enum class FilePlatform : std::uint8_t { linux_desktop, windows };
inline constexpr FilePlatform kThisPlatform = FilePlatform::linux_desktop;

struct FileDefaults {
    std::string new_file_encoding = "utf-8";
    std::string project_encoding = "utf-8";
    std::string global_encoding = "utf-8";
    std::string properties_encoding = "iso-8859-1";
    std::optional<fs::path> project_root;  // the thread's first root
    bool utf8_bom = false;
    bool apply_editorconfig = true;
    LineSeparator line_separator = LineSeparator::lf;
    // Every root of the thread: a linked .editorconfig of a file in them must lead into one (or home).
    std::vector<fs::path> roots;
    bool operator==(const FileDefaults&) const = default;
};

// The path is the folder or lies below it, part by part; nothing is resolved.
bool lexically_within(const fs::path& path, const fs::path& folder);

// What an editor holds until the settings are first delivered.
FileDefaults default_file_defaults(FilePlatform platform = kThisPlatform);

// From the effective settings (a JSON object) of a thread's first root: `editor.encodings`, read
// whole (a section that does not fit gives all its defaults), and here `editor.codeStyle.lineSeparator`.
FileDefaults compute_file_defaults(const nlohmann::json& settings, const std::optional<fs::path>& root,
                                   FilePlatform platform = kThisPlatform);

// The encoding a file that is neither Unicode nor marked is read with: the properties encoding for a
// `.properties` file, the project encoding inside the project root (or without one), else the global
// one; none when that is "utf-8".
std::optional<std::string> preferred_encoding(const FileDefaults& defaults, const fs::path& absolute_path);

}  // namespace tarnwick::editor::filedefaults
