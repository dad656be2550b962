// The maker's folder `languages` watched for changes: every batch of changes tells the windows with
// `languages_changed`, so they list the packs again.
#pragma once

#include <filesystem>

#include "core/events.h"
#include "platform/watched_folder.h"

namespace tarnwick::editor::language {

inline constexpr std::string_view kLanguagesChanged = "languages_changed";

// Holds the watch of the packs folder.
using WatchedLanguages = platform::WatchedFolder;

// Watches `folder` (created when missing) and emits `languages_changed` through `emit` for every
// batch that names a path. False when there is no watch: the folder could not be created (silently)
// or watched (logged).
bool watch_languages_folder(WatchedLanguages& watched, const std::filesystem::path& folder,
                            app::events::EmitEvent emit, platform::WatchTiming timing = {});

// Start-up: the maker's `languages` folder, with the events going to every window.
void watch_languages_dir(WatchedLanguages& watched);

}  // namespace tarnwick::editor::language
