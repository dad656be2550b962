/*
 * Turns a profile's declared global steps into changes under the home folder in two rounds tied
 * together by one hash. The preview fills the server path into the steps, resolves their targets
 * and hashes what it saw; the apply repeats that work on the files as they are now and goes on to
 * write when both hashes agree. Both rounds must feed the hash in the same step order, or an
 * unchanged preview would be refused as stale. After the writes the apply records the change and
 * answers with the status computed afresh.
 */
#include "mcp_integration/global.h"

#include <cstdio>

#include "core/folders.h"
#include "core/json_limits.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "profiles/checks.h"
#include "profiles/launch.h"
#include "profiles/mcp_wiring.h"
#include "profiles/setup_steps.h"

namespace tarnwick::mcp_integration {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

AppError coded(std::string kind, std::string message,
               std::vector<std::pair<std::string, std::string>> fields) {
    return errors::mcp_registration_failure(
        McpRegistrationFailure{std::move(kind), std::move(message), std::move(fields)});
}

// The message copies both strings before they are moved into the fields; the other order would
// build it from moved-from strings.
AppError step_failed(std::string file, std::string reason) {
    std::string message = "no se pudo registrar el servidor en " + file + ": " + reason;
    return coded("mcp_global_step_failed", std::move(message),
                 {{"file", std::move(file)}, {"reason", std::move(reason)}});
}

std::string target_text(const fs::path& target) { return profiles::path_to_slash_string(target); }

// What the hash covers of one step: its target, the target's content now, and what the step will
// write there (the filled step itself), so neither a changed file nor a changed step slips through.
void hash_input_of(std::string& input, const profiles::WaitingSetupStep& step, const fs::path& target) {
    // The zero byte after each part keeps the boundaries in the hash: target "a" with content "bc"
    // and target "ab" with content "c" would otherwise feed the same bytes.
    input += target_text(target);
    input.push_back('\0');
    if (auto content = app::read_stored_file(target)) input += *content;
    input.push_back('\0');
    json written{{"kind", static_cast<int>(step.kind)},
                 {"content", step.content},
                 {"marker", step.marker},
                 {"value", step.value}};
    // The key is added when the option is set, so an unset option and an explicit false hash
    // differently.
    if (step.keep_foreign) written["keepForeign"] = *step.keep_foreign;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    input += written.dump(-1, ' ', false, json::error_handler_t::replace);
    input.push_back('\0');
}

// Resolves a step's path against the home folder. A refused path leaves no target to name, so the
// error carries the profile's id in the "file" field and the step's path in the reason.
Result<fs::path> target_of(const profiles::AgentProfile& profile, const profiles::WaitingSetupStep& step,
                           const fs::path& home) {
    auto target = profiles::setup_target_path(home, step.path);
    if (!target) {
        const AppError outside =
            errors::io_error(step.path + " cae fuera del directorio personal, así que no se ha aplicado");
        return std::unexpected(step_failed(profile.id, outside.message()));
    }
    return *target;
}

// A step of another kind than file is searched in its JSON value. A file step's content is parsed
// first and searched as JSON; content that does not parse, such as TOML, is searched as plain
// text.
bool step_carries_identity(const profiles::WaitingSetupStep& step, const std::vector<std::string>& ids) {
    if (step.kind != profiles::WaitingSetupStep::Kind::file)
        return profiles::json_carries_thread_identity(step.value, ids);
    auto parsed = app::parse_json_bounded<json>(step.content, app::kStoredFileLimits, "content");
    return parsed ? profiles::json_carries_thread_identity(*parsed, ids)
                  : profiles::text_carries_thread_identity(step.content, ids);
}

}  // namespace

// "before" and "foreignEntry" are left out when they hold nothing, so a reader tests for the key
// and not for null.
ordered_json to_json(const McpGlobalPreview& preview) {
    ordered_json steps = ordered_json::array();
    for (const auto& step : preview.steps) {
        ordered_json out;
        out["file"] = step.file;
        if (step.before) out["before"] = *step.before;
        out["after"] = step.after;
        if (step.foreign_command) out["foreignEntry"] = ordered_json{{"command", *step.foreign_command}};
        steps.push_back(std::move(out));
    }
    ordered_json out;
    out["previewHash"] = preview.preview_hash;
    out["steps"] = std::move(steps);
    return out;
}

