// What the window code reaches: the window shell, the window registries, the editor settings' hub
// holder, and from the areas below it the projects and the threads. The assembly binds it once at
// start-up.
#pragma once

#include "projects/registry.h"
#include "shell/shell.h"
#include "threads/source.h"
#include "windows/editor_settings.h"
#include "windows/registry.h"
#include "windows/settings_windows.h"

namespace tarnwick::windows {

struct Context {
    shell::Shell& shell;
    WindowRegistry& windows;
    SettingsWindows& settings_windows;
    EditorSettingsState& editor_settings;
    projects::ProjectRegistry& projects;
    const threads::ThreadSource& threads;
};

}  // namespace tarnwick::windows
