// The UI-state file, `state.json` in the data folder: one UiState shared by every window. Nothing is
// kept in memory between calls: every load reads the file, every save reads it again under the lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "uistate/record.h"

namespace tarnwick::uistate {

namespace fs = std::filesystem;

// Held by every save from before it reads the stored file until the new file is in place, so two
// windows saving at once never drop each other's tabs.
std::mutex& ui_state_write_lock();

// The stored state; the default state when there is no file or no data folder, and (logged) when
// the file does not read.
UiState load_ui_state();

// Merges `state` into the stored one and replaces the file: the stored tabs of threads the caller
// does not hold stay; the stored active thread stays unless `write_active_thread`; everything else
// is the caller's.
Result<void> save_ui_state(const UiState& state, bool write_active_thread);

// Drops what belongs to threads not in `thread_ids` and the tabs whose files are gone. Writes nothing.
UiState prune_ui_state(UiState state, const std::vector<std::string>& thread_ids);

// Whether root joined with path names an existing file that is not a folder.
bool open_file_exists(const std::string& root, const std::string& path);

}  // namespace tarnwick::uistate
