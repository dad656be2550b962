// The specification-level commands. The catalogue is answered from the command's task (a cache hit
// starts nothing); a folder's level and a level change run the tool on the blocking pool, so the
// workers stay free while an engine runs.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"

namespace tarnwick::governance {

struct Context {
    app::Runtime& runtime;
};

// {lang?: string | null} -> the catalogue.
void spec_levels(app::CommandCall call, Context& ctx);
// {dir} -> a reading; never an engine error.
void spec_level_for(app::CommandCall call, Context& ctx);
// {dir, level, dry} -> the change.
void spec_level_set(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"spec_levels", app::CommandMode::asynchronous, &spec_levels},
    {"spec_level_for", app::CommandMode::asynchronous, &spec_level_for},
    {"spec_level_set", app::CommandMode::asynchronous, &spec_level_set},
});

}  // namespace tarnwick::governance
