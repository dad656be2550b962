// MobileAccess: the shared state object of the mobile access. It owns the persisted state behind its
// lock and the slot of the command invoker through which the phone server reaches the application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "mobile/state.h"

namespace tarnwick::mobile {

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

// Seconds since 1970 (0 before it).
using AccessClock = std::function<std::uint64_t()>;
std::uint64_t system_now_secs();
// The state file's place; empty when the data folder cannot be resolved.
fs::path default_state_path();

class MobileAccess {
public:
    MobileAccess() : MobileAccess(default_state_path(), system_now_secs) {}
    MobileAccess(fs::path state_path, AccessClock clock);
    MobileAccess(const MobileAccess&) = delete;
    MobileAccess& operator=(const MobileAccess&) = delete;

    const fs::path& state_path() const { return path_; }
    std::uint64_t now_secs() const { return clock_(); }

    PersistedState state() const;
    // Copy, change, save under the lock; memory takes the copy only when the save succeeded, so file
    // and memory never disagree and two writers never interleave.
    Result<void> change_state(const std::function<void(PersistedState&)>& change);

    void set_invoker(std::shared_ptr<CommandInvoker> invoker);
    std::shared_ptr<CommandInvoker> invoker() const;

    // Whether the credential belongs to a paired device that is not revoked (by its SHA-256 digest,
    // compared in constant time).
    bool accepts_credential(std::string_view credential) const;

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
    // Changes and their saves go one at a time under change_lock_; state_lock_ is held only to read or
    // swap the state, so a phone's call never waits for a save to reach the disk.
    std::mutex change_lock_;
    mutable std::mutex state_lock_;
    PersistedState state_;
    mutable std::mutex invoker_lock_;
    std::shared_ptr<CommandInvoker> invoker_;
    mutable std::mutex pairing_lock_;
    std::optional<PairingCode> pairing_;
};

}  // namespace tarnwick::mobile
