// The configurations a root's own project files give (package scripts, Cargo, Go and the rest). The
// listing merges them with the stored ones; detection keeps nothing between listings.
#pragma once

#include <filesystem>
#include <vector>

#include "runconfig/record.h"

namespace tarnwick::runconfig {

// Package scripts, deno, Cargo, Go, Python, Ruby, CMake, make, just and Godot, in that order; the
// first configuration of an id stays, each `detected` with `root` the root's text. Reads files only:
// nothing is started and no link to a folder is followed. Never fails.
std::vector<RunConfig> detect_run_configs(const fs::path& root);

}  // namespace tarnwick::runconfig
