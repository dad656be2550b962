// The editor's cancel command over the process-wide request registry: it cancels the request of a
// number, or makes a request that has not started yet start cancelled.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/language/context.h"

namespace tarnwick::editor {

// {request}: null. Needs nothing of its context; its row sits with the editor's language rows.
void editor_cancel(app::CommandCall call, language::Context& ctx);

inline constexpr auto kRequestCommands = std::to_array<app::CommandRow<language::Context>>({
    {"editor_cancel", app::CommandMode::asynchronous, &editor_cancel},
});

}  // namespace tarnwick::editor
