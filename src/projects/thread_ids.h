// The ids of the threads that exist: the `id` of every readable record `<id>.json` in the maker's
// threads folder. Stands in for the thread registry's list until the project commands can reach it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/error.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// A missing folder has none; records that cannot be read are left out.
Result<std::vector<std::string>> thread_ids_of(const fs::path& threads_folder);
// The same for the threads folder of the maker's shared folder.
Result<std::vector<std::string>> known_thread_ids();

}  // namespace tarnwick::projects
