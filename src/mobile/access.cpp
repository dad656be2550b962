/*
 * Keeps the paired devices in memory and on disk in step, and answers whether a credential, a
 * pairing code or a request is accepted. Pairing, revoking and last-use stamps all go through
 * change_state, which saves before memory changes. Last-use stamps reach it from a background
 * thread fed by a queue. The locks nest in one order: pairing_lock_, then change_lock_, then
 * state_lock_.
 */
#include "mobile/access.h"
#include "core/expected.h"

#include <algorithm>
#include <chrono>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "platform/random.h"

namespace tarnwick::mobile {

// Collects the differing bits of all bytes instead of stopping at the first mismatch, so the time
// taken does not tell where two texts of equal length differ. Texts of unequal length are answered
// at once.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::uint64_t system_now_secs() {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A negative count would become a huge number in the unsigned cast.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

fs::path default_state_path() {
    auto path = app::mobile_state_path();
    return path ? *path : fs::path();
}

// state_ is loaded through path_ and clock_, the members and not the moved-from parameters; this
// works because both are declared before state_ in the class.
MobileAccess::MobileAccess(fs::path state_path, AccessClock clock, std::shared_ptr<TailscaleRunner> tailscale)
    : path_(std::move(state_path)),
      clock_(std::move(clock)),
      tailscale_(std::move(tailscale)),
      state_(load_persisted_state(path_, clock_())) {}

MobileAccess::~MobileAccess() {
    {
        std::lock_guard lock(watch_stop_->lock);
        watch_stop_->stop = true;
    }
    watch_stop_->wake.notify_all();
    {
        // The flag is set under the lock so that the thread cannot check it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(touch_lock_);
        touch_stopping_ = true;
    }
    touch_ready_.notify_all();
    // The thread uses this object's members, so it must end before they are destroyed. It is
    // joinable only if some touch was ever queued.
    if (touch_thread_.joinable()) touch_thread_.join();
}

PersistedState MobileAccess::state() const {
    std::lock_guard lock(state_lock_);
    return state_;
}

// `change` works on a private copy while readers still see the old state. It must not call
// change_state itself, since change_lock_ is not recursive.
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

// Hands out shared ownership, so a call in progress keeps its invoker alive even when set_invoker
// replaces it.
std::shared_ptr<CommandInvoker> MobileAccess::invoker() const {
    std::lock_guard lock(invoker_lock_);
    return invoker_;
}

std::optional<std::string> MobileAccess::device_for_credential(std::string_view credential) const {
    if (credential.empty()) return std::nullopt;
    // Hashed before the lock is taken, which keeps state_lock_ short; the stored side is a digest
    // as well.
    const std::string digest = app::sha256_hex(credential);
    std::lock_guard lock(state_lock_);
    std::optional<std::string> found;
    for (const auto& device : state_.devices)
        if (!device.revoked && same_text(device.credential_sha256, digest)) found = device.id;
    return found;
}

bool MobileAccess::device_active(std::string_view id) const {
    std::lock_guard lock(state_lock_);
    return std::ranges::any_of(state_.devices, [&](const Device& d) { return d.id == id && !d.revoked; });
}

std::optional<std::string> MobileAccess::owner_login() const {
    std::lock_guard lock(owner_lock_);
    return owner_;
}

void MobileAccess::set_owner_login(std::optional<std::string> login) {
    std::lock_guard lock(owner_lock_);
    owner_ = std::move(login);
}

bool MobileAccess::locked(std::uint64_t now) const {
    std::lock_guard lock(throttle_lock_);
    // The end is exclusive: with locked_until at 100, 99 is locked and 100 is not.
    return now < throttle_.locked_until;
}

// The check and the count share one lock hold, so parallel refusals are counted one after another.
// The answer describes the moment before this failure: the one being counted gets false.
bool MobileAccess::refuse(std::uint64_t now) {
    std::lock_guard lock(throttle_lock_);
    if (now < throttle_.locked_until) return true;
    record_failure(throttle_, now);
    return false;
}

void MobileAccess::touch_device(std::string_view id) {
    // Taken at the moment of use, so the stamp stays right however long the save waits in the
    // queue.
    const std::uint64_t now = clock_();
    {
        std::lock_guard lock(throttle_lock_);
        if (!should_touch(throttle_, id, now)) return;
    }
    std::lock_guard lock(touch_lock_);
    touches_.emplace_back(std::string(id), now);
    // Started by the first touch that is due; touch_lock_ keeps two callers from both starting it.
    if (!touch_thread_.joinable()) touch_thread_ = std::thread([this] { save_touches(); });
    touch_ready_.notify_one();
}

void MobileAccess::save_touches() {
    pthread_setname_np(pthread_self(), "mobile-touch");
    std::unique_lock lock(touch_lock_);
    while (true) {
        touch_ready_.wait(lock, [&] { return touch_stopping_ || !touches_.empty(); });
        // Woken with nothing queued means the object is stopping. With entries left, the loop goes
        // on, so a stop still drains the queue.
        if (touches_.empty()) return;
        auto [id, when] = std::move(touches_.front());
        touches_.pop_front();
        // Released during the save, so touch_device can queue more without waiting for the disk.
        lock.unlock();
        const std::string stamp = utc_stamp(when);
        auto saved = change_state([&](PersistedState& state) {
            auto device = std::ranges::find(state.devices, id, &Device::id);
            if (device != state.devices.end()) device->last_used_at = stamp;
        });
        if (!saved) app::log_error("[mobile] lastUsedAt of a device could not be saved");
        lock.lock();
    }
}

Result<std::optional<MobileAccess::Paired>> MobileAccess::complete_pairing(std::string_view code,
                                                                           std::uint64_t now,
                                                                           std::string_view name) {
    // Held to the end, so of two phones sending the same code the second waits and then finds no
    // pending code.
    std::lock_guard pairing(pairing_lock_);
    // A code made at 1000 expires at 1300: it is accepted at 1299 and refused at 1300.
    if (!pairing_ || now >= pairing_->expires_at || !same_text(pairing_->code, code)) return std::nullopt;
    auto credential = platform::random_token(32);
    if (!credential) return std::unexpected(std::move(credential.error()));
    Device device{app::random_uuid_v4(), app::device_display_name(name), utc_stamp(clock_()),
                  std::nullopt,          app::sha256_hex(*credential),   false};
    std::string id = device.id;
    if (auto added = change_state([&](PersistedState& state) { state.devices.push_back(device); }); !added)
        return std::unexpected(std::move(added.error()));
    // Cleared only once the device is saved, so a failed save leaves the code usable for another
    // try.
    pairing_.reset();
    return Paired{std::move(id), std::move(*credential)};
}

// Looks the id up first so that an unknown one is refused without writing the file. That lock must
// be released before change_state, which takes it again. Revoking a device twice succeeds and
// announces it again.
Result<void> MobileAccess::revoke_device(std::string_view id) {
    {
        std::lock_guard lock(state_lock_);
        if (std::ranges::find(state_.devices, id, &Device::id) == state_.devices.end())
            return std::unexpected(errors::mobile_device_not_found(std::string(id)));
    }
    auto saved = change_state([&](PersistedState& state) {
        if (auto device = std::ranges::find(state.devices, id, &Device::id); device != state.devices.end())
            device->revoked = true;
    });
    if (!saved) return saved;
    // Comes after the save, so whoever reacts to the news already finds the device revoked in
    // state().
    announce_revoked(events_, id);
    notify_changed();
    return {};
}

void MobileAccess::set_change_listener(std::function<void()> listener) {
    std::lock_guard lock(listener_lock_);
    listener_ = std::move(listener);
}

void MobileAccess::notify_changed() const {
    std::function<void()> listener;
    {
        std::lock_guard lock(listener_lock_);
        // Copied out and called without the lock, so the listener may itself call
        // set_change_listener without deadlock.
        listener = listener_;
    }
    if (listener) listener();
}

Result<MobileAccess::PairingCode> MobileAccess::new_pairing_code(std::uint64_t now) {
    auto code = platform::random_token(16);
    if (!code) return std::unexpected(std::move(code.error()));
    PairingCode pending{std::move(*code), now + 300};
    // Waits for a pairing in progress, whose final reset would otherwise wipe the new code.
    std::lock_guard lock(pairing_lock_);
    pairing_ = pending;
    return pending;
}

// May return a code past its expiry, because time alone does not clear it; complete_pairing does
// the comparing.
std::optional<MobileAccess::PairingCode> MobileAccess::pending_pairing_code() const {
    std::lock_guard lock(pairing_lock_);
    return pairing_;
}

// Waits for a pairing in progress too, so a device being added at that moment stays paired.
void MobileAccess::clear_locked_text() {
    std::lock_guard lock(pairing_lock_);
    pairing_.reset();
}

}  // namespace tarnwick::mobile
