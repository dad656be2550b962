// The editor index's side of the assembly: where the hub's providers come from (the thread registry,
// the editor settings' exclude patterns) and the git watch, which hands the hub its roots and change
// batches beside git status and the open documents.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/state.h"
#include "editor/root_changes.h"
#include "windows/context.h"

namespace tarnwick::app {

// `files.exclude` of the settings in force for the root (its project layer over the global one),
// the defaults when they cannot be read.
std::vector<std::string> files_exclude_patterns(AppState& state, windows::Context& windows,
                                                const std::filesystem::path& root);

// The root's `files.exclude` compiled; the default patterns when it cannot be read or compiled.
editor::ExcludeMatcher exclude_matcher_for_root(AppState& state, windows::Context& windows,
                                                const std::filesystem::path& root);

// Bound once, while the application handle is built.
void bind_editor_index(AppState& state, windows::Context& windows);

}  // namespace tarnwick::app
