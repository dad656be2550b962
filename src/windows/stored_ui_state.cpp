/*
 * Each reader calls load_ui_state anew and keeps nothing between calls; the theme is read only
 * when a view is present.
 */
#include "windows/stored_ui_state.h"

#include "uistate/store.h"

namespace tarnwick::windows {

std::optional<std::string> stored_theme() {
    const uistate::UiState state = uistate::load_ui_state();
    if (!state.view) return std::nullopt;
    return state.view->theme;
}

std::optional<std::string> stored_active_thread() { return uistate::load_ui_state().active_thread; }

}  // namespace tarnwick::windows