std::string fnv1a_hex(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // The cast matters for bytes above 0x7f: a signed char would be sign-extended and change
        // the upper bits too. The product wraps modulo 2^64, as the algorithm expects. Traced:
        // empty input leaves cbf29ce484222325, and "a" gives af63dc4c8601ec8c.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // Sixteen digits and the terminator; the format pads with leading zeros, so the text has the
    // same length for small hashes.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

AppError step_failed_at(std::string_view file, const AppError& error) {
    return step_failed(std::string(file), error.message());
}

Result<std::vector<profiles::WaitingSetupStep>> plan_profile_mcp_global(const profiles::AgentProfile& profile,
                                                                        const fs::path& server) {
    if (!profile.mcp_global)
        return std::unexpected(
            coded("mcp_global_undeclared",
                  "el perfil '" + profile.id + "' no declara un registro global del servidor",
                  {{"profile", profile.id}}));
    return profiles::fill_mcp_server_in_steps(profile.mcp_global->steps,
                                              profiles::path_to_slash_string(server));
}

Result<McpGlobalPreview> preview_mcp_global(const profiles::AgentProfile& profile, const fs::path& server,
                                            const fs::path& home) {
    const auto steps = TRY(plan_profile_mcp_global(profile, server));
    McpGlobalPreview preview;
    std::string input;
    // One failing step fails the whole preview, so a hash is never handed out for part of the
    // steps.
    for (const auto& step : steps) {
        const fs::path target = TRY(target_of(profile, step, home));
        auto plan = profiles::plan_global_step(step, target);
        if (!plan) return std::unexpected(step_failed_at(target_text(target), plan.error()));
        hash_input_of(input, step, target);
        preview.steps.push_back({target_text(target), std::move(plan->before), std::move(plan->after),
                                 std::move(plan->foreign_command)});
    }
    preview.preview_hash = fnv1a_hex(input);
    return preview;
}

Result<ordered_json> apply_mcp_global(const profiles::AgentProfile& profile, std::string_view preview_hash,
                                      const McpWorld& world) {
    const auto home = home_folder();
    if (!home) return std::unexpected(errors::no_home_dir());
    if (!world.server) return std::unexpected(step_failed(profile.id, "la ruta del servidor es desconocida"));
    std::vector<std::string> ids;
    for (const auto& [id, ignored] : world.threads) ids.push_back(id);
    // The state folder and the steps are settled before the first write, so a failure in either
    // leaves the targets as they were.
    const fs::path mcp = TRY(app::ui_state_dir()) / "mcp";
    const std::string stamp = app::current_utc_stamp();
    const auto steps = TRY(plan_profile_mcp_global(profile, *world.server));

    // Keeps the resolved targets for the loops below, where targets[k] belongs to steps[k].
    std::vector<fs::path> targets;
    std::string input;
    for (const auto& step : steps) {
        targets.push_back(TRY(target_of(profile, step, *home)));
        hash_input_of(input, step, targets.back());
    }
    if (fnv1a_hex(input) != preview_hash)
        return std::unexpected(
            coded("preview_stale",
                  "los ficheros cambiaron desde que se enseñó el cambio; no se ha escrito nada", {}));
    // Checked against the ids of all known threads, whatever their profile, and before anything is
    // written. Steps are counted from one in the message: index 0 is reported as "el paso 1".
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!step_carries_identity(steps[k], ids)) continue;
        std::string step = "el paso " + std::to_string(k + 1) + " de `mcpGlobal`";
        std::string message =
            step +
            " llevaría la identidad de un hilo; la configuración sólo puede nombrar la variable "
            "TARNWICK_THREAD, nunca su valor";
        return std::unexpected(
            coded("mcp_identity_in_config", std::move(message), {{"step", std::move(step)}}));
    }
    // Plans all the steps before writing the first, so a step that cannot be planned stops the
    // apply with the targets still untouched.
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (auto plan = profiles::plan_global_step(steps[k], targets[k]); !plan)
            return std::unexpected(step_failed_at(target_text(targets[k]), plan.error()));
    // Writes in the declared order and stops at the first failure; the steps before it stay
    // written, and no change is recorded.
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (auto written = profiles::apply_setup_step(steps[k], targets[k]); !written)
            return std::unexpected(step_failed_at(target_text(targets[k]), written.error()));
    // The mark goes in before the status is computed, because compute_mcp_status reads it back to
    // count the live sessions that started earlier.
    TRY_VOID(profiles::write_mcp_changes(mcp, {profile.id}, stamp));
    return compute_mcp_status(profile, world);
}

}  // namespace tarnwick::mcp_integration
