// The UI language commands of the front end (and of the phone page for language_get and
// language_load). Each runs as a task on the async runtime and reads the folders afresh.
#pragma once

#include "core/command_call.h"
#include "app/state.h"

namespace tarnwick::app {
struct App;
}

namespace tarnwick::editor::language {

void languages_list(app::CommandCall call, app::AppState& state);
void language_load(app::CommandCall call, app::AppState& state);
void language_get(app::CommandCall call, app::AppState& state);
void language_set(app::CommandCall call, app::AppState& state);
void languages_restore_defaults(app::CommandCall call, app::AppState& state);

// Start-up: copies the shipped packs the maker's folder lacks. Never fails the start.
void seed_languages(app::App& app);

}  // namespace tarnwick::editor::language
