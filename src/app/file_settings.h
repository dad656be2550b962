// The `files` section of the settings in force for a root (its project layer over the global one),
// as the editor index and the language lookup read it, and the language lookup's hold on it.
#pragma once

#include <filesystem>
#include <optional>

#include "app/state.h"
#include "settings/generated/files.h"
#include "windows/context.h"

namespace tarnwick::app {

// None when the settings cannot be reached; the section's defaults when it is missing or unreadable.
std::optional<editor::settings::FileSettings> file_settings_for_root(AppState& state,
                                                                     windows::Context& windows,
                                                                     const std::filesystem::path& root);

// The language lookup reads each root's file types from the settings, again after every change.
void bind_language_file_types(AppState& state, windows::Context& windows);

}  // namespace tarnwick::app
