// The user's named secrets: values only in the OS credential store (service "tarnwick"), and in the
// machine preferences a row per name with a hint of its value. Also the masking of secret values in
// texts that a tool using them reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "machine/preferences.h"
#include "platform/secrets.h"

namespace tarnwick::secrets {

// [A-Z_][A-Z0-9_]*
bool is_valid_secret_name(std::string_view name);

// Every occurrence of each non-empty value, in list order, replaced by "····" and the value's hint
// (its last four characters when it is long enough to keep them, else nothing).
std::string mask_secrets(std::string_view text, const std::vector<std::string>& values);

// Where the rows are kept.
class SecretIndex {
public:
    virtual ~SecretIndex() = default;
    virtual Result<void> record(std::string_view name, std::string_view last_four) = 0;
    virtual Result<void> forget(std::string_view name) = 0;
};
// The rows of the machine preferences.
class PreferencesIndex final : public SecretIndex {
public:
    Result<void> record(std::string_view name, std::string_view last_four) override;
    Result<void> forget(std::string_view name) override;
};

// The process-wide store; the credential store is installed on first use when start-up has not.
platform::SecretStore& secret_store();

// What a row shows of its value: its last four characters (long values only), or nothing, for a
// password, of which the preferences keep no part.
enum class RowHint { last_four, none };

// Stores the value, then records the row; secretNameInvalid, secretStoreUnavailable, or the
// preferences' failure (the value then stays stored without a row).
Result<void> secret_store_put(platform::SecretStore& store, SecretIndex& index, std::string_view name,
                              std::string_view value, RowHint hint = RowHint::last_four);
// Forgets the row, then deletes the value; secretNameInvalid, the preferences' failure (nothing
// deleted), secretStoreUnavailable (the row is already gone).
Result<void> secret_store_remove(platform::SecretStore& store, SecretIndex& index, std::string_view name);

std::vector<machine::SecretRow> secret_rows();

}  // namespace tarnwick::secrets
