// MobileAccess: the shared state object of the mobile access. It owns the persisted state behind its
// lock, the slot of the command invoker through which the phone server reaches the application, the
// phone event hub, the owner's login, the pending pairing code and the lock-out records.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "mobile/events.h"
#include "mobile/state.h"
#include "mobile/tailscale.h"
#include "mobile/throttle.h"

namespace tarnwick::mobile {

// The largest request body a phone may send.
inline constexpr std::size_t kMaxPhoneBody = 2u << 20;

// One file of the phone page.
struct PhoneAsset {
    std::string bytes;
    std::string mime;
};

// How a phone's call ended.
struct InvokeOutcome {
    enum class Kind { ok, not_allowed, bad_arguments, failed, internal };
    Kind kind = Kind::internal;
    std::string json_text;  // ok: the answer; failed: the application error's JSON form
    std::string message;    // bad_arguments: what did not fit
};

// The arguments of one phone call: the body as JSON, and the first key the body names twice in one
// object (the parser keeps only one value, so a command with an argument record refuses it).
struct PhoneArguments {
    nlohmann::json value = nlohmann::json::object();
    std::optional<std::string> repeated_key;
};

// How the phone server reaches the application; the assembly implements it.
class CommandInvoker {
public:
    virtual ~CommandInvoker() = default;
    // Runs an allow-listed command on the calling thread and waits for its answer.
    virtual InvokeOutcome invoke(std::string_view command, PhoneArguments args) = 0;
    // A file of the phone page (phone_asset's rules), or nothing.
    virtual std::optional<PhoneAsset> asset(std::string_view path) = 0;
};

// A running phone server; destroying it stops the server and cuts its connections.
class MobileServerHandle {
public:
    virtual ~MobileServerHandle() = default;
    virtual std::uint16_t port() const = 0;
};

// The access in memory, apart from the stored switch: off (with "funnel" as the reason after the
// Funnel watch turned it off), on with its server, or failed with the kind that stopped it.
struct AccessRuntime {
    enum class State { off, on, failed };
    State state = State::off;
    std::optional<std::string> reason;
    std::shared_ptr<MobileServerHandle> server;
    std::string url;
    std::uint16_t port = 0;
    std::uint16_t https_port = 0;
    // What the status shows: two `on` states look alike whatever their ports.
    bool looks_like(const AccessRuntime& other) const {
        return state == other.state && reason == other.reason;
    }
};

// Seconds since 1970 (0 before it).
using AccessClock = std::function<std::uint64_t()>;
std::uint64_t system_now_secs();
// The state file's place; empty when the data folder cannot be resolved.
fs::path default_state_path();

class MobileAccess : public std::enable_shared_from_this<MobileAccess> {
public:
    MobileAccess() : MobileAccess(default_state_path(), system_now_secs) {}
    MobileAccess(fs::path state_path, AccessClock clock,
                 std::shared_ptr<TailscaleRunner> tailscale = std::make_shared<CliTailscaleRunner>());
    MobileAccess(const MobileAccess&) = delete;
    MobileAccess& operator=(const MobileAccess&) = delete;
    // Waits for the `lastUsedAt` saves already handed over.
    ~MobileAccess();

    const fs::path& state_path() const { return path_; }
    std::uint64_t now_secs() const { return clock_(); }

    PersistedState state() const;
    // Copy, change, save under the lock; memory takes the copy only when the save succeeded, so file
    // and memory never disagree and two writers never interleave.
    Result<void> change_state(const std::function<void(PersistedState&)>& change);

    void set_invoker(std::shared_ptr<CommandInvoker> invoker);
    std::shared_ptr<CommandInvoker> invoker() const;

    EventHub& events() { return events_; }
    TailscaleRunner& tailscale() { return *tailscale_; }

