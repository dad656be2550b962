// The editor index's side of the assembly: where the hub's providers come from (the thread registry,
// the editor settings' exclude patterns compiled as ignore rules) and the git watch's hand-over of
// its roots and change batches to the hub.
#pragma once

#include "app/state.h"
#include "windows/context.h"

namespace tarnwick::app {

// Bound once, while the application handle is built.
void bind_editor_index(AppState& state, windows::Context& windows);

}  // namespace tarnwick::app
