/*
 * Keeps secrets in the desktop's credential store through libsecret's blocking calls and holds the
 * one store the process uses. Each operation names an entry by the same two attributes, service
 * and account, so what set writes is what get and remove find. A failure arrives as a GError,
 * which is turned into an application error and freed in one place. The process-wide pointer is
 * set at most once and read without a lock.
 */
#include "platform/secrets.h"

#include <atomic>

#include <libsecret/secret.h>

namespace tarnwick::platform {

namespace {

// Generic schema matched by attributes only, so `secret-tool lookup service tarnwick account NAME`
// reads the same entries.
const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Takes ownership of the error, which must not be null. The message is copied before the free
// because it belongs to the error.
AppError take_store_message(GError* error) {
    std::string message = error->message != nullptr ? error->message : "the credential store failed";
    g_error_free(error);
    return errors::secret_store_unavailable(std::move(message));
}

std::string service() { return std::string(LibsecretStore::kService); }

std::atomic<SecretStore*> installed{nullptr};

}  // namespace

SecretResult<std::optional<std::string>> LibsecretStore::get(std::string_view account) {
    const std::string name(account);
    GError* error = nullptr;
    // The service() temporary lives until the end of the full expression, so its c_str() stays
    // valid during the call. The closing nullptr ends the variadic attribute list.
    gchar* value = secret_password_lookup_sync(&kSchema, nullptr, &error, "service", service().c_str(),
                                               "account", name.c_str(), nullptr);
    // A null value comes back both for a failure and for an account without an entry, so the error
    // has to be looked at first.
    if (error != nullptr) return std::unexpected(take_store_message(error));
    if (value == nullptr) return std::optional<std::string>{};
    std::string secret(value);
    secret_password_free(value);
    return secret;
}

SecretResult<void> LibsecretStore::set(std::string_view account, std::string_view secret) {
    const std::string name(account);
    const std::string value(secret);
    const std::string label = service() + ": " + name;
    GError* error = nullptr;
    secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                               &error, "service", service().c_str(), "account", name.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_store_message(error));
    return {};
}

SecretResult<void> LibsecretStore::remove(std::string_view account) {
    const std::string name(account);
    GError* error = nullptr;
    // The call's boolean result is left aside: it is also false when nothing matched, which counts
    // as success here. Only a set error is a failure.
    secret_password_clear_sync(&kSchema, nullptr, &error, "service", service().c_str(), "account",
                               name.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_store_message(error));
    return {};
}

bool install_secret_store(std::unique_ptr<SecretStore> store) {
    SecretStore* expected = nullptr;
    // Only the first caller finds nullptr and swaps its store in; a later one still owns its
    // store, which is destroyed on return. The release half of the ordering pairs with the acquire
    // load in secret_store(), so a reader on another thread sees a fully built object.
    if (!installed.compare_exchange_strong(expected, store.get(), std::memory_order_acq_rel)) return false;
    store.release();  // lives for the rest of the process
    return true;
}

SecretStore* secret_store() { return installed.load(std::memory_order_acquire); }

}  // namespace tarnwick::platform
