// Temporary files the stores' writers leave behind when their process dies between creating the
// file and renaming it into place, and the data folder's own access rights. Both writers (store.h, atomic_write.h) put the writer's process
// id in the name, so a file is removed only when no process that could have written it still runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

namespace fs = std::filesystem;

// The writer's process id in a temporary name of either writer: "." + name + ".tmp-" or
// ".tarnwick-tmp-", then the process id, "-" and a sequence number. None for any other name.
std::optional<std::uint32_t> temp_file_writer(std::string_view file_name);

struct TempSweep {
    std::vector<fs::path> removed;
    std::vector<std::string> failures;  // "<path>: <cause>"
};

// Removes the temporary files directly in the folder (not below it) whose writer no longer runs,
// or whose process id now belongs to a process started after the file was last written.
TempSweep sweep_dead_writers_temps(const fs::path& folder);

// The same over every folder the stores write: the threads, developments and agents folders, the
// data folder and its subfolders, and each registered project's `.tarnwick` folder and its
// subfolders.
TempSweep sweep_store_temp_files();

// Creates the data folder when it is missing and keeps it readable by its owner only (0700): it
// holds the preferences, the logs and the stores. The failure's text, or none.
std::optional<std::string> make_data_folder_private();

}  // namespace tarnwick::app
