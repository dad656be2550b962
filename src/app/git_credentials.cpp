/*
 * Connects the askpass server's password keeping to the secret store through three callbacks that
 * hold no state, and masks preference rows that still show part of a git password. Reading asks
 * the store alone, while keeping and forgetting also pass a preferences index made for that one
 * call.
 */
#include "app/git_credentials.h"

#include "core/error_log.h"
#include "machine/preferences.h"
#include "secrets/secrets.h"
#include "vcs/remote/credentials.h"

namespace tarnwick::app {

vcs::CredentialKeeper git_credential_keeper() {
    return {
        .get = [](const std::string& name) -> std::optional<std::string> {
            auto value = secrets::secret_store().get(name);
            // A failed read and a name without an entry both come back as nullopt, and the failure
            // is not logged here.
            return value ? *value : std::nullopt;
        },
        .put =
            [](const std::string& name, const std::string& value) {
                secrets::PreferencesIndex index;
                auto kept = secrets::secret_store_put(secrets::secret_store(), index, name, value,
                                                      secrets::RowHint::none);
                if (!kept) log_error("[vcs] a git credential could not be kept: " + kept.error().message());
            },
        .forget =
            [](const std::string& name) {
                secrets::PreferencesIndex index;
                auto gone = secrets::secret_store_remove(secrets::secret_store(), index, name);
                if (!gone)
                    log_error("[vcs] a git credential could not be forgotten: " + gone.error().message());
            },
    };
}

void hide_remembered_password_hints() {
    for (const auto& row : machine::load_secret_rows()) {
        // Rows already masked are skipped, so a second run rewrites nothing; rows whose name does
        // not parse as a git credential keep their hint.
        if (row.last_four == machine::kSecretMask || !vcs::parse_git_credential_name(row.name)) continue;
        if (auto hidden = machine::upsert_secret_row(row.name, machine::kSecretMask); !hidden)
            log_error("[vcs] the row of the git credential " + row.name +
                      " could not be rewritten: " + hidden.error().message());
    }
}

}  // namespace tarnwick::app
