/*
 * Keeps a named secret in two places, its value in the credential store and its row in the
 * preferences. The two changes are ordered so that a failure between them leaves a value without a
 * row rather than a row without a value. Masking works on plain values handed in by the caller and
 * touches neither place.
 */
#include "secrets/secrets.h"

#include <memory>

#include "core/shared_ops.h"
#include "core/try.h"

namespace tarnwick::secrets {

namespace {

constexpr std::string_view kMaskDots = "\u00B7\u00B7\u00B7\u00B7";

// The hint a mask keeps: the row's hint when it shows characters of the value, else nothing.
std::string visible_hint(std::string_view value) {
    std::string hint = machine::secret_last_four(value);
    // An answer equal to the mask shows nothing of the value, so the dots then stand alone.
    return hint == machine::kSecretMask ? std::string() : hint;
}

}  // namespace

bool is_valid_secret_name(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        // A digit passes only after the first character: "KEY_2" is valid, "2_KEY" and "key" are
        // not.
        const bool ok = (c >= 'A' && c <= 'Z') || c == '_' || (k > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

std::string mask_secrets(std::string_view text, const std::vector<std::string>& values) {
    std::string out(text);
    for (const auto& value : values) {
        if (value.empty()) continue;
        // Each value is searched in the text the earlier ones left, so list order matters where
        // values overlap.
        out = app::replace_all(out, value, std::string(kMaskDots) + visible_hint(value));
    }
    return out;
}

Result<void> PreferencesIndex::record(std::string_view name, std::string_view last_four) {
    return machine::upsert_secret_row(name, last_four);
}

Result<void> PreferencesIndex::forget(std::string_view name) { return machine::remove_secret_row(name); }

platform::SecretStore& secret_store() {
    if (platform::secret_store() == nullptr)
        platform::install_secret_store(std::make_unique<platform::LibsecretStore>());
    return *platform::secret_store();
}

Result<void> secret_store_put(platform::SecretStore& store, SecretIndex& index, std::string_view name,
                              std::string_view value, RowHint hint) {
    if (!is_valid_secret_name(name)) return std::unexpected(errors::secret_name_invalid());
    TRY_VOID(store.set(name, value));
    // Without a hint the row carries the bare mask, so the name is listed all the same.
    return index.record(name, hint == RowHint::last_four ? machine::secret_last_four(value)
                                                         : std::string(machine::kSecretMask));
}

Result<void> secret_store_remove(platform::SecretStore& store, SecretIndex& index, std::string_view name) {
    if (!is_valid_secret_name(name)) return std::unexpected(errors::secret_name_invalid());
    // While the row cannot be removed the value stays too, so the secret is still listed and the
    // deletion can be repeated.
    TRY_VOID(index.forget(name));
    return store.remove(name);
}

std::vector<machine::SecretRow> secret_rows() { return machine::load_secret_rows(); }

}  // namespace tarnwick::secrets
