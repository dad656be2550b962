// The configurations a root's own project files give (package scripts, Cargo, Go and the rest). The
// listing merges them with the stored ones; detection keeps nothing between listings.
#pragma once

#include <filesystem>
#include <vector>

#include "runconfig/record.h"

namespace tarnwick::runconfig {

// In detection order, each `detected`; never fails. No detector is built yet: the list is empty.
std::vector<RunConfig> detect_run_configs(const fs::path& root);

}  // namespace tarnwick::runconfig
