// The editor index's side of the assembly: where the hub's providers come from (the thread registry,
// the editor settings' exclude patterns compiled as ignore rules) and the git watch's hand-over of
// its roots and change batches to the hub.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/state.h"
#include "windows/context.h"

namespace tarnwick::app {

// `files.exclude` of the settings in force for the root, the defaults when they cannot be read.
std::vector<std::string> root_exclude_patterns(AppState& state, windows::Context& windows,
                                               const std::filesystem::path& root);

// Bound once, while the application handle is built.
void bind_editor_index(AppState& state, windows::Context& windows);

}  // namespace tarnwick::app
