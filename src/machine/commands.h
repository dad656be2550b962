// The machine-preferences commands the front end calls: thin adapters over machine/preferences.h.
// Both run as tasks on the async runtime.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "machine/preferences.h"

namespace tarnwick::app {

// The `preferences` argument: a whole record in its JSON form.
template <>
struct ArgDecoder<machine::Preferences> {
    static Result<machine::Preferences> decode(const nlohmann::json& value, std::string_view) {
        return machine::preferences_from_json(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::machine {

// The preferences commands reach nothing of the shared state: the preferences file is their store,
// the keep-awake switch process-wide.
struct Context {};

// No arguments: the stored record with its derived members filled in.
void preferences_load(app::CommandCall call, Context& ctx);
// {preferences}: stores the record but keeps the stored secrets list, then applies the keep-awake
// switch; null.
void preferences_save(app::CommandCall call, Context& ctx);

// {active}: whether the calling window's pilot is active; the machine is kept awake while any is
// (and the preference allows it). null.
void vigil_pilot(app::CommandCall call, Context& ctx);

// The bodies, for callers without a window.
Preferences load_preferences_for_front_end();
Result<void> save_preferences_from_front_end(const Preferences& edited);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"preferences_load", app::CommandMode::asynchronous, &preferences_load},
    {"preferences_save", app::CommandMode::asynchronous, &preferences_save},
    {"vigil_pilot", app::CommandMode::asynchronous, &vigil_pilot},
});

}  // namespace tarnwick::machine
