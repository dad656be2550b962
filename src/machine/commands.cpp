/*
 * Connects the front end's calls to the stored preferences and to the keep-awake state. Loading
 * adds the derived members to the stored record, while saving merges the edited record into the
 * stored one and then passes the keep-awake choice on.
 */
#include "machine/commands.h"

#include "core/try.h"
#include "machine/derived.h"
#include "machine/keep_awake.h"
#include "machine/pilot.h"

namespace tarnwick::machine {

Preferences load_preferences_for_front_end() { return with_derived_members(load_preferences()); }

Result<void> save_preferences_from_front_end(const Preferences& edited) {
    // The secrets list changes only with the secrets themselves, the trusted folders only with
    // their own command, never through this form.
    TRY_VOID(update_preferences([&edited](Preferences& stored) {
        // Both lists are moved out first because the assignment below overwrites the whole record;
        // afterwards they replace whatever the form sent.
        std::vector<SecretRow> secrets = std::move(stored.secrets);
        std::vector<std::string> trusted = std::move(stored.trusted_folders);
        stored = edited;
        stored.secrets = std::move(secrets);
        stored.trusted_folders = std::move(trusted);
    }));
    // Comes after the update, so a save that fails leaves the running switch as it was.
    set_keep_awake_enabled(edited.keep_awake());
    return {};
}

void preferences_load(app::CommandCall call, Context&) {
    call.answer(to_json(load_preferences_for_front_end()));
}

void preferences_save(app::CommandCall call, Context&) {
    auto edited = TRY_ARG(call, required<Preferences>("preferences"));
    call.answer(save_preferences_from_front_end(edited));
}

void vigil_pilot(app::CommandCall call, Context&) {
    const bool active = TRY_ARG(call, required<bool>("active"));
    set_window_pilot(call.label(), active);
    call.resolve_text("null");
}

}  // namespace tarnwick::machine
