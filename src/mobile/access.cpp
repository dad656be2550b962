#include "mobile/access.h"

#include <chrono>

#include "core/digest.h"
#include "core/folders.h"
#include "platform/random.h"

namespace tarnwick::mobile {

namespace {

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::uint64_t system_now_secs() {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

fs::path default_state_path() {
    auto path = app::mobile_state_path();
    return path ? *path : fs::path();
}

MobileAccess::MobileAccess(fs::path state_path, AccessClock clock)
    : path_(std::move(state_path)), clock_(std::move(clock)), state_(load_persisted_state(path_, clock_())) {}

PersistedState MobileAccess::state() const {
    std::lock_guard lock(state_lock_);
    return state_;
}

Result<void> MobileAccess::change_state(const std::function<void(PersistedState&)>& change) {
    std::lock_guard changing(change_lock_);
    PersistedState next = state();
    change(next);
    if (auto saved = save_persisted_state(path_, next); !saved) return saved;
    std::lock_guard lock(state_lock_);
    state_ = std::move(next);
    return {};
}

void MobileAccess::set_invoker(std::shared_ptr<CommandInvoker> invoker) {
    std::lock_guard lock(invoker_lock_);
    invoker_ = std::move(invoker);
}

std::shared_ptr<CommandInvoker> MobileAccess::invoker() const {
    std::lock_guard lock(invoker_lock_);
    return invoker_;
}

bool MobileAccess::accepts_credential(std::string_view credential) const {
    if (credential.empty()) return false;
    const std::string digest = app::sha256_hex(credential);
    std::lock_guard lock(state_lock_);
    bool found = false;
    for (const auto& device : state_.devices) found |= !device.revoked && same_text(device.credential_sha256, digest);
    return found;
}

Result<MobileAccess::PairingCode> MobileAccess::new_pairing_code(std::uint64_t now) {
    auto code = platform::random_token(16);
    if (!code) return std::unexpected(std::move(code.error()));
    PairingCode pending{std::move(*code), now + 300};
    std::lock_guard lock(pairing_lock_);
    pairing_ = pending;
    return pending;
}

std::optional<MobileAccess::PairingCode> MobileAccess::pending_pairing_code() const {
    std::lock_guard lock(pairing_lock_);
    return pairing_;
}

void MobileAccess::clear_locked_text() {
    std::lock_guard lock(pairing_lock_);
    pairing_.reset();
}

}  // namespace tarnwick::mobile
