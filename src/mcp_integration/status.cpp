/*
 * Reports on a profile's MCP registration in two ways. compute_mcp_status gathers the present
 * picture without starting the server, while run_mcp_integration_test runs the probe and judges
 * four points: registry, executable, response and identity. Both read the same change marks and
 * switch snapshot, and they meet in a table of last tests guarded by a mutex: the test stores its
 * result there and later statuses show it. The caller supplies the threads, live sessions and
 * server path in McpWorld.
 */
#include "mcp_integration/status.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/clock.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "mcp_integration/global.h"
#include "mcp_integration/probe.h"
#include "profiles/launch.h"
#include "profiles/mcp_wiring.h"

namespace tarnwick::mcp_integration {

namespace {

using nlohmann::ordered_json;

// Guards last_tests(); hold it for any access to the table. Both are function statics, built at
// first use, so they do not depend on the initialisation order between source files.
std::mutex& last_tests_lock() {
    static std::mutex lock;
    return lock;
}
// The latest test by profile id, held in memory, so it is gone when the process ends.
std::map<std::string, McpTest>& last_tests() {
    static std::map<std::string, McpTest> tests;
    return tests;
}

std::string_view check_result_name(McpCheckResult result) {
    switch (result) {
        case McpCheckResult::verified:
            return "verified";
        case McpCheckResult::failed:
            return "failed";
        case McpCheckResult::unverified:
            return "unverified";
    }
    // Reached just by a value outside the enumeration.
    return "verified";
}

McpCheck not_passed(McpCheckResult result, std::string cause, std::string action) {
    return McpCheck{result, std::move(cause), std::move(action)};
}

// The profile's change mark as an instant, when it has one that reads.
std::optional<app::UtcInstant> change_mark(const std::map<std::string, std::string>& marks,
                                           const std::string& id) {
    const auto it = marks.find(id);
    if (it == marks.end()) return std::nullopt;
    return app::parse_rfc3339(it->second);
}

// True when the thread is known and runs under this very profile; a thread missing from the world
// belongs to none.
bool belongs(const McpWorld& world, std::string_view thread, std::string_view profile) {
    for (const auto& [id, of] : world.threads)
        if (id == thread && of == profile) return true;
    return false;
}

std::string_view probe_code_title(McpProbeCode code) {
    switch (code) {
        case McpProbeCode::not_found:
            return "NotFound";
        case McpProbeCode::spawn_failed:
            return "SpawnFailed";
        case McpProbeCode::no_answer:
            return "NoAnswer";
        case McpProbeCode::wrong_answer:
            return "WrongAnswer";
    }
    return "NotFound";
}

}  // namespace

// The server is expected in the same folder as the running program; an unknown or empty folder
// gives no path.
std::optional<fs::path> mcp_server_path(const std::optional<fs::path>& program_dir) {
    if (!program_dir || program_dir->empty()) return std::nullopt;
    return *program_dir / kServerFileName;
}

std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, since it would turn targets under the home folder into
    // relative paths.
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}

McpServerCheck mcp_server_check(const std::optional<fs::path>& path) {
    if (!path) return {};
    std::error_code ec;
    McpServerCheck check{.path = profiles::path_to_slash_string(*path),
                         .exists = fs::is_regular_file(*path, ec)};
    // Asked after the regular file test because a folder usually carries the execute bit too and
    // would pass access() by itself.
    check.executable = check.exists && ::access(path->c_str(), X_OK) == 0;
    return check;
}

// An unknown path is answered like a missing file, with the server's bare file name in place of
// its path, so callers have one kind of failure to show.
McpSwitchStatus probe_local_mcp_server(const std::optional<fs::path>& path) {
    if (path) return probe_mcp_server(*path, kProbeLimit);
    return McpSwitchStatus{.state = McpSwitchState::unavailable,
                           .reason = McpProbeFailure{McpProbeCode::not_found, std::string(kServerFileName),
                                                     "the path of the running executable is unknown"}};
}

// Fills the server into the steps, compares each with the home folder and then runs the profile's
// own verification. The steps keep the declared order.
profiles::WaitingSetupStatus plan_mcp_global_steps(const profiles::McpGlobal& global, std::string_view server,
                                                   const fs::path& home) {
    profiles::WaitingSetupStatus plan{.profile_ready = true};
    for (const auto& step : profiles::fill_mcp_server_in_steps(global.steps, server))
        plan.steps.push_back(profiles::setup_step_status(step, home));
    plan.verified = profiles::run_waiting_verify(global.verify);
    return plan;
}

ordered_json to_json(const McpCheck& check) {
    ordered_json out;
    out["result"] = check_result_name(check.result);
    if (check.cause) out["cause"] = *check.cause;
    if (check.action) out["action"] = *check.action;
    return out;
}

