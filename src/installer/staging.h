// The tools folder: one folder per tool, the version installed before set aside as ".previous-NAME"
// while a new one goes in, and the two ways a tool folder is filled (package-manager commands, or a
// verified release unpacked and its program placed).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/catalogue.h"
#include "installer/runner.h"

namespace tarnwick::installer {

namespace fs = std::filesystem;

// What an install step needs of the installer and of its job.
struct InstallContext {
    const Runner& runner;
    fs::path tools_folder;
    std::string path_value;
    const std::atomic<bool>& cancel;
    EventSink sink;
};

inline fs::path tool_folder(const fs::path& tools, std::string_view name) { return tools / name; }
inline fs::path previous_folder(const fs::path& tools, std::string_view name) {
    return tools / (".previous-" + std::string(name));
}

// The tool folder, its "bin" and its "Scripts" as one PATH value; empty when a folder holds ":".
std::string tool_search_dirs(const fs::path& folder);

// Creates the tools folder; a kept previous version comes back when the tool folder is missing, and
// goes when both are there.
Unpacked<> settle_previous_version(const fs::path& tools, std::string_view name);
// At start: every ".previous-NAME" without a NAME beside it is moved back.
void restore_interrupted_installs(const fs::path& tools);

// Removes a folder with its content, or a file; failures are for the caller to ignore.
void remove_entry(const fs::path& path);

// Runs pip, go, gem and dotnet commands into a freshly staged tool folder; any failure puts the
// previous version back before it is answered.
Unpacked<> install_with_commands(const InstallContext& ctx, const ToolSpec& tool,
                                 const std::vector<ToolCommand>& commands);

// A verified release asset unpacked into a freshly staged tool folder, with ".version".
Unpacked<> install_download(const InstallContext& ctx, const ToolSpec& tool, const ResolvedDownload& download,
                            std::string_view bytes);

std::optional<fs::path> find_file_breadth_first(const fs::path& root, std::string_view name);
// Finds the program (or a launcher) in the unpacked folder and writes a shell launcher named after
// the binary at the top unless the program is at the top, in bin or in Scripts.
Unpacked<> place_executable(const fs::path& folder, const ToolSpec& tool);

// The dotnet root from the "--list-runtimes" lines: the parent of the parent of the first
// Microsoft.NETCore.App runtime folder.
std::optional<std::string> dotnet_root_from_runtimes(const std::vector<std::string>& lines);

}  // namespace tarnwick::installer