    // Turning on and off, the start-up, the exit and the Funnel watch hold it for their whole run.
    std::mutex& operation_lock() { return operation_lock_; }
    // Runs `f` on the runtime under its lock (taken after the operation lock, before the state lock).
    template <class F>
    auto with_runtime(F&& f) {
        std::lock_guard lock(runtime_lock_);
        return f(runtime_);
    }
    // Set at start-up: the Funnel watch's wake-up, which ends it when the access goes.
    struct WatchStop {
        std::mutex lock;
        std::condition_variable wake;
        bool stop = false;
    };
    const std::shared_ptr<WatchStop>& watch_stop() const { return watch_stop_; }

    // The device a credential belongs to, if it is paired and not revoked: its SHA-256 digest is
    // compared in constant time with every device's, and the walk never stops early.
    std::optional<std::string> device_for_credential(std::string_view credential) const;
    // Whether a stored device has this id and is not revoked.
    bool device_active(std::string_view id) const;

    // The login of the tailnet's owner while the access is on.
    std::optional<std::string> owner_login() const;
    void set_owner_login(std::optional<std::string> login);

    // Whether a lock-out is in force at `now`.
    bool locked(std::uint64_t now) const;
    // A refused request at `now`: counted unless a lock-out is in force; answers whether one is.
    bool refuse(std::uint64_t now);
    // Notes a device's use: when its `lastUsedAt` is due, the save is handed to a thread of its own,
    // so the request that used the device never waits for the disk.
    void touch_device(std::string_view id);

    // What a pairing with a code gave.
    struct Paired {
        std::string device_id;
        std::string credential;  // shown to the phone once; only its digest is stored
    };
    // Pairs a device when `code` is the pending code and `now` is before its expiry; the code then
    // goes. No pairing is a code not accepted; a failure says why the pairing failed. Either way a
    // refused code stays pending.
    Result<std::optional<Paired>> complete_pairing(std::string_view code, std::uint64_t now,
                                                   std::string_view name);

    // Marks the device revoked (it stays listed), ends its event streams and tells the desktop; works
    // whether the access is on or off. An unknown id is mobileDeviceNotFound.
    Result<void> revoke_device(std::string_view id);

    // The callback that tells the desktop of a visible change.
    void set_change_listener(std::function<void()> listener);
    void notify_changed() const;

    // The pending pairing code: 16 random bytes (22 base64url characters) that expire 300 s after
    // `now`. A new code replaces the pending one with its expiry; a failed draw keeps it.
    struct PairingCode {
        std::string code;
        std::uint64_t expires_at = 0;
        bool operator==(const PairingCode&) const = default;
    };
    Result<PairingCode> new_pairing_code(std::uint64_t now);
    std::optional<PairingCode> pending_pairing_code() const;
    // Withdraws the pending code.
    void clear_locked_text();

private:
    fs::path path_;
    AccessClock clock_;
    std::shared_ptr<TailscaleRunner> tailscale_;
    std::mutex operation_lock_;
    std::mutex runtime_lock_;
    AccessRuntime runtime_;
    std::shared_ptr<WatchStop> watch_stop_ = std::make_shared<WatchStop>();
    // Changes and their saves go one at a time under change_lock_; state_lock_ is held only to read or
    // swap the state, so a phone's call never waits for a save to reach the disk.
    std::mutex change_lock_;
    mutable std::mutex state_lock_;
    PersistedState state_;
    mutable std::mutex invoker_lock_;
    std::shared_ptr<CommandInvoker> invoker_;
    mutable std::mutex pairing_lock_;
    std::optional<PairingCode> pairing_;
    EventHub events_;
    mutable std::mutex owner_lock_;
    std::optional<std::string> owner_;
    mutable std::mutex throttle_lock_;
    AuthThrottle throttle_;
    mutable std::mutex listener_lock_;
    std::function<void()> listener_;

    void save_touches();
    std::mutex touch_lock_;
    std::condition_variable touch_ready_;
    std::deque<std::pair<std::string, std::uint64_t>> touches_;
    bool touch_stopping_ = false;
    std::thread touch_thread_;
};

bool same_text(std::string_view a, std::string_view b);

}  // namespace tarnwick::mobile
