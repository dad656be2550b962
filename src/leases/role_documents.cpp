/*
 * Runs the engine program under a time and an output limit and passes on its standard output as
 * the role's document. Each failure becomes none; a timeout and a failing exit are logged, the
 * others are silent.
 */
#include "leases/role_documents.h"

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "platform/process.h"
#include "tasks/instances.h"

namespace tarnwick::leases {

std::optional<std::string> fetch_role_document(const fs::path& governance_root, std::string_view role,
                                               std::chrono::milliseconds limit) {
    auto program = governance::find_engine();
    if (!program) return std::nullopt;
    // A role or folder the tool would read as an option of its own is not asked about.
    if (role.starts_with('-') || governance_root.string().starts_with('-')) return std::nullopt;
    platform::SpawnOptions options;
    options.argv = {program->string(), "skills", "--for", std::string(role), "-d", governance_root.string()};
    options.in = platform::Stdio::null;
    auto run =
        platform::run_and_capture_within(options, {.time = limit, .output_bytes = governance::kOutputLimit});
    if (!run) return std::nullopt;
    // The limits are checked before the exit status, since the status of a run that was cut short
    // says nothing about the role.
    if (run->timed_out) {
        // The cast rounds down: a limit of 1500 ms is logged as 1 second.
        tasks::worker_log("[worker] the engine did not answer about '" + std::string(role) + "' in " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                          " seconds");
        return std::nullopt;
    }
    // Refused rather than cut, so the caller does not get part of a document.
    if (run->too_much_output) return std::nullopt;
    if (!run->status.success()) {
        tasks::worker_log("[worker] the engine does not serve the instruction document of '" +
                          std::string(role) + "': " + app::trimmed(app::to_valid_utf8(run->err)));
        return std::nullopt;
    }
    return std::move(run->out);
}

}  // namespace tarnwick::leases
