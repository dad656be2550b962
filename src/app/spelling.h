// The spell check's side of the assembly: a thread's spelling settings (its project layer over the
// global one, each custom dictionary entry with the layer it came from) and its roots.
#pragma once

#include <string_view>

#include "app/state.h"
#include "editor/spell/sources.h"
#include "windows/context.h"

namespace tarnwick::app {

// The embedded sources alone when the settings cannot be reached.
editor::spell::SpellingSources spelling_sources(AppState& state, windows::Context& windows,
                                                std::string_view thread_id);

}  // namespace tarnwick::app