ordered_json to_json(const McpTest& test) {
    ordered_json out;
    out["registry"] = to_json(test.registry);
    out["executable"] = to_json(test.executable);
    out["response"] = to_json(test.response);
    out["identity"] = to_json(test.identity);
    if (test.footprint)
        out["footprint"] = ordered_json{{"thread", test.footprint->thread}, {"at", test.footprint->at}};
    out["at"] = test.at;
    return out;
}

// Fixed at the first call and the same afterwards, so tests without a change mark measure from one
// instant.
const std::string& app_start_stamp() {
    // The stamp start-up recorded; a process that recorded none (a test) starts at its first use.
    static const std::string stamp = app::start_time().value_or(app::current_utc_stamp());
    return stamp;
}

Result<ordered_json> compute_mcp_status(const profiles::AgentProfile& profile, const McpWorld& world) {
    const auto home = home_folder();
    if (!home) return std::unexpected(errors::no_home_dir());
    const fs::path data = TRY(app::ui_state_dir());
    const auto marks = profiles::read_mcp_changes(data / "mcp");
    const auto snapshot = mcp_switch_snapshot();
    // Copied out under the lock, which is released before the slower work on files below.
    std::optional<McpTest> last;
    {
        std::lock_guard guard(last_tests_lock());
        if (const auto it = last_tests().find(profile.id); it != last_tests().end()) last = it->second;
    }
    const McpServerCheck server = mcp_server_check(world.server);

    // Counts this profile's live sessions that started before its last configuration change and so
    // may still run with the old one. With a mark at 10:00, a start at 09:50 counts; 10:00 and
    // 10:05 do not. Without a mark the count stays 0, and a session whose start is missing or
    // unreadable is passed over.
    std::uint64_t live = 0;
    if (const auto mark = change_mark(marks, profile.id)) {
        for (const auto& id : world.live_sessions) {
            if (!belongs(world, id, profile.id)) continue;
            const auto start = world.session_starts.find(id);
            if (start == world.session_starts.end()) continue;
            const auto started = app::parse_rfc3339(start->second);
            if (started && *started < *mark) ++live;
        }
    }

    ordered_json session;
    session["declared"] = profile.mcp.has_value();
    // The key appears when the profile states a value, so "not stated" can be told from false.
    if (profile.mcp && profile.mcp->passes_thread) session["passesThread"] = *profile.mcp->passes_thread;
    session["switch"] = to_json(snapshot);

    ordered_json global;
    global["declared"] = profile.mcp_global.has_value();
    if (profile.mcp_global) {
        if (profile.mcp_global->passes_thread) global["passesThread"] = *profile.mcp_global->passes_thread;
        const std::string server_text = world.server ? profiles::path_to_slash_string(*world.server) : "";
        global["status"] = profiles::to_json(plan_mcp_global_steps(*profile.mcp_global, server_text, *home));
        // The preview is computed here for its foreign entries alone. If it fails, the key is left
        // out and the status is still answered.
        if (world.server)
            if (auto preview = preview_mcp_global(profile, *world.server, *home))
                for (const auto& step : preview->steps)
                    if (step.foreign_command) {
                        global["foreignEntry"] =
                            ordered_json{{"file", step.file}, {"command", *step.foreign_command}};
                        // Stops at the first step with a foreign entry, so later ones are not
                        // reported.
                        break;
                    }
    }

    ordered_json out;
    out["session"] = std::move(session);
    out["global"] = std::move(global);
    out["server"] =
        ordered_json{{"path", server.path}, {"exists", server.exists}, {"executable", server.executable}};
    out["liveSessions"] = live;
    if (last) out["lastTest"] = to_json(*last);
    return out;
}

