// The plugin manager's own file, "state.json" in the plugins folder: the plugins the user turned
// off, the chosen plugin theme, the values given to plugins' settings and what the user approved of
// each plugin. Written whole through the atomic writer; a file that does not read is set aside, not
// silently replaced, so a damaged file never brings disabled plugins back to life.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "plugins/package.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

struct PersistedState {
    std::set<std::string, std::less<>> disabled;
    std::optional<ThemeRef> theme;
    std::map<std::string, std::map<std::string, nlohmann::json, std::less<>>, std::less<>> settings;
    std::map<std::string, PluginApproval, std::less<>> approved;
    // The plugin commands an agent may run without asking each time, by plugin id.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> always_run;
};

// The file's text, an object (unknown keys skipped) or an array of the four values; a key given
// twice is "duplicate field `theme`". A fault is recordUnreadable, its text the reason.
Result<PersistedState> read_persisted_state(std::string_view text);
// Pretty JSON: "disabled" and "theme" always, "settings", "approved" and "alwaysRun" only when not
// empty.
std::string persisted_state_text(const PersistedState& state);

// The state in `file`: the default when there is none; a file that cannot be read or does not read
// as the state is renamed "state.json.broken-<UTC stamp>" and the log names it.
using PluginLog = std::function<void(std::string_view)>;
PersistedState load_plugins_state(const fs::path& file, const PluginLog& log);
// Through the atomic writer; a failure is logged "saving plugin state: …" and not returned.
void save_plugins_state_file(const fs::path& file, const PersistedState& state, const PluginLog& log);

}  // namespace tarnwick::plugins
