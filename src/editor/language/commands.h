// The UI language commands of the front end (and of the phone page for language_get and
// language_load). Each runs as a task on the async runtime and reads the folders afresh.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/language/context.h"

namespace tarnwick::editor::language {

void languages_list(app::CommandCall call, Context& ctx);
void language_load(app::CommandCall call, Context& ctx);
void language_get(app::CommandCall call, Context& ctx);
void language_set(app::CommandCall call, Context& ctx);
void languages_restore_defaults(app::CommandCall call, Context& ctx);

// Start-up: copies the shipped packs the maker's folder lacks. Never fails the start.
void seed_languages(Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"languages_list", app::CommandMode::asynchronous, &languages_list},
    {"language_load", app::CommandMode::asynchronous, &language_load},
    {"language_get", app::CommandMode::asynchronous, &language_get},
    {"language_set", app::CommandMode::asynchronous, &language_set},
    {"languages_restore_defaults", app::CommandMode::asynchronous, &languages_restore_defaults},
});

}  // namespace tarnwick::editor::language
