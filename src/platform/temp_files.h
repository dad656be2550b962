// Temporary files our writers leave behind when their process dies between creating the file and
// renaming it into place. Both writers (core/store.h, core/atomic_write.h) put the writer's process
// id in the name, so a file is removed only when no process that could have written it still runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

namespace fs = std::filesystem;

// Whose names are looked for: both writers' in our own folders, only the atomic writer's
// (".tarnwick-tmp-") in a user's folders, where a name of the stores' plainer form may be the user's.
enum class TempNames { any, atomic_writer };

// The writer's process id in a temporary name: "." + name + ".tmp-" (the stores, with
// TempNames::any) or ".tarnwick-tmp-", then the process id, "-" and a sequence number. None for any
// other name.
std::optional<std::uint32_t> temp_file_writer(std::string_view file_name, TempNames names = TempNames::any);

// The writer's process id in the name of the atomic writer's rename folder: ".tarnwick-tmp-", the
// process id, "-" and a sequence number. None for any other name.
std::optional<std::uint32_t> rename_folder_writer(std::string_view folder_name);

struct TempSweep {
    std::vector<fs::path> removed;
    std::vector<std::string> failures;  // "<path>: <cause>"
};

// Removes the temporary files directly in the folder (not below it) whose writer no longer runs,
// or whose process id now belongs to a process started after the file was last written, and such a
// writer's rename folders when they hold nothing but its ".gitignore" and its temporary files.
void sweep_dead_writers_temps_into(TempSweep& sweep, const fs::path& folder,
                                   TempNames names = TempNames::any);
TempSweep sweep_dead_writers_temps(const fs::path& folder, TempNames names = TempNames::any);

}  // namespace tarnwick::platform
