// The two UI-state commands of every window. One file serves all windows; the active thread of a
// window that shows a project is kept with that project's stored state instead.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/command_call.h"
#include "core/command_index.h"
#include "uistate/context.h"
#include "uistate/record.h"

namespace tarnwick::app {

// The `state` argument of ui_state_save, read by the state's own rules.
template <>
struct ArgDecoder<uistate::UiState> {
    static Result<uistate::UiState> decode(const nlohmann::json& value, std::string_view) {
        return uistate::ui_state_from_json(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::uistate {

void ui_state_load(app::CommandCall call, Context& ctx);
void ui_state_save(app::CommandCall call, Context& ctx);

// The state a window starts with: old tab lists carried forward (which may write the file), the
// window's active thread, and nothing of threads that no longer exist.
Result<UiState> load_window_ui_state(Context& ctx, std::string_view label);

// Stores a window's state: for a project window its active thread goes to the project's state and
// the file keeps the active thread of the other windows.
Result<void> save_window_ui_state(Context& ctx, std::string_view label, const UiState& incoming);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"ui_state_load", app::CommandMode::asynchronous, &ui_state_load},
    {"ui_state_save", app::CommandMode::asynchronous, &ui_state_save},
});

}  // namespace tarnwick::uistate
