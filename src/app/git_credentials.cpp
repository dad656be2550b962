#include "app/git_credentials.h"

#include "core/error_log.h"
#include "secrets/secrets.h"

namespace tarnwick::app {

vcs::CredentialKeeper git_credential_keeper() {
    return {
        .get = [](const std::string& name) -> std::optional<std::string> {
            auto value = secrets::secret_store().get(name);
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

}  // namespace tarnwick::app
