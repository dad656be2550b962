// The OS credential store: secrets by account name under one service name.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::platform {

// A store failure is secretStoreUnavailable, carrying the store's own message.
template <class T>
using SecretResult = Result<T>;

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret kept under the account name; nothing when none is kept.
    virtual SecretResult<std::optional<std::string>> get(std::string_view account) = 0;
    // Keeps the secret, replacing one kept under the same account name.
    virtual SecretResult<void> set(std::string_view account, std::string_view secret) = 0;
    // Removes the secret; a missing one counts as removed.
    virtual SecretResult<void> remove(std::string_view account) = 0;
};

// The desktop's credential store through libsecret (the Secret Service on the session bus).
class LibsecretStore final : public SecretStore {
public:
    static constexpr std::string_view kService = "tarnwick";
    SecretResult<std::optional<std::string>> get(std::string_view account) override;
    SecretResult<void> set(std::string_view account, std::string_view secret) override;
    SecretResult<void> remove(std::string_view account) override;
};

// Installs the process-wide secret store once; a later call drops its store and answers false.
bool install_secret_store(std::unique_ptr<SecretStore> store);
// The installed store; nullptr before one is installed.
SecretStore* secret_store();

}  // namespace tarnwick::platform
