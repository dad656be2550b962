// The machine-preferences commands the front end calls: thin adapters over machine/preferences.h.
// Both run as tasks on the async runtime.
#pragma once

#include "core/command_call.h"
#include "app/state.h"
#include "machine/preferences.h"

namespace tarnwick::app {

// The `preferences` argument: a whole record in its JSON form.
template <>
struct ArgDecoder<machine::Preferences> {
    static std::expected<machine::Preferences, std::string> decode(const nlohmann::json& value,
                                                                   std::string_view) {
        return machine::preferences_from_json(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::machine {

// No arguments: the stored record with its derived members filled in.
void preferences_load(app::CommandCall call, app::AppState& state);
// {preferences}: stores the record but keeps the stored secrets list, then applies the keep-awake
// switch; null.
void preferences_save(app::CommandCall call, app::AppState& state);

// The bodies, for callers without a window.
Preferences load_preferences_for_front_end();
Result<void> save_preferences_from_front_end(const Preferences& edited);

}  // namespace tarnwick::machine