// Collects the evidence first and judges it afterwards. Each check starts with McpCheck's default
// value, and the code below replaces the ones that did not pass. A failed check is part of a
// successful result; an error is returned when the home or state folder cannot be found.
Result<McpTest> run_mcp_integration_test(const profiles::AgentProfile& profile, const McpWorld& world) {
    const auto home = home_folder();
    if (!home) return std::unexpected(errors::no_home_dir());
    const McpServerCheck server = mcp_server_check(world.server);
    bool global_satisfied = false;
    if (profile.mcp_global && world.server) {
        const auto plan =
            plan_mcp_global_steps(*profile.mcp_global, profiles::path_to_slash_string(*world.server), *home);
        // all_of is true for an empty list, so without the first test a profile with no steps
        // would count as registered.
        global_satisfied =
            !plan.steps.empty() && std::ranges::all_of(plan.steps, [](const auto& s) { return s.satisfied; });
    }
    const fs::path data = TRY(app::ui_state_dir());
    const auto marks = profiles::read_mcp_changes(data / "mcp");
    // Changes no verdict; it selects the wording of the identity check's cause.
    const bool passes = (profile.mcp && profile.mcp->passes_thread.value_or(false)) ||
                        (profile.mcp_global && profile.mcp_global->passes_thread.value_or(false));
    // Starts the server and blocks until the probe ends, up to about twice kProbeLimit.
    const McpSwitchStatus probe = probe_local_mcp_server(world.server);
    const auto footprints_folder = app::footprints_dir();
    // Without a folder the list is empty, and the identity check ends as unverified.
    const auto footprints =
        footprints_folder ? app::read_footprints(*footprints_folder) : std::vector<app::McpFootprint>{};
    const McpSwitchStatus snapshot = mcp_switch_snapshot();
    // The instant a footprint must be later than: the profile's last change, else the start of the
    // application, else a default instant when neither can be read.
    const app::UtcInstant reference = change_mark(marks, profile.id)
                                          .or_else([] { return app::parse_rfc3339(app_start_stamp()); })
                                          .value_or(app::UtcInstant{});

    McpTest test;
    test.at = app::current_utc_stamp();
    // Either way is enough: a declared session path with the switch active, or global steps that
    // are all satisfied. When both are lacking, the cause says what each one is short of.
    if (!((profile.mcp && snapshot.state == McpSwitchState::active) || global_satisfied))
        test.registry = not_passed(
            McpCheckResult::failed,
            "ningún camino registra el servidor: " +
                std::string(profile.mcp ? "la vía `mcp` está declarada pero el interruptor no está activo"
                                        : "la vía `mcp` del perfil no está declarada") +
                ", y " +
                (profile.mcp_global ? "el registro global no está satisfecho"
                                    : "el perfil no declara un registro global"),
            "activar el interruptor de MCP con una vía por sesión declarada, o registrar el servidor "
            "globalmente");
    // The two failures ask for different actions: a file that is present needs its execute
    // permission, a missing one a new installation.
    if (!(server.exists && server.executable))
        test.executable = server.exists
                              ? not_passed(McpCheckResult::failed, server.path + " existe y no es ejecutable",
                                           "dar permiso de ejecución al servidor o reinstalar la aplicación")
                              : not_passed(McpCheckResult::failed, "no existe " + server.path,
                                           "reinstalar la aplicación: el servidor va junto a su ejecutable");
    if (probe.state != McpSwitchState::active) {
        std::string cause = "el servidor no contestó a `initialize` como `tarnwick`";
        // Adds the probe's own reason. A server that stays silent gives "(NoAnswer: no answer to
        // initialize in 5000 ms)".
        if (probe.reason)
            cause += " (" + std::string(probe_code_title(probe.reason->code)) +
                     (probe.reason->detail ? ": " + *probe.reason->detail : "") + ")";
        test.response =
            not_passed(McpCheckResult::failed, std::move(cause), "comprobar el ejecutable y volver a probar");
    }
    // Looks for the newest footprint left by a thread of this profile after the reference. With a
    // reference of 10:00 and footprints at 10:00, 10:05 and 10:03, the first is dropped for not
    // being later and 10:05 wins. Of two at the same instant, the later in the list is kept.
    std::optional<app::UtcInstant> best;
    for (const auto& footprint : footprints) {
        if (!belongs(world, footprint.thread, profile.id)) continue;
        const auto at = app::parse_rfc3339(footprint.at);
        if (!at || !(*at > reference)) continue;
        // The comma joins both assignments under the one condition, so the instant and its
        // footprint change together.
        if (!best || *at >= *best) best = at, test.footprint = footprint;
    }
    // Unverified and not failed: no footprint shows that no session has been seen starting the
    // server, not that one tried and could not.
    if (!test.footprint)
        test.identity = not_passed(McpCheckResult::unverified,
                                   passes ? "ninguna sesión de este perfil ha arrancado el servidor desde el "
                                            "último cambio de su configuración"
                                          : "ningún camino de este perfil declara que transmita la identidad "
                                            "del hilo (`passesThread` no es "
                                            "`true` ni en la vía por sesión ni en la global), y ninguna "
                                            "sesión ha arrancado el servidor desde "
                                            "el último cambio",
                                   "abrir o reabrir una sesión con este perfil y volver a probar");
    {
        // Stored once the result is complete, replacing the profile's earlier test, so a status
        // computed meanwhile shows the old test or the new one and never a half-filled one.
        std::lock_guard guard(last_tests_lock());
        last_tests()[profile.id] = test;
    }
    return test;
}

}  // namespace tarnwick::mcp_integration
