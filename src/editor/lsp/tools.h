// Where server programs are found: the user's PATH first, then the folders of the tools folder that
// may hold programs; and the PATH a started server gets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::editor::lsp {

namespace fs = std::filesystem;

// Built once per run and only read.
struct ToolSearchPaths {
    std::string path_value;                // this process's PATH, empty when unset
    std::optional<fs::path> tools_folder;  // none when the data folder is unknown
};

// T, T/bin, T/node_modules/.bin, then for each folder entry of T but "node_modules", by name: its
// bin folder, then itself.
std::vector<fs::path> tool_bin_folders(const fs::path& tools_folder);

// On PATH first, then in the tools folder's program folders.
std::optional<fs::path> find_tool_program(const ToolSearchPaths& paths, std::string_view name);

// PATH followed by the tools folder's program folders, as a PATH text; PATH alone when a folder
// cannot be written into one (its name holds the separator).
std::string path_with_tool_folders(const ToolSearchPaths& paths);

// The npm package folder (the one holding package.json) of a node-based server's program: beside or
// above the program as npm lays packages out, else where a command shim of at most 64 KiB names
// "node_modules/<package>". `package` keeps its scope ("@vue/language-server").
std::optional<fs::path> find_node_package(const fs::path& program, std::string_view package);

// The text after a leading shim folder variable ("${basedir}", "$basedir", "${basedir_abs}",
// "$basedir_abs", "${basedir_win}", "$basedir_win", "%~dp0", "%dp0%", tried in that order; a form
// without braces does not count when a letter, digit or "_" follows it), or none.
std::optional<std::string_view> strip_basedir_variable(std::string_view text);

// Folders joined as a PATH text; none when one of them holds ':' (it would split in two).
std::optional<std::string> join_path_list(const std::vector<std::string>& folders);

}  // namespace tarnwick::editor::lsp
