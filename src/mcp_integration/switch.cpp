/*
 * Keeps one process-wide status for the switch and decides it by running the caller's probe.
 * Turning on holds probe_lock for the whole probe and stores the outcome under status_lock;
 * turning off takes status_lock alone, so it never waits for a probe. Readers get a copy of the
 * status. mcp_set_enabled_task adds the write to disk that marks the profiles as changed.
 */
#include "mcp_integration/switch.h"

#include <atomic>
#include <mutex>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "profiles/mcp_wiring.h"
#include "profiles/store.h"

namespace tarnwick::mcp_integration {

namespace {

// status_lock guards status, and offs is raised under it too. Where both locks are needed,
// probe_lock is taken first.
struct McpSwitch {
    std::mutex status_lock;
    McpSwitchStatus status;
    // Counts finished probes, so a call that had to wait can tell whether one ended meanwhile.
    std::atomic<std::uint64_t> probes{0};
    // Moves on each time the switch is turned off, so a probe that straddles it stores nothing.
    std::atomic<std::uint64_t> offs{0};
    std::mutex probe_lock;
};

McpSwitch& the_switch() {
    static McpSwitch instance;
    return instance;
}

}  // namespace

std::string_view to_text(McpSwitchState state) {
    switch (state) {
        case McpSwitchState::off:
            return "off";
        case McpSwitchState::active:
            return "active";
        case McpSwitchState::unavailable:
            return "unavailable";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new one is not handled.
    return "off";
}

std::string_view to_text(McpProbeCode code) {
    switch (code) {
        case McpProbeCode::not_found:
            return "notFound";
        case McpProbeCode::spawn_failed:
            return "spawnFailed";
        case McpProbeCode::no_answer:
            return "noAnswer";
        case McpProbeCode::wrong_answer:
            return "wrongAnswer";
    }
    return "notFound";
}

nlohmann::ordered_json to_json(const McpSwitchStatus& status) {
    nlohmann::ordered_json out;
    out["state"] = to_text(status.state);
    if (status.server) out["server"] = *status.server;
    if (status.reason) {
        nlohmann::ordered_json reason;
        reason["code"] = to_text(status.reason->code);
        reason["path"] = status.reason->path;
        if (status.reason->detail) reason["detail"] = *status.reason->detail;
        out["reason"] = std::move(reason);
    }
    return out;
}

McpSwitchStatus set_switch_enabled(bool enabled, const SwitchProbe& probe) {
    auto& sw = the_switch();
    if (!enabled) {
        std::lock_guard guard(sw.status_lock);
        sw.offs.fetch_add(1);
        sw.status = McpSwitchStatus{};
        return sw.status;
    }
    // Read before waiting for probe_lock. If two calls both read 4 and the first one's probe moves
    // the count to 5, the second finds 5 and takes the stored status instead of probing again.
    const std::uint64_t seen = sw.probes.load();
    std::lock_guard probing(sw.probe_lock);
    if (sw.probes.load() != seen) return mcp_switch_snapshot();
    const std::uint64_t offs = sw.offs.load();
    // Runs without status_lock, so snapshots and turning off go on while the server is being
    // tried.
    McpSwitchStatus result = probe();
    {
        std::lock_guard guard(sw.status_lock);
        // Compared under the lock that turning off holds while raising offs, so no off can slip in
        // between this check and the store.
        if (sw.offs.load() == offs) sw.status = result;
    }
    sw.probes.fetch_add(1);
    return result;
}

McpSwitchStatus mcp_set_enabled_task(bool enabled, const SwitchProbe& probe) {
    McpSwitchStatus status = set_switch_enabled(enabled, probe);
    if (enabled && status.state == McpSwitchState::active) record_mcp_switch_activation();
    return status;
}

void record_mcp_switch_activation() {
    std::vector<std::string> ids;
    if (auto profiles = profiles::list_agent_profiles())
        for (const auto& profile : *profiles) ids.push_back(profile.id);
    // A folder that cannot be resolved and a write that fails end in the same result, so one log
    // line below serves both.
    const auto data = app::ui_state_dir();
    Result<void> written = data ? profiles::write_mcp_changes(*data / "mcp", ids, app::current_utc_stamp())
                                : Result<void>(std::unexpected(data.error()));
    if (written) return;
    std::string message;
    fmt_app_error(written.error(), message);
    app::log_error("[mcp] the activation of the switch could not be recorded: " + message);
}

McpSwitchStatus mcp_switch_snapshot() {
    auto& sw = the_switch();
    std::lock_guard guard(sw.status_lock);
    return sw.status;
}

std::optional<std::string> active_mcp_server() {
    // State and path come from one copy, so they belong to the same moment.
    const auto snapshot = mcp_switch_snapshot();
    if (snapshot.state != McpSwitchState::active) return std::nullopt;
    return snapshot.server;
}

// The empty probe is never called, as the off branch returns before reaching it.
void reset_mcp_switch() { set_switch_enabled(false, {}); }

}  // namespace tarnwick::mcp_integration
